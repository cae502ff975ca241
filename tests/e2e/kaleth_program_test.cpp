// The built program as a user runs it, on a private X server: full screen,
// preview inside a window of another program, the configuration dialog, a
// bad command line and no display at all.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "tests/e2e/saver_picture.h"
#include "tests/support/e2e_fixture.h"

// Last: Xlib's macros (None, Bool) would rewrite names in the headers above.
#include <X11/Xlib.h>

namespace {

using namespace std::chrono_literals;

std::string Program() {
  return KALETH_PROGRAM;
}

class KalethProgram : public e2e::XServerTest {
 protected:
  void SetUp() override { StartServer(e2e::XServer::Options{320, 240}); }

  std::unique_ptr<e2e::ChildProcess> Start(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {Program()};
    argv.insert(argv.end(), args.begin(), args.end());
    return e2e::ChildProcess::Start(argv, {{"DISPLAY", server_->display()}});
  }

  // Starts `kaleth /s` and waits for its window to cover the screen and show
  // the fractal.
  std::unique_ptr<e2e::ChildProcess> StartFullScreen() {
    auto saver = Start({"/s"});
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return !client_->FindViewable("WindowsScreenSaverClass", "Screen Saver").empty(); },
        10s))
        << saver->Stderr();
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return e2e::CheckSquare(client_->Capture()).brightPixels > 0; }, 20s, 50ms))
        << "no picture";
    return saver;
  }
};

TEST_F(KalethProgram, FullScreenShowsTheFractalInACentredSquare) {
  auto saver = StartFullScreen();
  const auto windows = client_->FindViewable("WindowsScreenSaverClass", "Screen Saver");
  ASSERT_EQ(1u, windows.size());
  int x, y, w, h;
  ASSERT_TRUE(client_->Geometry(windows[0], &x, &y, &w, &h));
  EXPECT_EQ(0, x);
  EXPECT_EQ(0, y);
  EXPECT_EQ(client_->ScreenWidth(), w);
  EXPECT_EQ(client_->ScreenHeight(), h);
  EXPECT_TRUE(client_->HasProperty(windows[0], "_NET_WM_ICON"))
      << "the window carries the program's icon";

  const e2e::Screenshot first = client_->Capture();
  const e2e::SquareCheck c = e2e::CheckSquare(first);
  first.WritePng(e2e::BuildDir() + "/kaleth-fullscreen.png");
  EXPECT_TRUE(c.barsBlack);
  EXPECT_TRUE(c.insideSquare);
  EXPECT_GT(c.litPixels, 240 * 240 / 4) << "the picture fills a good part of the square";
  EXPECT_GT(c.litRight - c.litLeft, 240 / 2);
  e2e::Screenshot later;
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        later = client_->Capture();
        return e2e::DifferentPixels(first, later) > 100;
      },
      10s, 50ms))
      << "the picture moves";
  EXPECT_TRUE(e2e::CheckSquare(later).barsBlack);
  EXPECT_TRUE(saver->Running());
}

TEST_F(KalethProgram, FullScreenEndsWithZeroOnUserInput) {
  struct Case {
    const char* name;
    std::function<void(e2e::XClient&)> input;
  };
  const Case cases[] = {
      {"key", [](e2e::XClient& x) { x.TapKey("a"); }},
      {"click", [](e2e::XClient& x) { x.ButtonDown(1), x.ButtonUp(1); }},
      {"right click", [](e2e::XClient& x) { x.ButtonDown(3), x.ButtonUp(3); }},
      {"move by 5", [](e2e::XClient& x) { x.MovePointer(105, 100); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    client_->MovePointer(100, 100);
    client_->Sync();
    auto saver = StartFullScreen();
    c.input(*client_);
    const auto status = saver->WaitExit(10s);
    ASSERT_TRUE(status.has_value()) << "still running";
    EXPECT_EQ(e2e::Exited(0), *status) << e2e::Describe(*status) << saver->Stderr();
    EXPECT_TRUE(e2e::WaitUntil(
        [&] { return client_->FindViewable("WindowsScreenSaverClass", "Screen Saver").empty(); },
        5s));
  }
}

TEST_F(KalethProgram, FullScreenIgnoresAMoveOfFourPixels) {
  client_->MovePointer(100, 100);
  client_->Sync();
  auto saver = StartFullScreen();
  client_->MovePointer(104, 100);
  client_->Sync();
  EXPECT_FALSE(saver->WaitExit(1500ms).has_value()) << "a move of 4 pixels ended the saver";
  // The reference stayed at (100, 100): one more pixel makes 5.
  client_->MovePointer(105, 100);
  const auto status = saver->WaitExit(10s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(e2e::Exited(0), *status);
}

TEST_F(KalethProgram, FullScreenEndsWhenTheFocusGoesToAnotherProgramAfterPointerRootFocus) {
  // A Tk program sets PointerRoot focus by itself when the saver starts over
  // it with no window manager; the saver's window then hears of a later
  // switch only through focus events with detail NotifyPointer.
  auto saver = StartFullScreen();
  XSetInputFocus(client_->display(), PointerRoot, RevertToPointerRoot, CurrentTime);
  client_->Sync();
  // Keys now go to the window under the pointer, the saver's own.
  EXPECT_FALSE(saver->WaitExit(500ms).has_value()) << "PointerRoot focus alone ended the saver";
  const e2e::XWindow other = client_->CreateHostWindow(10, 10, 50, 50);
  client_->SetInputFocus(other);
  const auto status = saver->WaitExit(5s);
  ASSERT_TRUE(status.has_value()) << "the switch to another program did not end the saver";
  EXPECT_EQ(e2e::Exited(0), *status) << saver->Stderr();
}

TEST_F(KalethProgram, SecondFullScreenStartEndsAtOnce) {
  auto first = StartFullScreen();
  auto second = Start({"/s"});
  const auto status = second->WaitExit(5s);
  ASSERT_TRUE(status.has_value()) << "the second saver is still running";
  EXPECT_EQ(e2e::Exited(0), *status) << second->Stderr();
  EXPECT_EQ(1u, client_->FindViewable("WindowsScreenSaverClass", "Screen Saver").size());
  EXPECT_TRUE(first->Running());
}

TEST_F(KalethProgram, PreviewShowsThePictureInsideTheHostAndEndsWithIt) {
  const e2e::XWindow host = client_->CreateHostWindow(10, 10, 200, 120);
  client_->Sync();
  auto preview = Start({"/p", std::to_string(host)});
  // The host starts out grey; the preview covers it with black bars and the
  // picture.
  ASSERT_TRUE(e2e::WaitUntil(
      [&] {
        const e2e::SquareCheck c = e2e::CheckSquare(client_->Capture(host));
        return c.barsBlack && c.brightPixels > 0;
      },
      20s, 50ms))
      << preview->Stderr();
  const e2e::Screenshot shot = client_->Capture(host);
  ASSERT_EQ(200, shot.width);
  const e2e::SquareCheck c = e2e::CheckSquare(shot);
  EXPECT_TRUE(c.barsBlack);
  EXPECT_TRUE(c.insideSquare);
  EXPECT_GT(c.litRight - c.litLeft, 120 / 2);
  EXPECT_TRUE(client_->FindViewable("WindowsScreenSaverClass", "Screen Saver").empty())
      << "the preview is no full-screen window";

  client_->DestroyWindow(host);
  client_->Sync();
  const auto status = preview->WaitExit(10s);
  ASSERT_TRUE(status.has_value()) << "the preview outlived its host";
  EXPECT_EQ(e2e::Exited(0), *status) << preview->Stderr();
}

TEST_F(KalethProgram, PreviewEndsCleanlyWhenItsHostGoesAtAnyMoment) {
  // Early on the host may be gone before the preview window exists (-1, no
  // window); once it exists, the host going ends the run normally. Never a
  // crash, a hang or an X error that takes the program down.
  for (int delayMs : {0, 2, 5, 10, 20, 40, 80}) {
    SCOPED_TRACE(delayMs);
    const e2e::XWindow host = client_->CreateHostWindow(10, 10, 160, 120);
    auto preview = Start({"/p", std::to_string(host)});
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    client_->DestroyWindow(host);
    const auto status = preview->WaitExit(10s);
    ASSERT_TRUE(status.has_value()) << "the preview outlived its host";
    EXPECT_TRUE(*status == e2e::Exited(0) || *status == e2e::Exited(255))
        << e2e::Describe(*status) << preview->Stderr();
  }
}

TEST_F(KalethProgram, ConfigurationDialogEndsWithItsButton) {
  struct Case {
    const char* key;
    int exitCode;
  };
  for (const Case& c : {Case{"Return", 1}, Case{"Escape", 0}}) {
    SCOPED_TRACE(c.key);
    auto dialog = Start({"/c"});
    ASSERT_TRUE(
        e2e::WaitUntil([&] { return !client_->FindViewable(nullptr, "Kaleth").empty(); }, 10s))
        << dialog->Stderr();
    const e2e::XWindow window = client_->FindViewable(nullptr, "Kaleth").front();
    client_->SetInputFocus(window);
    client_->Sync();
    client_->TapKey(c.key);
    const auto status = dialog->WaitExit(10s);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(e2e::Exited(c.exitCode), *status) << dialog->Stderr();
    // The next run must not find this run's dialog, which the server may
    // not have taken away yet.
    EXPECT_TRUE(e2e::WaitUntil([&] { return !client_->WindowExists(window); }, 5s));
  }
}

TEST_F(KalethProgram, UnknownModeEndsWithMinusOneAndNoWindow) {
  auto saver = Start({"/x"});
  const auto status = saver->WaitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(e2e::Exited(255), *status);
  EXPECT_EQ(0u, client_->FindTopLevel("WindowsScreenSaverClass", nullptr));
  EXPECT_TRUE(client_->FindViewable(nullptr, "Kaleth").empty());
}

TEST(KalethWithoutDisplay, FullScreenEndsAtOnceWithOneLineOnStandardError) {
  auto saver = e2e::ChildProcess::Start({Program(), "/s"}, {{"DISPLAY", ""}});
  ASSERT_NE(nullptr, saver);
  const auto status = saver->WaitExit(5s);
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(e2e::Exited(255), *status);
  const std::string err = saver->Stderr();
  ASSERT_FALSE(err.empty());
  EXPECT_EQ(err.size() - 1, err.find('\n')) << "exactly one line: " << err;
}

}  // namespace
