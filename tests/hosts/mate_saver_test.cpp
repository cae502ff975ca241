// Kaleth as the theme of the MATE saver (mate-screensaver, from Debian's
// package), driven with mate-screensaver-command. The daemon runs on a
// private X server and a private session bus, in a home of its own, with
// its settings in a keyfile there, so no setting of the machine changes.
//
// The daemon starts only programs from the hack folders, so for the length
// of the test a link there points to the test's copy of the program. That
// folder belongs to root: the test needs root (as in CI) and skips
// otherwise.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "tests/hosts/host_support.h"
#include "tests/hosts/saver_daemon_fixture.h"
#include "tests/support/e2e_harness.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const std::string kHackFolder = "/usr/libexec/xscreensaver";

bool WriteFile(const std::string& path, const std::string& text) {
  std::error_code error;
  fs::create_directories(fs::path(path).parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out << text;
  return !error && static_cast<bool>(out.flush());
}

// The theme file that the install step lays down, pointing to `program`.
std::string ThemeFor(const std::string& program) {
  std::ifstream in(KALETH_THEME_TEMPLATE);
  std::stringstream text;
  text << in.rdbuf();
  std::string theme = text.str();
  const std::string placeholder = "@KALETH_HACK_PATH@";
  for (std::size_t at; (at = theme.find(placeholder)) != std::string::npos;)
    theme.replace(at, placeholder.size(), program);
  return theme;
}

// A link in the hack folder, named after this process, there only as long
// as this object.
class HackFolderLink {
 public:
  explicit HackFolderLink(const std::string& target)
      : path_(kHackFolder + "/" + kPrefix + std::to_string(getpid())) {
    RemoveLeftovers();
    if (symlink(target.c_str(), path_.c_str()) != 0) path_.clear();
  }
  ~HackFolderLink() {
    if (!path_.empty()) unlink(path_.c_str());
  }
  HackFolderLink(const HackFolderLink&) = delete;
  HackFolderLink& operator=(const HackFolderLink&) = delete;
  const std::string& path() const { return path_; }
  std::string name() const { return fs::path(path_).filename(); }

 private:
  static constexpr const char* kPrefix = "kaleth-e2e-";

  // A run of this test that was killed left its link behind: one whose
  // process is gone (or this process's own, from an earlier life of its
  // number) goes now.
  void RemoveLeftovers() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(kHackFolder, error)) {
      const std::string name = entry.path().filename();
      if (name.rfind(kPrefix, 0) != 0) continue;
      const int pid = std::atoi(name.c_str() + std::strlen(kPrefix));
      if (pid == getpid() || (kill(pid, 0) != 0 && errno == ESRCH)) unlink(entry.path().c_str());
    }
  }

  std::string path_;
};

class MateSaver : public hosts::SaverDaemon {
 protected:
  void SetUp() override {
    if (getuid() != 0 || access(kHackFolder.c_str(), W_OK) != 0)
      GTEST_SKIP() << "the MATE saver starts only programs from " << kHackFolder
                   << ", where only root may put this test's copy of Kaleth";
    SaverDaemon::SetUp();
  }

  void TearDown() override {
    SaverDaemon::TearDown();
    if (bus_) bus_->Terminate(1s);
    link_.reset();
  }

  // Lays down the daemon's session in the folder: the program, the link
  // to it in the hack folder, the theme, the settings and the bus.
  void StartSession() {
    ASSERT_FALSE(folder_.path().empty());
    program_ = hosts::CopyProgram(folder_.path());
    ASSERT_FALSE(program_.empty());
    link_ = std::make_unique<HackFolderLink>(program_);
    ASSERT_FALSE(link_->path().empty()) << "cannot link " << program_ << " into " << kHackFolder;

    const std::string name = link_->name();
    const std::string& f = folder_.path();
    const std::string theme = ThemeFor(link_->path());
    ASSERT_NE(std::string::npos, theme.find("Exec=" + link_->path() + " --root"))
        << "no theme file to install at " << KALETH_THEME_TEMPLATE;
    ASSERT_TRUE(WriteFile(f + "/share/applications/screensavers/" + name + ".desktop", theme));
    // A theme is named after its file, under the folder's name.
    std::ostringstream settings;
    settings << "[org/mate/screensaver]\n"
             << "mode='single'\n"
             << "themes=['screensavers-" << name << "']\n"
             << "lock-enabled=false\n"
             << "idle-activation-enabled=false\n";
    ASSERT_TRUE(WriteFile(f + "/config/glib-2.0/settings/keyfile", settings.str()));
    // A session bus with the usual one's rules (the daemon does not come
    // up on a bus that forbids eavesdropping), but one that starts no
    // services, so nothing runs beyond what the test starts.
    std::ostringstream bus;
    bus << "<busconfig>\n"
        << "  <type>session</type>\n"
        << "  <listen>unix:path=" << f << "/bus</listen>\n"
        << "  <policy context=\"default\">\n"
        << "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
        << "    <allow eavesdrop=\"true\"/>\n"
        << "    <allow own=\"*\"/>\n"
        << "  </policy>\n"
        << "</busconfig>\n";
    ASSERT_TRUE(WriteFile(f + "/bus.conf", bus.str()));
    fs::create_directories(f + "/home");
    fs::create_directories(f + "/run");
    chmod((f + "/run").c_str(), 0700);
    env_ = {{"DISPLAY", server_->display()},
            {"HOME", f + "/home"},
            {"XDG_CONFIG_HOME", f + "/config"},
            {"XDG_DATA_DIRS", f + "/share:/usr/share"},
            {"XDG_RUNTIME_DIR", f + "/run"},
            {"GSETTINGS_BACKEND", "keyfile"},
            {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + f + "/bus"},
            {"NO_AT_BRIDGE", "1"}};
    bus_ = e2e::ChildProcess::Start({"dbus-daemon", "--nofork", "--config-file=" + f + "/bus.conf"},
                                    env_);
    ASSERT_NE(nullptr, bus_);
    ASSERT_TRUE(e2e::WaitUntil([&] { return fs::exists(f + "/bus"); }, 5s))
        << "no session bus: " << bus_->Stderr();
  }

  int Command(const char* what) {
    return hosts::RunCommand({"mate-screensaver-command", what}, env_);
  }

  hosts::TempFolder folder_;
  std::unique_ptr<HackFolderLink> link_;
  std::map<std::string, std::string> env_;
  std::unique_ptr<e2e::ChildProcess> bus_;
};

TEST_F(MateSaver, RunsKalethFromItsThemeFile) {
  ASSERT_NO_FATAL_FAILURE(StartSession());
  daemon_ = e2e::ChildProcess::Start({"mate-screensaver", "--no-daemon"}, env_);
  ASSERT_NE(nullptr, daemon_);
  // The daemon answers once it is on the bus.
  ASSERT_TRUE(e2e::WaitUntil([&] { return Command("--query") == 0; }, 10s, 50ms))
      << "mate-screensaver did not start: " << daemon_->Stderr();

  // Activate: the theme's command runs, from the hack folder, in the
  // daemon's window given in hex.
  ASSERT_EQ(0, Command("--activate"));
  const int run = WaitForSettledRun(10s);
  ASSERT_NE(0, run) << "no run of Kaleth: " << daemon_->Stderr();
  const auto args = hosts::ArgumentsOf(run);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(link_->path(), args.front());
  EXPECT_NE(args.end(), std::find(args.begin(), args.end(), "--root"));
  EXPECT_EQ(0u, hosts::EnvironmentOf(run)["XSCREENSAVER_WINDOW"].rfind("0x", 0));
  ExpectPictureInHost(run);
  const e2e::XWindow base = hosts::ClientBaseOf(KalethWindowIn(HostOf(run)));

  // Deactivate: the run is gone within a second, with nothing left over.
  ASSERT_EQ(0, Command("--deactivate"));
  ExpectGoneWithin1s(run);
  ExpectNoWindowLeft(base);

  // The daemon itself ends on SIGTERM, and nothing of the test runs on.
  daemon_->Signal(SIGTERM);
  const auto status = daemon_->WaitExit(5s);
  EXPECT_TRUE(status.has_value()) << "mate-screensaver did not end";
  EXPECT_TRUE(hosts::ProcessesRunning(program_).empty());
}

}  // namespace
