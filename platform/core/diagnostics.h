// The platform's messages on standard error, in one table.
//
// The platform reports to the user only where the program cannot: a display
// that is missing or lost, a test desktop whose script ran dry, a hardware
// fault that reached the program's guard. Each message lives once, in the
// table in diagnostics.cpp, so a test can say exactly which one came out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

// One row per message. Rows are added at the end; the ids name the rows.
enum class Diagnostic {
  DisplayLost,              // the display went away under a running program
  WaitWithoutDisplay,       // the message loop would wait for good: no display to wait on
  DialogWithoutDisplay,     // %s: the dialog's title
  WindowWithoutDisplay,     // %s: the window's title
  HeadlessParentMissing,    // %s: the window's title, %u: the missing parent
  HeadlessDialogRefused,    // %s: the dialog's title (the test asked for the failure)
  HeadlessNoScriptedInput,  // the program waits for input no script will send
  UnhandledException,       // the head of the fault report; the details follow on the line
  // The X11 backend and the process's entry on a real display. Each begins
  // with the program's name (the first %s), as command-line programs' do.
  X11DisplayNotSet,              // no other argument
  X11CannotOpenDisplay,          // %s: the display's name
  X11ServerGone,                 // %s: what could not be created ("window", "dialog")
  X11LostConnection,             // no other argument
  X11ParentMissing,              // %u: the parent window's id
  X11ServerRefused,              // %s: what could not be created
  X11GrabIncomplete,             // %s: what could not be grabbed
  X11NoSansSerifFont,            // no other argument
  X11NoFont,                     // no other argument
  HostOptionMissingValue,        // %s: the option
  HostOptionBadWindowId,         // %s: the option, %s: the text given
  HostWindowEnvBad,              // %s: the variable's text
  HostWindowMissing,             // %s: the window as given
  HostOptionUnexpectedArgument,  // %s: the argument
};

struct DiagnosticRow {
  Diagnostic id;
  const char* name;    // the id as text, for test output
  const char* format;  // printf format of the line, without the line break
};

extern const DiagnosticRow kDiagnosticRows[];
extern const std::size_t kDiagnosticRowCount;

const DiagnosticRow& DiagnosticRowOf(Diagnostic id);

// The row's line with its arguments filled in, without the line break.
std::string FormatDiagnostic(Diagnostic id, ...);

// Writes the row's line to standard error and notes the id. Not for signal
// handlers: the fault report writes its pieces itself.
void ReportDiagnostic(Diagnostic id, ...);

// The ids reported since the process began or the platform was last reset,
// oldest first.
const std::vector<Diagnostic>& ReportedDiagnostics();
void ForgetReportedDiagnostics();

// The fault report's name of a structured-exception code ("access
// violation"); "exception" for a code without a row. Safe in a signal handler.
const char* FaultName(DWORD code);

}  // namespace platform
