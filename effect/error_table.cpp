/*
 * Holds the table that pairs each result code with its name and user text, and turns a code plus a
 * report kind into one terminated string. ErrorMessage scans the rows and falls back to the
 * generic text. ReportSuffix and ReportIconStyle each map the kind on its own. ComposeReportText
 * joins message and suffix into the caller's buffer, the step ReportError runs before its box. No
 * state is kept between calls.
 */
#include "effect/error_table.h"

#include <cstring>

#include "platform/d3d8types.h"
#include "platform/win32.h"

// The texts keep their line breaks and double spaces exactly: they are the
// system-style wording users of this saver may search for.
const ErrorRow kErrorRows[] = {
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Not enough memory."},
    {ErrNoDirect3D, "ErrNoDirect3D",
     "Could not initialize Direct3D. You may\nwant to check that the latest version of\n"
     "DirectX is correctly installed on your\nsystem.  Also make sure that this program\n"
     "was compiled with header files that match\nthe installed DirectX DLLs."},
    {ErrNoCompatibleDevices, "ErrNoCompatibleDevices",
     "Could not find any compatible Direct3D\ndevices."},
    {ErrNoWindowableDevices, "ErrNoWindowableDevices",
     "This sample cannot run in a desktop\nwindow with the current display settings.\n"
     "Please change your desktop settings to a\n16- or 32-bit display mode and re-run this\n"
     "sample."},
    {ErrNoHardwareDevice, "ErrNoHardwareDevice",
     "No hardware-accelerated Direct3D devices\nwere found."},
    {ErrHalNotCompatible, "ErrHalNotCompatible",
     "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
     "accelerator."},
    {ErrNoWindowedHal, "ErrNoWindowedHal",
     "Your Direct3D hardware accelerator cannot\nrender into a window.\n"
     "Press F2 while the app is running to see a\nlist of available devices and modes."},
    {ErrNoDesktopHal, "ErrNoDesktopHal",
     "Your Direct3D hardware accelerator cannot\nrender into a window with the current\n"
     "desktop display settings.\nPress F2 while the app is running to see a\n"
     "list of available devices and modes."},
    {ErrNoHalThisMode, "ErrNoHalThisMode",
     "This sample requires functionality that is\nnot available on your Direct3D hardware\n"
     "accelerator with the current desktop display\nsettings.\n"
     "Press F2 while the app is running to see a\nlist of available devices and modes."},
    {ErrNonZeroRefCount, "ErrNonZeroRefCount",
     "A D3D object has a non-zero reference\ncount (meaning things were not properly\n"
     "cleaned up)."},
    {ErrMediaNotFound, "ErrMediaNotFound", "Could not load required media."},
    {ErrResetFailed, "ErrResetFailed", "Could not reset the Direct3D device."},
    {ErrTextureAlloc, "ErrTextureAlloc", "Error allocating texture."},
    {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY", "Not enough video memory."},
};
// The count comes from the array's own size, so a new row needs no other change; it can only be
// computed here, where the table's length is known.
const std::size_t kErrorRowCount = sizeof kErrorRows / sizeof kErrorRows[0];

const char kGenericErrorMessage[] =
    "Generic application error. Enable\ndebug output for detailed information.";

const char* ErrorMessage(HRESULT code) {
  // A linear scan in table order, so if two rows ever shared a code the first would win. Any code
  // without a row, 0 included, gets the generic text.
  for (const ErrorRow& row : kErrorRows)
    if (row.code == code) return row.message;
  return kGenericErrorMessage;
}

const char* ReportSuffix(ReportKind kind) {
  switch (kind) {
    case ReportExit:
      return "\n\nThis sample will now exit.";
    case ReportSwitchedToReference:
      return "\n\nSwitching to the reference rasterizer,\na software device that implements the "
             "entire\nDirect3D feature set, but runs very slowly.";
    // Covers ReportWarning and any other value cast to ReportKind: both get no suffix.
    default:
      return "";
  }
}

UINT ReportIconStyle(ReportKind kind) {
  // Only ReportExit gets the error icon; a warning, a reference switch and any unknown value get
  // the warning icon.
  return kind == ReportExit ? MB_ICONERROR : MB_ICONWARNING;
}

void ComposeReportText(HRESULT code, ReportKind kind, char* text) {
  // Bounded copies: the table's longest row and suffix fit with room to
  // spare, and a future row that did not would be cut, never overrun.
  const char* message = ErrorMessage(code);
  const char* suffix = ReportSuffix(kind);
  std::size_t used = std::strlen(message);
  // Keeps room for the terminator: a 600-byte message would be cut to 511 bytes, which then leaves
  // the suffix nothing.
  if (used > kReportTextSize - 1) used = kReportTextSize - 1;
  std::memcpy(text, message, used);
  std::size_t extra = std::strlen(suffix);
  // The suffix gets only what the message left, so used + extra never passes 511 and the
  // terminator lands inside the buffer. For ErrMediaNotFound with ReportExit, 30 message bytes
  // plus 28 suffix bytes put the NUL at text[58].
  if (extra > kReportTextSize - 1 - used) extra = kReportTextSize - 1 - used;
  std::memcpy(text + used, suffix, extra);
  text[used + extra] = '\0';
}
