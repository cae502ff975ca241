// The saver window: full screen or as a preview child, its class, the one
// full-screen saver rule, and the shell's share of the window's messages.
#include <gtest/gtest.h>

#include <string>

#include "platform/backend.h"
#include "platform/headless/headless_backend.h"
#include "platform/resources.h"
#include "tests/shell/scenario.h"

namespace shelltest {
namespace {

using platform::testing::ForeignWindowSpec;

// What the class gives the saver's window: a background that erases (black)
// and no cursor of its own that could show over the saver.
TEST(SaverWindowClass, ErasesTheBackgroundAndBringsNoCursor) {
  // A full-screen run in which the first tick probes the window class through DefWindowProcA.
  Scenario s;
  s.script = [](HeadlessDesktop& d) {
    d.KeyDown(200, 'A');
    Effect().onTick = [&d](HWND window, int tick) {
      if (tick != 1) return;
      // DefWindowProcA returns nonzero for WM_ERASEBKGND only when the class has a background
      // brush to erase with.
      EXPECT_EQ(DefWindowProcA(window, WM_ERASEBKGND, 0, 0), 1);
      ASSERT_TRUE(d.CursorHidden());
      // With HTCLIENT, DefWindowProcA sets the class cursor. A class without one leaves the hidden
      // cursor hidden.
      DefWindowProcA(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                     MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
      EXPECT_TRUE(d.CursorHidden()) << "the class showed a cursor of its own";
      // The class name alone finds this window; a second start relies on this lookup.
      EXPECT_EQ(FindWindowA(kSaverClassName, nullptr), window);
    };
  };
  s.run = [] { return RunTail("/s"); };
  ExpectExitCode(RunScenario(s), 0);
  // The class icon is the program's icon group, found among its resources.
  HeadlessDesktop desktop;
  // This is a separate desktop outside the scenario, loaded with the program's resources, so that
  // building the class can look up its icon.
  desktop.SetProgramResources(platform::ProgramResources());
  EXPECT_NE(SaverWindowClass(platform::ProgramInstance()).hIcon, nullptr);
}

TEST(FullScreen, CoversTheScreenHidesTheCursorAndDrivesTheEffectUntilAKey) {
  Scenario s;
  // The screen size is fixed so the window's size can be compared with it.
  s.screenWidth = 800;
  s.screenHeight = 600;
  s.script = [](HeadlessDesktop& d) {
    d.SetPointerPosition(100, 100);
    d.KeyDown(500, 'A');
    Effect().onTick = [](HWND window, int tick) {
      if (tick != 2) return;
      // The title stays whatever is asked: a second start finds us by it.
      SetWindowTextA(window, "Something else");
      char title[32] = {};
      GetWindowTextA(window, title, sizeof title);
      EXPECT_STREQ(title, "Screen Saver");
    };
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [](HeadlessDesktop& d) {
    const StandInEffect& e = Effect();
    ASSERT_EQ(e.creates, 1);
    EXPECT_EQ(e.className, "WindowsScreenSaverClass");
    EXPECT_EQ(e.title, "Screen Saver");
    EXPECT_EQ(e.exStyle, 0x8u);       // top-most
    // 0x96000000 is 0x80000000 + 0x10000000 + 0x04000000 + 0x02000000.
    EXPECT_EQ(e.style, 0x96000000u);  // pop-up, visible, clipping siblings and children
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 0);
    EXPECT_EQ(e.cx, 800);
    EXPECT_EQ(e.cy, 600);
    EXPECT_EQ(e.parent, nullptr);
    // The backend's own window is checked too, so the size is what actually reached it, not only
    // what was requested.
    const auto* native = d.Backend().Window(platform::ToNative(e.window));
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->rect.right - native->rect.left, 800);
    EXPECT_EQ(native->rect.bottom - native->rect.top, 600);

    // At the first tick the cursor and pointer must already be hidden and the saver must be the
    // foreground window.
    EXPECT_TRUE(e.cursorHiddenAtFirstTick);
    EXPECT_TRUE(e.pointerHiddenAtFirstTick);
    EXPECT_EQ(e.foregroundAtFirstTick, e.window);
    EXPECT_FALSE(e.Saw(WM_SETTEXT));

    // Ticks every 16 ms reach the effect until the key ends the run.
    EXPECT_GE(e.TicksBetween(0, 500), 25);
    ASSERT_FALSE(e.tickTimes.empty());
    // The last tick comes before 500, so no tick reaches the effect once the key has destroyed the
    // window.
    EXPECT_LT(e.tickTimes.back(), 500u);
    EXPECT_TRUE(e.destroyed);
    EXPECT_EQ(e.destroyedAt, 500u);
  };
  ExpectExitCode(RunScenario(s), 0);
}

struct SecondStartCase {
  const char* name;
  const char* title;  // of a window of our class that is already there
  bool runs;
};

class SecondStart : public testing::TestWithParam<SecondStartCase> {};

TEST_P(SecondStart, BringsTheRunningSaverForwardInstead) {
  const SecondStartCase c = GetParam();
  static HWND other;
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    // Password and provider are set so that a run which goes ahead loads PASSWORD.CPL once and
    // toggles saver-running twice. A run that defers does neither.
    d.SetWin9xFamily(true);
    SetUsePassword(d, 1);
    AddPasswordProvider(d);
    // Id 0 lets the desktop pick the handle, which is kept for the foreground check.
    other = d.AddForeignWindow(
        ForeignWindowSpec{0, nullptr, {0, 0, 1024, 768}, "WindowsScreenSaverClass", c.title});
    d.KeyDown(100, 'A');
    d.AnswerNextDialog(platform::testing::DialogAnswer::PressEnter());  // the password box
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [&](HeadlessDesktop& d) {
    EXPECT_EQ(Effect().creates, c.runs ? 1 : 0);
    EXPECT_EQ(d.ModuleLoadCount("PASSWORD.CPL"), c.runs ? 1 : 0);
    EXPECT_EQ(d.SaverRunningChanges(), c.runs ? 2 : 0);
    if (!c.runs) {
      // Instead of running, the start puts the existing saver window in front.
      EXPECT_EQ(d.ForegroundWindow(), other);
    }
  };
  ExpectExitCode(RunScenario(s), 0);
}

// Only the title "Screen Saver" counts as a running saver; a window of the class titled "Preview"
// does not stop a full-screen run.
INSTANTIATE_TEST_SUITE_P(Runs, SecondStart,
                         testing::Values(SecondStartCase{"SaverRunning", "Screen Saver", false},
                                         SecondStartCase{"OnlyAPreview", "Preview", true}),
                         ByName());

struct PreviewCase {
  const char* name;
  int width, height;
};

class Preview : public testing::TestWithParam<PreviewCase> {};

TEST_P(Preview, FillsTheHostIgnoresTheUserAndEndsWithTheHost) {
  const PreviewCase c = GetParam();
  static HWND host;
  static std::string tail;
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(true);  // also where closes go through the password check
    SetUsePassword(d, 1);
    AddPasswordProvider(d);
    d.SetPointerPosition(100, 100);
    // The tail carries the host's native handle in decimal, the form the "/p" parse reads.
    host = d.AddPreviewHost(c.width, c.height);
    tail = "/p " + std::to_string(platform::ToNative(host));
    // Nothing the user does ends the preview.
    d.KeyDown(100, 'A');
    d.ButtonDown(150, platform::testing::MouseButton::Left);
    d.MovePointer(200, 300, 300);
    d.ActivateOtherApplication(250);
    d.PowerBroadcast(300, PBT_APMSUSPEND);
    d.Power(350, PWR_CRITICALRESUME);
    d.SysKeyDown(400, 'X');
    // Help belongs to the control panel.
    d.Deliver(450, nullptr, WM_HELP, 0, 0x5150);
    d.Deliver(500, nullptr, WM_CONTEXTMENU, 0, MAKELPARAM(10, 20));
    d.DestroyWindowAt(1000, host);
  };
  s.run = [] { return RunTail(tail.c_str()); };
  s.check = [&](HeadlessDesktop& d) {
    const StandInEffect& e = Effect();
    ASSERT_EQ(e.creates, 1);
    EXPECT_EQ(e.title, "Preview");
    EXPECT_EQ(e.exStyle, 0u);
    // 0x52000000 is 0x40000000 + 0x10000000 + 0x02000000.
    EXPECT_EQ(e.style, 0x52000000u);  // child, visible, clipping children
    EXPECT_EQ(e.x, 0);
    EXPECT_EQ(e.y, 0);
    // The window takes the host's size, including 0 by 0 for the empty host.
    EXPECT_EQ(e.cx, c.width);
    EXPECT_EQ(e.cy, c.height);
    EXPECT_EQ(e.parent, host);
    // A preview leaves the cursor shown and does not take the foreground.
    EXPECT_FALSE(e.cursorHiddenAtFirstTick);
    EXPECT_NE(e.foregroundAtFirstTick, e.window);

    EXPECT_EQ(e.destroyedAt, 1000u);
    // The last 100 ms before the host goes still hold about six 16 ms ticks; at least five are
    // required.
    EXPECT_GE(e.TicksBetween(900, 1000), 5);
    EXPECT_FALSE(e.Saw(WM_CLOSE));
    EXPECT_EQ(d.ModuleLoadCount("PASSWORD.CPL"), 0);  // no password in the preview
    EXPECT_EQ(d.SaverRunningChanges(), 0);

    const auto& posted = d.PostedToForeignWindows();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].window, host);
    EXPECT_EQ(posted[0].message, WM_HELP);
    // wParam is replaced by the host's own handle, while lParam is passed on unchanged.
    EXPECT_EQ(posted[0].wParam, reinterpret_cast<WPARAM>(host));  // the host's own handle
    EXPECT_EQ(posted[0].lParam, 0x5150);
    EXPECT_EQ(posted[1].message, WM_CONTEXTMENU);
    EXPECT_EQ(posted[1].wParam, reinterpret_cast<WPARAM>(host));
    EXPECT_EQ(posted[1].lParam, MAKELPARAM(10, 20));
    EXPECT_FALSE(e.Saw(WM_HELP));
  };
  ExpectExitCode(RunScenario(s), 0);
}

// The empty host shows that a zero-sized preview is still created and runs.
INSTANTIATE_TEST_SUITE_P(Hosts, Preview,
                         testing::Values(PreviewCase{"ControlPanelSized", 152, 112},
                                         PreviewCase{"Empty", 0, 0}),
                         ByName());

// A class of that name already registered by the program: no window, no
// loop, and the password provider is given back all the same.
class NoWindow : public testing::TestWithParam<bool> {};

TEST_P(NoWindow, EndsWithMinusOneAndUnloadsTheProvider) {
  const bool preview = GetParam();
  static std::string tail;
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(true);
    SetUsePassword(d, 1);
    AddPasswordProvider(d);
    tail = preview ? "/p " + std::to_string(platform::ToNative(d.AddPreviewHost(200, 150)))
                   : std::string("/s");
    // Registering the class under the program's own instance first makes the saver's own
    // registration of that class fail.
    WNDCLASSA taken{};
    taken.lpfnWndProc = DefWindowProcA;
    taken.hInstance = platform::ProgramInstance();
    taken.lpszClassName = "WindowsScreenSaverClass";
    ASSERT_NE(RegisterClassA(&taken), 0);
  };
  s.run = [] { return RunTail(tail.c_str()); };
  s.check = [&](HeadlessDesktop& d) {
    EXPECT_EQ(Effect().creates, 0);
    // Full screen loads the provider and switches saver-running on before reaching the window, and
    // still unloads it and switches the state off afterwards. Preview does neither.
    EXPECT_EQ(d.ModuleLoadCount("PASSWORD.CPL"), preview ? 0 : 1);
    EXPECT_FALSE(d.ModuleLoaded("PASSWORD.CPL"));
    EXPECT_FALSE(d.SaverRunning());
    EXPECT_EQ(d.SaverRunningChanges(), preview ? 0 : 2);
  };
  ExpectExitCode(RunScenario(s), -1);
}

INSTANTIATE_TEST_SUITE_P(Modes, NoWindow, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& p) {
                           return std::string(p.param ? "Preview" : "FullScreen");
                         });

// Which messages the shell keeps from the effect, by mode.
struct KeptMessageCase {
  const char* name;
  bool preview;
  UINT message;
  WPARAM wParam;
  bool reachesEffect;
};

// System commands are compared as whole values, so 0x1F140, which is SC_SCREENSAVE (0xF140) plus
// 0x10000, passes through. Full screen holds back screen-save and window switching. Preview holds
// back help and the context menu instead.
const KeptMessageCase kKeptMessages[] = {
    {"FullScreenScreenSave", false, WM_SYSCOMMAND, SC_SCREENSAVE, false},
    {"FullScreenNextWindow", false, WM_SYSCOMMAND, SC_NEXTWINDOW, false},
    {"FullScreenPrevWindow", false, WM_SYSCOMMAND, SC_PREVWINDOW, false},
    {"FullScreenScreenSaveHighBits", false, WM_SYSCOMMAND, 0x1F140, true},  // all bits compared
    {"FullScreenKeyMenu", false, WM_SYSCOMMAND, SC_KEYMENU, true},
    {"PreviewScreenSave", true, WM_SYSCOMMAND, SC_SCREENSAVE, true},
    {"FullScreenHelp", false, WM_HELP, 0, true},
    {"PreviewHelp", true, WM_HELP, 0, false},
    {"FullScreenContextMenu", false, WM_CONTEXTMENU, 0, true},
    {"PreviewContextMenu", true, WM_CONTEXTMENU, 0, false},
};

class KeptMessage : public testing::TestWithParam<KeptMessageCase> {};

TEST_P(KeptMessage, ReachesTheEffectOnlyWhereTheShellPassesItOn) {
  const KeptMessageCase c = GetParam();
  static std::string tail;
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    // Both modes end at 300, preview by losing its host and full screen by a key. A destruction at
    // 300 therefore shows that the message at 100 did not end the run early.
    if (c.preview) {
      const HWND host = d.AddPreviewHost(200, 150);
      tail = "/p " + std::to_string(platform::ToNative(host));
      d.DestroyWindowAt(300, host);
    } else {
      tail = "/s";
      d.KeyDown(300, 'A');
    }
    d.Deliver(100, nullptr, c.message, c.wParam, 0);
  };
  s.run = [] { return RunTail(tail.c_str()); };
  s.check = [&](HeadlessDesktop&) {
    EXPECT_EQ(Effect().Saw(c.message), c.reachesEffect);
    EXPECT_EQ(Effect().destroyedAt, 300u);
  };
  ExpectExitCode(RunScenario(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Messages, KeptMessage, testing::ValuesIn(kKeptMessages), ByName());

// The input method is kept off the window while it runs, and only when the
// library is already in the process.
struct InputMethodCase {
  const char* name;
  bool loaded;
  bool withFunction;
  bool detached;
};

class InputMethod : public testing::TestWithParam<InputMethodCase> {};

TEST_P(InputMethod, IsDetachedAtCreationAndGivenBackAtDestruction) {
  const InputMethodCase c = GetParam();
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    // The fields decide whether the library is already in the process and whether it exports the
    // association function.
    AddInputMethodLibrary(d, c.loaded, c.withFunction);
    d.KeyDown(100, 'A');
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [&](HeadlessDesktop& d) {
    const auto& calls = Fakes().associateCalls;
    // The saver never loads IMM32.DLL itself; it only uses the library when it is already present.
    EXPECT_EQ(d.ModuleLoadCount("IMM32.DLL"), 0);  // never loaded by the saver
    if (!c.detached) {
      EXPECT_TRUE(calls.empty());
      return;
    }
    // Two calls are expected: a null context at creation, then kWindowImeContext given back at
    // destruction.
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].first, Effect().window);
    EXPECT_EQ(calls[0].second, nullptr);
    EXPECT_EQ(calls[1].first, Effect().window);
    EXPECT_EQ(calls[1].second, kWindowImeContext);
  };
  ExpectExitCode(RunScenario(s), 0);
}

// Only a library that is already loaded and exports the function leads to detaching.
INSTANTIATE_TEST_SUITE_P(Libraries, InputMethod,
                         testing::Values(InputMethodCase{"Loaded", true, true, true},
                                         InputMethodCase{"LoadedWithoutFunction", true, false,
                                                         false},
                                         InputMethodCase{"NotLoaded", false, true, false}),
                         ByName());

}  // namespace
}  // namespace shelltest
