#include "effect/effect.h"

HRESULT ReportError(HRESULT code, ReportKind kind, HWND window) {
  char text[kReportTextSize];
  ComposeReportText(code, kind, text);
  // No owner: the box must show even while the saver window is the one
  // that failed.
  MessageBoxA(nullptr, text, "Kaleth", MB_OK | ReportIconStyle(kind));
  if (kind == ReportExit && window) SendMessageA(window, WM_CLOSE, 0, 0);
  return code;
}
