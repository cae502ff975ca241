// The harness's own program, run on a private X server as a user runs a
// screen saver: full screen closed by a key or a signal, a preview inside
// another program's window, dialogs answered from the keyboard.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "tests/support/e2e_fixture.h"

namespace {

using namespace std::chrono_literals;
using e2e::ChildProcess;
using e2e::Exited;
using e2e::XWindow;

class AppTest : public e2e::XServerTest {
 protected:
  std::unique_ptr<ChildProcess> Run(std::vector<std::string> args,
                                    std::map<std::string, std::string> env = {}) {
    args.insert(args.begin(), KALETH_E2E_APP);
    env.emplace("DISPLAY", server_->display());
    return ChildProcess::Start(args, env);
  }

  XWindow WaitForWindow(const char* className, const char* title) {
    XWindow found = 0;
    e2e::WaitUntil([&] { return (found = client_->FindTopLevel(className, title)) != 0; }, 5s);
    return found;
  }

  // The dialog is up and holds the keyboard focus, so a key reaches it.
  XWindow WaitForFocusedDialog() {
    XWindow dialog = WaitForWindow("#32770", "Kaleth");
    if (dialog != 0) e2e::WaitUntil([&] { return client_->FocusWindow() == dialog; }, 5s);
    return dialog;
  }

  // The program painted: the frame's white border is on screen at (x, y).
  bool WaitForPaint(int x, int y) {
    return e2e::WaitUntil(
        [&] {
          e2e::Screenshot shot = client_->Capture();
          return shot.width > x && shot.At(x, y) == 0xFFFFFFu;
        },
        5s, 20ms);
  }
};

TEST_F(AppTest, FullScreenCoversTheScreenAndAnyKeyClosesIt) {
  auto app = Run({"/s"});
  XWindow window = WaitForWindow("WindowsScreenSaverClass", "Screen Saver");
  ASSERT_NE(window, 0u) << app->Stderr();
  ASSERT_TRUE(WaitForPaint(0, 0));
  e2e::Screenshot shot = client_->Capture();
  shot.WritePng(e2e::BuildDir() + "/e2e-fullscreen.png");
  EXPECT_EQ(shot.At(shot.width - 1, shot.height - 1), 0xFFFFFFu);  // the frame fills the screen
  EXPECT_EQ(client_->FocusWindow(), window);
  EXPECT_TRUE(client_->HasProperty(window, "_NET_WM_ICON"));
  client_->MovePointer(300, 200);  // the program hides the pointer as the move reaches it
  EXPECT_TRUE(e2e::WaitUntil([&] { return client_->PointerIsHidden(); }, 2s));

  // A second start finds the first across processes and ends at once.
  auto second = Run({"/s"});
  EXPECT_EQ(second->WaitExit(5s), Exited(0));
  EXPECT_EQ(client_->FindViewable("WindowsScreenSaverClass", "Screen Saver").size(), 1u);
  EXPECT_TRUE(app->Running());

  client_->TapKey("space");
  EXPECT_EQ(app->WaitExit(5s), Exited(0)) << app->Stderr();
  EXPECT_FALSE(client_->WindowExists(window));
}

TEST_F(AppTest, SignalsEndTheRunThroughItsCloseWithExitCodeZero) {
  struct Case {
    int signalNumber;
    bool preview;
  };
  for (Case c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false},
                 Case{SIGUSR1, false}, Case{SIGTERM, true}, Case{SIGINT, true}}) {
    SCOPED_TRACE(std::string(c.preview ? "preview, " : "full screen, ") +
                 strsignal(c.signalNumber));
    XWindow host = c.preview ? client_->CreateHostWindow(20, 20, 160, 120) : 0;
    auto app = c.preview ? Run({"/p", std::to_string(host)}) : Run({"/s"});
    XWindow window =
        WaitForWindow("WindowsScreenSaverClass", c.preview ? "Preview" : "Screen Saver");
    ASSERT_NE(window, 0u);
    auto sent = std::chrono::steady_clock::now();
    app->Signal(c.signalNumber);
    auto status = app->WaitExit(5s);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    EXPECT_EQ(status, Exited(0)) << app->Stderr();
    // A fifth of a second on an idle machine; the bound leaves room for a busy one.
    EXPECT_LT(took.count(), 1000);
    if (host != 0) client_->DestroyWindow(host);
    // The next run must not find this run's window, which the server may
    // not have taken away yet.
    EXPECT_TRUE(e2e::WaitUntil([&] { return !client_->WindowExists(window); }, 5s));
  }
}

TEST_F(AppTest, PreviewFillsTheHostFollowsItAndEndsWhenTheHostGoes) {
  XWindow host = client_->CreateHostWindow(40, 30, 200, 150);
  auto app = Run({"/p", std::to_string(host)});
  XWindow child = WaitForWindow("WindowsScreenSaverClass", "Preview");
  ASSERT_NE(child, 0u) << app->Stderr();
  EXPECT_EQ(client_->Parent(child), host);
  ASSERT_TRUE(WaitForPaint(40 + 199, 30 + 149));  // the frame's corner at the host's corner
  client_->Capture().WritePng(e2e::BuildDir() + "/e2e-preview.png");

  client_->ResizeWindow(host, 260, 180);
  EXPECT_TRUE(WaitForPaint(40 + 259, 30 + 179));
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(client_->Geometry(child, &x, &y, &w, &h));
  EXPECT_EQ(w, 260);
  EXPECT_EQ(h, 180);

  // Keys and clicks never end a preview in this program; its host going does.
  client_->Click(100, 100);
  EXPECT_TRUE(app->Running());
  client_->DestroyWindow(host);
  EXPECT_EQ(app->WaitExit(5s), Exited(0)) << app->Stderr();
}

TEST_F(AppTest, PreviewOfAWindowThatDoesNotExistEndsWithMinusOne) {
  XWindow host = client_->CreateHostWindow(0, 0, 50, 50);
  client_->DestroyWindow(host);
  auto app = Run({"/p", std::to_string(host)});
  EXPECT_EQ(app->WaitExit(5s), Exited(255));
}

TEST_F(AppTest, DialogsAreAnsweredWithEnterAndEsc) {
  struct Case {
    const char* mode;
    const char* key;
    int exitCode;
  };
  const Case cases[] = {
      {"/c", "Return", 1}, {"/c", "Escape", 0},  // the configuration dialog: OK, Cancel
      {"/m", "Return", 1}, {"/m", "Escape", 2},  // a message box: IDOK, IDCANCEL
      {"/c", nullptr, 0},  {"/m", nullptr, 2},   // SIGTERM closes them like the close box
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mode) + " " + (c.key ? c.key : "SIGTERM"));
    auto app = Run({c.mode});
    XWindow dialog = WaitForFocusedDialog();
    ASSERT_NE(dialog, 0u) << app->Stderr();
    if (c.exitCode == 1) {
      client_->Capture(dialog).WritePng(e2e::BuildDir() + "/e2e-dialog" + (c.mode + 1) + ".png");
    }
    if (c.key != nullptr) {
      client_->TapKey(c.key);
    } else {
      app->Signal(SIGTERM);
    }
    EXPECT_EQ(app->WaitExit(5s), Exited(c.exitCode)) << app->Stderr();
    EXPECT_TRUE(e2e::WaitUntil([&] { return !client_->WindowExists(dialog); }, 5s));
  }
}

TEST_F(AppTest, DialogIsOwnedByTheWindowItIsGiven) {
  XWindow owner = client_->CreateHostWindow(0, 0, 400, 300);
  auto app = Run({"/c:" + std::to_string(owner)});
  XWindow dialog = WaitForFocusedDialog();
  ASSERT_NE(dialog, 0u) << app->Stderr();
  EXPECT_EQ(client_->TransientFor(dialog), owner);
  EXPECT_TRUE(client_->HasProperty(dialog, "_NET_WM_PID"));
  EXPECT_TRUE(client_->HasProperty(dialog, "_NET_WM_ICON"));
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(client_->Geometry(dialog, &x, &y, &w, &h));
  client_->MovePointer(x + w / 2, y + h / 2);
  EXPECT_FALSE(client_->PointerIsHidden());  // a dialog keeps the pointer
  client_->TapKey("Escape");
  EXPECT_EQ(app->WaitExit(5s), Exited(0));
}

TEST_F(AppTest, WithoutFontsTheDialogStillWorks) {
  // A fontconfig setup that knows no fonts at all.
  std::string config = e2e::BuildDir() + "/no-fonts.conf";
  std::ofstream(config) << "<?xml version=\"1.0\"?>\n<fontconfig><dir>/nonexistent</dir>"
                           "<cachedir>/tmp/kaleth-e2e-no-fonts-cache</cachedir></fontconfig>\n";
  auto app = Run({"/c"}, {{"FONTCONFIG_FILE", config}});
  XWindow dialog = WaitForFocusedDialog();
  ASSERT_NE(dialog, 0u) << app->Stderr();
  client_->Capture(dialog).WritePng(e2e::BuildDir() + "/e2e-dialog-no-fonts.png");
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(client_->Geometry(dialog, &x, &y, &w, &h));
  EXPECT_GT(w, 150);  // laid out from real metrics of some font, or the usual base units
  EXPECT_GT(h, 80);
  client_->TapKey("Return");
  EXPECT_EQ(app->WaitExit(5s), Exited(1)) << app->Stderr();
}

TEST_F(AppTest, WithoutADisplayNothingIsShownAndOneLineSaysWhy) {
  for (const char* mode : {"/s", "/c"}) {
    SCOPED_TRACE(mode);
    auto app = ChildProcess::Start({KALETH_E2E_APP, mode}, {{"DISPLAY", ""}});
    auto status = app->WaitExit(5s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->exited);
    EXPECT_NE(status->code, 0);
    std::string said = app->Stderr();
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_NE(said.find("DISPLAY"), std::string::npos) << said;
  }
}

TEST_F(AppTest, ServerGoneEndsTheRunWithoutHangOrCrash) {
  auto app = Run({"/s"});
  ASSERT_NE(WaitForWindow("WindowsScreenSaverClass", "Screen Saver"), 0u);
  server_->Kill();
  auto status = app->WaitExit(5s);
  ASSERT_TRUE(status) << "the program hangs after losing the server";
  EXPECT_TRUE(status->exited) << e2e::Describe(*status);
  EXPECT_NE(status->code, 0);
  std::string said = app->Stderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
}

}  // namespace
