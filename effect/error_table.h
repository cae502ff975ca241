// The effect's result codes and the texts that tell the user about them.
//
// Pure data and text composition: no window, no device. ReportError (in
// effect.h) shows what ComposeReportText builds. Every code and every message
// lives once, in the table in error_table.cpp, so a test can say exactly
// which row came out.
#pragma once

#include <cstddef>

#include "platform/wintypes.h"

// The effect's own codes. Only ErrNoDirect3D, ErrNoCompatibleDevices,
// ErrMediaNotFound and ErrTextureAlloc are produced by this program; the
// others keep their rows so a code that arrives from elsewhere still reads
// well. 0x82000002 has no row on purpose.
constexpr HRESULT ErrNoDirect3D = static_cast<HRESULT>(0x82000001u);
constexpr HRESULT ErrNoCompatibleDevices = static_cast<HRESULT>(0x82000003u);
constexpr HRESULT ErrNoWindowableDevices = static_cast<HRESULT>(0x82000004u);
constexpr HRESULT ErrNoHardwareDevice = static_cast<HRESULT>(0x82000005u);
constexpr HRESULT ErrHalNotCompatible = static_cast<HRESULT>(0x82000006u);
constexpr HRESULT ErrNoWindowedHal = static_cast<HRESULT>(0x82000007u);
constexpr HRESULT ErrNoDesktopHal = static_cast<HRESULT>(0x82000008u);
constexpr HRESULT ErrNoHalThisMode = static_cast<HRESULT>(0x82000009u);
constexpr HRESULT ErrNonZeroRefCount = static_cast<HRESULT>(0x8200000Au);
constexpr HRESULT ErrMediaNotFound = static_cast<HRESULT>(0x8200000Bu);
constexpr HRESULT ErrResetFailed = static_cast<HRESULT>(0x8200000Cu);
constexpr HRESULT ErrTextureAlloc = static_cast<HRESULT>(0x8200000Du);

// How a report ends: Exit closes the given window after the box; the other
// two only warn. Any value other than 1 and 2 is a plain warning.
enum ReportKind : int {
  ReportWarning = 0,
  ReportExit = 1,
  ReportSwitchedToReference = 2,
};

struct ErrorRow {
  HRESULT code;
  const char* name;
  const char* message;
};

// The rows in table order, and the message for codes without a row.
extern const ErrorRow kErrorRows[];
extern const std::size_t kErrorRowCount;
extern const char kGenericErrorMessage[];

// Size of the text buffer the box is built in; the longest message with the
// longest suffix stays well below it.
constexpr std::size_t kReportTextSize = 512;

// The message for `code`: its row's text, or the generic one.
const char* ErrorMessage(HRESULT code);
// The text appended for `kind` ("" for a warning).
const char* ReportSuffix(ReportKind kind);
// The message-box icon style for `kind` (MB_ICONERROR or MB_ICONWARNING).
UINT ReportIconStyle(ReportKind kind);
// Message plus suffix into `text` (kReportTextSize bytes), always
// NUL-terminated; cut at the buffer's end should a row ever outgrow it.
void ComposeReportText(HRESULT code, ReportKind kind, char* text);
