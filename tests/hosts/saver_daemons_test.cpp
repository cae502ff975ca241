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
#include <fstream>
#include <memory>
#include <string>

#include "tests/hosts/host_support.h"
#include "tests/hosts/saver_daemon_fixture.h"
#include "tests/support/e2e_harness.h"

namespace {

using namespace std::chrono_literals;

using hosts::SaverDaemon;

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
