// What ends the full-screen saver and what does not.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/shell/scenario.h"

namespace shelltest {
namespace {

using platform::testing::MouseButton;

constexpr std::uint64_t kInputAt = 100;
constexpr std::uint64_t kBackstopAt = 1000;  // a key that ends any run still going

// endsAt is the expected destroy time: kInputAt when the input ends the saver, kBackstopAt when
// only the backstop key does.
struct InputCase {
  const char* name;
  std::function<void(HeadlessDesktop&)> input;  // the pointer starts at (100, 100)
  std::uint64_t endsAt;
};

// The move cases fit a rule of |dx| + |dy| reaching 5 from the starting point: (104, 101) is 4 + 1
// = 5 and ends the saver, (103, 101) is 3 + 1 = 4 and does not.
const InputCase kInputs[] = {
    {"KeyDown", [](HeadlessDesktop& d) { d.KeyDown(kInputAt, 'A'); }, kInputAt},
    {"SysKeyDown", [](HeadlessDesktop& d) { d.SysKeyDown(kInputAt, 'X'); }, kInputAt},
    {"LeftButtonDown", [](HeadlessDesktop& d) { d.ButtonDown(kInputAt, MouseButton::Left); },
     kInputAt},
    {"RightButtonDown", [](HeadlessDesktop& d) { d.ButtonDown(kInputAt, MouseButton::Right); },
     kInputAt},
    {"MiddleButtonDown", [](HeadlessDesktop& d) { d.ButtonDown(kInputAt, MouseButton::Middle); },
     kInputAt},
    {"MoveFivePixels", [](HeadlessDesktop& d) { d.MovePointer(kInputAt, 104, 101); }, kInputAt},
    {"MoveFiveToTheLeft", [](HeadlessDesktop& d) { d.MovePointer(kInputAt, 95, 100); }, kInputAt},
    {"MoveFiveUpAndLeft", [](HeadlessDesktop& d) { d.MovePointer(kInputAt, 97, 98); }, kInputAt},
    {"SmallMovesAddUp",
     [](HeadlessDesktop& d) {
       d.MovePointer(kInputAt, 103, 101);  // 4: not yet, and the reference stays
       // Measured from (100, 100), not from (103, 101), this is 4 + 1 = 5 and ends the saver at
       // 200.
       d.MovePointer(kInputAt + 100, 104, 101);
     },
     kInputAt + 100},
    {"OtherApplicationActivated", [](HeadlessDesktop& d) { d.ActivateOtherApplication(kInputAt); },
     kInputAt},
    {"PowerSuspend", [](HeadlessDesktop& d) { d.PowerBroadcast(kInputAt, PBT_APMSUSPEND); },
     kInputAt},
    {"PowerStatusChange",
     [](HeadlessDesktop& d) { d.PowerBroadcast(kInputAt, PBT_APMPOWERSTATUSCHANGE); }, kInputAt},
    {"PowerCriticalResume", [](HeadlessDesktop& d) { d.Power(kInputAt, PWR_CRITICALRESUME); },
     kInputAt},

    {"KeyUp", [](HeadlessDesktop& d) { d.KeyUp(kInputAt, 'A'); }, kBackstopAt},
    {"SysKeyUp", [](HeadlessDesktop& d) { d.SysKeyUp(kInputAt, 'X'); }, kBackstopAt},
    {"ButtonUp", [](HeadlessDesktop& d) { d.ButtonUp(kInputAt, MouseButton::Left); }, kBackstopAt},
    {"Wheel", [](HeadlessDesktop& d) { d.Wheel(kInputAt, -WHEEL_DELTA); }, kBackstopAt},
    {"DoubleClick",
     [](HeadlessDesktop& d) { d.Deliver(kInputAt, nullptr, WM_LBUTTONDBLCLK, MK_LBUTTON, 0); },
     kBackstopAt},
    {"Character", [](HeadlessDesktop& d) { d.Deliver(kInputAt, nullptr, WM_CHAR, 'a', 0); },
     kBackstopAt},
    {"MoveFourPixels", [](HeadlessDesktop& d) { d.MovePointer(kInputAt, 103, 101); }, kBackstopAt},
    {"MoveFourAndBack",
     [](HeadlessDesktop& d) {
       // Each step stays within 4 of (100, 100): 4, then 0, then 4; measured from (100, 104) the
       // last would be 8, so the reference never moves.
       d.MovePointer(kInputAt, 100, 104);
       d.MovePointer(kInputAt + 100, 100, 100);
       d.MovePointer(kInputAt + 200, 96, 100);
     },
     kBackstopAt},
    {"MoveWithoutMoving", [](HeadlessDesktop& d) { d.MovePointer(kInputAt, 100, 100); },
     kBackstopAt},
    {"OwnApplicationActivated",
     [](HeadlessDesktop& d) { d.Deliver(kInputAt, nullptr, WM_ACTIVATEAPP, TRUE, 0); },
     kBackstopAt},
    {"PowerSuspendRequest", [](HeadlessDesktop& d) { d.Power(kInputAt, PWR_SUSPENDREQUEST); },
     kBackstopAt},
};

class Dismissal : public testing::TestWithParam<InputCase> {};

TEST_P(Dismissal, EndsTheFullScreenSaverOnlyOnTheRightInput) {
  const InputCase& c = GetParam();
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    // The pointer starts at (100, 100), the reference for every move case.
    d.SetPointerPosition(100, 100);
    c.input(d);
    // The space key at 1000 ends any run the input left going, so every case finishes and exits 0.
    d.KeyDown(kBackstopAt, VK_SPACE);
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [&](HeadlessDesktop& d) {
    // destroyedAt records when the saver's window was destroyed.
    EXPECT_EQ(Effect().destroyedAt, c.endsAt);
    EXPECT_TRUE(d.CursorHidden());  // nothing showed the cursor again meanwhile
  };
  ExpectExitCode(RunScenario(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Inputs, Dismissal, testing::ValuesIn(kInputs), ByName());

// Which rules are in force follows the shell's flags: the auto-play answer in
// every state, the input rules only while the full-screen saver runs freely.
struct StateCase {
  const char* name;
  BOOL childPreview;
  DWORD closing;
  BOOL checkingPassword;
  // Whether key and pointer input should close the saver in this state.
  bool inputRules;
};

// Only Running has no flag set, and only it has the input rules.
const StateCase kStates[] = {
    {"Running", 0, 0, 0, true},
    {"Preview", 1, 0, 0, false},
    {"CheckingPassword", 0, 0, 1, false},
    {"Closing", 0, 1, 0, false},
};

// Installed as the password check only to change the auto-play answer; any call to it fails the
// test.
BOOL WINAPI VerifyNeverAsked(HWND) {
  ADD_FAILURE() << "no password check was due";
  return 0;
}

class RulesInForce : public testing::TestWithParam<StateCase> {
 protected:
  // Registers a class whose procedure is DefWindowProcA and makes a visible popup for the filter
  // to act on.
  void SetUp() override {
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DefWindowProcA;
    windowClass.hInstance = platform::ProgramInstance();
    windowClass.lpszClassName = "RulesInForce";
    ASSERT_NE(RegisterClassA(&windowClass), 0);
    window_ = CreateWindowExA(0, "RulesInForce", "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                              nullptr, platform::ProgramInstance(), nullptr);
    ASSERT_NE(window_, nullptr);
  }
  // The scenarios fork from this process: they must find the record fresh.
  void TearDown() override { g_saverState = SaverState{}; }

  // Whether a close was posted since the last call.
  bool TakeClose() {
    MSG msg;
    // PM_REMOVE takes the close, so each posted close is counted once and the next call starts
    // fresh.
    return PeekMessageA(&msg, window_, WM_CLOSE, WM_CLOSE, PM_REMOVE) != 0;
  }

  HeadlessDesktop desktop_;
  HWND window_ = nullptr;
};

TEST_P(RulesInForce, AutoPlayIsAnsweredAlwaysAndInputCountsOnlyWhileRunning) {
  const StateCase& c = GetParam();
  // The shared record is set directly here, and TearDown resets it.
  SaverState& s = g_saverState;
  s.isWin9x = 1;
  s.childPreview = c.childPreview;
  s.closing = c.closing;
  s.checkingPassword = c.checkingPassword;
  s.autoPlayMessage = RegisterWindowMessageA("QueryCancelAutoPlay");

  for (const bool password : {false, true}) {
    s.verifyPassword = password ? VerifyNeverAsked : nullptr;
    // In every state the auto-play message is answered 1 with a password check installed and 0
    // without, and posts a close each time.
    EXPECT_EQ(DismissFilterProc(window_, s.autoPlayMessage, 0, 0), password ? 1 : 0) << password;
    EXPECT_TRUE(TakeClose()) << password;
  }
  s.verifyPassword = nullptr;

  // WM_KEYDOWN is answered 0 either way and posts a close only while the input rules are in force.
  EXPECT_EQ(DismissFilterProc(window_, WM_KEYDOWN, 'A', 0), 0);
  EXPECT_EQ(TakeClose(), c.inputRules);

  // Showing the arrow first means any hiding seen next comes from the filter.
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  // WM_SETCURSOR is answered 1 and hides the cursor only under the input rules.
  EXPECT_EQ(DismissFilterProc(window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(window_),
                              MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)),
            c.inputRules ? 1 : 0);
  EXPECT_EQ(desktop_.CursorHidden(), c.inputRules);

  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
  // WM_SHOWWINDOW returns 0, hides the cursor again only under the input rules, and posts no
  // close.
  EXPECT_EQ(DismissFilterProc(window_, WM_SHOWWINDOW, TRUE, 0), 0);
  EXPECT_EQ(desktop_.CursorHidden(), c.inputRules);
  EXPECT_FALSE(TakeClose());
  // The window is still alive after every filtered message.
  EXPECT_TRUE(IsWindow(window_));
}

INSTANTIATE_TEST_SUITE_P(States, RulesInForce, testing::ValuesIn(kStates), ByName());

}  // namespace
}  // namespace shelltest
