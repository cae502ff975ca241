// The built program started as the saver daemons start it: in a host's
// window named by XSCREENSAVER_WINDOW or --window-id, with their options,
// stopped by their signals.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/saver_picture.h"
#include "tests/support/e2e_fixture.h"

// Last: Xlib's macros (None, Bool) would rewrite names in the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

// Formats a window id with a printf format; the default gives lower-case hex, "%lu" gives decimal,
// and "0x%lX" gives upper-case digits after a lower-case prefix. The 32-byte buffer fits any of
// these.
std::string Hex(e2e::XWindow window, const char* format = "0x%lx") {
  char text[32];
  std::snprintf(text, sizeof text, format, window);
  return text;
}

class KalethHosted : public e2e::XServerTest {
 protected:
  // Each test gets its own server, started here with these options rather than whatever the base
  // SetUp would do.
  void SetUp() override { StartServer(e2e::XServer::Options{320, 240}); }

  // The program path comes first, then the caller's arguments. emplace never overwrites a key that
  // is already set, so a caller that sets DISPLAY to "" keeps it empty.
  std::unique_ptr<e2e::ChildProcess> Start(const std::vector<std::string>& args,
                                           std::map<std::string, std::string> env = {}) {
    std::vector<std::string> argv = {KALETH_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    env.emplace("DISPLAY", server_->display());
    return e2e::ChildProcess::Start(argv, env);
  }

  // The root's children: a run in a host's window adds none.
  std::vector<Window> TopLevelWindows() {
    // root and parent are required out-parameters but unused here. Xlib allocates the children
    // array, so it is copied into the vector before XFree. If XQueryTree fails, count stays 0 and
    // the list is empty.
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(client_->display(), client_->root(), &root, &parent, &children, &count);
    std::vector<Window> windows(children, children + count);
    if (children != nullptr) XFree(children);
    return windows;
  }

  // The host shows the saver's picture: bars black, the fractal inside.
  bool WaitForPicture(e2e::XWindow host) {
    // Polls every 50 ms for up to 20 s. It needs both black bars and a bright pixel, so a host
    // that is still grey, or only cleared to black, does not pass.
    return e2e::WaitUntil(
        [&] {
          const e2e::SquareCheck c = e2e::CheckSquare(client_->Capture(host));
          return c.barsBlack && c.brightPixels > 0;
        },
        20s, 50ms);
  }
};

TEST_F(KalethHosted, DrawsInTheWindowTheDaemonNamesAndEndsWithIt) {
  struct Case {
    const char* name;
    std::vector<std::string> args;  // "" stands for the host's id, "D" for the display
    const char* envFormat;          // how XSCREENSAVER_WINDOW names the host; null: unset
    bool decoyInEnv;  // the environment names another window; --window-id names the host
  };
  const Case cases[] = {
      {"XScreenSaver: --root, hex", {"--root"}, "0x%lx", false},
      {"xsecurelock: -root, decimal", {"-root"}, "%lu", false},
      {"theme file without arguments, upper-case hex", {}, "0x%lX", false},
      {"settings preview: --window-id wins", {"--root", "--window-id", ""}, "0x%lx", true},
      {"--display instead of DISPLAY", {"--display", "D", "-window-id", ""}, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The decoy sits below the host (host rows 10–129, decoy from row 150), so a picture in one
    // never shows in the other. Both are fresh for each case.
    const e2e::XWindow host = client_->CreateHostWindow(10, 10, 200, 120);
    const e2e::XWindow decoy = client_->CreateHostWindow(10, 150, 60, 60);
    std::vector<std::string> args = c.args;
    std::map<std::string, std::string> env;
    // An empty argument becomes the host id in upper-case hex; for example, 0x1a00005 becomes
    // "0x1A00005". "D" becomes the server's display, and DISPLAY is emptied so the server can be
    // reached only through --display.
    for (std::string& arg : args) {
      if (arg.empty()) arg = Hex(host, "0x%lX");
      if (arg == "D") {
        arg = server_->display();
        env["DISPLAY"] = "";
      }
    }
    // With decoyInEnv, the environment names the decoy. A picture in the host then proves that
    // --window-id took precedence over XSCREENSAVER_WINDOW.
    if (c.envFormat != nullptr)
      env["XSCREENSAVER_WINDOW"] = Hex(c.decoyInEnv ? decoy : host, c.envFormat);
    // Taken before the start, so the checks below compare against the state the program found.
    const std::vector<Window> before = TopLevelWindows();
    const e2e::Screenshot decoyBefore = client_->Capture(decoy);
    auto saver = Start(args, env);
    ASSERT_TRUE(WaitForPicture(host)) << saver->Stderr();
    EXPECT_EQ(e2e::DifferentPixels(decoyBefore, client_->Capture(decoy)), 0)
        << "drew in the wrong window";
    EXPECT_EQ(TopLevelWindows(), before) << "made a top-level window";
    // Destroying the host must end the run by itself. If there is no status after 10 s, the
    // program is still running.
    client_->DestroyWindow(host);
    const auto status = saver->WaitExit(10s);
    ASSERT_TRUE(status.has_value()) << "outlived its host";
    EXPECT_EQ(e2e::Exited(0), *status) << saver->Stderr();
    client_->DestroyWindow(decoy);
  }
}

TEST_F(KalethHosted, RootWithoutAHostWindowDrawsOnTheRoot) {
  // No host window is named, so the check below captures the whole screen instead of a window.
  auto saver = Start({"--root"});
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        const e2e::SquareCheck c = e2e::CheckSquare(client_->Capture());
        return c.barsBlack && c.brightPixels > 0;
      },
      20s, 50ms))
      << saver->Stderr();
  saver->Signal(SIGTERM);
  EXPECT_EQ(saver->WaitExit(5s), e2e::Exited(0)) << saver->Stderr();
}

TEST_F(KalethHosted, InputOverTheHostWindowReachesTheHost) {
  const e2e::XWindow host = client_->CreateHostWindow(0, 0, 200, 120);
  Display* display = client_->display();
  // Selecting these events on the test's own connection puts the host's input into this client's
  // queue, where the loop below reads it.
  XSelectInput(display, host,
               StructureNotifyMask | KeyPressMask | ButtonPressMask | PointerMotionMask);
  // Parks the pointer outside the host (which spans 0–199 × 0–119), so the later move to (100, 60)
  // is a real motion into it.
  client_->MovePointer(300, 200);
  auto saver = Start({"--root"}, {{"XSCREENSAVER_WINDOW", Hex(host)}});
  ASSERT_TRUE(WaitForPicture(host)) << saver->Stderr();

  client_->SetInputFocus(host);
  client_->MovePointer(100, 60);  // over the picture
  client_->Click(100, 60);
  client_->TapKey("a");
  bool motion = false, click = false, key = false;
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        XEvent event;
        // XCheckWindowEvent does not block. The loop drains every queued matching event, and the
        // flags stay set across polls, so events that arrive in different polls all count.
        while (XCheckWindowEvent(display, host, KeyPressMask | ButtonPressMask | PointerMotionMask,
                                 &event)) {
          motion = motion || event.type == MotionNotify;
          click = click || event.type == ButtonPress;
          key = key || event.type == KeyPress;
        }
        return motion && click && key;
      },
      5s))
      << "motion " << motion << ", click " << click << ", key " << key;
  EXPECT_FALSE(client_->PointerIsHidden()) << "the pointer over a host is the host's";
  // Nothing of the keyboard or the pointer is held: another client grabs both.
  EXPECT_EQ(XGrabKeyboard(display, host, False, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  EXPECT_EQ(XGrabPointer(display, host, False, ButtonPressMask, GrabModeAsync, GrabModeAsync, None,
                         None, CurrentTime),
            GrabSuccess);
  XUngrabKeyboard(display, CurrentTime);
  XUngrabPointer(display, CurrentTime);
  EXPECT_TRUE(saver->Running()) << "input over a host's window ended the run";
  saver->Signal(SIGTERM);
  EXPECT_EQ(saver->WaitExit(5s), e2e::Exited(0)) << saver->Stderr();
}

TEST_F(KalethHosted, BadValuesEndWith255AndOneLineBeforeAnyWindow) {
  struct Case {
    std::vector<std::string> args;
    const char* env;
    const char* said;  // the line, after "kaleth: "
  };
  const Case cases[] = {
      {{"--window-id"}, nullptr, "option --window-id needs a value"},
      {{"-window-id", "zz"},
       nullptr,
       "option -window-id wants a window id in decimal or 0x hex, not \"zz\""},
      {{"--window-id", "0x1fffff0"}, nullptr, "there is no window 0x1fffff0"},
      {{"--root"}, "0x1fffff0", "there is no window 0x1fffff0"},
      {{"-root"}, "the-window", "XSCREENSAVER_WINDOW is not a window id: \"the-window\""},
      {{"--root", "--display"}, nullptr, "option --display needs a value"},
      {{"--root", "--display", ":987"}, nullptr, "cannot open the X display :987"},
  };
  // Taken once; every bad case must leave the top-level list exactly as it was.
  const std::vector<Window> before = TopLevelWindows();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::map<std::string, std::string> env;
    if (c.env != nullptr) env["XSCREENSAVER_WINDOW"] = c.env;
    auto saver = Start(c.args, env);
    const auto status = saver->WaitExit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(e2e::Exited(255), *status);
    // An exact match, so the output must be a single line with the prefix and a trailing newline,
    // and nothing else.
    EXPECT_EQ(saver->Stderr(), std::string("kaleth: ") + c.said + "\n");
    EXPECT_EQ(TopLevelWindows(), before);
  }
}

TEST_F(KalethHosted, HelpAndVersionSayWhatTheyShouldAndEndWithZero) {
  struct Case {
    const char* option;
    const char* starts;
    std::vector<const char*> mentions;
  };
  const Case cases[] = {
      {"--help",
       "Usage: kaleth",
       {"--root", "--window-id", "--fps", "--mono", "XSCREENSAVER_WINDOW"}},
      {"-h", "Usage: kaleth", {}},
      {"--version", "kaleth ", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.option);
    // Standard output into the file the harness keeps.
    auto run =
        e2e::ChildProcess::Start({"sh", "-c", "exec \"$0\" \"$1\" >&2", KALETH_PROGRAM, c.option},
                                 {{"DISPLAY", server_->display()}});
    ASSERT_EQ(run->WaitExit(5s), e2e::Exited(0));
    const std::string said = run->Stderr();
    // rfind with position 0 matches only at the start, so this is a prefix test. Cases with no
    // mentions check only the prefix.
    EXPECT_EQ(said.rfind(c.starts, 0), 0u) << said;
    for (const char* word : c.mentions) EXPECT_NE(said.find(word), std::string::npos) << word;
  }
}

TEST_F(KalethHosted, DaemonSignalsEndTheRunWithZeroAndStopContinueGoesOn) {
  for (int signalNumber : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signalNumber));
    const e2e::XWindow host = client_->CreateHostWindow(10, 10, 160, 120);
    auto saver = Start({"-root"}, {{"XSCREENSAVER_WINDOW", std::to_string(host)}});
    ASSERT_TRUE(WaitForPicture(host)) << saver->Stderr();
    // Only the SIGTERM case also runs the stop/continue check, so each other signal is tested once
    // on its own.
    if (signalNumber == SIGTERM) {
      // Stopped and continued, the run goes on and the picture still moves.
      saver->Signal(SIGSTOP);
      // Captured while the process is stopped. After SIGCONT, more than 50 changed pixels within
      // 10 s show that drawing has resumed.
      const e2e::Screenshot stopped = client_->Capture(host);
      saver->Signal(SIGCONT);
      EXPECT_TRUE(e2e::WaitUntil(
          [&] { return e2e::DifferentPixels(stopped, client_->Capture(host)) > 50; }, 10s, 50ms))
          << "the picture stands still after SIGCONT";
      EXPECT_TRUE(saver->Running());
    }
    saver->Signal(signalNumber);
    EXPECT_EQ(saver->WaitExit(5s), e2e::Exited(0)) << saver->Stderr();
    // Ending on a daemon signal must leave standard error empty.
    EXPECT_EQ(saver->Stderr(), "");
    client_->DestroyWindow(host);
  }
}

TEST_F(KalethHosted, FpsDrawsInTheBottomLeftCornerAndLeavesFramesAloneWithout) {
  // A wide host: the picture's square sits in the middle, with black bars
  // to either side, so the bottom-left corner is black in a plain frame.
  for (bool fps : {false, true}) {
    SCOPED_TRACE(fps ? "--fps" : "without --fps");
    // At height 100, the centred square is 100 pixels wide, so columns 0–99 are the left bar and
    // columns 200–299 the right bar.
    const e2e::XWindow host = client_->CreateHostWindow(0, 0, 300, 100);
    std::vector<std::string> args = {"--window-id", Hex(host)};
    if (fps) args.push_back("--fps");
    auto saver = Start(args);
    e2e::Screenshot shot;
    // The host starts out grey: wait for the saver's right bar and picture.
    ASSERT_TRUE(e2e::WaitUntil(
        [&] {
          shot = client_->Capture(host);
          // The mask drops the top byte of the pixel. A black top-right pixel means the saver has
          // painted over the host's grey.
          return (shot.At(shot.width - 1, 0) & 0xFFFFFF) == 0 &&
                 e2e::CheckSquare(shot).brightPixels > 0;
        },
        20s, 50ms))
        << saver->Stderr();
    int white = 0, litOutsideCorner = 0;
    for (int y = 0; y < shot.height; ++y) {
      for (int x = 0; x < 100; ++x) {  // the left bar
        const std::uint32_t p = shot.At(x, y) & 0xFFFFFF;
        // The allowed corner is 70 columns by the bottom 25 rows; in this 100-row host that is
        // rows 75–99, or 1750 pixels. Any lit pixel outside it fails the test.
        const bool corner = x < 70 && y >= shot.height - 25;
        white += p == 0xFFFFFF;
        litOutsideCorner += p != 0 && !corner;
      }
    }
    EXPECT_EQ(litOutsideCorner, 0);
    if (fps) {
      // With --fps, more than 40 white pixels in the corner count as overlay text.
      EXPECT_GT(white, 40) << "no overlay text";
    } else {
      EXPECT_EQ(white, 0) << "a frame without --fps has something in its corner";
    }
    client_->DestroyWindow(host);
    // Destroying the host is the only way this run is ended, and it must exit with 0.
    EXPECT_EQ(saver->WaitExit(10s), e2e::Exited(0)) << saver->Stderr();
  }
}

}  // namespace
