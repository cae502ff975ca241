// The saver daemons' options at the process's entry, as a table: what each
// command line and $XSCREENSAVER_WINDOW turn into.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/x11/host_options.h"
#include "platform/x11/x11_backend.h"

namespace {

using platform::x11::HostOptions;
using platform::x11::ParseHostOptions;
using platform::x11::ParseWindowId;
using Action = HostOptions::Action;
using Args = std::vector<std::string>;

// One row of the table; fields past action default, and the loop still checks those defaults for
// display and fps.
struct Case {
  Args args;
  const char* env;  // $XSCREENSAVER_WINDOW, null: unset
  Action action;
  // RunProgram: the program's arguments; RunInHost: the window (0: the root).
  Args programArgs = {};
  std::uint32_t window = 0;
  std::string display = "";
  bool fps = false;
  // Only the text after the program name and ": " that the parser puts in front.
  std::string error = "";
};

TEST(HostOptions, CommandLinesAndEnvironmentGiveTheirMode) {
  // Across the rows: --window-id beats $XSCREENSAVER_WINDOW, --fps and --display may lead the
  // program's own arguments, --root followed by a program argument is an error, and --help or
  // --version win over whatever stands beside them.
  const Case cases[] = {
      // The program's own command line goes through untouched.
      {{}, nullptr, Action::RunProgram},
      {{"/s"}, nullptr, Action::RunProgram, {"/s"}},
      {{"-s"}, "0x600008", Action::RunProgram, {"-s"}},
      {{"/p", "123"}, "42", Action::RunProgram, {"/p", "123"}},
      {{"/c:77"}, nullptr, Action::RunProgram, {"/c:77"}},
      {{"--rooted"}, nullptr, Action::RunProgram, {"--rooted"}},
      {{"-r"}, nullptr, Action::RunProgram, {"-r"}},
      {{"/s", "--root"}, nullptr, Action::RunProgram, {"/s", "--root"}},
      // The daemons' ways of naming their window.
      {{}, "0x600008", Action::RunInHost, {}, 0x600008},
      {{}, "", Action::RunProgram},  // set but empty counts as unset
      {{"--root"}, "0x600008", Action::RunInHost, {}, 0x600008},
      {{"-root"}, "6291464", Action::RunInHost, {}, 6291464},
      {{"--root"}, "0X60000A", Action::RunInHost, {}, 0x60000A},
      {{"--root"}, nullptr, Action::RunInHost, {}, 0},
      {{"--root", "--window-id", "0x400E22"}, "0x600008", Action::RunInHost, {}, 0x400E22},
      {{"-window-id", "4198946"}, nullptr, Action::RunInHost, {}, 4198946},
      {{"--window-id", "0x400e22", "--root"}, nullptr, Action::RunInHost, {}, 0x400E22},
      {{"--fps"}, "0x600008", Action::RunInHost, {}, 0x600008, "", true},
      {{"--root", "--display", ":5", "-fps"}, "12", Action::RunInHost, {}, 12, ":5", true},
      {{"-root", "--mono", "-install", "--visual", "default"}, "12", Action::RunInHost, {}, 12},
      // Options without a window lead the program's own line.
      {{"--fps", "/s"}, nullptr, Action::RunProgram, {"/s"}, 0, "", true},
      {{"-display", ":3", "/c"}, "0x600008", Action::RunProgram, {"/c"}, 0, ":3"},
      {{"--fps"}, nullptr, Action::RunProgram, {}, 0, "", true},
      // Asking, and bad values.
      {{"--help"}, nullptr, Action::Help},
      {{"-h", "--bogus"}, nullptr, Action::Help},
      {{"--fps", "--version"}, nullptr, Action::Version},
      {{"--window-id"},
       nullptr,
       Action::Error,
       {},
       0,
       "",
       false,
       "option --window-id needs a value"},
      {{"--root", "-display"},
       nullptr,
       Action::Error,
       {},
       0,
       "",
       false,
       "option -display needs a value"},
      {{"--visual"}, nullptr, Action::Error, {}, 0, "", false, "option --visual needs a value"},
      {{"--window-id", "0x"},
       nullptr,
       Action::Error,
       {},
       0,
       "",
       false,
       "option --window-id wants a window id in decimal or 0x hex, not \"0x\""},
      {{"-window-id", "12ab"},
       nullptr,
       Action::Error,
       {},
       0,
       "",
       false,
       "option -window-id wants a window id in decimal or 0x hex, not \"12ab\""},
      {{"--root"},
       "screen",
       Action::Error,
       {},
       0,
       "",
       false,
       "XSCREENSAVER_WINDOW is not a window id: \"screen\""},
      {{}, "-5", Action::Error, {}, 0, "", false, "XSCREENSAVER_WINDOW is not a window id: \"-5\""},
      {{"--root", "/s"},
       nullptr,
       Action::Error,
       {},
       0,
       "",
       false,
       "unexpected argument \"/s\" after the host options"},
  };
  for (const Case& c : cases) {
    std::string line;
    // A readable form of the arguments for the trace; the trailing space does no harm.
    for (const std::string& arg : c.args) line += arg + " ";
    SCOPED_TRACE("args: " + line + " env: " + (c.env ? c.env : "(unset)"));
    const HostOptions got = ParseHostOptions(c.args, c.env);
    // Streaming got.error shows the parser's message when the action differs.
    ASSERT_EQ(got.action, c.action) << got.error;
    if (c.action == Action::Error) {
      EXPECT_EQ(got.error, std::string(platform::x11::ProgramName()) + ": " + c.error);
    } else {
      EXPECT_EQ(got.error, "");
    }
    if (c.action == Action::RunProgram) {
      EXPECT_EQ(got.programArgs, c.programArgs);
    }
    if (c.action == Action::RunInHost) {
      // rootWindow must be set exactly when the expected window is 0; the window number is
      // compared only otherwise, so it goes unchecked for the root.
      EXPECT_EQ(got.rootWindow, c.window == 0);
      if (c.window != 0) {
        EXPECT_EQ(got.window, c.window);
      }
    }
    // Display and frame-rate flag are checked for both run actions, including their defaults ""
    // and false.
    if (c.action == Action::RunProgram || c.action == Action::RunInHost) {
      EXPECT_EQ(got.display, c.display);
      EXPECT_EQ(got.showFrameRate, c.fps);
    }
  }
}

TEST(HostOptions, WindowIdsAreWhole32BitNumbersOtherThanZero) {
  struct IdCase {
    const char* text;
    bool ok;
    std::uint32_t id;
  };
  // Decimal or 0x / 0X hex over the full 32 bits, leading zeros allowed; zero, overflow, signs,
  // spaces, exponents and stray letters are refused.
  const IdCase cases[] = {
      {"0x600008", true, 0x600008},
      {"0XABCDEF", true, 0xABCDEF},
      {"4294967295", true, 0xFFFFFFFF},
      {"0xFFFFFFFF", true, 0xFFFFFFFF},
      {"007", true, 7},
      {"4294967296", false, 0},
      {"0x100000000", false, 0},
      {"0", false, 0},
      {"0x0", false, 0},
      {"", false, 0},
      {"0x", false, 0},
      {" 12", false, 0},
      {"12 ", false, 0},
      {"+12", false, 0},
      {"1e3", false, 0},
      {"0x12g", false, 0},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.text);
    // 99 is a marker: a refused id must leave it untouched, and an accepted one must replace it.
    std::uint32_t id = 99;
    EXPECT_EQ(ParseWindowId(c.text, &id), c.ok);
    EXPECT_EQ(id, c.ok ? c.id : 99u) << "a refused id leaves the result alone";
  }
}

}  // namespace
