// The command line names one mode; everything else ends with -1 and shows
// nothing. A fault in the mode ends the process with the fault's code.
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/shell/scenario.h"

namespace shelltest {
namespace {

using platform::testing::ForeignWindowSpec;

struct HandleCase {
  const char* text;
  std::uint32_t handle;
};

// The expected values pin down the parse: only leading decimal digits count, with no blank
// skipping, sign or hex prefix, and the sum wraps modulo 2^32. For example, "4294967297" is 2^32 +
// 1, so it yields 1.
TEST(ParseWindowHandle, ReadsLeadingDecimalDigitsModulo2To32) {
  const HandleCase cases[] = {
      {"1234", 1234},
      {"0", 0},
      {"", 0},
      {"abc", 0},
      {" 12", 0},    // blanks are not skipped here
      {"-12", 0},    // no sign
      {"0x12", 0},   // no hexadecimal form
      {"12ab", 12},  // the first other byte ends the number
      {"007", 7},
      {"4294967295", 0xFFFFFFFFu},
      {"4294967296", 0},
      {"4294967297", 1},                     // wraps modulo 2^32
      {"99999999999999999999", 1661992959},  // (10^20 - 1) mod 2^32
  };
  // The input is printed in quotes so that an empty or blank-led case can be told apart in the
  // failure output.
  for (const HandleCase& c : cases)
    EXPECT_EQ(ParseWindowHandle(c.text), AsHwnd(c.handle)) << '"' << c.text << '"';
}

// The windows every command-line case can name.
constexpr std::uint32_t kHost = 1234;      // a window of the control panel
// The script makes this window the foreground one. Configuration cases whose number names no
// window expect the dialog to be owned by it.
constexpr std::uint32_t kForeground = 77;  // the window in front
// Zero is the expected owner when the bare name gives the configuration dialog. It is also the
// placeholder for modes that never read the window field.
constexpr std::uint32_t kNoOwner = 0;

// Nothing stands for any rejected tail: no saver window, no dialog, no change-password call, no
// message box, and an exit code of -1.
enum class Mode { Nothing, FullScreen, Preview, Configuration, ChangePassword };

// One row per command line. 4294968530 is 2^32 + 1234, so after the wrap it names kHost in both
// the "/c:" and "/p" rows.
struct CommandLineCase {
  const char* name;
  const char* line;
  // Setting this switches the desktop to the 9x family. "/a" is accepted only there; it is owned
  // by the named window when that window exists and by the foreground window otherwise.
  bool win9x;
  Mode mode;
  std::uint32_t window;  // the preview's host, or the dialog's owner
  // The expected codes are 0 for a saver window or a change-password run, 1 after the
  // configuration dialog, and -1 for a rejected tail.
  INT exitCode;
};

// The groups fix the parsing rules by example. The program name, quoted or not, is skipped, then
// blanks and any '/' or '-'. The next letter picks the mode in either case, and the rest of its
// word is ignored, so "/start" still runs full screen. An unclosed quote swallows the whole line
// as the name, which leaves the configuration dialog. "/p" and "/l" need blanks and then a number
// naming an existing window. "/c" reads a number only after a colon.
const CommandLineCase kCommandLines[] = {
    {"SlashS", "kaleth.scr /s", false, Mode::FullScreen, kNoOwner, 0},
    {"SlashUpperS", "kaleth.scr /S", false, Mode::FullScreen, kNoOwner, 0},
    {"HyphenS", "kaleth.scr -s", false, Mode::FullScreen, kNoOwner, 0},
    {"BareS", "kaleth.scr s", false, Mode::FullScreen, kNoOwner, 0},
    {"SlashSWithText", "kaleth.scr /sfoo", false, Mode::FullScreen, kNoOwner, 0},
    {"SlashStart", "kaleth.scr /start", false, Mode::FullScreen, kNoOwner, 0},
    {"MixedSeparators", "kaleth.scr -/ -/s", false, Mode::FullScreen, kNoOwner, 0},
    {"QuotedNameWithBlanks", "\"C:\\Program Files\\Kaleth\\kaleth.scr\" /s", false,
     Mode::FullScreen, kNoOwner, 0},
    {"QuotedNameThenMode", "\"kaleth.scr\"/s", false, Mode::FullScreen, kNoOwner, 0},
    {"NameWithHighBytes", "k\xE4leth.scr /s", false, Mode::FullScreen, kNoOwner, 0},
    {"ControlBytesAfterName", "kaleth.scr\t\x01\x1F /s", false, Mode::FullScreen, kNoOwner, 0},

    {"NameOnly", "kaleth.scr", false, Mode::Configuration, kNoOwner, 1},
    {"EmptyLine", "", false, Mode::Configuration, kNoOwner, 1},
    {"BlanksAndTabsOnly", "kaleth.scr  \t ", false, Mode::Configuration, kNoOwner, 1},
    {"SlashOnly", "kaleth.scr /", false, Mode::Configuration, kNoOwner, 1},
    {"HyphensOnly", "kaleth.scr --", false, Mode::Configuration, kNoOwner, 1},
    {"UnclosedQuote", "\"C:\\Program Files\\kaleth.scr /s", false, Mode::Configuration, kNoOwner,
     1},

    {"C", "kaleth.scr /c", false, Mode::Configuration, kForeground, 1},
    {"CColonZero", "kaleth.scr /C:0", false, Mode::Configuration, kForeground, 1},
    {"CColonNoWindow", "kaleth.scr /c:999", false, Mode::Configuration, kForeground, 1},
    {"CColonEmpty", "kaleth.scr /c:", false, Mode::Configuration, kForeground, 1},
    {"CColonWindow", "kaleth.scr /c:1234", false, Mode::Configuration, kHost, 1},
    {"CBlankWindow", "kaleth.scr /c 1234", false, Mode::Configuration, kForeground, 1},
    {"CColonWrappedWindow", "kaleth.scr /c:4294968530", false, Mode::Configuration, kHost, 1},

    {"P", "kaleth.scr /p 1234", false, Mode::Preview, kHost, 0},
    {"L", "kaleth.scr /l 1234", false, Mode::Preview, kHost, 0},
    {"UpperPManyBlanks", "kaleth.scr /P   1234", false, Mode::Preview, kHost, 0},
    {"PWrappedWindow", "kaleth.scr /p 4294968530", false, Mode::Preview, kHost, 0},
    {"PNoNumber", "kaleth.scr /p", false, Mode::Nothing, kNoOwner, -1},
    {"PZero", "kaleth.scr /p 0", false, Mode::Nothing, kNoOwner, -1},
    {"PNoWindow", "kaleth.scr /p 999", false, Mode::Nothing, kNoOwner, -1},
    {"PColon", "kaleth.scr /p:1234", false, Mode::Nothing, kNoOwner, -1},
    {"PTab", "kaleth.scr /p\t1234", false, Mode::Nothing, kNoOwner, -1},

    {"AOn9x", "kaleth.scr /a 1234", true, Mode::ChangePassword, kHost, 0},
    {"AOn9xNoNumber", "kaleth.scr /a", true, Mode::ChangePassword, kForeground, 0},
    {"AOn9xNoWindow", "kaleth.scr /a 999", true, Mode::ChangePassword, kForeground, 0},
    {"AElsewhere", "kaleth.scr /a 1234", false, Mode::Nothing, kNoOwner, -1},

    {"UnknownLetter", "kaleth.scr /x", false, Mode::Nothing, kNoOwner, -1},
    {"QuestionMark", "kaleth.scr /?", false, Mode::Nothing, kNoOwner, -1},
    {"TabBeforeLetter", "kaleth.scr /\ts", false, Mode::Nothing, kNoOwner, -1},
    {"HighByteLetter", "kaleth.scr /\xD3", false, Mode::Nothing, kNoOwner, -1},
};

class CommandLine : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLine, RunsTheNamedModeAndEndsWithItsCode) {
  const CommandLineCase c = GetParam();
  Scenario s;
  // Windows 1234 and 77 exist in every case, so 999 names no window and 0 is never a window.
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(c.win9x);
    d.AddForeignWindow(ForeignWindowSpec{kHost, nullptr, {10, 10, 330, 250}, "Panel", "Display"});
    d.SetForegroundWindow(d.AddForeignWindow(
        ForeignWindowSpec{kForeground, nullptr, {0, 0, 400, 300}, "App", "App"}));
    // The change-password library is present in every case, so whenever "/a" is chosen its call is
    // made and counted.
    AddChangePasswordLibrary(d);
    // Whatever runs is ended: a key for full screen, the host going away
    // for the preview, Enter for a dialog.
    d.KeyDown(40, VK_SPACE);
    // Destroying the host at 60 ends a preview run. In full screen the space key at 40 has already
    // ended it, and dialogs do not depend on either event.
    d.DestroyWindowAt(60, AsHwnd(kHost));
  };
  // RunCommandLine takes the whole line, program name included, unlike RunTail, which takes only
  // what follows the name.
  s.run = [&] { return RunCommandLine(c.line); };
  s.check = [&](HeadlessDesktop& d) {
    const StandInEffect& e = Effect();
    // Exactly one saver window is expected for full screen or preview, and none for the other
    // modes.
    const int windows = c.mode == Mode::FullScreen || c.mode == Mode::Preview ? 1 : 0;
    EXPECT_EQ(e.creates, windows);
    EXPECT_EQ(d.Dialogs().size(), c.mode == Mode::Configuration ? 1u : 0u);
    EXPECT_EQ(Fakes().changeCalls, c.mode == Mode::ChangePassword ? 1 : 0);
    switch (c.mode) {
      case Mode::FullScreen:
        EXPECT_EQ(e.title, "Screen Saver");
        EXPECT_EQ(e.parent, nullptr);
        break;
      case Mode::Preview:
        EXPECT_EQ(e.title, "Preview");
        EXPECT_EQ(e.parent, AsHwnd(c.window));
        break;
      case Mode::Configuration:
        // This guard keeps a missing dialog from indexing an empty list; the size check above
        // already reports that failure.
        if (!d.Dialogs().empty()) {
          EXPECT_EQ(d.Dialogs()[0].owner, AsHwnd(c.window));
        }
        break;
      case Mode::ChangePassword:
        EXPECT_EQ(Fakes().changeOwner, AsHwnd(c.window));
        break;
      case Mode::Nothing:
        EXPECT_TRUE(d.MessageBoxes().empty());
        break;
    }
  };
  ExpectExitCode(RunScenario(s), c.exitCode);
}

INSTANTIATE_TEST_SUITE_P(Tails, CommandLine, testing::ValuesIn(kCommandLines), ByName());

// A fault in the running saver: the system's report, the saver-running
// state switched off, and the fault's code as the exit code.
struct FaultCase {
  const char* name;
  bool win9x;
  bool password;
  int runningChanges;  // on at the start with a password; off in the handler on the 9x family
  bool throughEntry;   // the whole way: SaverEntry then ExitProcess with the code
};

class FaultGuard : public testing::TestWithParam<FaultCase> {};

// The effect writes through a bad pointer on its third tick. The process must then end with
// EXCEPTION_ACCESS_VIOLATION as its exit code, with the saver-running state switched off.
TEST_P(FaultGuard, EndsWithTheFaultCodeAndTheSaverRunningStateOff) {
  const FaultCase c = GetParam();
  Scenario s;
  s.script = [&](HeadlessDesktop& d) {
    d.SetWin9xFamily(c.win9x);
    SetUsePassword(d, c.password ? 1 : 0);
    AddPasswordProvider(d);
    Effect().onTick = [](HWND, int tick) {
      // An access the compiler cannot see through: a plain bad pointer.
      volatile std::uintptr_t address = 0x10;
      // The write happens on tick 3, so two normal ticks run first. The volatile address keeps the
      // store from being removed.
      if (tick == 3) *reinterpret_cast<volatile int*>(address) = 1;
    };
  };
  s.run = [&] { return c.throughEntry ? RunCommandLine("kaleth.scr /s") : RunTail("/s"); };
  s.check = [&](HeadlessDesktop& d) {
    // Three recorded ticks means the faulting tick was counted and no later tick reached the
    // effect.
    EXPECT_EQ(Effect().tickTimes.size(), 3u);
    EXPECT_FALSE(d.SaverRunning());
    EXPECT_EQ(d.SaverRunningChanges(), c.runningChanges);
  };
  ExpectExitCode(RunScenario(s), static_cast<INT>(EXCEPTION_ACCESS_VIOLATION));
}

// Nt expects 0 changes even with a password. Win9xNoPassword expects 1, the handler's switch-off
// only. With a password, the switch-on at the start makes 2.
INSTANTIATE_TEST_SUITE_P(Runs, FaultGuard,
                         testing::Values(FaultCase{"Nt", false, true, 0, false},
                                         FaultCase{"Win9xNoPassword", true, false, 1, false},
                                         FaultCase{"Win9xPassword", true, true, 2, false},
                                         FaultCase{"Win9xPasswordThroughEntry", true, true, 2,
                                                   true}),
                         ByName());

}  // namespace
}  // namespace shelltest
