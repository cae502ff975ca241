// The fixture of the tests that run Kaleth under a saver daemon: a private
// X server, the test's own copy of the program, the daemon's process, and
// the checks every daemon's run of Kaleth must pass.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "tests/support/e2e_fixture.h"
#include "tests/support/e2e_harness.h"

namespace hosts {

class SaverDaemon : public e2e::XServerTest {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Waits for a run of the program (other than `earlier`) that is the only
  // one and has its window up in its host, and returns its process. Only
  // such a run counts, so one that the daemon replaces while it starts is
  // not taken for the one that stays.
  int WaitForSettledRun(std::chrono::milliseconds timeout, int earlier = 0);

  // The host window the run draws into, from its environment; 0 once the
  // run has gone.
  e2e::XWindow HostOf(int pid);

  // Kaleth's window inside `host`: the one child of the host that another
  // connection than the host's made, when it is mapped, else 0. A window
  // left over from an earlier run would make two.
  e2e::XWindow FindKalethWindowIn(e2e::XWindow host);
  e2e::XWindow KalethWindowIn(e2e::XWindow host);

  // Checks that the run with `pid` shows its picture in its host's window,
  // following the host's size, with no top-level window of its own.
  void ExpectPictureInHost(int pid);

  // Checks that the run with `pid`, told to stop, is gone within a second.
  void ExpectGoneWithin1s(int pid);

  // Checks that no window of the connection with this base is left on the
  // server. (Once another client has connected, the server may give it the
  // same base, so this holds only while no new run has started.)
  void ExpectNoWindowLeft(e2e::XWindow kalethClientBase);

  std::unique_ptr<e2e::ChildProcess> daemon_;
  std::string program_;  // this test's own copy of the program
};

}  // namespace hosts
