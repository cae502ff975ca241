/*
 * Runs Kaleth under a saver daemon on a private 320x240 X server, with this process set up to
 * collect orphaned runs. A run is found by its process, its host window is read from
 * XSCREENSAVER_WINDOW in that run's environment, and Kaleth's window is the host's child made by
 * another connection. The checks poll with e2e::WaitUntil instead of sleeping for a fixed time.
 * TearDown undoes SetUp in reverse order: daemon, leftover runs, server, then orphans.
 */
#include "tests/hosts/saver_daemon_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "tests/hosts/host_support.h"

namespace hosts {

using namespace std::chrono_literals;

void SaverDaemon::SetUp() {
  // Done before any daemon starts, so runs that outlive their parent can later be reaped here by
  // Reap and ReapOrphans.
  BecomeSubreaper();
  StartServer({320, 240});
}

void SaverDaemon::TearDown() {
  // The daemon goes first, then any run still using this test's copy; program_ stays empty in a
  // test that never copied the program.
  daemon_.reset();
  if (!program_.empty()) KillProcessesRunning(program_);
  XServerTest::TearDown();
  // Last, so processes that ended during the steps above are collected too.
  ReapOrphans();
}

int SaverDaemon::WaitForSettledRun(std::chrono::milliseconds timeout, int earlier) {
  int settled = 0;
  e2e::WaitUntil(
      [&] {
        const auto runs = ProcessesRunning(program_);
        // A run counts only if it is the sole one, is not `earlier`, and its host holds one mapped
        // window. For example, right after -cycle the old run may still be listed, so settled
        // stays 0 and polling goes on; on timeout the result is 0.
        settled = runs.size() == 1 && runs.front() != earlier &&
                          FindKalethWindowIn(HostOf(runs.front())) != 0
                      ? runs.front()
                      : 0;
        return settled != 0;
      },
      timeout);
  return settled;
}

e2e::XWindow SaverDaemon::HostOf(int pid) {
  // Base 0 lets strtoul read both "0x..." hex (XScreenSaver) and plain decimal (xsecurelock).
  return std::strtoul(EnvironmentOf(pid)["XSCREENSAVER_WINDOW"].c_str(), nullptr, 0);
}

e2e::XWindow SaverDaemon::FindKalethWindowIn(e2e::XWindow host) {
  if (host == 0) return 0;
  std::vector<e2e::XWindow> found;
  for (e2e::XWindow child : ChildrenOf(*client_, host))
    if (ClientBaseOf(child) != ClientBaseOf(host)) found.push_back(child);
  return found.size() == 1 && IsMapped(*client_, found.front()) ? found.front() : 0;
}

e2e::XWindow SaverDaemon::KalethWindowIn(e2e::XWindow host) {
  e2e::XWindow found = 0;
  // Polls for up to 10s and gives 0 if no single mapped window appears.
  e2e::WaitUntil([&] { return (found = FindKalethWindowIn(host)) != 0; }, 10s);
  return found;
}

void SaverDaemon::ExpectPictureInHost(int pid) {
  const e2e::XWindow host = HostOf(pid);
  // A failed ASSERT here returns only from this helper, not from the calling test.
  ASSERT_NE(0u, host) << "the run has gone: " << daemon_->Stderr();
  const e2e::XWindow window = KalethWindowIn(host);
  ASSERT_NE(0u, window) << "not one mapped window of Kaleth inside the daemon's window";
  int hostWidth = 0, hostHeight = 0, width = 0, height = 0;
  // The host's size is read once, and Kaleth's window is polled for up to 5s until it matches.
  ASSERT_TRUE(SizeOf(*client_, host, &hostWidth, &hostHeight));
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        return SizeOf(*client_, window, &width, &height) && width == hostWidth &&
               height == hostHeight;
      },
      5s))
      << "Kaleth's window is " << width << "x" << height << " in a host of " << hostWidth << "x"
      << hostHeight;
  // Any root child that shares the connection base of Kaleth's window was made by Kaleth itself.
  for (e2e::XWindow topLevel : ChildrenOf(*client_, client_->root()))
    EXPECT_NE(ClientBaseOf(window), ClientBaseOf(topLevel))
        << "Kaleth made a top-level window of its own";
  e2e::Screenshot shot;
  EXPECT_TRUE(WaitForMovingPicture(*client_, client_->root(), 20s, &shot))
      << "no moving picture on the screen";
  // The screenshot is written even when the checks above failed, named after the current test.
  shot.WritePng(e2e::BuildDir() + "/kaleth-in-" +
                testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
}

void SaverDaemon::ExpectGoneWithin1s(int pid) {
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        const auto runs = ProcessesRunning(program_);
        return std::find(runs.begin(), runs.end(), pid) == runs.end();
      },
      1s))
      << "Kaleth still runs a second after its daemon stopped it (state " << StateOf(pid) << ")";
  // When the run came to this process, its end shows how it took the
  // daemon's signal: a run told to stop ends with 0, also when the daemon
  // took its window away just before the signal.
  if (const auto status = Reap(pid)) {
    EXPECT_EQ(*status, e2e::Exited(0)) << e2e::Describe(*status);
  }
}

void SaverDaemon::ExpectNoWindowLeft(e2e::XWindow kalethClientBase) {
  EXPECT_TRUE(
      e2e::WaitUntil([&] { return WindowsOfClient(*client_, kalethClientBase).empty(); }, 1s))
      << "windows of Kaleth are left on the server";
}

}  // namespace hosts
