// The options by which the Linux saver daemons start a display mode, read at
// the process's entry before the program's own command line. A pure function
// of the arguments and the environment: the caller opens the display, checks
// the window and runs the program.
//
// Only these exact words are options, and only at the start of the line:
//   --root, -root              draw in $XSCREENSAVER_WINDOW (hex 0x... or decimal), or
//                              on the root window when it is unset
//   --window-id ID, -window-id ID
//                              draw in window ID (hex or decimal); wins over --root
//   --display D, -display D    the X display to use
//   --fps, -fps                the frame rate and processor share, bottom left
//   --mono, --install, --visual V (and their one-dash forms)
//                              accepted, no effect
//   --help, -h                 the usage; --version the version
// With none of them the program gets its command line as it came, except
// that no arguments at all while $XSCREENSAVER_WINDOW is set mean --root: the
// configuration dialog never opens over a host. After options without a
// window, the rest of the line is the program's own (kaleth --fps /s).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/diagnostics.h"

namespace platform::x11 {

struct HostOptions {
  enum class Action {
    RunProgram,  // run with `programArgs`
    RunInHost,   // run as the preview runs, inside `window` (or the root window)
    Help,        // print the usage, end with 0
    Version,     // print the version, end with 0
    Error,       // print `error`, end with 255
  };
  Action action = Action::RunProgram;
  std::vector<std::string> programArgs;  // RunProgram: the arguments after the program's name
  bool rootWindow = false;               // RunInHost: the display's root window
  std::uint32_t window = 0;              // RunInHost, unless rootWindow
  std::string windowText;                // the window as it was given, for messages
  std::string display;                   // empty: $DISPLAY
  bool showFrameRate = false;
  Diagnostic problem = Diagnostic::HostOptionMissingValue;  // Error: which row of the table
  std::string error;  // Error: the line to print, beginning with the program's name
};

// `args` are the arguments after the program's name; `hostWindowEnv` is
// $XSCREENSAVER_WINDOW (null when unset).
HostOptions ParseHostOptions(const std::vector<std::string>& args, const char* hostWindowEnv);

// A window id in decimal or in hex with 0x (either case); false when the
// text is not a whole id of 32 bits other than 0.
bool ParseWindowId(const std::string& text, std::uint32_t* id);

// The text of --help.
std::string HostUsage(const char* programName);

}  // namespace platform::x11
