/*
 * Keeps every platform message in one table indexed by its id, with a compile-time check that the
 * table's order matches the ids. FormatDiagnostic and ReportDiagnostic both fill a row's printf
 * format through FormatRow. ReportDiagnostic also writes the line to standard error and appends
 * the id to a process-wide list, which tests read and clear. FaultName maps exception codes to
 * their report names by scanning a constant table.
 */
#include "platform/core/diagnostics.h"

#include <cstdarg>
#include <cstdio>

#include "platform/win32.h"

namespace platform {

// DiagnosticRowOf indexes this array by the enum value, so each row must sit at the position of
// its own id.
constexpr DiagnosticRow kDiagnosticRows[] = {
    {Diagnostic::DisplayLost, "DisplayLost",
     "The connection to the display is lost; the program ends."},
    {Diagnostic::WaitWithoutDisplay, "WaitWithoutDisplay",
     "The program waits for input, but there is no display."},
    {Diagnostic::DialogWithoutDisplay, "DialogWithoutDisplay",
     "The dialog \"%s\" cannot be shown: there is no display."},
    {Diagnostic::WindowWithoutDisplay, "WindowWithoutDisplay",
     "The window \"%s\" cannot be created: there is no display."},
    {Diagnostic::HeadlessParentMissing, "HeadlessParentMissing",
     "headless desktop: window \"%s\" not created: its parent %u does not exist"},
    {Diagnostic::HeadlessDialogRefused, "HeadlessDialogRefused",
     "headless desktop: dialog \"%s\" could not be shown"},
    {Diagnostic::HeadlessNoScriptedInput, "HeadlessNoScriptedInput",
     "headless desktop: the program waits for input that no script sends"},
    {Diagnostic::UnhandledException, "UnhandledException", "Unhandled exception"},
    {Diagnostic::X11DisplayNotSet, "X11DisplayNotSet",
     "%s: cannot open the X display: DISPLAY is not set"},
    {Diagnostic::X11CannotOpenDisplay, "X11CannotOpenDisplay", "%s: cannot open the X display %s"},
    {Diagnostic::X11ServerGone, "X11ServerGone", "%s: cannot create the %s: the X server is gone"},
    {Diagnostic::X11LostConnection, "X11LostConnection", "%s: lost the connection to the X server"},
    {Diagnostic::X11ParentMissing, "X11ParentMissing",
     "%s: cannot create the window: the parent window %u does not exist"},
    {Diagnostic::X11ServerRefused, "X11ServerRefused",
     "%s: cannot create the %s: the X server refused it"},
    {Diagnostic::X11GrabIncomplete, "X11GrabIncomplete",
     "%s: could not grab the %s; relying on the input focus"},
    {Diagnostic::X11NoSansSerifFont, "X11NoSansSerifFont",
     "%s: no sans-serif font found; dialogs use the server's bitmap font"},
    {Diagnostic::X11NoFont, "X11NoFont", "%s: no font found; dialogs show no text"},
    {Diagnostic::HostOptionMissingValue, "HostOptionMissingValue", "%s: option %s needs a value"},
    {Diagnostic::HostOptionBadWindowId, "HostOptionBadWindowId",
     "%s: option %s wants a window id in decimal or 0x hex, not \"%s\""},
    {Diagnostic::HostWindowEnvBad, "HostWindowEnvBad",
     "%s: XSCREENSAVER_WINDOW is not a window id: \"%s\""},
    {Diagnostic::HostWindowMissing, "HostWindowMissing", "%s: there is no window %s"},
    {Diagnostic::HostOptionUnexpectedArgument, "HostOptionUnexpectedArgument",
     "%s: unexpected argument \"%s\" after the host options"},
};
const std::size_t kDiagnosticRowCount = sizeof kDiagnosticRows / sizeof kDiagnosticRows[0];

namespace {

// The rows stand in id order, one per id, so an id finds its row directly.
// The last id is named here: a new row moves it.
constexpr bool RowsInIdOrder() {
  // The index counts rows as they are checked, so after the loop it equals the number of rows.
  std::size_t index = 0;
  for (const DiagnosticRow& row : kDiagnosticRows)
    if (static_cast<std::size_t>(row.id) != index++) return false;
  // Ties the row count to the last id: with 22 rows the last id, HostOptionUnexpectedArgument,
  // must have the value 21. An id added without a row, or a row without an id, fails here at
  // compile time.
  return index == static_cast<std::size_t>(Diagnostic::HostOptionUnexpectedArgument) + 1;
}
static_assert(RowsInIdOrder(), "one row per diagnostic, in id order");

}  // namespace

namespace {

struct FaultNameRow {
  DWORD code;
  const char* name;
};

// Looked up by a linear scan over constant data, with no allocation or locking, which is what lets
// FaultName run inside a signal handler.
constexpr FaultNameRow kFaultNames[] = {
    {EXCEPTION_ACCESS_VIOLATION, "access violation"},
    {EXCEPTION_IN_PAGE_ERROR, "in-page error"},
    {EXCEPTION_DATATYPE_MISALIGNMENT, "misaligned data"},
    {EXCEPTION_INT_DIVIDE_BY_ZERO, "integer division by zero"},
    {EXCEPTION_INT_OVERFLOW, "integer overflow"},
    {EXCEPTION_FLT_DIVIDE_BY_ZERO, "floating-point division by zero"},
    {EXCEPTION_FLT_OVERFLOW, "floating-point overflow"},
    {EXCEPTION_FLT_UNDERFLOW, "floating-point underflow"},
    {EXCEPTION_FLT_INEXACT_RESULT, "floating-point inexact result"},
    {EXCEPTION_FLT_INVALID_OPERATION, "floating-point invalid operation"},
    {EXCEPTION_ILLEGAL_INSTRUCTION, "illegal instruction"},
    {EXCEPTION_PRIV_INSTRUCTION, "privileged instruction"},
    {EXCEPTION_STACK_OVERFLOW, "stack overflow"},
};

// The list is allocated on the heap and never freed, so a report made while static objects are
// being destroyed still finds it.
std::vector<Diagnostic>& Reported() {
  static std::vector<Diagnostic>* reported = new std::vector<Diagnostic>;  // lives to the end
  return *reported;
}

// The arguments are read twice, once to measure and once to write, so the first pass uses a copy
// and leaves `args` unconsumed for the second.
std::string FormatRow(Diagnostic id, std::va_list args) {
  const char* format = DiagnosticRowOf(id).format;
  std::va_list measure;
  va_copy(measure, args);
  const int length = std::vsnprintf(nullptr, 0, format, measure);
  va_end(measure);
  // A format that produces no characters, or a vsnprintf error (a negative result), yields an
  // empty string.
  if (length <= 0) return std::string();
  // One extra byte holds the terminator vsnprintf writes; the resize drops it. For example, "%s:
  // there is no window %s" with "saver" and "7" measures 27 characters, uses a 28-byte buffer and
  // returns 27 characters.
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::vsnprintf(text.data(), text.size(), format, args);
  text.resize(static_cast<std::size_t>(length));
  return text;
}

}  // namespace

// There is no search and no range check: the static_assert above guarantees that the id's value is
// its row's index.
const DiagnosticRow& DiagnosticRowOf(Diagnostic id) {
  return kDiagnosticRows[static_cast<std::size_t>(id)];
}

std::string FormatDiagnostic(Diagnostic id, ...) {
  std::va_list args;
  va_start(args, id);
  std::string text = FormatRow(id, args);
  va_end(args);
  return text;
}

void ReportDiagnostic(Diagnostic id, ...) {
  std::va_list args;
  va_start(args, id);
  const std::string text = FormatRow(id, args);
  va_end(args);
  // Formats carry no line break, so it is added here.
  std::fprintf(stderr, "%s\n", text.c_str());
  // The id is noted only after the line has been written, so the list follows the order of output.
  Reported().push_back(id);
}

const std::vector<Diagnostic>& ReportedDiagnostics() {
  return Reported();
}

void ForgetReportedDiagnostics() {
  Reported().clear();
}

const char* FaultName(DWORD code) {
  for (const FaultNameRow& row : kFaultNames)
    if (row.code == code) return row.name;
  return "exception";
}

}  // namespace platform
