// The saver window: one window, full screen or inside the control panel's
// preview, and the thread's message loop that runs until it is destroyed.
#include "shell/saver_shell.h"

namespace {

constexpr DWORD kFullScreenExStyle = WS_EX_TOPMOST;
constexpr DWORD kFullScreenStyle = WS_POPUP | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN;
constexpr DWORD kPreviewStyle = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN;

// The screen rectangle is the clip box of the screen's device context.
RECT ScreenRect() {
  RECT screen{};
  HDC dc = GetDC(nullptr);
  GetClipBox(dc, &screen);
  ReleaseDC(nullptr, dc);
  return screen;
}

LRESULT PassOn(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return EffectWindowProc(window, message, wParam, lParam);
}

}  // namespace

WNDCLASSA SaverWindowClass(HINSTANCE instance) {
  WNDCLASSA windowClass{};
  windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_OWNDC;
  windowClass.lpfnWndProc = SaverClassProc;
  windowClass.cbClsExtra = 0;
  windowClass.cbWndExtra = 0;
  windowClass.hInstance = instance;
  windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(kIconGroupId));
  windowClass.hCursor = nullptr;  // no cursor: the saver hides it
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  windowClass.lpszMenuName = nullptr;
  windowClass.lpszClassName = kSaverClassName;
  return windowClass;
}

INT RunSaverWindow(HWND parent) {
  SaverState& s = g_saverState;
  const WNDCLASSA windowClass = SaverWindowClass(s.instance);

  DWORD exStyle, style;
  LPCSTR title;
  int x, y, width, height;
  if (parent) {
    RECT client{};
    GetClientRect(parent, &client);
    exStyle = 0;
    style = kPreviewStyle;
    title = kPreviewTitle;
    x = 0;
    y = 0;
    width = client.right;
    height = client.bottom;
    s.childPreview = 1;
  } else {
    const RECT screen = ScreenRect();
    exStyle = kFullScreenExStyle;
    style = kFullScreenStyle;
    title = kFullScreenTitle;
    x = screen.left;
    y = screen.top;
    width = screen.right - screen.left;
    height = screen.bottom - screen.top;

    // One full-screen saver at a time: bring the running one forward.
    HWND running = FindWindowA(kSaverClassName, kFullScreenTitle);
    if (running && IsWindow(running)) {
      SetForegroundWindow(running);
      return 0;
    }
    LoadPasswordProvider();
  }

  s.autoPlayMessage = s.isWin9x ? RegisterWindowMessageA("QueryCancelAutoPlay") : 0;

  if (RegisterClassA(&windowClass)) {
    s.mainWindow = CreateWindowExA(exStyle, kSaverClassName, title, style, x, y, width, height,
                                   parent, nullptr, s.instance, nullptr);
  }

  // Without a window there is nothing to run; -1 tells the caller so.
  INT exitCode = -1;
  if (s.mainWindow) {
    if (!parent) SetForegroundWindow(s.mainWindow);
    MSG msg{};
    while (GetMessageA(&msg, nullptr, 0, 0) != 0) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    exitCode = static_cast<INT>(msg.wParam);
  }
  UnloadPasswordProvider();
  return exitCode;
}

LRESULT CALLBACK SaverClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  SaverState& s = g_saverState;
  switch (message) {
    case WM_CREATE:
      // Keyboard input must reach the window as keys, not as an input
      // method's composition, or typing would not end the saver. The library
      // is used only when something already loaded it.
      s.imeModule = GetModuleHandleA("IMM32.DLL");
      if (s.imeModule) {
        s.imeAssociateContext =
            ProcAs<ImmAssociateContextProc>(GetProcAddress(s.imeModule, "ImmAssociateContext"));
      }
      if (s.imeAssociateContext) s.savedImeContext = s.imeAssociateContext(window, nullptr);
      // The reference position and the hidden cursor come before the effect
      // starts its timer.
      GetCursorPos(&s.lastCursorPos);
      if (!s.childPreview) SetCursor(nullptr);
      return PassOn(window, message, wParam, lParam);

    case WM_DESTROY:
      if (s.imeModule && s.imeAssociateContext && s.savedImeContext)
        s.imeAssociateContext(window, s.savedImeContext);
      // The quit goes first; the loop sees it only after the effect has
      // released its device below.
      PostQuitMessage(0);
      return PassOn(window, message, wParam, lParam);

    case WM_SETTEXT:
      return 0;  // the title stays: a second start finds us by it

    case WM_PAINT:
      if (s.closing) return DefWindowProcA(window, message, wParam, lParam);
      if (!s.childPreview) SetCursor(nullptr);
      return PassOn(window, message, wParam, lParam);

    case WM_HELP:
    case WM_CONTEXTMENU:
      if (s.childPreview) {
        // Help belongs to the control panel that hosts the preview.
        HWND host = GetParent(window);
        if (host && IsWindow(host))
          PostMessageA(host, message, reinterpret_cast<WPARAM>(host), lParam);
        return 1;
      }
      return PassOn(window, message, wParam, lParam);

    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      // Once closing, input must not post further closes.
      if (s.closing) return DefWindowProcA(window, message, wParam, lParam);
      return PassOn(window, message, wParam, lParam);

    case WM_SYSCOMMAND:
      // Full screen, neither task switching nor another saver may start.
      if (!s.childPreview &&
          (wParam == SC_NEXTWINDOW || wParam == SC_PREVWINDOW || wParam == SC_SCREENSAVE))
        return 0;
      return PassOn(window, message, wParam, lParam);

    case WM_TIMER:
      if (s.closing) return 0;  // no more frames
      Sleep(0);                 // give up the rest of the time slice before each frame
      return PassOn(window, message, wParam, lParam);

    default:
      return PassOn(window, message, wParam, lParam);
  }
}
