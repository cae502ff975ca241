// The rules that end the saver. Every rule posts WM_CLOSE to the window; the
// close itself is decided when that message comes back through here.
#include "shell/effect_seam.h"
#include "shell/password.h"
#include "shell/saver_state.h"

namespace {

void PostClose(HWND window) {
  PostMessageA(window, WM_CLOSE, 0, 0);
}

// |a - b| in 32-bit arithmetic, as the platform's coordinates wrap.
DWORD Distance32(LONG a, LONG b) {
  const DWORD d = static_cast<DWORD>(a) - static_cast<DWORD>(b);
  return (d & 0x80000000u) ? 0u - d : d;
}

// Asked first of every message that would go to the default procedure, in
// every state: a disc inserted while the saver runs asks to close it, and
// auto-play is held back exactly when a password protects the saver.
LRESULT DefaultHandling(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const SaverState& s = g_saverState;
  if (s.autoPlayMessage != 0 && message == s.autoPlayMessage) {
    PostClose(window);
    return s.verifyPassword ? 1 : 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// The cursor position now, not the message's coordinates, is compared with
// the reference. The reference moves only when a close is posted, so small
// movements add up until they leave the threshold behind.
void ApplyMouseRule(HWND window) {
  SaverState& s = g_saverState;
  POINT now{};
  GetCursorPos(&now);
  const DWORD distance =
      Distance32(now.x, s.lastCursorPos.x) + Distance32(now.y, s.lastCursorPos.y);
  if (distance > s.mouseThreshold) {
    PostClose(window);
    s.lastCursorPos = now;
  }
}

}  // namespace

LRESULT CALLBACK DismissFilterProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SaverState& s = g_saverState;

  // The preview never ends itself; once a close is decided nothing is
  // filtered any more.
  if (s.childPreview || s.closing) return DefaultHandling(window, message, wParam, lParam);

  if (message == WM_CLOSE) {
    if (!s.isWin9x || CheckPassword(window))
      return DefaultHandling(window, message, wParam, lParam);  // destroys the window
    // Refused: movement made while the password dialog was up must not count.
    GetCursorPos(&s.lastCursorPos);
    return 0;
  }

  if (message == WM_APP) {
    // The password request that CheckPassword sends: the provider's dialog
    // runs here, inside the window's own procedure chain.
    if (!s.isWin9x) return DefaultHandling(window, message, wParam, lParam);
    return s.verifyPassword ? s.verifyPassword(window) : 1;
  }

  // While the password dialog is up, input posts no closes.
  if (s.checkingPassword) return DefaultHandling(window, message, wParam, lParam);

  switch (message) {
    case WM_SHOWWINDOW:
      if (wParam) SetCursor(nullptr);
      break;
    case WM_ACTIVATEAPP:
      if (!wParam) PostClose(window);  // another application became active
      break;
    case WM_SETCURSOR:
      SetCursor(nullptr);
      return 1;
    case WM_POWER:
      if (wParam == PWR_CRITICALRESUME) PostClose(window);
      break;
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
    case WM_POWERBROADCAST:
      PostClose(window);
      break;
    case WM_MOUSEMOVE:
      ApplyMouseRule(window);
      break;
    default:
      break;
  }
  return DefaultHandling(window, message, wParam, lParam);
}
