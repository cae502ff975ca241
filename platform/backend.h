// The narrow interface between the window manager and a display.
//
// The window manager (message queue, timers, dialog logic, window classes)
// sits above this interface and never talks to a display directly; a backend
// is a leaf that owns native windows and delivers input. Two backends exist:
// x11 (platform/x11/, the real display, used by the program) and headless
// (platform/headless/, everything in memory with a virtual clock). Tests
// script the headless backend through the test desktop in platform/testing/,
// which production code never includes. Nothing falls back from one backend
// to the other: whoever builds the process installs exactly one.
//
// A native window is named by the backend's own 32-bit id (an X window id on
// x11). The window manager uses that id as the HWND of the window, for its
// own windows and for windows of other programs alike, so handles on the
// command line and handles found across processes need no translation.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/wintypes.h"

namespace platform {

using NativeWindow = std::uint32_t;  // 0 is "no window"

inline HWND ToHwnd(NativeWindow w) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(w));
}
inline NativeWindow ToNative(HWND h) {
  return static_cast<NativeWindow>(reinterpret_cast<std::uintptr_t>(h));
}

// What a top-level window or a child is asked to look like.
struct NativeWindowDesc {
  NativeWindow parent = 0;  // 0: a top-level window; else a child filling `rect` of the parent
  RECT rect{};              // screen rectangle (top-level) or rectangle in the parent's client area
  std::string className;    // found again by FindTopLevel, also from another process
  std::string title;
  bool topmost = false;  // full screen: kept above everything, takes focus and grabs input
  bool visible = true;
};

// One control of a dialog window, already laid out in pixels.
struct DialogControl {
  enum class Kind { PushButton, DefaultPushButton, Text, Icon };
  Kind kind = Kind::PushButton;
  int id = 0;
  RECT rect{};  // pixels, in the dialog's client area
  std::string text;
};

// A dialog or message box window. The window manager owns its logic (focus,
// default button, Enter, Esc, close box, the modal loop); the backend draws it
// and reports raw input on it.
struct DialogWindowDesc {
  NativeWindow owner = 0;  // transient for this window when not 0
  std::string title;
  SIZE clientSize{};  // pixels
  std::vector<DialogControl> controls;
  enum class IconKind { None, Information, Warning, Error, Question } icon = IconKind::None;
  bool isMessageBox = false;
};

// The average character width (cx) and height (cy), in pixels, of the
// system's dialog font at its usual size: the dialog base units of a display
// that cannot measure its font, and of the test desktop.
inline constexpr SIZE kFallbackDialogBaseUnits{6, 13};

// One piece of input or a change of state, already in the platform's terms.
struct BackendEvent {
  enum class Kind {
    Message,  // deliver `message` (WM_KEYDOWN, WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_MOUSEWHEEL,
              // WM_ACTIVATEAPP, WM_POWERBROADCAST, WM_CLOSE, ...) to `window`
    ControlActivated,  // a dialog's control `controlId` was clicked (mouse up inside it)
    Resized,           // `window`'s client area is now `size`
    Destroyed,         // `window` went away (its host was destroyed, or the server closed it)
    ConnectionLost,    // the display is gone: the process must end
  };
  Kind kind = Kind::Message;
  NativeWindow window = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  POINT pointer{};  // screen position of the pointer when the event happened
  int controlId = 0;
  SIZE size{};
};

class DisplayBackend {
 public:
  virtual ~DisplayBackend() = default;

  // Clock in milliseconds: monotonic on a real display, virtual on the test
  // desktop. Sleep lets the virtual clock jump.
  virtual std::uint64_t NowMs() = 0;
  virtual void Sleep(std::uint32_t ms) = 0;

  virtual RECT ScreenRect() = 0;
  virtual POINT PointerPosition() = 0;

  // Native windows of this program. Create returns 0 on failure (no display,
  // parent gone) and writes one line to standard error saying why.
  virtual NativeWindow CreateNativeWindow(const NativeWindowDesc& desc) = 0;
  virtual NativeWindow CreateDialogWindow(const DialogWindowDesc& desc) = 0;
  virtual void DestroyNativeWindow(NativeWindow window) = 0;
  virtual void HidePointer(NativeWindow window) = 0;
  // Redraws a dialog with the keyboard focus on `focusedId` (0: none).
  virtual void SetDialogFocus(NativeWindow dialog, int focusedId) = 0;
  // Base units of dialog layout from the dialog font's metrics: average
  // character width (cx) and height (cy) in pixels.
  virtual SIZE DialogBaseUnits() = 0;
  // Shows a finished frame of 32-bit pixels (X8R8G8B8, rows `pitch` bytes
  // apart) in the window's client area, top-left aligned.
  virtual void Present(NativeWindow window, const std::uint32_t* pixels, int width, int height,
                       int pitch) = 0;
  // Memory to draw the window's next frame into, so that presenting it needs
  // no copy: `width` x `height` pixels, rows *pitch bytes apart. Present with
  // this very pointer shows it. It is the caller's to draw into until then,
  // and stays valid until the next call for the window or a Present; a
  // backend that has lent it waits until it is no longer shown from before.
  // A window has one borrower at a time. Null when the backend lends nothing
  // for the window (the caller then draws into its own memory, which Present
  // copies).
  //
  // *kept is true only when the backend promises that this very memory (the
  // same pointer, pitch and size) was lent for this window before and
  // nothing but the borrower has written it since: it still holds what was
  // drawn into it when it was last lent, so a borrower that remembers what it
  // drew may leave unchanged pixels alone. A backend that cannot tell says
  // false; false is always safe.
  virtual std::uint32_t* LendFrame(NativeWindow window, int width, int height, int* pitch,
                                   bool* kept) {
    (void)window;
    (void)width;
    (void)height;
    (void)pitch;
    if (kept != nullptr) *kept = false;
    return nullptr;
  }

  // Waits at most `timeoutMs` (negative: without limit) for the next event.
  // Returns false when none came in time. On the test desktop, waiting lets
  // virtual time jump to the next scripted event or to the timeout.
  virtual bool NextEvent(BackendEvent* event, int timeoutMs) = 0;

  // Windows of any program, ours included.
  virtual bool IsWindow(NativeWindow window) = 0;
  virtual bool GetClientRect(NativeWindow window, RECT* rect) = 0;
  virtual NativeWindow GetParent(NativeWindow window) = 0;
  virtual NativeWindow FindTopLevel(const char* className, const char* title) = 0;
  virtual NativeWindow GetForegroundWindow() = 0;
  virtual bool SetForegroundWindow(NativeWindow window) = 0;
  // A message for a window of another program (help requests to the
  // preview host). Returns false when the window does not exist.
  virtual bool PostForeignMessage(NativeWindow window, UINT message, WPARAM wParam,
                                  LPARAM lParam) = 0;
};

// The process's backend. Installing one replaces (and destroys) the previous.
void InstallDisplayBackend(std::unique_ptr<DisplayBackend> backend);
DisplayBackend* CurrentDisplayBackend();  // null until one is installed

}  // namespace platform
