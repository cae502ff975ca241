// The 9x family's password provider: who decides a close, when the system
// is told that a protected saver runs, and the change-password mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/system_state.h"
#include "tests/shell/scenario.h"

namespace shelltest {
namespace {

using platform::testing::DialogAnswer;
using platform::testing::ForeignWindowSpec;

TEST(TickDelta, CountsForwardModulo2To32) {
  struct Case {
    DWORD earlier, later, delta;
  };
  const Case cases[] = {
      {100, 300, 200},        {0, 0, 0},
      {0xFFFFFFCE, 100, 150},                          // the counter wrapped in between
      {0xFFFFFFFF, 0, 1},     {300, 100, 0xFFFFFF38},  // "earlier" after "later": a long way round
  };
  for (const Case& c : cases)
    EXPECT_EQ(TickDelta(c.earlier, c.later), c.delta) << c.earlier << " -> " << c.later;
}

// Settings under which a close needs no password.
struct NoPasswordCase {
  const char* name;
  bool win9x;
  std::function<void(HeadlessDesktop&)> setup;
  int providerLoads;
  DWORD closing;  // as the window is destroyed
};

const NoPasswordCase kNoPassword[] = {
    {"ValueMissing", true, [](HeadlessDesktop& d) { AddPasswordProvider(d); }, 0, 1},
    {"ValueZero", true,
     [](HeadlessDesktop& d) {
       SetUsePassword(d, 0);
       AddPasswordProvider(d);
     },
     0, 1},
    {"OneByteZero", true,
     [](HeadlessDesktop& d) {
       SetUsePassword(d, REG_BINARY, {0});
       AddPasswordProvider(d);
     },
     0, 1},
    {"ValueLongerThan4Bytes", true,
     [](HeadlessDesktop& d) {
       SetUsePassword(d, REG_BINARY, {1, 0, 0, 0, 0});
       AddPasswordProvider(d);
     },
     0, 1},
    {"ProviderMissing", true, [](HeadlessDesktop& d) { SetUsePassword(d, 1); }, 0, 1},
    {"ProviderWithoutVerify", true,
     [](HeadlessDesktop& d) {
       SetUsePassword(d, 1);
       AddPasswordProvider(d, false);
     },
     1, 1},
    {"NotWin9x", false,
     [](HeadlessDesktop& d) {
       SetUsePassword(d, 1);
       AddPasswordProvider(d);
     },
     0, 0},
};

class NoPassword : public testing::TestWithParam<NoPasswordCase> {};

TEST_P(NoPassword, FirstCloseIsAcceptedAndTheSystemIsNotTold) {
  const NoPasswordCase& c = GetParam();
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(c.win9x);
    c.setup(d);
    d.KeyDown(100, 'A');
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [&](HeadlessDesktop& d) {
    EXPECT_EQ(Effect().destroyedAt, 100u);
    EXPECT_EQ(Effect().closingAtDestroy, c.closing);
    EXPECT_TRUE(Fakes().verifyCalls.empty());
    EXPECT_TRUE(d.MessageBoxes().empty());
    EXPECT_EQ(d.SaverRunningChanges(), 0);
    EXPECT_EQ(d.ModuleLoadCount("PASSWORD.CPL"), c.providerLoads);
    EXPECT_FALSE(d.ModuleLoaded("PASSWORD.CPL"));
  };
  ExpectExitCode(RunScenario(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, NoPassword, testing::ValuesIn(kNoPassword), ByName());

// The switch is a number of at most 4 bytes, whatever its registry type.
struct SwitchCase {
  const char* name;
  DWORD type;
  std::vector<BYTE> data;
};

class PasswordWanted : public testing::TestWithParam<SwitchCase> {};

TEST_P(PasswordWanted, CloseAsksTheProviderWhileTheSystemKnowsTheSaverRuns) {
  const SwitchCase& c = GetParam();
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(true);
    SetUsePassword(d, c.type, c.data);
    AddPasswordProvider(d);
    d.KeyDown(100, 'A');
    d.AnswerNextDialog(DialogAnswer::PressEnter(50));
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [&](HeadlessDesktop& d) {
    const FakeLibraries& f = Fakes();
    ASSERT_EQ(f.verifyCalls.size(), 1u);
    EXPECT_EQ(f.verifyCalls[0], 100u);
    EXPECT_TRUE(f.saverRunningDuringVerify[0]);
    EXPECT_EQ(f.checkingDuringVerify[0], 1);
    EXPECT_TRUE(Effect().saverRunningAtFirstTick);
    EXPECT_EQ(Effect().destroyedAt, 150u);
    EXPECT_EQ(Effect().closingAtDestroy, 1u);
    // On exactly while the provider was loaded.
    EXPECT_FALSE(d.SaverRunning());
    EXPECT_EQ(d.SaverRunningChanges(), 2);
    EXPECT_EQ(d.ModuleLoadCount("PASSWORD.CPL"), 1);
    EXPECT_FALSE(d.ModuleLoaded("PASSWORD.CPL"));
  };
  ExpectExitCode(RunScenario(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, PasswordWanted,
                         testing::Values(SwitchCase{"Dword", REG_DWORD, {1, 0, 0, 0}},
                                         SwitchCase{"DwordHighBit", REG_DWORD, {0, 0, 0, 0x80}},
                                         SwitchCase{"OneByte", REG_BINARY, {1}},
                                         SwitchCase{"TwoBytesHighOnly", REG_BINARY, {0, 1}},
                                         SwitchCase{"Text", REG_SZ, {'1', 0}}),
                         ByName());

// A refused password, a close too soon after it, movement made while the
// dialog was up, a close while the dialog is up, and finally the right
// password; also with the tick counter wrapping in the middle.
class RefusedThenAccepted : public testing::TestWithParam<std::uint64_t> {};

std::vector<std::pair<std::uint64_t, bool>> cursorAtTick;  // tick time, cursor hidden

TEST_P(RefusedThenAccepted, KeepsTheSaverUntilTheRightPassword) {
  const std::uint64_t base = GetParam();
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetTime(base);
    d.SetWin9xFamily(true);
    SetUsePassword(d, 1);
    AddPasswordProvider(d);
    d.SetPointerPosition(100, 100);

    d.KeyDown(base + 100, 'A');  // asks: the box is up from 100 to 400
    d.AnswerNextDialog(DialogAnswer::PressEscape(300));
    d.MovePointer(base + 200, 160, 150);  // while the box is up
    Fakes().duringVerify = [](HWND window) {
      // The provider's dialog shows the cursor; a close arrives while it is up.
      SetCursor(LoadCursorA(nullptr, IDC_ARROW));
      if (Fakes().verifyCalls.size() == 1) PostMessageA(window, WM_CLOSE, 0, 0);
    };
    cursorAtTick.clear();
    Effect().onTick = [](HWND, int) {
      cursorAtTick.emplace_back(Effect().tickTimes.back(), platform::CursorHidden());
    };
    d.KeyDown(base + 550, 'A');           // 150 ms after the check: refused silently
    d.MovePointer(base + 700, 162, 151);  // 3 pixels from where the pointer was at 400
    d.KeyDown(base + 900, 'A');           // asks again
    d.AnswerNextDialog(DialogAnswer::PressEnter(100));
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [&](HeadlessDesktop& d) {
    const FakeLibraries& f = Fakes();
    EXPECT_EQ(f.verifyCalls, (std::vector<std::uint64_t>{base + 100, base + 900}));
    ASSERT_EQ(d.MessageBoxes().size(), 2u);
    EXPECT_EQ(d.MessageBoxes()[0].result, IDCANCEL);
    EXPECT_EQ(d.MessageBoxes()[1].result, IDOK);
    // Ticks kept reaching the effect behind the box.
    EXPECT_GE(Effect().TicksBetween(base + 150, base + 400), 10);
    EXPECT_EQ(Effect().destroyedAt, base + 1000);
    EXPECT_EQ(Effect().closingAtDestroy, 1u);
    EXPECT_FALSE(d.SaverRunning());
    // Shown while the dialog was up, hidden again once it was refused.
    int during = 0, after = 0;
    for (const auto& [time, hidden] : cursorAtTick) {
      if (time > base + 100 && time < base + 400) {
        ++during;
        EXPECT_FALSE(hidden) << time - base;
      }
      if (time > base + 400 && time < base + 550) {
        ++after;
        EXPECT_TRUE(hidden) << time - base;
      }
    }
    EXPECT_GT(during, 0);
    EXPECT_GT(after, 0);
  };
  ExpectExitCode(RunScenario(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Clock, RefusedThenAccepted,
                         testing::Values(std::uint64_t{0},
                                         // the 150 ms after the first check cross 2^32
                                         (std::uint64_t{1} << 32) - 450),
                         [](const testing::TestParamInfo<std::uint64_t>& p) {
                           return std::string(p.param == 0 ? "FromZero" : "AcrossTheWrap");
                         });

TEST(Closing, DropsTicksAndSendsInputStraightToTheDefault) {
  Scenario s;
  s.script = [](HeadlessDesktop& d) {
    d.SetWin9xFamily(true);
    d.KeyDown(100, 'A');
    // Whatever still arrives once the close is decided.
    Effect().onDestroy = [](HWND window) {
      const std::size_t ticks = Effect().tickTimes.size();
      SendMessageA(window, WM_TIMER, 1, 0);
      SendMessageA(window, WM_KEYDOWN, 'B', 0);
      SendMessageA(window, WM_LBUTTONDOWN, 0, 0);
      EXPECT_EQ(Effect().tickTimes.size(), ticks);
    };
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [](HeadlessDesktop&) {
    const auto& seen = Effect().messages;
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_KEYDOWN), 1);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), WM_LBUTTONDOWN), 0);
  };
  ExpectExitCode(RunScenario(s), 0);
}

struct ChangePasswordCase {
  const char* name;
  bool library;
  bool function;
};

class ChangePassword : public testing::TestWithParam<ChangePasswordCase> {};

TEST_P(ChangePassword, RunsTheSystemsDialogWhenThereAndEndsWith0) {
  const ChangePasswordCase c = GetParam();
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(true);
    d.AddForeignWindow(ForeignWindowSpec{1234, nullptr, {0, 0, 400, 300}, "Panel", "Display"});
    if (c.library) AddChangePasswordLibrary(d, c.function);
  };
  s.run = [] { return RunTail("/a 1234"); };
  s.check = [&](HeadlessDesktop& d) {
    const FakeLibraries& f = Fakes();
    EXPECT_EQ(f.changeCalls, c.library && c.function ? 1 : 0);
    if (f.changeCalls == 1) {
      EXPECT_EQ(f.changeProvider, "SCRSAVE");
      EXPECT_EQ(f.changeOwner, AsHwnd(1234));
      EXPECT_EQ(f.changeArg3, 0u);
      EXPECT_EQ(f.changeArg4, 0u);
    }
    EXPECT_EQ(d.ModuleLoadCount("MPR.DLL"), c.library ? 1 : 0);
    EXPECT_FALSE(d.ModuleLoaded("MPR.DLL"));
    EXPECT_EQ(Effect().creates, 0);
    EXPECT_EQ(d.SaverRunningChanges(), 0);
  };
  ExpectExitCode(RunScenario(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Libraries, ChangePassword,
                         testing::Values(ChangePasswordCase{"Present", true, true},
                                         ChangePasswordCase{"WithoutFunction", true, false},
                                         ChangePasswordCase{"Missing", false, false}),
                         ByName());

// A disc inserted while the saver runs: auto-play is held back only when a
// password protects the saver, and the saver asks to close either way.
struct AutoPlayCase {
  const char* name;
  bool win9x;
  bool password;
  LRESULT answer;
  bool closes;
};

class AutoPlay : public testing::TestWithParam<AutoPlayCase> {};

TEST_P(AutoPlay, IsAnsweredByWhetherAPasswordProtectsTheSaver) {
  const AutoPlayCase c = GetParam();
  static LRESULT answer;
  static std::uint64_t askedAt;
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(c.win9x);
    SetUsePassword(d, c.password ? 1 : 0);
    AddPasswordProvider(d);
    d.AnswerNextDialog(DialogAnswer::PressEnter());
    d.KeyDown(1000, 'A');
    Effect().onTick = [](HWND window, int tick) {
      if (tick != 3) return;
      askedAt = Effect().tickTimes.back();
      answer = SendMessageA(window, RegisterWindowMessageA("QueryCancelAutoPlay"), 0, 0);
    };
  };
  s.run = [] { return RunTail("/s"); };
  s.check = [&](HeadlessDesktop&) {
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(Effect().destroyedAt, c.closes ? askedAt : 1000u);
    EXPECT_EQ(Fakes().verifyCalls.size(), c.password && c.win9x ? 1u : 0u);
  };
  ExpectExitCode(RunScenario(s), 0);
}

INSTANTIATE_TEST_SUITE_P(Systems, AutoPlay,
                         testing::Values(AutoPlayCase{"Win9xWithPassword", true, true, 1, true},
                                         AutoPlayCase{"Win9xWithoutPassword", true, false, 0, true},
                                         AutoPlayCase{"NotWin9x", false, true, 0, false}),
                         ByName());

}  // namespace
}  // namespace shelltest
