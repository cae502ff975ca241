// The X11 display backend on a real X server, driven through the backend
// interface the window manager uses, with the test's own X client playing
// the user and the other programs.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>

#include "platform/x11/win32_codes.h"
#include "platform/x11/x11_backend.h"
#include "tests/support/e2e_fixture.h"

// Last: Xlib's macros (None, Bool) would rewrite names in the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using platform::BackendEvent;
using platform::DialogControl;
using platform::DialogWindowDesc;
using platform::DisplayBackend;
using platform::NativeWindow;
using platform::NativeWindowDesc;
using namespace std::chrono_literals;

using platform::x11::kWmActivateApp;
using platform::x11::kWmClose;
using platform::x11::kWmKeyDown;
using platform::x11::kWmKeyUp;
using platform::x11::kWmLButtonDown;
using platform::x11::kWmMouseMove;
using platform::x11::kWmMouseWheel;
using platform::x11::kWmRButtonDown;
using platform::x11::kWmSysKeyDown;
// Used only to check that PostForeignMessage forwards to another client a message value the
// backend has no meaning for.
constexpr UINT kWmHelp = 0x0053;  // a message the backend only carries, never makes

using Match = std::function<bool(const BackendEvent&)>;

// Reads events until one matches; the others are dropped.
std::optional<BackendEvent> WaitFor(DisplayBackend& backend, const Match& match,
                                    std::chrono::milliseconds timeout = 3s) {
  // Each NextEvent call waits at most 50 ms, so the deadline is checked often and may be overrun
  // by about that much; a discarded event is gone, so a later WaitFor cannot see it.
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    BackendEvent event;
    if (backend.NextEvent(&event, 50) && match(event)) return event;
  }
  return std::nullopt;
}

// Captures window and message by value, so the returned matcher stays valid after this call
// returns.
Match IsMessage(NativeWindow window, UINT message) {
  return [=](const BackendEvent& e) {
    return e.kind == BackendEvent::Kind::Message && e.window == window && e.message == message;
  };
}

// Compares only kind and window, for events that carry no message code, such as Resized, Destroyed
// or ControlActivated.
Match IsKind(NativeWindow window, BackendEvent::Kind kind) {
  return [=](const BackendEvent& e) { return e.kind == kind && e.window == window; };
}

class X11BackendTest : public e2e::XServerTest {
 protected:
  // Default server options; X11PresentTest replaces this to choose shared memory.
  void SetUp() override { Start(e2e::XServer::Options{}); }

  // The backend is given the running server's display name, so the server has to be up before it
  // is created.
  void Start(const e2e::XServer::Options& options) {
    StartServer(options);
    backend_ = platform::x11::CreateX11Backend(server_->display().c_str());
  }

  // Destroys the backend first so it disconnects before the base teardown deals with the server.
  void TearDown() override {
    backend_.reset();
    e2e::XServerTest::TearDown();
  }

  // The class and title here are the ones the find tests look up; topmost and the full screen rect
  // make it the saver's main window.
  NativeWindow CreateFullScreen() {
    NativeWindowDesc desc;
    desc.rect = backend_->ScreenRect();
    desc.className = "WindowsScreenSaverClass";
    desc.title = "Screen Saver";
    desc.topmost = true;
    return backend_->CreateNativeWindow(desc);
  }

  std::unique_ptr<DisplayBackend> backend_;
};

TEST_F(X11BackendTest, FullScreenWindowCoversTheRootAndIsFoundByClassAndTitle) {
  RECT screen = backend_->ScreenRect();
  // The backend's screen rect must match the root size seen by the test's own, separate client.
  EXPECT_EQ(screen.right - screen.left, client_->ScreenWidth());
  EXPECT_EQ(screen.bottom - screen.top, client_->ScreenHeight());

  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  int x = -1, y = -1, w = 0, h = 0;
  // Geometry comes from the test client, so this is what the server holds rather than what the
  // backend remembers.
  ASSERT_TRUE(client_->Geometry(window, &x, &y, &w, &h));
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, client_->ScreenWidth());
  EXPECT_EQ(h, client_->ScreenHeight());

  // Another client finds it by class and title, as a second start would.
  EXPECT_EQ(client_->FindTopLevel("WindowsScreenSaverClass", "Screen Saver"), window);
  EXPECT_EQ(client_->FindTopLevel("WindowsScreenSaverClass", "Preview"), 0u);
  EXPECT_EQ(backend_->FindTopLevel("WindowsScreenSaverClass", "Screen Saver"), window);
  // Lowercase class still finds the window, while a different title (Preview, above) finds
  // nothing.
  EXPECT_EQ(backend_->FindTopLevel("windowsscreensaverclass", "Screen Saver"),
            window);  // class without case
  // An unknown class finds nothing even with a null title.
  EXPECT_EQ(backend_->FindTopLevel("NoSuchClass", nullptr), 0u);
  // A child of another window is no top-level window, whatever its name.
  e2e::XWindow host = client_->CreateHostWindow(0, 0, 50, 50);
  // The child is made by the backend but parented into the other client's window.
  NativeWindowDesc childDesc;
  childDesc.parent = static_cast<NativeWindow>(host);
  childDesc.rect = RECT{0, 0, 50, 50};
  childDesc.className = "ChildClass";
  childDesc.title = "Child";
  ASSERT_NE(backend_->CreateNativeWindow(childDesc), 0u);
  EXPECT_EQ(backend_->FindTopLevel("ChildClass", nullptr), 0u);
  // The full-screen window keeps the foreground after the child is made.
  EXPECT_EQ(backend_->GetForegroundWindow(), window);
  EXPECT_TRUE(backend_->IsWindow(window));
  EXPECT_EQ(backend_->GetParent(window), 0u);

  backend_->DestroyNativeWindow(window);
  // Sync makes sure the destroy has reached the server before the test client asks about the
  // window.
  client_->Sync();
  EXPECT_FALSE(client_->WindowExists(window));
  EXPECT_FALSE(backend_->IsWindow(window));
}

TEST_F(X11BackendTest, KeysButtonsWheelAndMotionBecomePlatformMessages) {
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);

  client_->KeyDown("Escape");
  auto down = WaitFor(*backend_, IsMessage(window, kWmKeyDown));
  ASSERT_TRUE(down);
  // 0x1B is the standard virtual-key code for Escape.
  EXPECT_EQ(down->wParam, 0x1Bu);
  EXPECT_EQ(down->lParam & 0xFFFF, 1);        // repeat count
  EXPECT_EQ((down->lParam >> 16) & 0xFF, 1);  // the Escape key's scan code
  EXPECT_EQ(down->lParam & (1 << 30), 0);     // was up before
  client_->KeyUp("Escape");
  auto up = WaitFor(*backend_, IsMessage(window, kWmKeyUp));
  ASSERT_TRUE(up);
  EXPECT_EQ(up->wParam, 0x1Bu);
  EXPECT_NE(static_cast<std::uint32_t>(up->lParam) & 0x80000000u, 0u);  // transition: released

  // Letters give their capital's code; Alt is a system key.
  client_->TapKey("a");
  // The tap gives a down and an up; only the down is waited for.
  auto letter = WaitFor(*backend_, IsMessage(window, kWmKeyDown));
  ASSERT_TRUE(letter);
  EXPECT_EQ(letter->wParam, static_cast<WPARAM>('A'));
  client_->TapKey("Alt_L");
  auto alt = WaitFor(*backend_, IsMessage(window, kWmSysKeyDown));
  ASSERT_TRUE(alt);
  // 0x12 is the standard virtual-key code for Alt, delivered as a system key down rather than a
  // plain one.
  EXPECT_EQ(alt->wParam, 0x12u);

  client_->MovePointer(120, 70);
  // Requiring the final coordinates skips any earlier motion events on the way there.
  auto move = WaitFor(*backend_, [&](const BackendEvent& e) {
    return IsMessage(window, kWmMouseMove)(e) && e.pointer.x == 120 && e.pointer.y == 70;
  });
  ASSERT_TRUE(move);
  // y goes in the high word and x in the low: (70 << 16) | 120 = 4587640.
  EXPECT_EQ(move->lParam, (70 << 16) | 120);
  POINT pointer = backend_->PointerPosition();
  EXPECT_EQ(pointer.x, 120);
  EXPECT_EQ(pointer.y, 70);

  // X buttons 1, 3 and 5 are left, right and wheel-down.
  client_->Click(30, 40, 1);
  auto left = WaitFor(*backend_, IsMessage(window, kWmLButtonDown));
  ASSERT_TRUE(left);
  EXPECT_EQ(left->lParam, (40 << 16) | 30);
  EXPECT_EQ(left->wParam & 1u, 1u);  // MK_LBUTTON
  client_->Click(30, 40, 3);
  EXPECT_TRUE(WaitFor(*backend_, IsMessage(window, kWmRButtonDown)));
  client_->Click(30, 40, 5);
  auto wheel = WaitFor(*backend_, IsMessage(window, kWmMouseWheel));
  ASSERT_TRUE(wheel);
  // The wheel amount sits in the signed high word of wParam; one notch down is -120.
  EXPECT_EQ(static_cast<std::int16_t>(wheel->wParam >> 16), -120);
}

TEST_F(X11BackendTest, KeepsTheKeyboardWhenAnotherClientTakesTheFocusAndReportsDeactivation) {
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  e2e::XWindow other = client_->CreateHostWindow(10, 10, 100, 100);
  // Another client taking the focus is reported as WM_ACTIVATEAPP with wParam 0 to the saver's
  // window.
  client_->SetInputFocus(other);
  auto deactivated = WaitFor(*backend_, [&](const BackendEvent& e) {
    return IsMessage(window, kWmActivateApp)(e) && e.wParam == 0;
  });
  EXPECT_TRUE(deactivated);
  // The grab keeps the keys coming although the focus is elsewhere.
  client_->TapKey("b");
  auto key = WaitFor(*backend_, IsMessage(window, kWmKeyDown));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->wParam, static_cast<WPARAM>('B'));
  // The foreground reports the server's focus, the other client's window, even while the grab
  // sends the keys to the saver.
  EXPECT_EQ(backend_->GetForegroundWindow(), other);
  // Setting the foreground back must succeed and take the focus from the other client.
  EXPECT_TRUE(backend_->SetForegroundWindow(window));
  EXPECT_EQ(backend_->GetForegroundWindow(), window);
}

TEST_F(X11BackendTest, FullScreenWindowComesBackOnTopOfAnotherClientsWindow) {
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  e2e::XWindow overlay = client_->CreateOverlayWindow(0, 0, 100, 100);
  // The front of FindViewable is the topmost window, so the overlay starts above the saver.
  ASSERT_EQ(client_->FindViewable(nullptr, nullptr).front(), overlay);
  // Each poll pumps one NextEvent with a 10 ms wait, so the backend can act on the overlay before
  // the stacking order is checked again.
  EXPECT_TRUE(e2e::WaitUntil(
      [&] {
        BackendEvent event;
        backend_->NextEvent(&event, 10);
        return client_->FindViewable(nullptr, nullptr).front() == window;
      },
      2s));
}

TEST_F(X11BackendTest, FullScreenStartsWhenAnotherClientHoldsTheGrabs) {
  Display* d = client_->display();
  // The test client takes both grabs on the root first, so the backend's own grabs during creation
  // cannot succeed.
  ASSERT_EQ(XGrabKeyboard(d, client_->root(), True, GrabModeAsync, GrabModeAsync, CurrentTime),
            GrabSuccess);
  ASSERT_EQ(XGrabPointer(d, client_->root(), True, ButtonPressMask, GrabModeAsync, GrabModeAsync, 0,
                         0, CurrentTime),
            GrabSuccess);
  client_->Sync();
  // Captures stderr so the warning about the failed grab can be checked.
  testing::internal::CaptureStderr();
  NativeWindow window = CreateFullScreen();
  std::string said = testing::internal::GetCapturedStderr();
  ASSERT_NE(window, 0u);
  EXPECT_NE(said.find("could not grab the keyboard and pointer"), std::string::npos) << said;
  // It still has the focus, so keys reach it once the other grab ends.
  EXPECT_EQ(client_->FocusWindow(), window);
  // Once these grabs end, the saver's window, which still has the focus, receives keys again.
  XUngrabKeyboard(d, CurrentTime);
  XUngrabPointer(d, CurrentTime);
  client_->TapKey("x");
  auto key = WaitFor(*backend_, IsMessage(window, kWmKeyDown));
  ASSERT_TRUE(key);
  EXPECT_EQ(key->wParam, static_cast<WPARAM>('X'));
}

// Frames reach the screen exactly, through shared memory and without it.
class X11PresentTest : public X11BackendTest, public ::testing::WithParamInterface<bool> {
 protected:
  // Replaces the base SetUp rather than calling it, so the server starts once and with the chosen
  // transfer.
  void SetUp() override {
    e2e::XServer::Options options;
    options.sharedMemory = GetParam();
    Start(options);
  }
};

TEST_P(X11PresentTest, PresentedFrameIsWhatTheScreenShows) {
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  // Rows carry 16 bytes of padding: 200 * 4 + 16 = 816 bytes or 204 words, so the backend has to
  // step by the pitch, not the width.
  constexpr int kWidth = 200, kHeight = 120, kPitch = kWidth * 4 + 16;
  // The padding words keep this fill; paint writes only the first 200 words of each row.
  std::vector<std::uint32_t> frame(kPitch / 4 * kHeight, 0xDEADBEEF);
  auto paint = [&](std::uint32_t salt) {
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        // Alpha is forced to 0xFF; the comparison below drops the top byte, since the screenshot
        // is compared as 24-bit colour.
        frame[y * (kPitch / 4) + x] =
            0xFF000000u | ((x * 7 + salt) & 0xFF) << 16 | ((y * 5) & 0xFF) << 8 | ((x ^ y) & 0xFF);
      }
    }
  };
  // Two frames in a row: the second must be whole, not mixed with the first.
  for (std::uint32_t salt : {0u, 101u}) {
    // The second frame, with salt 101, differs in its red channel from the first, so any leftover
    // of the first frame shows up as a mismatch.
    paint(salt);
    backend_->Present(window, frame.data(), kWidth, kHeight, kPitch);
  }
  BackendEvent ignored;
  // Reading events until none arrives within 20 ms lets the backend and server finish their work
  // before the capture.
  while (backend_->NextEvent(&ignored, 20)) {
  }
  e2e::Screenshot shot = client_->Capture();
  ASSERT_GE(shot.width, kWidth);
  int wrong = 0;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      if (shot.At(x, y) != (frame[y * (kPitch / 4) + x] & 0xFFFFFF)) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
  // Column 205 lies past the frame's 200 columns, where the window shows no picture.
  EXPECT_EQ(shot.At(kWidth + 5, 5), 0u);  // beyond the frame the window stays black
}

// The window's image, lent to be drawn into, is kept (it holds what its
// borrower drew) until something else writes it: a frame copied in, with or
// without the frame-rate overlay, or an image made anew for another size,
// which may land at the old address.
TEST_P(X11PresentTest, LentFrameIsKeptUntilSomethingElseWritesIt) {
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  constexpr int kWidth = 200, kHeight = 120;
  int pitch = 0;
  bool kept = true;
  auto lend = [&](int width, int height) {
    // Reset before each lend so every check sees what LendFrame itself wrote.
    kept = true;
    return backend_->LendFrame(window, width, height, &pitch, &kept);
  };
  std::uint32_t* first = lend(kWidth, kHeight);
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(kept) << "a new image";
  // The fill covers whole rows including padding: pitch / 4 words for each of the 120 rows.
  std::fill(first, first + pitch / 4 * kHeight, 0x00445566u);
  backend_->Present(window, first, kWidth, kHeight, pitch);
  // Presenting the lent buffer itself leaves it as drawn, so the next lend at the same size
  // returns the same address with kept set.
  EXPECT_EQ(lend(kWidth, kHeight), first);
  EXPECT_TRUE(kept) << "presented in place";
  EXPECT_EQ(lend(kWidth, kHeight), first);
  EXPECT_TRUE(kept) << "lent twice";

  const std::vector<std::uint32_t> copied(kWidth * kHeight, 0x00112233u);
  // A frame from other memory with its own pitch is copied over the image, so the next lend
  // returns the same address with kept false.
  backend_->Present(window, copied.data(), kWidth, kHeight, kWidth * 4);
  EXPECT_EQ(lend(kWidth, kHeight), first);
  EXPECT_FALSE(kept) << "a frame copied in";
  EXPECT_EQ(lend(kWidth, kHeight), first);
  EXPECT_TRUE(kept);

  // ShowFrameRate is called through the concrete X11 backend type.
  auto* x11 = static_cast<platform::x11::X11Backend*>(backend_.get());
  x11->ShowFrameRate(true);
  EXPECT_EQ(lend(kWidth, kHeight), nullptr) << "the overlay is drawn on a copy";
  EXPECT_FALSE(kept);
  backend_->Present(window, copied.data(), kWidth, kHeight, kWidth * 4);
  x11->ShowFrameRate(false);
  EXPECT_NE(lend(kWidth, kHeight), nullptr);
  EXPECT_FALSE(kept) << "a frame copied in with the overlay";

  // A new size makes a new image, so both this lend and the return to the old size report not
  // kept, even if the address repeats.
  EXPECT_NE(lend(kWidth / 2, kHeight / 2), nullptr);
  EXPECT_FALSE(kept) << "another size";
  EXPECT_NE(lend(kWidth, kHeight), nullptr);
  EXPECT_FALSE(kept) << "the first size again, in a new image";
  EXPECT_NE(lend(kWidth, kHeight), nullptr);
  EXPECT_TRUE(kept);
}

// Runs every X11PresentTest once with shared memory and once without, naming them Shm and
// PlainTransfer.
INSTANTIATE_TEST_SUITE_P(SharedMemory, X11PresentTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? "Shm" : "PlainTransfer";
                         });

TEST_F(X11BackendTest, PreviewChildFillsItsHostFollowsItsSizeAndGoesWithIt) {
  e2e::XWindow host = client_->CreateHostWindow(50, 60, 320, 240);
  // A window made by another client counts as a window for the backend.
  ASSERT_TRUE(backend_->IsWindow(static_cast<NativeWindow>(host)));
  RECT hostRect{};
  ASSERT_TRUE(backend_->GetClientRect(static_cast<NativeWindow>(host), &hostRect));
  EXPECT_EQ(hostRect.right, 320);
  EXPECT_EQ(hostRect.bottom, 240);
  // A top-level window reports parent 0.
  EXPECT_EQ(backend_->GetParent(static_cast<NativeWindow>(host)), 0u);

  NativeWindowDesc desc;
  desc.parent = static_cast<NativeWindow>(host);
  desc.rect = RECT{0, 0, 320, 240};
  desc.className = "WindowsScreenSaverClass";
  desc.title = "Preview";
  NativeWindow child = backend_->CreateNativeWindow(desc);
  ASSERT_NE(child, 0u);
  // The server records the host as the child's parent, and the backend reports the same.
  EXPECT_EQ(client_->Parent(child), host);
  EXPECT_EQ(backend_->GetParent(child), static_cast<NativeWindow>(host));

  // Only the host is resized; the backend reports Resized for the child and resizes it to match.
  client_->ResizeWindow(host, 400, 300);
  auto resized = WaitFor(*backend_, IsKind(child, BackendEvent::Kind::Resized));
  ASSERT_TRUE(resized);
  EXPECT_EQ(resized->size.cx, 400);
  EXPECT_EQ(resized->size.cy, 300);
  RECT childRect{};
  ASSERT_TRUE(backend_->GetClientRect(child, &childRect));
  EXPECT_EQ(childRect.right, 400);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(client_->Geometry(child, &x, &y, &w, &h));
  EXPECT_EQ(w, 400);
  EXPECT_EQ(h, 300);

  // A help request for the host reaches the host's own client.
  EXPECT_TRUE(backend_->PostForeignMessage(static_cast<NativeWindow>(host), kWmHelp, host, 7));
  // data[0] carries the message and data[2] the lParam given to PostForeignMessage.
  auto messages = client_->TakeClientMessages("_KALETH_WINDOW_MESSAGE");
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].window, host);
  EXPECT_EQ(messages[0].data[0], static_cast<long>(kWmHelp));
  EXPECT_EQ(messages[0].data[2], 7);

  // The X server destroys subwindows with their parent, so the child goes with the host; the
  // backend then refuses both, and posting to the host fails.
  client_->DestroyWindow(host);
  auto destroyed = WaitFor(*backend_, IsKind(child, BackendEvent::Kind::Destroyed));
  ASSERT_TRUE(destroyed);
  EXPECT_FALSE(backend_->IsWindow(child));
  EXPECT_FALSE(backend_->IsWindow(static_cast<NativeWindow>(host)));
  EXPECT_FALSE(backend_->PostForeignMessage(static_cast<NativeWindow>(host), kWmHelp, 0, 0));
  backend_->DestroyNativeWindow(child);  // already gone: harmless
}

TEST_F(X11BackendTest, PreviewChildWorksInAHostOfAnotherDepth) {
  // Programs with translucent windows use a 32-bit visual; the preview
  // inside such a host still has the screen's own depth.
  Display* d = client_->display();
  XVisualInfo argb{};
  // Skips on a server that offers no 32-bit TrueColor visual.
  if (!XMatchVisualInfo(d, DefaultScreen(d), 32, TrueColor, &argb))
    GTEST_SKIP() << "no 32-bit visual";
  XSetWindowAttributes attributes{};
  // A window whose visual differs from its parent's needs its own colormap and an explicit border
  // pixel, or XCreateWindow fails with BadMatch.
  attributes.colormap = XCreateColormap(d, client_->root(), argb.visual, AllocNone);
  attributes.border_pixel = 0;
  // Opaque grey in ARGB.
  attributes.background_pixel = 0xFF808080;
  Window host = XCreateWindow(d, client_->root(), 10, 10, 64, 48, 0, 32, InputOutput, argb.visual,
                              CWColormap | CWBorderPixel | CWBackPixel, &attributes);
  XMapWindow(d, host);
  client_->Sync();

  NativeWindowDesc desc;
  desc.parent = static_cast<NativeWindow>(host);
  desc.rect = RECT{0, 0, 64, 48};
  desc.className = "WindowsScreenSaverClass";
  desc.title = "Preview";
  NativeWindow child = backend_->CreateNativeWindow(desc);
  ASSERT_NE(child, 0u);
  std::vector<std::uint32_t> frame(64 * 48, 0x123456);
  // The preview is presented into at the screen's own depth, whatever the host's.
  backend_->Present(child, frame.data(), 64, 48, 64 * 4);
  BackendEvent ignored;
  while (backend_->NextEvent(&ignored, 20)) {
  }
  e2e::Screenshot shot = client_->Capture(child);
  ASSERT_EQ(shot.width, 64);
  // The bottom-right pixel shows the frame reached the last row and column.
  EXPECT_EQ(shot.At(63, 47), 0x123456u);
  XFreeColormap(d, attributes.colormap);
}

TEST_F(X11BackendTest, ChildOfAWindowThatDoesNotExistIsRefused) {
  e2e::XWindow host = client_->CreateHostWindow(0, 0, 10, 10);
  // The host is destroyed before use, so its id names no window.
  client_->DestroyWindow(host);
  NativeWindowDesc desc;
  desc.parent = static_cast<NativeWindow>(host);
  desc.rect = RECT{0, 0, 10, 10};
  testing::internal::CaptureStderr();
  EXPECT_EQ(backend_->CreateNativeWindow(desc), 0u);
  std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("does not exist"), std::string::npos) << said;
}

// A warning box with an icon, a text and two buttons: OK with id 1 as the default, Cancel with id
// 2; rectangles are in client coordinates.
DialogWindowDesc MessageBoxDesc(NativeWindow owner) {
  DialogWindowDesc desc;
  desc.owner = owner;
  desc.title = "Kaleth";
  desc.clientSize = SIZE{300, 120};
  desc.isMessageBox = true;
  desc.icon = DialogWindowDesc::IconKind::Warning;
  desc.controls = {
      {DialogControl::Kind::Icon, 0, RECT{16, 16, 48, 48}, ""},
      {DialogControl::Kind::Text, 0, RECT{64, 16, 288, 70},
       "The display could not be set up. Try a smaller screen or fewer colours."},
      {DialogControl::Kind::DefaultPushButton, 1, RECT{120, 84, 195, 107}, "OK"},
      {DialogControl::Kind::PushButton, 2, RECT{205, 84, 280, 107}, "Cancel"},
  };
  return desc;
}

TEST_F(X11BackendTest, DialogIsAnOwnedTopLevelWindowWithWorkingButtons) {
  NativeWindow owner = CreateFullScreen();
  ASSERT_NE(owner, 0u);
  NativeWindow dialog = backend_->CreateDialogWindow(MessageBoxDesc(owner));
  ASSERT_NE(dialog, 0u);
  // Puts the focus on the OK button, id 1.
  backend_->SetDialogFocus(dialog, 1);
  // The focus moving from the saver to its own dialog is no switch to
  // another application.
  EXPECT_FALSE(WaitFor(
      *backend_,
      [&](const BackendEvent& e) {
        return e.kind == BackendEvent::Kind::Message && e.message == kWmActivateApp &&
               e.wParam == 0;
      },
      200ms));
  // The dialog is marked transient for the full-screen window, and another client finds it by
  // title alone.
  EXPECT_EQ(client_->TransientFor(dialog), owner);
  EXPECT_EQ(client_->FindTopLevel(nullptr, "Kaleth"), dialog);
  // Shown above the full-screen window, centred on it, with the focus.
  std::vector<e2e::XWindow> viewable = client_->FindViewable(nullptr, nullptr);
  ASSERT_FALSE(viewable.empty());
  EXPECT_EQ(viewable.front(), dialog);
  int x = 0, y = 0, w = 0, h = 0;
  ASSERT_TRUE(client_->Geometry(dialog, &x, &y, &w, &h));
  EXPECT_EQ(w, 300);
  // Centred on the screen: on a screen 1024 wide, x is (1024 - 300) / 2 = 362.
  EXPECT_EQ(x, (client_->ScreenWidth() - 300) / 2);
  EXPECT_TRUE(e2e::WaitUntil([&] { return backend_->GetForegroundWindow() == dialog; }, 2s));

  // Keys go to the dialog for the window manager's keyboard handling.
  client_->TapKey("Return");
  auto enter = WaitFor(*backend_, IsMessage(dialog, kWmKeyDown));
  ASSERT_TRUE(enter);
  EXPECT_EQ(enter->wParam, 0x0Du);

  // A click on Cancel activates it; a press on OK released elsewhere does not.
  client_->MovePointer(x + 240, y + 95);
  // The press is at (240, 95) inside Cancel's rect {205, 84, 280, 107}, and the release is outside
  // it, so Cancel is not activated.
  client_->ButtonDown(1);
  client_->MovePointer(x + 10, y + 10);
  client_->ButtonUp(1);
  // (157, 95) lies inside OK's rect {120, 84, 195, 107}, so the one activation carries id 1.
  client_->Click(x + 157, y + 95);
  auto activated = WaitFor(*backend_, IsKind(dialog, BackendEvent::Kind::ControlActivated));
  ASSERT_TRUE(activated);
  EXPECT_EQ(activated->controlId, 1);
  // Nothing is activated later from the abandoned Cancel press.
  EXPECT_FALSE(WaitFor(*backend_, IsKind(dialog, BackendEvent::Kind::ControlActivated), 200ms));

  // What a person sees: the face, the warning's yellow, a button's border.
  e2e::Screenshot shot = client_->Capture(dialog);
  // The PNG stays in the build directory to be looked at by eye.
  shot.WritePng(e2e::BuildDir() + "/e2e-message-box.png");
  EXPECT_EQ(shot.At(2, 2), 0xF0F0F0u);
  EXPECT_EQ(shot.At(26, 42), 0xF2C200u);  // inside the triangle, beside the mark
  int dark = 0;
  // Counts pixels in the text control's rect {64, 16, 288, 70} whose blue channel is below 0x60.
  for (int yy = 16; yy < 70; ++yy) {
    for (int xx = 64; xx < 288; ++xx) dark += (shot.At(xx, yy) & 0xFF) < 0x60;
  }
  EXPECT_GT(dark, 50) << "the message text is not drawn";

  // The close box is WM_CLOSE for the window manager to turn into Cancel.
  Atom protocols = XInternAtom(client_->display(), "WM_PROTOCOLS", False);
  // Builds the WM_PROTOCOLS / WM_DELETE_WINDOW client message a window manager sends for a close
  // box.
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = dialog;
  close.xclient.message_type = protocols;
  close.xclient.format = 32;
  close.xclient.data.l[0] =
      static_cast<long>(XInternAtom(client_->display(), "WM_DELETE_WINDOW", False));
  XSendEvent(client_->display(), dialog, False, NoEventMask, &close);
  client_->Sync();
  EXPECT_TRUE(WaitFor(*backend_, IsMessage(dialog, kWmClose)));

  // The dialog base units must fall in these ranges for control layout.
  SIZE units = backend_->DialogBaseUnits();
  EXPECT_GE(units.cx, 4);
  EXPECT_LE(units.cx, 10);
  EXPECT_GE(units.cy, 10);
  EXPECT_LE(units.cy, 20);
  backend_->DestroyNativeWindow(dialog);
  backend_->DestroyNativeWindow(owner);
}

TEST_F(X11BackendTest, ActivationMovingAwayIsReportedOnceWhateverTheProgramHasOpen) {
  // The window manager hands one notice to every top-level window itself;
  // a notice per window would reach each of them twice.
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  NativeWindow dialog = backend_->CreateDialogWindow(MessageBoxDesc(window));
  ASSERT_NE(dialog, 0u);
  // Waits until the dialog holds the focus, so the focus change below leaves the saver's dialog
  // rather than its main window.
  ASSERT_TRUE(e2e::WaitUntil([&] { return client_->FocusWindow() == dialog; }, 2s));
  BackendEvent event;
  // Drains everything queued so far, so only events caused by the focus change are counted.
  while (backend_->NextEvent(&event, 50)) {
  }
  auto isDeactivation = [](const BackendEvent& e) {
    return e.kind == BackendEvent::Kind::Message && e.message == kWmActivateApp && e.wParam == 0;
  };
  e2e::XWindow other = client_->CreateHostWindow(10, 10, 100, 100);
  client_->SetInputFocus(other);
  ASSERT_TRUE(WaitFor(*backend_, isDeactivation));
  // After the first deactivation, a zero wait reads what is already pending; any further
  // deactivation counts against the test.
  int more = 0;
  while (backend_->NextEvent(&event, 0)) more += isDeactivation(event) ? 1 : 0;
  EXPECT_EQ(more, 0);
}

TEST_F(X11BackendTest, SigtermBecomesWmCloseForTheWindow) {
  // Installing a backend makes the new one before the old one goes; the
  // signal path must survive that hand-over.
  auto replacement = platform::x11::CreateX11Backend(server_->display().c_str());
  backend_ = std::move(replacement);
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  // Raised in this process, as a termination request from outside would arrive.
  raise(SIGTERM);
  auto close = WaitFor(*backend_, IsMessage(window, kWmClose), 1s);
  EXPECT_TRUE(close);
}

TEST_F(X11BackendTest, ServerGoneEndsInConnectionLostWithoutHangOrCrash) {
  NativeWindow window = CreateFullScreen();
  ASSERT_NE(window, 0u);
  // Kills the server under a live connection and an open window.
  server_->Kill();
  auto lost = WaitFor(*backend_, [](const BackendEvent& e) {
    return e.kind == BackendEvent::Kind::ConnectionLost;
  });
  ASSERT_TRUE(lost);
  // Everything afterwards is refused quietly.
  std::vector<std::uint32_t> pixels(16, 0);
  // Each call after the loss has to return without crashing or hanging.
  backend_->Present(window, pixels.data(), 4, 4, 16);
  EXPECT_FALSE(backend_->IsWindow(12345));
  EXPECT_EQ(backend_->FindTopLevel("WindowsScreenSaverClass", nullptr), 0u);
  backend_->DestroyNativeWindow(window);
}

TEST(X11BackendWithoutDisplay, CreationFailsWithOneLineSayingWhy) {
  // The display name cannot be opened; creation still returns a backend, and the failure only
  // shows on first use.
  auto backend = platform::x11::CreateX11Backend(":0.bogus-display");
  testing::internal::CaptureStderr();
  NativeWindowDesc desc;
  desc.rect = RECT{0, 0, 10, 10};
  EXPECT_EQ(backend->CreateNativeWindow(desc), 0u);
  std::string said = testing::internal::GetCapturedStderr();
  // Exactly one newline: the failure is reported in a single line.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_NE(said.find("cannot open the X display"), std::string::npos) << said;

  testing::internal::CaptureStderr();
  // A second failure, from the dialog path, again prints one line.
  EXPECT_EQ(backend->CreateDialogWindow(MessageBoxDesc(0)), 0u);
  said = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_FALSE(backend->IsWindow(1));
  BackendEvent event;
  EXPECT_FALSE(backend->NextEvent(&event, 10));
}

TEST(X11BackendWithoutDisplay, SignalWithNoWindowJustEndsTheProcess) {
  // The threadsafe style re-runs the test binary for the death test instead of forking this
  // process as it is.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // With no window to turn it into WM_CLOSE, SIGTERM has to end the child by the signal; _exit(3)
  // is reached only if it does not, which fails the check.
  EXPECT_EXIT(
      {
        auto backend = platform::x11::CreateX11Backend(":0.bogus-display");
        raise(SIGTERM);
        _exit(3);
      },
      ::testing::KilledBySignal(SIGTERM), "");
}

}  // namespace
