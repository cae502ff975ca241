// Kaleth as the display mode of the saver daemons from Debian's packages,
// each on a private X server: XScreenSaver's daemon driven with
// xscreensaver-command, and xsecurelock started and stopped as a locker
// does it.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "tests/hosts/host_support.h"
#include "tests/support/e2e_fixture.h"
#include "tests/support/e2e_harness.h"

namespace {

using namespace std::chrono_literals;

class SaverDaemon : public e2e::XServerTest {
 protected:
  void SetUp() override {
    hosts::BecomeSubreaper();
    StartServer({320, 240});
  }

  void TearDown() override {
    daemon_.reset();
    if (!program_.empty()) hosts::KillProcessesRunning(program_);
    XServerTest::TearDown();
    hosts::ReapOrphans();
  }

  // Waits for a run of the program (other than `earlier`) that is the only
  // one and has its window up in its host, and returns its process. Only
  // such a run counts, so one that the daemon replaces while it starts is
  // not taken for the one that stays.
  int WaitForSettledRun(std::chrono::milliseconds timeout, int earlier = 0) {
    int settled = 0;
    e2e::WaitUntil(
        [&] {
          const auto runs = hosts::ProcessesRunning(program_);
          settled = runs.size() == 1 && runs.front() != earlier &&
                            FindKalethWindowIn(HostOf(runs.front())) != 0
                        ? runs.front()
                        : 0;
          return settled != 0;
        },
        timeout);
    return settled;
  }

  // The host window the run draws into, from its environment; 0 once the
  // run has gone.
  e2e::XWindow HostOf(int pid) {
    return std::strtoul(hosts::EnvironmentOf(pid)["XSCREENSAVER_WINDOW"].c_str(), nullptr, 0);
  }

  // Kaleth's window inside `host`: the one child of the host that another
  // connection than the host's made, when it is mapped, else 0. A window
  // left over from an earlier run would make two.
  e2e::XWindow FindKalethWindowIn(e2e::XWindow host) {
    if (host == 0) return 0;
    std::vector<e2e::XWindow> found;
    for (e2e::XWindow child : hosts::ChildrenOf(*client_, host))
      if (hosts::ClientBaseOf(child) != hosts::ClientBaseOf(host)) found.push_back(child);
    return found.size() == 1 && hosts::IsMapped(*client_, found.front()) ? found.front() : 0;
  }
  e2e::XWindow KalethWindowIn(e2e::XWindow host) {
    e2e::XWindow found = 0;
    e2e::WaitUntil([&] { return (found = FindKalethWindowIn(host)) != 0; }, 10s);
    return found;
  }

  // Checks that the run with `pid` shows its picture in its host's window,
  // following the host's size, with no top-level window of its own.
  void ExpectPictureInHost(int pid) {
    const e2e::XWindow host = HostOf(pid);
    ASSERT_NE(0u, host) << "the run has gone: " << daemon_->Stderr();
    const e2e::XWindow window = KalethWindowIn(host);
    ASSERT_NE(0u, window) << "not one mapped window of Kaleth inside the daemon's window";
    int hostWidth = 0, hostHeight = 0, width = 0, height = 0;
    ASSERT_TRUE(hosts::SizeOf(*client_, host, &hostWidth, &hostHeight));
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
          return hosts::SizeOf(*client_, window, &width, &height) && width == hostWidth &&
                 height == hostHeight;
        },
        5s))
        << "Kaleth's window is " << width << "x" << height << " in a host of " << hostWidth << "x"
        << hostHeight;
    for (e2e::XWindow topLevel : hosts::ChildrenOf(*client_, client_->root()))
      EXPECT_NE(hosts::ClientBaseOf(window), hosts::ClientBaseOf(topLevel))
          << "Kaleth made a top-level window of its own";
    e2e::Screenshot shot;
    EXPECT_TRUE(hosts::WaitForMovingPicture(*client_, client_->root(), 20s, &shot))
        << "no moving picture on the screen";
    shot.WritePng(e2e::BuildDir() + "/kaleth-in-" +
                  testing::UnitTest::GetInstance()->current_test_info()->name() + ".png");
  }

  // Checks that the run with `pid`, told to stop, is gone within a second.
  void ExpectGoneWithin1s(int pid) {
    EXPECT_TRUE(e2e::WaitUntil(
        [&] {
          const auto runs = hosts::ProcessesRunning(program_);
          return std::find(runs.begin(), runs.end(), pid) == runs.end();
        },
        1s))
        << "Kaleth still runs a second after its daemon stopped it (state " << hosts::StateOf(pid)
        << ")";
    // When the run came to this process, its end shows how it took the
    // daemon's signal: a run told to stop ends with 0, also when the daemon
    // took its window away just before the signal.
    if (const auto status = hosts::Reap(pid)) {
      EXPECT_EQ(*status, e2e::Exited(0)) << e2e::Describe(*status);
    }
  }

  // Checks that no window of the connection with this base is left on the
  // server. (Once another client has connected, the server may give it the
  // same base, so this holds only while no new run has started.)
  void ExpectNoWindowLeft(e2e::XWindow kalethClientBase) {
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return hosts::WindowsOfClient(*client_, kalethClientBase).empty(); }, 1s))
        << "windows of Kaleth are left on the server";
  }

  std::unique_ptr<e2e::ChildProcess> daemon_;
  std::string program_;  // this test's own copy of the program
};

TEST_F(SaverDaemon, XScreenSaverRunsKalethAsItsOnlyDisplayMode) {
  // XScreenSaver starts no display mode as root, so the daemon runs as
  // nobody, in a home of its own that holds its settings and the program.
  const bool root = getuid() == 0;
  const passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(!root || nobody != nullptr);
  hosts::TempFolder home(root ? static_cast<int>(nobody->pw_uid) : -1);
  ASSERT_FALSE(home.path().empty());
  program_ = hosts::CopyProgram(home.path());
  ASSERT_FALSE(program_.empty());
  {
    std::ofstream settings(home.path() + "/.xscreensaver");
    settings << "mode: one\nselected: 0\ntimeout: 1:00:00\ncycle: 0:00:00\nlock: False\n"
                "splash: False\nfade: False\nunfade: False\ndpmsEnabled: False\n"
                "grabDesktopImages: False\nverbose: True\n"
                "programs: "
             << program_ << " --root \\n\n";
  }
  std::vector<std::string> argv = {"xscreensaver", "-no-splash"};
  if (root)
    argv.insert(argv.begin(), {"setpriv", "--reuid=" + std::to_string(nobody->pw_uid),
                               "--regid=" + std::to_string(nobody->pw_gid), "--clear-groups",
                               "--pdeathsig", "KILL"});
  daemon_ =
      e2e::ChildProcess::Start(argv, {{"DISPLAY", server_->display()}, {"HOME", home.path()}});
  ASSERT_NE(nullptr, daemon_);
  auto command = [&](const char* what) {
    return hosts::RunCommand({"xscreensaver-command", what}, {{"DISPLAY", server_->display()}});
  };
  // The daemon answers once it is ready.
  ASSERT_TRUE(e2e::WaitUntil([&] { return command("-activate") == 0; }, 10s, 50ms))
      << "xscreensaver did not start: " << daemon_->Stderr();

  // Activate: Kaleth runs in the daemon's window, given in hex.
  const int first = WaitForSettledRun(10s);
  ASSERT_NE(0, first) << "no run of Kaleth: " << daemon_->Stderr();
  EXPECT_EQ(0u, hosts::EnvironmentOf(first)["XSCREENSAVER_WINDOW"].rfind("0x", 0));
  ExpectPictureInHost(first);

  // Cycle: that run ends and a new one starts, in place of the first.
  SCOPED_TRACE("cycle");
  ASSERT_EQ(0, command("-cycle"));
  ExpectGoneWithin1s(first);
  const int second = WaitForSettledRun(10s, first);
  ASSERT_NE(0, second) << "no new run after -cycle: " << daemon_->Stderr();
  ExpectPictureInHost(second);
  const e2e::XWindow secondBase = hosts::ClientBaseOf(KalethWindowIn(HostOf(second)));

  // Deactivate: the run is gone within a second, with nothing left over.
  SCOPED_TRACE("deactivate");
  ASSERT_EQ(0, command("-deactivate"));
  ExpectGoneWithin1s(second);
  ExpectNoWindowLeft(secondBase);
  EXPECT_TRUE(hosts::ProcessesRunning(program_).empty());
}

TEST_F(SaverDaemon, XsecurelockRunsKalethAsItsSaver) {
  hosts::TempFolder folder;
  ASSERT_FALSE(folder.path().empty());
  program_ = hosts::CopyProgram(folder.path());
  ASSERT_FALSE(program_.empty());
  daemon_ = e2e::ChildProcess::Start(
      {"xsecurelock"}, {{"DISPLAY", server_->display()}, {"XSECURELOCK_SAVER", program_}});
  ASSERT_NE(nullptr, daemon_);
  const int run = WaitForSettledRun(10s);
  ASSERT_NE(0, run) << "no run of Kaleth: " << daemon_->Stderr();
  const auto args = hosts::ArgumentsOf(run);
  EXPECT_NE(args.end(), std::find(args.begin(), args.end(), "-root"));
  const std::string hostId = hosts::EnvironmentOf(run)["XSCREENSAVER_WINDOW"];
  EXPECT_FALSE(hostId.empty());
  EXPECT_EQ(std::string::npos, hostId.find_first_not_of("0123456789")) << "decimal: " << hostId;
  ExpectPictureInHost(run);
  const e2e::XWindow base = hosts::ClientBaseOf(KalethWindowIn(HostOf(run)));

  // Stopping the locker stops its saver.
  daemon_->Signal(SIGTERM);
  ExpectGoneWithin1s(run);
  ExpectNoWindowLeft(base);
  const auto status = daemon_->WaitExit(5s);
  EXPECT_TRUE(status.has_value()) << "xsecurelock did not end";
}

}  // namespace
