// The window manager's behaviour that the program relies on, as small
// scenarios on the test desktop.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/backend.h"
#include "platform/present.h"
#include "platform_test_support.h"

namespace {

using platform::testing::ForeignWindowSpec;
using platform::testing::HeadlessDesktop;
using platform_test::CreateTopLevel;
using platform_test::Recording;
using platform_test::RunLoop;
using ::testing::ElementsAre;

// Each test gets its own 800 by 600 test desktop, built as a member before SetUp runs, and SetUp
// registers the recording window class again for every test.
class PlatformWindowManager : public ::testing::Test {
 protected:
  void SetUp() override { platform_test::RegisterRecordingClass(); }
  HeadlessDesktop desktop{800, 600};
};

TEST_F(PlatformWindowManager, CreationSendsCreateThenShowThenSizeBeforeReturning) {
  std::string createdTitle;
  int createdWidth = 0;
  // The handler runs inside CreateTopLevel, so the title and width are captured before the call
  // returns; lParam points to the creation arguments only for the length of the handler.
  Recording().handlers[WM_CREATE] = [&](HWND, WPARAM, LPARAM lParam) -> LRESULT {
    const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    createdTitle = create->lpszName;
    createdWidth = create->cx;
    return 0;
  };
  const HWND w = CreateTopLevel("Top", 320, 200);
  ASSERT_NE(w, nullptr);
  // Messages(w) keeps only the messages recorded for w, in arrival order, and all three arrive
  // before CreateTopLevel returns, with no message loop running.
  EXPECT_THAT(Recording().Messages(w), ElementsAre(WM_CREATE, WM_SHOWWINDOW, WM_SIZE));
  const auto& seen = Recording().seen;
  // seen is indexed as a whole, so this reads position 1 as the WM_SHOWWINDOW, where TRUE means
  // shown, and position 2 as the WM_SIZE, reported as a restored size; it relies on w's messages
  // being the only ones recorded.
  EXPECT_EQ(seen[1].wParam, WPARAM{TRUE});
  EXPECT_EQ(seen[2].wParam, SIZE_RESTORED);
  // WM_SIZE packs the client width in the low word and the height in the high word, so 320 and 200
  // come back from the creation size.
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(seen[2].lParam)), 320);
  EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(seen[2].lParam)), 200);
  EXPECT_EQ(createdTitle, "Top");
  EXPECT_EQ(createdWidth, 320);
  EXPECT_TRUE(IsWindow(w));
  RECT client{};
  ASSERT_TRUE(GetClientRect(w, &client));
  EXPECT_EQ(client.right, 320);
  EXPECT_EQ(client.bottom, 200);

  // An invisible window is not shown; the first paint request comes only for visible ones.
  Recording().seen.clear();
  // WS_POPUP without WS_VISIBLE makes this window hidden: the size report still arrives, only
  // WM_SHOWWINDOW is missing.
  const HWND hidden = CreateTopLevel("Hidden", 10, 10, WS_POPUP);
  EXPECT_THAT(Recording().Messages(hidden), ElementsAre(WM_CREATE, WM_SIZE));
}

TEST_F(PlatformWindowManager, CreateAnsweredWithMinusOneFailsAndDestroysTheWindow) {
  // Answering -1 to WM_CREATE refuses the creation, and the window is undone inside the same call.
  Recording().handlers[WM_CREATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return -1; };
  EXPECT_EQ(CreateTopLevel(), nullptr);
  // Messages() without a window lists everything recorded: the window is torn down with WM_DESTROY
  // and WM_NCDESTROY before the null result reaches the caller.
  EXPECT_THAT(Recording().Messages(), ElementsAre(WM_CREATE, WM_DESTROY, WM_NCDESTROY));
  // The handle is taken from the recorded WM_CREATE, since the creating call returned none.
  EXPECT_FALSE(IsWindow(Recording().seen[0].window));
}

TEST_F(PlatformWindowManager, PostedMessagesComeInOrderAndTimerTicksOnlyWhenNothingElseWaits) {
  const HWND w = CreateTopLevel();
  // A timer bound to a window returns its own id, here 1, on success; 0 means failure, as the
  // bad-handle test checks.
  ASSERT_EQ(SetTimer(w, 1, 16, nullptr), UINT_PTR{1});
  Sleep(100);  // the tick is long due
  // Posted messages are taken strictly first in, first out, and all of them ahead of the
  // synthesised paint and timer messages.
  PostMessageA(w, WM_USER + 1, 1, 0);
  PostMessageA(w, WM_USER + 2, 2, 0);
  PostMessageA(w, WM_USER + 3, 3, 0);
  std::vector<UINT> order;
  // After the loop msg still holds the last message taken, the second WM_TIMER, which the final
  // check reads.
  MSG msg;
  while (order.size() < 6 && GetMessageA(&msg, nullptr, 0, 0) > 0) order.push_back(msg.message);
  // The paint request of the new window comes before the tick, and only one
  // tick is pending however many periods passed.
  EXPECT_THAT(order,
              ElementsAre(WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_PAINT, WM_TIMER, WM_TIMER));
  // The first tick is taken at 100 without waiting; the loop then blocks until 112, the first
  // multiple of 16 after 100, rather than 116.
  EXPECT_EQ(msg.time, 112u);  // the second tick keeps the timer's phase: 16 × 7
}

// A handler that takes longer than the period loses ticks; it never finds a
// backlog of them when it gets faster again.
TEST_F(PlatformWindowManager, SlowTickHandlerDropsTicksInsteadOfQueueingThem) {
  const HWND w = CreateTopLevel();
  std::vector<DWORD> ticks;
  // GetTickCount reads the test desktop's clock, so each entry is the virtual time at which a tick
  // was handled.
  Recording().handlers[WM_TIMER] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
    ticks.push_back(GetTickCount());
    if (ticks.size() <= 5) Sleep(50);  // five slow frames
    // Quitting from the twelfth tick ends RunLoop straight after it, so exactly twelve times are
    // recorded.
    if (ticks.size() == 12) PostQuitMessage(0);
    return 0;
  };
  SetTimer(w, 1, 16, nullptr);
  RunLoop();
  // Trace: the first tick comes at 16; each of the first five handlers sleeps 50 and finds the
  // next tick already due on return, so ticks two to six are taken at 66, 116, 166, 216 and 266.
  ASSERT_EQ(ticks.size(), 12u);
  // Each slow frame finds one tick waiting, however many periods it took.
  EXPECT_THAT(std::vector<DWORD>(ticks.begin(), ticks.begin() + 6),
              ElementsAre(16, 66, 116, 166, 216, 266));
  // Back to speed: the next tick on the original phase, then one per period.
  EXPECT_EQ(ticks[6], 272u);
  // The sixth handler returns at once at 266; 272 is the first multiple of 16 after that, and each
  // later tick lands exactly one period after the one before.
  for (std::size_t i = 7; i < ticks.size(); ++i) EXPECT_EQ(ticks[i], ticks[i - 1] + 16) << i;
}

TEST_F(PlatformWindowManager, PeekMessageTakesADueTickOnlyWhenAskedToRemoveIt) {
  const HWND w = CreateTopLevel();
  const HWND other = CreateTopLevel("Other");
  SetTimer(w, 1, 16, nullptr);
  // Both windows use timer id 1; the ids belong to their windows, so the two timers coexist and
  // are told apart by msg.hwnd.
  SetTimer(other, 1, 16, nullptr);
  MSG msg{};
  // Both timers were just set with a period of 16, so nothing is due yet and the filtered peek has
  // nothing to remove.
  EXPECT_FALSE(PeekMessageA(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));  // not due
  // Twenty virtual milliseconds make both ticks due.
  Sleep(20);
  // PM_NOREMOVE reports the tick but leaves it pending, so the next peek can still take it.
  ASSERT_TRUE(PeekMessageA(&msg, w, WM_TIMER, WM_TIMER, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessageA(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
  EXPECT_EQ(msg.hwnd, w);
  EXPECT_EQ(msg.message, WM_TIMER);
  EXPECT_EQ(msg.wParam, 1u);
  // Removing w's tick leaves w with none until its next period.
  EXPECT_FALSE(PeekMessageA(&msg, w, WM_TIMER, WM_TIMER, PM_REMOVE | PM_NOYIELD));
  // The other window's tick is still there, and the loop finds it next.
  ASSERT_TRUE(GetMessageA(&msg, nullptr, WM_TIMER, WM_TIMER));
  // The unfiltered GetMessage still returns the other window's tick: taking one window's tick does
  // not clear another's.
  EXPECT_EQ(msg.hwnd, other);
}

TEST_F(PlatformWindowManager, SendMessageCallsTheProcedureDirectlyAndNests) {
  const HWND a = CreateTopLevel("A");
  const HWND b = CreateTopLevel("B");
  std::vector<std::string> trace;
  // depth arrives in wParam; each level sends to the other window until depth 3, then returns one
  // more than the level below it.
  Recording().handlers[WM_USER] = [&](HWND window, WPARAM depth, LPARAM) -> LRESULT {
    trace.push_back("enter " + std::to_string(depth));
    LRESULT inner = 0;
    // SendMessageA runs the target's procedure before returning, so the inner call's whole enter
    // and leave pair nests inside this one.
    if (depth < 3) inner = SendMessageA(window == a ? b : a, WM_USER, depth + 1, 0);
    trace.push_back("leave " + std::to_string(depth));
    return inner + 1;
  };
  // Trace: depth 3 returns 0 + 1 = 1, depth 2 returns 1 + 1 = 2, depth 1 returns 2 + 1 = 3.
  EXPECT_EQ(SendMessageA(a, WM_USER, 1, 0), 3);
  EXPECT_THAT(trace, ElementsAre("enter 1", "enter 2", "enter 3", "leave 3", "leave 2", "leave 1"));
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE));  // nothing was queued
}

TEST_F(PlatformWindowManager, CloseDestroysAndQuitEndsTheLoopWithItsCode) {
  const HWND w = CreateTopLevel();
  // The quit is posted from WM_DESTROY, so the loop can only end once the close has destroyed the
  // window.
  Recording().handlers[WM_DESTROY] = [](HWND, WPARAM, LPARAM) -> LRESULT {
    PostQuitMessage(7);
    return 0;
  };
  // No handler answers WM_CLOSE here, yet the window ends destroyed with WM_DESTROY seen once.
  PostMessageA(w, WM_CLOSE, 0, 0);
  PostMessageA(w, WM_USER, 0, 0);  // removed with the window
  // RunLoop returns the code passed to PostQuitMessage, here 7.
  EXPECT_EQ(RunLoop(), 7);
  EXPECT_FALSE(IsWindow(w));
  // The WM_USER queued behind the close never reaches the procedure, because its window is gone
  // first.
  EXPECT_EQ(Recording().Count(WM_USER), 0);
  EXPECT_EQ(Recording().Count(WM_DESTROY), 1);
  MSG msg;
  EXPECT_FALSE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));  // the quit was taken once
}

TEST_F(PlatformWindowManager, QuitComesAfterThePostedMessagesBeforeIt) {
  const HWND w = CreateTopLevel();
  PostMessageA(w, WM_USER, 0, 0);
  // The quit code 3 travels in the WM_QUIT message's wParam.
  PostQuitMessage(3);
  MSG msg;
  std::vector<UINT> order;
  BOOL r;
  while ((r = GetMessageA(&msg, nullptr, 0, 0)) > 0) order.push_back(msg.message);
  // GetMessageA returns FALSE only for WM_QUIT, which ends the loop without being added to order,
  // after the earlier WM_USER was delivered.
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(msg.message, WM_QUIT);
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_THAT(order, ElementsAre(WM_USER));
}

TEST_F(PlatformWindowManager, PointerMovesArriveAfterASetCursorRequest) {
  // A topmost visible popup at (100, 50) sized 400 by 300; the pointer positions scripted below
  // are in screen coordinates.
  const HWND w =
      CreateWindowExA(WS_EX_TOPMOST, platform_test::kRecordingClass, "Full", WS_POPUP | WS_VISIBLE,
                      100, 50, 400, 300, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
  // Clearing here drops the creation messages, so only input and paint remain after the run.
  Recording().seen.clear();
  // At time 40 the pointer moves to (130, 90), which lies over the window.
  desktop.MovePointer(40, 130, 90);
  desktop.ButtonDown(60, platform::testing::MouseButton::Left);
  desktop.KeyDown(80, 'Q');
  // The handler is installed before RunLoop, which is when the scripted input is delivered; the
  // key at 80 ends the run.
  Recording().handlers[WM_KEYDOWN] = [](HWND, WPARAM, LPARAM) -> LRESULT {
    PostQuitMessage(0);
    return 0;
  };
  RunLoop();
  std::vector<platform_test::Seen> input;
  for (const auto& s : Recording().seen)
    if (s.message != WM_PAINT) input.push_back(s);
  ASSERT_GE(input.size(), 5u);
  // A pointer message is preceded by WM_SETCURSOR, whose wParam names the window under the
  // pointer, its low word the hit-test result and its high word the pointer message that caused
  // it.
  EXPECT_EQ(input[0].message, WM_SETCURSOR);
  EXPECT_EQ(reinterpret_cast<HWND>(input[0].wParam), w);
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(input[0].lParam)), HTCLIENT);
  EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(input[0].lParam)), WM_MOUSEMOVE);
  EXPECT_EQ(input[1].message, WM_MOUSEMOVE);
  // The move carries the time it was scripted at, 40.
  EXPECT_EQ(input[1].time, 40u);
  // Worked: screen (130, 90) minus the window origin (100, 50) gives client (30, 40).
  EXPECT_EQ(LOWORD(static_cast<std::uintptr_t>(input[1].lParam)), 30);  // client coordinates
  EXPECT_EQ(HIWORD(static_cast<std::uintptr_t>(input[1].lParam)), 40);
  // The button press gets its own WM_SETCURSOR before WM_LBUTTONDOWN.
  EXPECT_EQ(input[2].message, WM_SETCURSOR);
  EXPECT_EQ(input[3].message, WM_LBUTTONDOWN);
  EXPECT_EQ(input[3].wParam, MK_LBUTTON);
  EXPECT_EQ(input[4].message, WM_KEYDOWN);
  EXPECT_EQ(input[4].wParam, WPARAM{'Q'});
  POINT p{};
  // The scripted move also sets the position GetCursorPos reports, in screen coordinates.
  ASSERT_TRUE(GetCursorPos(&p));
  EXPECT_EQ(p.x, 130);
  EXPECT_EQ(p.y, 90);
}

TEST_F(PlatformWindowManager, ActivationAndPowerNoticesReachTopLevelWindows) {
  const HWND w = CreateTopLevel();
  // Becoming foreground sends WM_ACTIVATEAPP with TRUE, the first notice expected below.
  ASSERT_TRUE(SetForegroundWindow(w));
  EXPECT_EQ(GetForegroundWindow(), w);
  // At 100 another program takes activation, so the window gets WM_ACTIVATEAPP with FALSE; the
  // power notices follow at 200 and 300.
  desktop.ActivateOtherApplication(100);
  desktop.PowerBroadcast(200, PBT_APMSUSPEND);
  desktop.Power(300, PWR_CRITICALRESUME);
  // The 400 ms timer with id 9 first ticks after the last notice at 300, and its handler ends the
  // loop.
  SetTimer(w, 9, 400, nullptr);
  Recording().handlers[WM_TIMER] = [](HWND, WPARAM, LPARAM) -> LRESULT {
    PostQuitMessage(0);
    return 0;
  };
  RunLoop();
  std::vector<std::pair<UINT, WPARAM>> notices;
  // Only the three notice kinds are kept, in arrival order, so other traffic does not disturb the
  // comparison.
  for (const auto& s : Recording().seen)
    if (s.message == WM_ACTIVATEAPP || s.message == WM_POWERBROADCAST || s.message == WM_POWER)
      notices.emplace_back(s.message, s.wParam);
  EXPECT_THAT(notices, ElementsAre(std::pair<UINT, WPARAM>{WM_ACTIVATEAPP, TRUE},
                                   std::pair<UINT, WPARAM>{WM_ACTIVATEAPP, FALSE},
                                   std::pair<UINT, WPARAM>{WM_POWERBROADCAST, PBT_APMSUSPEND},
                                   std::pair<UINT, WPARAM>{WM_POWER, PWR_CRITICALRESUME}));
}

TEST_F(PlatformWindowManager, PreviewChildIsDestroyedWithItsHostAndTheLoopEndsNormally) {
  ForeignWindowSpec hostWindow;
  hostWindow.id = 1234;
  // The client size is right minus left and bottom minus top: 210 - 10 = 200 and 160 - 10 = 150.
  hostWindow.rect = RECT{10, 10, 210, 160};
  hostWindow.className = "Host";
  const HWND host = desktop.AddForeignWindow(hostWindow);
  // ToNative gives back the id the foreign window was added with.
  ASSERT_EQ(platform::ToNative(host), 1234u);
  RECT client{};
  ASSERT_TRUE(GetClientRect(host, &client));
  EXPECT_EQ(client.right, 200);
  EXPECT_EQ(client.bottom, 150);
  // The child fills the host's client area and is parented to a window belonging to another
  // program.
  const HWND child = CreateWindowExA(
      0, platform_test::kRecordingClass, "Preview", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
      client.right, client.bottom, host, nullptr, GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(GetParent(child), host);
  DWORD destroyedAt = 0;
  Recording().handlers[WM_DESTROY] = [&](HWND, WPARAM, LPARAM) -> LRESULT {
    destroyedAt = GetTickCount();
    PostQuitMessage(0);
    return 0;
  };
  // The 16 ms timer keeps the loop waking while nothing else happens before 500.
  SetTimer(child, 1, 16, nullptr);
  // The host goes at 500; destroying it takes the child with it, and the child's WM_DESTROY
  // handler ends the loop.
  desktop.DestroyWindowAt(500, host);
  EXPECT_EQ(RunLoop(), 0);
  // The child learns of the host's end within 20 ms of 500.
  EXPECT_GE(destroyedAt, 500u);
  EXPECT_LT(destroyedAt, 520u);
  EXPECT_FALSE(IsWindow(child));
  EXPECT_FALSE(IsWindow(host));
  // Count with a window counts only that window's messages: the child got WM_DESTROY exactly once.
  EXPECT_EQ(Recording().Count(WM_DESTROY, child), 1);
}

TEST_F(PlatformWindowManager, NewWindowsStepOverIdsTakenByOtherPrograms) {
  // Another program's window sits on exactly the number the desktop would
  // hand out next; creating ours must neither reuse nor overwrite it.
  const HWND first = CreateTopLevel("First");
  ForeignWindowSpec other;
  // The foreign window takes the number one above first, the one the desktop would hand out next.
  other.id = platform::ToNative(first) + 1;
  other.className = "OtherClass";
  other.title = "Other";
  const HWND foreign = desktop.AddForeignWindow(other);
  ASSERT_EQ(platform::ToNative(foreign), other.id);
  // The second window of ours must be given a number other than the taken one.
  const HWND second = CreateTopLevel("Second");
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, foreign);
  // A spec with every field defaulted still gets a free number, distinct from both windows before
  // it.
  const HWND third = desktop.AddForeignWindow(ForeignWindowSpec{});
  EXPECT_NE(third, nullptr);
  EXPECT_NE(third, foreign);
  EXPECT_NE(third, second);
  // Lookup by class and title finds foreign windows and ours alike.
  EXPECT_EQ(FindWindowA("OtherClass", "Other"), foreign);
  EXPECT_EQ(FindWindowA(platform_test::kRecordingClass, "Second"), second);
  // Posting to another program's window succeeds and is recorded by the desktop instead of running
  // any procedure here.
  EXPECT_TRUE(PostMessageA(foreign, WM_USER, 1, 2));
  ASSERT_EQ(desktop.PostedToForeignWindows().size(), 1u);
  EXPECT_EQ(desktop.PostedToForeignWindows()[0].window, foreign);
}

TEST_F(PlatformWindowManager, FindWindowMatchesClassWithoutCaseAndTitleExactly) {
  const HWND ours = CreateTopLevel("Screen Saver");
  ForeignWindowSpec other;
  other.className = "WindowsScreenSaverClass";
  other.title = "Screen Saver";
  const HWND foreign = desktop.AddForeignWindow(other);
  struct Case {
    const char* className;
    const char* title;
    HWND expected;
  };
  // A null title matches any title; the class name ignores case while the title is compared
  // exactly, so "screen saver" finds nothing.
  const Case cases[] = {
      {"RecordingClass", "Screen Saver", ours},
      {"recordingclass", nullptr, ours},
      {"WindowsScreenSaverClass", "Screen Saver", foreign},
      {"WINDOWSSCREENSAVERCLASS", "Screen Saver", foreign},
      {"WindowsScreenSaverClass", "screen saver", nullptr},
      {"WindowsScreenSaverClass", "Preview", nullptr},
      {"NoSuchClass", nullptr, nullptr},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindWindowA(c.className, c.title), c.expected)
        << (c.className ? c.className : "null") << " / " << (c.title ? c.title : "null");
  // Destruction scheduled at 0 takes effect only when the desktop next gets control.
  desktop.DestroyWindowAt(0, foreign);
  MSG msg;
  PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);  // lets the desktop act
  EXPECT_EQ(FindWindowA("WindowsScreenSaverClass", "Screen Saver"), nullptr);
}

TEST_F(PlatformWindowManager, MessagesToOtherProgramsWindowsAreHandedToTheDisplay) {
  // AddPreviewHost adds a window belonging to another program, sized 100 by 80.
  const HWND host = desktop.AddPreviewHost(100, 80);
  EXPECT_TRUE(PostMessageA(host, WM_HELP, reinterpret_cast<WPARAM>(host), 42));
  // The message is recorded with its arguments rather than delivered.
  ASSERT_EQ(desktop.PostedToForeignWindows().size(), 1u);
  EXPECT_EQ(desktop.PostedToForeignWindows()[0].window, host);
  EXPECT_EQ(desktop.PostedToForeignWindows()[0].message, WM_HELP);
  EXPECT_EQ(desktop.PostedToForeignWindows()[0].lParam, 42);
  EXPECT_EQ(SendMessageA(host, WM_USER, 0, 0), 0);  // cannot reach into another program
  // The host is a top-level window.
  EXPECT_EQ(GetParent(host), nullptr);
}

// Handles that were destroyed or never existed, and null pointers: the
// platform's failure result, nothing changed, no crash.
TEST_F(PlatformWindowManager, BadHandlesAndNullPointersFailCleanly) {
  const HWND gone = CreateTopLevel();
  DestroyWindow(gone);
  const HWND never = platform::ToHwnd(0x7777777);
  for (HWND bad : {gone, never, static_cast<HWND>(nullptr)}) {
    SCOPED_TRACE(reinterpret_cast<std::uintptr_t>(bad));
    EXPECT_FALSE(IsWindow(bad));
    // The rect starts with known values so the checks can show that failure leaves it untouched.
    RECT r{1, 2, 3, 4};
    EXPECT_FALSE(GetClientRect(bad, &r));
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 4);
    EXPECT_FALSE(DestroyWindow(bad));
    EXPECT_EQ(SendMessageA(bad, WM_USER, 0, 0), 0);
    // With a null window PostMessageA posts to the thread's queue and SetTimer makes a timer bound
    // to no window, so null is tried only where it is an error.
    if (bad) {
      EXPECT_FALSE(PostMessageA(bad, WM_USER, 0, 0));
      EXPECT_EQ(SetTimer(bad, 1, 16, nullptr), UINT_PTR{0});
    }
    EXPECT_FALSE(KillTimer(bad, 1));
    EXPECT_EQ(GetParent(bad), nullptr);
    EXPECT_FALSE(EndDialog(bad, 1));
    EXPECT_FALSE(SetForegroundWindow(bad));
    EXPECT_EQ(DefWindowProcA(bad, WM_CLOSE, 0, 0), 0);
    char text[8] = "keep";
    // GetWindowTextA reports zero characters copied for a bad window.
    EXPECT_EQ(GetWindowTextA(bad, text, sizeof text), 0);
    MSG msg;
    // With a null window GetMessageA takes any message and would wait, so only non-null bad
    // handles are tried.
    if (bad) {
      // -1 is GetMessageA's error result, distinct from FALSE, which means WM_QUIT.
      EXPECT_EQ(GetMessageA(&msg, bad, 0, 0), -1);
    }
    EXPECT_FALSE(platform::PresentWindowFrame(bad, nullptr, 1, 1, 4));
  }
  const HWND w = CreateTopLevel();
  EXPECT_FALSE(GetClientRect(w, nullptr));
  EXPECT_EQ(GetMessageA(nullptr, nullptr, 0, 0), -1);
  EXPECT_FALSE(PeekMessageA(nullptr, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(DispatchMessageA(nullptr), 0);
  EXPECT_FALSE(GetCursorPos(nullptr));
  EXPECT_EQ(RegisterClassA(nullptr), ATOM{0});
  WNDCLASSA noProc{};
  noProc.lpszClassName = "NoProc";
  // A class without a window procedure is refused.
  EXPECT_EQ(RegisterClassA(&noProc), ATOM{0});
  WNDCLASSA again{};
  again.lpfnWndProc = platform_test::RecordingProc;
  again.hInstance = GetModuleHandleA(nullptr);
  // The name differs from the registered recording class only in case, and class names match
  // without case, so registration fails with ERROR_CLASS_ALREADY_EXISTS.
  again.lpszClassName = "recordingCLASS";
  EXPECT_EQ(RegisterClassA(&again), ATOM{0});
  EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
  EXPECT_EQ(CreateWindowExA(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                            nullptr),
            nullptr);
  // A child style with no parent is refused.
  EXPECT_EQ(CreateWindowExA(0, platform_test::kRecordingClass, "", WS_CHILD, 0, 0, 1, 1, nullptr,
                            nullptr, nullptr, nullptr),
            nullptr);
  // A child whose parent handle never existed is refused as well.
  EXPECT_EQ(CreateWindowExA(0, platform_test::kRecordingClass, "", WS_CHILD, 0, 0, 1, 1, never,
                            nullptr, nullptr, nullptr),
            nullptr);
  // A forged timer message calls nothing.
  const MSG forged{w, WM_TIMER, 1, 0x1234, 0, {}};
  EXPECT_EQ(DispatchMessageA(&forged), 0);
  // The frame path refuses bad arguments for a live window too.
  const std::uint32_t pixel = 0;
  // The pitch is in bytes, and 2 is shorter than the single 4-byte pixel of a width-1 row.
  EXPECT_FALSE(platform::PresentWindowFrame(w, &pixel, 1, 1, 2));
  EXPECT_FALSE(platform::PresentWindowFrame(w, &pixel, 0, 1, 4));
  // Neither refused call counts as a presented frame.
  EXPECT_EQ(desktop.FramesPresented(), 0);
  EXPECT_TRUE(IsWindow(w));
}

TEST_F(PlatformWindowManager, PresentedFramesAreKeptWithTheirPixels) {
  const HWND w = CreateTopLevel("Top", 4, 2);
  const std::uint32_t pixels[] = {1, 2, 3, 4, 0xDEAD, 5, 6, 7, 8, 0xBEEF};  // pitch of 5 pixels
  int seen = 0;
  // The callback runs once for each successful present.
  desktop.OnFrame([&](const platform::testing::PresentedFrame& f) {
    ++seen;
    EXPECT_EQ(f.window, w);
  });
  // A pitch of 20 bytes is five 4-byte pixels, so each source row holds 4 pixels and one padding
  // value.
  ASSERT_TRUE(platform::PresentWindowFrame(w, pixels, 4, 2, 20));
  ASSERT_TRUE(platform::PresentWindowFrame(w, pixels, 4, 2, 20));
  EXPECT_EQ(seen, 2);
  EXPECT_EQ(desktop.FramesPresented(), 2);
  const auto* frame = desktop.LastFrame();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->width, 4);
  EXPECT_EQ(frame->height, 2);
  // Worked: rows start at index 0 and 5 and the first four of each are copied, so the values at
  // index 4 and 9 are left out.
  EXPECT_THAT(frame->pixels, ElementsAre(1, 2, 3, 4, 5, 6, 7, 8));
}

TEST_F(PlatformWindowManager, SetCursorNullHidesThePointerOverOurWindows) {
  const HWND w = CreateTopLevel();
  EXPECT_FALSE(desktop.CursorHidden());
  // SetCursor returns the previous cursor, here the arrow; passing null hides the pointer.
  const HCURSOR arrow = SetCursor(nullptr);
  EXPECT_NE(arrow, nullptr);
  EXPECT_TRUE(desktop.CursorHidden());
  EXPECT_TRUE(desktop.PointerHiddenOver(w));
  // Restoring the arrow returns the null set before and shows the pointer again.
  EXPECT_EQ(SetCursor(arrow), nullptr);
  EXPECT_FALSE(desktop.CursorHidden());
}

TEST_F(PlatformWindowManager, ScreenClipBoxAndResizeReports) {
  // GetDC(nullptr) is the screen, and its clip box is the whole 800 by 600 desktop from the
  // fixture.
  HDC screen = GetDC(nullptr);
  RECT box{};
  EXPECT_EQ(GetClipBox(screen, &box), SIMPLEREGION);
  EXPECT_EQ(box.right, 800);
  EXPECT_EQ(box.bottom, 600);
  // ReleaseDC returns 1 on success; the handle is unusable afterwards.
  EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
  EXPECT_EQ(GetClipBox(screen, &box), ERROR);  // released

  const HWND w = CreateTopLevel("Top", 100, 100);
  // The resize is scripted at 10, before the 20 ms timer ends the loop.
  desktop.ResizeWindowAt(10, w, 640, 480);
  SetTimer(w, 1, 20, nullptr);
  Recording().handlers[WM_TIMER] = [](HWND, WPARAM, LPARAM) -> LRESULT {
    PostQuitMessage(0);
    return 0;
  };
  // Clearing after creation drops creation's WM_SIZE, so exactly one, for the resize, remains.
  Recording().seen.clear();
  RunLoop();
  ASSERT_EQ(Recording().Count(WM_SIZE), 1);
  for (const auto& s : Recording().seen)
    if (s.message == WM_SIZE) {
      // MAKELPARAM packs 640 into the low word and 480 into the high word.
      EXPECT_EQ(s.lParam, MAKELPARAM(640, 480));
    }
  RECT client{};
  GetClientRect(w, &client);
  EXPECT_EQ(client.right, 640);
}

TEST_F(PlatformWindowManager, ThirtySecondsOfTicksRunInVirtualTime) {
  const HWND w = CreateTopLevel();
  int ticks = 0;
  Recording().handlers[WM_TIMER] = [&](HWND window, WPARAM, LPARAM) -> LRESULT {
    if (++ticks == 1875) DestroyWindow(window);  // 30 s at 16 ms
    return 0;
  };
  Recording().handlers[WM_DESTROY] = [](HWND, WPARAM, LPARAM) -> LRESULT {
    PostQuitMessage(0);
    return 0;
  };
  SetTimer(w, 1, 16, nullptr);
  RunLoop();
  // 1875 × 16 = 30000, so the clock ends exactly at the last tick; virtual time lets the run
  // finish without really waiting.
  EXPECT_EQ(GetTickCount(), 30000u);
}

TEST_F(PlatformWindowManager, RegisteredMessagesAreSharedByName) {
  const UINT a = RegisterWindowMessageA("QueryCancelAutoPlay");
  // Registered messages fall in the range 0xC000 to 0xFFFF.
  EXPECT_GE(a, 0xC000u);
  EXPECT_LE(a, 0xFFFFu);
  // The same name in any case returns the same number.
  EXPECT_EQ(RegisterWindowMessageA("querycancelautoplay"), a);
  EXPECT_NE(RegisterWindowMessageA("Other"), a);
  // Empty and null names are refused with 0.
  EXPECT_EQ(RegisterWindowMessageA(""), 0u);
  EXPECT_EQ(RegisterWindowMessageA(nullptr), 0u);
}

TEST_F(PlatformWindowManager, TitleChangesGoThroughTheWindowProcedure) {
  const HWND w = CreateTopLevel("Before");
  char title[32];
  // The title change goes through WM_SETTEXT; with no handler it succeeds, and the length 5 comes
  // back.
  ASSERT_TRUE(SetWindowTextA(w, "After"));
  EXPECT_EQ(GetWindowTextA(w, title, sizeof title), 5);
  EXPECT_STREQ(title, "After");
  // A procedure that refuses WM_SETTEXT keeps its title.
  Recording().handlers[WM_SETTEXT] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };
  // A zero answer to WM_SETTEXT makes SetWindowTextA fail, and the title stays "After".
  EXPECT_FALSE(SetWindowTextA(w, "Refused"));
  // A buffer of 4 holds three characters and the terminator, so the result is 3 and the text is
  // cut.
  EXPECT_EQ(GetWindowTextA(w, title, 4), 3);
  EXPECT_STREQ(title, "Aft");
}

}  // namespace

namespace {

// A loop that waits for input no script will send would hang a test for
// good; the test desktop ends the run instead, as a lost display would.
TEST(PlatformWindowManagerDeath, WaitingForInputThatNeverComesEndsTheRun) {
  // EXPECT_EXIT runs the block in a child process, which must exit with code 1 and print text
  // matching "no script sends"; with no script, RunLoop would otherwise wait forever.
  EXPECT_EXIT(
      {
        HeadlessDesktop desktop;
        platform_test::RegisterRecordingClass();
        CreateTopLevel();
        platform_test::RunLoop();
      },
      ::testing::ExitedWithCode(1), "no script sends");
}

}  // namespace
