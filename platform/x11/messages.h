// Everything the X11 backend and the process's entry say on standard error,
// in one table, so a test can tell which message came out. Each is one line,
// printed after the program's name.
#pragma once

#include <string>

namespace platform::x11 {

enum class Message {
  // The display.
  DisplayNotSet,      // no argument
  CannotOpenDisplay,  // the display's name
  ServerGone,         // what could not be created ("window", "dialog")
  LostConnection,     // no argument
  // Windows and input.
  ParentMissing,   // the parent window's id
  ServerRefused,   // what could not be created
  GrabIncomplete,  // what could not be grabbed
  NoSansSerifFont,
  NoFont,
  // The host options of the command line.
  MissingValue,        // the option
  BadWindowId,         // the option, the text
  BadHostWindowEnv,    // the variable's text
  NoSuchWindow,        // the window as given
  UnexpectedArgument,  // the argument
  kCount,
};

// The line, formatted with its arguments (all text), without the program's
// name or the line's end.
std::string MessageText(Message message, const char* first = "", const char* second = "");

// The program's name, as messages begin with it.
const char* ProgramName();

// "<program>: <line>" on standard error.
void Say(Message message, const char* first = "", const char* second = "");

}  // namespace platform::x11
