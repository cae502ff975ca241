// Dialogs from templates and message boxes: keys, results, owners, and the
// modal loop that keeps the program's other windows running.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/headless/headless_backend.h"
#include "platform_test_support.h"

namespace {

using platform::testing::DialogAnswer;
using platform::testing::HeadlessDesktop;
using platform_test::DialogTemplateWriter;
using platform_test::Recording;
using ::testing::ElementsAre;

// The full template is registered under this id, and a truncated copy under 102.
constexpr WORD kDialogId = 101;

// OK (the default button) and Cancel, as a configuration dialog has them.
const std::vector<BYTE>& OkCancelTemplate() {
  // Static, so the data pointer stored in each test's ResourceItem stays valid.
  static const std::vector<BYTE> bytes =
      DialogTemplateWriter(DS_MODALFRAME | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0,
                           186, 95, "Settings")
          .Button(IDOK, "OK", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 129, 7, 50, 14)
          .Button(IDCANCEL, "Cancel", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON, 129, 24,
                  50, 14)
          .Bytes();
  return bytes;
}

struct DialogLog {
  std::vector<UINT> messages;
  LPARAM initParam = 0;
  std::vector<WORD> commands;
};
// A function-local static, because OkCancelProc is a plain callback with no access to the fixture.
// SetUp resets it for each test.
DialogLog& Log() {
  static DialogLog log;
  return log;
}

// Ends with 1 for OK and 0 for Cancel.
INT_PTR CALLBACK OkCancelProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Every message is logged before it is handled, so a test can check that WM_INITDIALOG comes
  // first.
  Log().messages.push_back(message);
  switch (message) {
    case WM_INITDIALOG:
      Log().initParam = lParam;
      return TRUE;
    case WM_COMMAND:
      Log().commands.push_back(LOWORD(wParam));
      if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
        // This value is what DialogBoxParamA returns: 1 for OK and 0 for Cancel.
        EndDialog(dialog, LOWORD(wParam) == IDOK ? 1 : 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

class PlatformDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    Log() = DialogLog{};
    platform_test::RegisterRecordingClass();
    // Slot 0 holds the whole OK/Cancel template and slot 1 its first 40 bytes.
    items_[0] = platform::ResourceItem{platform::ResourceType::Dialog, kDialogId,
                                       OkCancelTemplate().data(), OkCancelTemplate().size(), 1033};
    items_[1] = platform::ResourceItem{platform::ResourceType::Dialog, 102, truncated_.data(),
                                       truncated_.size(), 1033};
    table_ = platform::ResourceTable{items_, 2};
    // The table points into items_, and items_ points into truncated_ and the static template, so
    // these members must stay in place while the desktop reads them.
    desktop.SetProgramResources(table_);
  }

  INT_PTR Show(HWND owner = nullptr, LPARAM param = 0) {
    return DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kDialogId), owner,
                           OkCancelProc, param);
  }

  HeadlessDesktop desktop;
  // Cut short at 40 bytes, so it is missing its end and ParseDialogTemplate refuses it.
  std::vector<BYTE> truncated_{OkCancelTemplate().begin(), OkCancelTemplate().begin() + 40};
  platform::ResourceItem items_[2];
  platform::ResourceTable table_;
};

TEST_F(PlatformDialogs, KeysAndButtonsGiveTheResultsThePlatformGives) {
  struct Case {
    const char* name;
    DialogAnswer answer;
    INT_PTR result;
  };
  // Enter presses the default OK. Esc and the close box give Cancel's 0. Focus starts on OK, the
  // first tab stop, so one Tab moves it to Cancel and a second Tab wraps back to OK. A failed
  // dialog is never shown and gives -1.
  const Case cases[] = {
      {"OK button", DialogAnswer::Press(IDOK), 1},
      {"Cancel button", DialogAnswer::Press(IDCANCEL), 0},
      {"Enter presses the default button", DialogAnswer::PressEnter(), 1},
      {"Esc cancels", DialogAnswer::PressEscape(), 0},
      {"the close box cancels", DialogAnswer::ClickCloseBox(), 0},
      {"Space presses the focused first tab stop", DialogAnswer::TypeKeys({VK_SPACE}), 1},
      {"Tab then Space presses Cancel", DialogAnswer::TypeKeys({VK_TAB, VK_SPACE}), 0},
      {"Tab then Enter presses the focused Cancel", DialogAnswer::TypeKeys({VK_TAB, VK_RETURN}), 0},
      {"Tab wraps round", DialogAnswer::TypeKeys({VK_TAB, VK_TAB, VK_SPACE}), 1},
      {"no display", DialogAnswer::Fail(), -1},
  };
  for (const Case& c : cases) {
    desktop.AnswerNextDialog(c.answer);
    EXPECT_EQ(Show(), c.result) << c.name;
  }
  // Show records one dialog per call, including the failed one whose result is -1.
  ASSERT_EQ(desktop.Dialogs().size(), std::size(cases));
  EXPECT_EQ(desktop.Dialogs().back().result, -1);
  EXPECT_EQ(desktop.Dialogs()[0].title, "Settings");
  EXPECT_THAT(desktop.Dialogs()[0].controlIds, ElementsAre(IDOK, IDCANCEL));
}

TEST_F(PlatformDialogs, InitialisationComesFirstWithTheCallersParameterAndTheOwnerIsKept) {
  const HWND owner = desktop.AddPreviewHost(300, 200);
  // The second argument is when the press comes, which the shownAt/closedAt difference of 250
  // below confirms.
  desktop.AnswerNextDialog(DialogAnswer::Press(IDCANCEL, 250));
  EXPECT_EQ(Show(owner, 0x5150), 0);
  ASSERT_FALSE(Log().messages.empty());
  EXPECT_EQ(Log().messages.front(), WM_INITDIALOG);
  EXPECT_EQ(Log().initParam, 0x5150);
  EXPECT_THAT(Log().commands, ElementsAre(IDCANCEL));
  ASSERT_EQ(desktop.Dialogs().size(), 1u);
  EXPECT_EQ(desktop.Dialogs()[0].owner, owner);
  EXPECT_EQ(desktop.Dialogs()[0].closedAt - desktop.Dialogs()[0].shownAt, 250u);
}

TEST_F(PlatformDialogs, LayoutIsConvertedFromDialogUnitsWithTheDisplaysBaseUnits) {
  // Wait leaves the dialog up. A 10ms timer on another window, which runs inside the dialog's
  // loop, snapshots it and ends it with 5, so any EndDialog value must reach the caller.
  desktop.AnswerNextDialog(DialogAnswer::Wait());
  // Look at the dialog while it is up, then close it from a timer.
  platform::headless::HeadlessWindow seen;
  const HWND helper = platform_test::CreateTopLevel();
  Recording().handlers[WM_TIMER] = [&](HWND window, WPARAM, LPARAM) -> LRESULT {
    const platform::NativeWindow dialog = desktop.Backend().InputWindow();
    seen = *desktop.Backend().Window(dialog);
    KillTimer(window, 1);
    EndDialog(platform::ToHwnd(dialog), 5);
    return 0;
  };
  SetTimer(helper, 1, 10, nullptr);
  EXPECT_EQ(Show(), 5);
  ASSERT_TRUE(seen.dialog);
  const SIZE base = desktop.Backend().DialogBaseUnits();
  // Dialog units become pixels as x * base.cx / 4 and y * base.cy / 8, and the +2 and +4 round to
  // nearest. With base.cx = 8, 186 becomes (1488 + 2) / 4 = 372.
  EXPECT_EQ(seen.dialogDesc.clientSize.cx, (186 * base.cx + 2) / 4);
  EXPECT_EQ(seen.dialogDesc.clientSize.cy, (95 * base.cy + 4) / 8);
  ASSERT_EQ(seen.dialogDesc.controls.size(), 2u);
  const auto& ok = seen.dialogDesc.controls[0];
  EXPECT_EQ(ok.kind, platform::DialogControl::Kind::DefaultPushButton);
  EXPECT_EQ(ok.text, "OK");
  EXPECT_EQ(ok.rect.left, (129 * base.cx + 2) / 4);
  EXPECT_EQ(ok.rect.top, (7 * base.cy + 4) / 8);
  // The right edge is x + width = 129 + 50 = 179 dialog units.
  EXPECT_EQ(ok.rect.right, (179 * base.cx + 2) / 4);
  EXPECT_EQ(seen.dialogDesc.controls[1].kind, platform::DialogControl::Kind::PushButton);
  EXPECT_EQ(seen.focusedControl, IDOK);  // the first tab stop has the focus
}

TEST_F(PlatformDialogs, TimerTicksKeepReachingAnotherWindowWhileADialogIsUp) {
  const HWND saver = platform_test::CreateTopLevel("Saver");
  SetTimer(saver, 1, 16, nullptr);
  Recording().handlers[WM_TIMER] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };
  desktop.AnswerNextDialog(DialogAnswer::PressEnter(1000));
  EXPECT_EQ(Show(saver), 1);
  EXPECT_EQ(Recording().Count(WM_TIMER, saver), 62);  // 16, 32, ..., 992
  // Enter comes at 1000, so the 1008 tick never fires. The clock reads exactly 1000 afterwards
  // because it advances only as far as the answer's time.
  EXPECT_EQ(GetTickCount(), 1000u);
}

TEST_F(PlatformDialogs, InputToTheOwnerIsHeldBackWhileItsDialogIsUp) {
  const HWND saver = platform_test::CreateTopLevel("Saver");
  desktop.AnswerNextDialog(DialogAnswer::PressEscape(100));
  // The key is queued at 50 for the owner while the dialog stays up until 100, and the count is
  // read after Show returns.
  desktop.KeyDown(50, 'A', saver);
  EXPECT_EQ(Show(saver), 0);
  EXPECT_EQ(Recording().Count(WM_KEYDOWN, saver), 0);
}

TEST_F(PlatformDialogs, MissingOrDamagedTemplatesAndBadOwnersAreNotShown) {
  // Four refusals in turn: a missing id, the truncated template under 102, a name instead of a
  // number, and an owner that is not a window. None of them may call the procedure or record a
  // dialog.
  EXPECT_EQ(
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(999), nullptr, OkCancelProc, 0),
      -1);
  EXPECT_EQ(
      DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(102), nullptr, OkCancelProc, 0),
      -1);
  EXPECT_EQ(DialogBoxParamA(GetModuleHandleA(nullptr), "named", nullptr, OkCancelProc, 0), -1);
  EXPECT_EQ(Show(platform::ToHwnd(0x7777777)), -1);
  EXPECT_TRUE(Log().messages.empty());
  EXPECT_TRUE(desktop.Dialogs().empty());
}

TEST_F(PlatformDialogs, AQuitRequestEndsTheDialogAndStaysForTheOuterLoop) {
  const HWND helper = platform_test::CreateTopLevel();
  Recording().handlers[WM_TIMER] = [](HWND window, WPARAM, LPARAM) -> LRESULT {
    KillTimer(window, 1);
    // Posted from inside the modal loop. It ends the dialog, and the quit is posted again, so the
    // caller's next GetMessageA returns FALSE with code 4.
    PostQuitMessage(4);
    return 0;
  };
  SetTimer(helper, 1, 10, nullptr);
  desktop.AnswerNextDialog(DialogAnswer::Wait());
  Show();
  MSG msg;
  EXPECT_EQ(GetMessageA(&msg, nullptr, 0, 0), FALSE);
  EXPECT_EQ(msg.wParam, 4u);
}

TEST_F(PlatformDialogs, MessageBoxesRecordWhatTheyShowedAndAnswerAsThePlatformDoes) {
  struct Case {
    UINT type;
    DialogAnswer answer;
    int result;
  };
  // Esc and the close box give IDOK when OK is the only button. MB_DEFBUTTON2 makes Cancel take
  // Enter. MB_YESNO has no cancel, so Esc does nothing and Tab then Space presses No. A failure
  // gives 0.
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, DialogAnswer::PressEnter(), IDOK},
      {MB_OK | MB_ICONWARNING, DialogAnswer::PressEscape(), IDOK},  // Esc means OK alone
      {MB_OK, DialogAnswer::ClickCloseBox(), IDOK},
      {MB_OKCANCEL, DialogAnswer::PressEscape(), IDCANCEL},
      {MB_OKCANCEL | MB_DEFBUTTON2, DialogAnswer::PressEnter(), IDCANCEL},
      {MB_YESNO, DialogAnswer::TypeKeys({VK_ESCAPE, VK_TAB, VK_SPACE}), IDNO},  // Esc ignored
      {MB_YESNOCANCEL, DialogAnswer::Press(IDYES), IDYES},
      {MB_OK, DialogAnswer::Fail(), 0},
  };
  for (const Case& c : cases) {
    desktop.AnswerNextDialog(c.answer);
    EXPECT_EQ(MessageBoxA(nullptr, "Line one\nLine two", "Kaleth", c.type), c.result) << c.type;
  }
  ASSERT_EQ(desktop.MessageBoxes().size(), std::size(cases));
  const platform::MessageBoxRecord& first = desktop.MessageBoxes()[0];
  EXPECT_EQ(first.text, "Line one\nLine two");
  EXPECT_EQ(first.caption, "Kaleth");
  EXPECT_EQ(first.type, MB_OK | MB_ICONERROR);
  EXPECT_EQ(first.owner, nullptr);
  EXPECT_EQ(first.result, IDOK);
  EXPECT_EQ(desktop.MessageBoxes().back().result, 0);

  // A null caption shows as the platform's "Error"; a bad owner shows nothing.
  MessageBoxA(nullptr, nullptr, nullptr, MB_OK);
  // A null text is recorded as an empty string.
  EXPECT_EQ(desktop.MessageBoxes().back().caption, "Error");
  EXPECT_EQ(desktop.MessageBoxes().back().text, "");
  // A bad owner returns 0, the same result as a failure.
  EXPECT_EQ(MessageBoxA(platform::ToHwnd(0x7777777), "x", "y", MB_OK), 0);
}

TEST_F(PlatformDialogs, MessageBoxCarriesItsIconAndButtonsToTheDisplay) {
  struct Case {
    UINT type;
    platform::DialogWindowDesc::IconKind icon;
    std::vector<int> buttons;
  };
  using Icon = platform::DialogWindowDesc::IconKind;
  const Case cases[] = {
      {MB_OK | MB_ICONERROR, Icon::Error, {IDOK}},
      {MB_OK | MB_ICONWARNING, Icon::Warning, {IDOK}},
      {MB_OKCANCEL | MB_ICONINFORMATION, Icon::Information, {IDOK, IDCANCEL}},
      {MB_YESNO | MB_ICONQUESTION, Icon::Question, {IDYES, IDNO}},
      {MB_RETRYCANCEL, Icon::None, {IDRETRY, IDCANCEL}},
  };
  for (const Case& c : cases) {
    platform::DialogWindowDesc seen;
    const HWND helper = platform_test::CreateTopLevel();
    // Snapshots the box's description, then posts Esc followed by Enter. Esc closes a box that has
    // a cancel action; otherwise Enter presses the default button, so every type here closes.
    Recording().handlers[WM_TIMER] = [&](HWND window, WPARAM, LPARAM) -> LRESULT {
      const platform::NativeWindow box = desktop.Backend().InputWindow();
      seen = desktop.Backend().Window(box)->dialogDesc;
      KillTimer(window, 1);
      PostMessageA(platform::ToHwnd(box), WM_KEYDOWN, VK_ESCAPE, 0);
      PostMessageA(platform::ToHwnd(box), WM_KEYDOWN, VK_RETURN, 0);
      return 0;
    };
    SetTimer(helper, 1, 10, nullptr);
    desktop.AnswerNextDialog(DialogAnswer::Wait());
    MessageBoxA(nullptr, "text", "title", c.type);
    // The next case creates a new helper for its own timer, with the handler replaced above.
    DestroyWindow(helper);
    EXPECT_TRUE(seen.isMessageBox);
    EXPECT_EQ(seen.title, "title");
    EXPECT_EQ(seen.icon, c.icon) << c.type;
    std::vector<int> buttons;
    bool textShown = false;
    for (const auto& control : seen.controls) {
      // Buttons are collected in control order, whether plain or default, and the message text
      // must appear as a Text control.
      if (control.kind == platform::DialogControl::Kind::PushButton ||
          control.kind == platform::DialogControl::Kind::DefaultPushButton)
        buttons.push_back(control.id);
      textShown = textShown ||
                  (control.kind == platform::DialogControl::Kind::Text && control.text == "text");
    }
    EXPECT_EQ(buttons, c.buttons) << c.type;
    EXPECT_TRUE(textShown);
  }
}

}  // namespace
