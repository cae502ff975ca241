// The window manager's classes and windows: registering classes, creating
// and destroying windows, their titles, parents and sizes, the foreground,
// the default window procedure and the cursor.
#include <algorithm>
#include <cstring>

#include "platform/core/diagnostics.h"
#include "platform/core/internal.h"
#include "platform/core/window_manager_internal.h"
#include "platform/present.h"

namespace platform {
namespace wm {

// One manager for the whole process, made on first use. ResetWindowManager assigns a fresh value
// into this same object, so the reference returned here stays valid across resets.
WindowManager& Wm() {
  static WindowManager* wm = new WindowManager;  // never destroyed: used up to the process's end
  return *wm;
}

HCURSOR ArrowCursor() {
  return LoadCursorA(nullptr, IDC_ARROW);
}

// A null handle, or one not in the window table, gives null. The shared pointer keeps the Window
// object alive for the caller even if a message handler erases the window from the table
// meanwhile.
std::shared_ptr<Window> Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  const auto it = Wm().windows.find(ToNative(hwnd));
  return it == Wm().windows.end() ? nullptr : it->second;
}

// A dialog window always goes to DialogWindowProc, even when it has a class procedure; a window
// with no procedure gets the default handling.
LRESULT CallWindow(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  if (w->dialog) return DialogWindowProc(w, message, wParam, lParam);
  if (!w->proc) return DefWindowProcA(ToHwnd(w->id), message, wParam, lParam);
  return w->proc(ToHwnd(w->id), message, wParam, lParam);
}

// Top-level windows of the program, oldest first.
std::vector<std::shared_ptr<Window>> TopLevelWindows() {
  // Windows with WS_CHILD, and windows already being torn down, are left out. Sorting by serial
  // gives creation order whatever order the table iterates in.
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& [id, w] : Wm().windows)
    if (!(w->style & WS_CHILD) && !w->destroying) out.push_back(w);
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a->serial < b->serial; });
  return out;
}

void SendToTopLevel(UINT message, WPARAM wParam, LPARAM lParam) {
  // Each window is looked up again before its call: a handler for an earlier window may have
  // destroyed a later one, and a window no longer in the table is skipped.
  for (const auto& w : TopLevelWindows())
    if (Find(ToHwnd(w->id))) CallWindow(w, message, wParam, lParam);
}

void SetActive(bool active) {
  Wm().appActive = active;
  SendToTopLevel(WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

// The native window went away under us (its host was destroyed, or the
// display closed it): the window and everything inside it are destroyed with
// the usual messages.
void NativeWindowGone(NativeWindow native) {
  // Setting nativeGone first stops DestroyWindowInternal from asking the backend to destroy a
  // native window that no longer exists.
  if (auto w = Find(ToHwnd(native))) {
    w->nativeGone = true;
    DestroyWindowInternal(ToHwnd(native));
  }
  // Our windows whose parent is this native handle are listed first, since each destruction erases
  // from the table being walked; any already destroyed with the window above are no longer found
  // and are skipped.
  std::vector<NativeWindow> inside;
  for (const auto& [id, w] : Wm().windows)
    if (w->parent == ToHwnd(native)) inside.push_back(id);
  for (NativeWindow id : inside) {
    if (auto w = Find(ToHwnd(id))) {
      w->nativeGone = true;  // a child goes with its parent
      DestroyWindowInternal(ToHwnd(id));
    }
  }
}

// False for an unknown handle. A window already being destroyed returns true at once, so a
// DestroyWindow call during its WM_DESTROY does not repeat the sequence. The order is owned
// windows, WM_DESTROY, children, WM_NCDESTROY, queued messages, the native window, then the table
// entry.
bool DestroyWindowInternal(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return false;
  if (w->destroying) return true;
  w->destroying = true;
  // Owned windows (dialogs and boxes over this one) go first.
  std::vector<NativeWindow> owned, children;
  for (const auto& [id, other] : Wm().windows) {
    if (other->owner == hwnd) owned.push_back(id);
    if (other->parent == hwnd) children.push_back(id);
  }
  for (NativeWindow id : owned) DestroyWindowInternal(ToHwnd(id));
  CallWindow(w, WM_DESTROY, 0, 0);
  for (NativeWindow id : children) {
    if (auto child = Find(ToHwnd(id))) {
      // When the parent's native window is gone, its children's are too, so the backend is not
      // asked to destroy them either.
      child->nativeGone = child->nativeGone || w->nativeGone;
      DestroyWindowInternal(ToHwnd(id));
    }
  }
  CallWindow(w, WM_NCDESTROY, 0, 0);
  RemoveQueued(hwnd);
  if (!w->nativeGone)
    if (DisplayBackend* backend = CurrentDisplayBackend()) backend->DestroyNativeWindow(w->id);
  Wm().windows.erase(w->id);
  return true;
}

}  // namespace wm

void ResetWindowManager() {
  // Every window, class, registered message and counter goes back to its default; the cursor is
  // then set to the system arrow.
  wm::Wm() = wm::WindowManager{};
  wm::Wm().cursor = wm::ArrowCursor();
}

void ResetPlatformState() {
  ResetWindowManager();
  ForgetReportedDiagnostics();
  ResetSystemTables();
}

// Refuses unknown windows, dialogs, windows being destroyed, a missing backend, null pixels and
// empty sizes. Pitch is in bytes and must hold a row of 4-byte pixels: width 640 needs a pitch of
// at least 2560.
bool PresentWindowFrame(HWND window, const std::uint32_t* pixels, int width, int height,
                        int pitch) {
  auto w = wm::Find(window);
  DisplayBackend* backend = CurrentDisplayBackend();
  if (!w || w->dialog || w->destroying || !backend || !pixels || width <= 0 || height <= 0 ||
      pitch < width * 4)
    return false;
  backend->Present(w->id, pixels, width, height, pitch);
  return true;
}

}  // namespace platform

namespace wm = platform::wm;
using platform::wm::Find;
using platform::wm::Wm;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  // A class needs a procedure and a non-empty string name; an integer atom given as the name is
  // refused.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Names compare case-insensitively, once per instance: "Main" and "MAIN" clash for one instance,
  // but another instance may register either.
  const std::string upper = platform::Upper(wc->lpszClassName);
  for (const auto& c : Wm().classes) {
    if (c->upperName == upper && c->instance == wc->hInstance) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_unique<wm::WindowClass>();
  c->name = wc->lpszClassName;
  c->upperName = upper;
  c->instance = wc->hInstance;
  c->proc = wc->lpfnWndProc;
  c->style = wc->style;
  c->icon = wc->hIcon;
  c->cursor = wc->hCursor;
  c->brush = wc->hbrBackground;
  c->atom = Wm().nextAtom++;
  const ATOM atom = c->atom;
  Wm().classes.push_back(std::move(c));
  return atom;
}

// The same name in any letter case gives the same number. New names take numbers from nextMessage
// upward; once it passes 0xFFFF, 0 is returned.
UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string upper = platform::Upper(name);
  auto& registered = Wm().registeredMessages;
  const auto it = registered.find(upper);
  if (it != registered.end()) return it->second;
  if (Wm().nextMessage > 0xFFFF) return 0;
  registered[upper] = Wm().nextMessage;
  return Wm().nextMessage++;
}

HWND WINAPI CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x,
                            int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  if (!className) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const wm::WindowClass* windowClass = nullptr;
  for (const auto& c : Wm().classes) {
    // An integer className is matched against atoms, a string against names case-insensitively. Of
    // several matches the last is kept, unless one belongs to the caller's instance, which ends
    // the search.
    const bool named =
        IS_INTRESOURCE(className)
            ? c->atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className))
            : c->upperName == platform::Upper(className);
    if (named) {
      windowClass = c.get();
      if (c->instance == instance) break;  // the caller's own class wins over another module's
    }
  }
  if (!windowClass) {
    SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
    return nullptr;
  }
  const bool child = (style & WS_CHILD) != 0;
  // A child needs a parent, and any parent given must pass IsWindow, so it may be a window of the
  // backend as well as one of ours.
  if ((child && !parent) || (parent && !IsWindow(parent))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  if (!backend) {
    platform::ReportDiagnostic(platform::Diagnostic::WindowWithoutDisplay,
                               windowName ? windowName : "");
    return nullptr;
  }
  // CW_USEDEFAULT in x places the window at 0,0, and in width gives 640 by 480; negative sizes
  // become 0.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);

  platform::NativeWindowDesc desc;
  // Only a child is nested in its parent's native window; for other windows the parent is recorded
  // as the owner instead.
  desc.parent = child ? platform::ToNative(parent) : 0;
  desc.rect = RECT{x, y, x + width, y + height};
  desc.className = windowClass->name;
  desc.title = windowName ? windowName : "";
  desc.topmost = (exStyle & WS_EX_TOPMOST) != 0;
  desc.visible = (style & WS_VISIBLE) != 0;
  const platform::NativeWindow id = backend->CreateNativeWindow(desc);
  if (!id) return nullptr;

  auto w = std::make_shared<wm::Window>();
  w->id = id;
  w->serial = Wm().nextSerial++;
  w->className = windowClass->name;
  w->proc = windowClass->proc;
  w->windowClass = windowClass;
  w->instance = instance;
  w->parent = child ? parent : nullptr;
  w->owner = child ? nullptr : parent;
  w->style = style;
  w->exStyle = exStyle;
  w->title = desc.title;
  w->width = width;
  w->height = height;
  // The window is in the table before WM_CREATE, so its handler can already use the handle.
  Wm().windows[id] = w;

  const HWND hwnd = platform::ToHwnd(id);
  CREATESTRUCTA create{param,
                       instance,
                       menu,
                       parent,
                       height,
                       width,
                       y,
                       x,
                       static_cast<LONG>(style),
                       windowName,
                       windowClass->name.c_str(),
                       exStyle};
  if (wm::CallWindow(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    wm::DestroyWindowInternal(hwnd);
    return nullptr;
  }
  // After each message the window may have destroyed itself; w stays valid as a shared pointer, so
  // the table and the flag are checked.
  if (!Find(hwnd) || w->destroying) return nullptr;  // it destroyed itself while being made
  if (style & WS_VISIBLE) wm::CallWindow(w, WM_SHOWWINDOW, TRUE, 0);
  if (!Find(hwnd) || w->destroying) return nullptr;
  wm::CallWindow(w, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(w->width), static_cast<WORD>(w->height)));
  if (!Find(hwnd) || w->destroying) return nullptr;
  w->paintPending = (style & WS_VISIBLE) != 0;
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND window) {
  if (!Find(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return wm::DestroyWindowInternal(window) ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND window) {
  if (!window) return FALSE;
  if (Find(window)) return TRUE;
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  return backend && backend->IsWindow(platform::ToNative(window)) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND window) {
  // A child reports its parent, any other window its owner; handles unknown to us are answered by
  // the backend.
  if (auto w = Find(window)) return w->parent ? w->parent : w->owner;
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  if (!window || !backend || !backend->IsWindow(platform::ToNative(window))) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return nullptr;
  }
  return platform::ToHwnd(backend->GetParent(platform::ToNative(window)));
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  if (!rect) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (auto w = Find(window)) {
    *rect = RECT{0, 0, w->width, w->height};
    return TRUE;
  }
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  RECT r;
  if (!window || !backend || !backend->GetClientRect(platform::ToNative(window), &r)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  *rect = r;
  return TRUE;
}

// Our top-level windows are searched first, oldest first. A null className or windowName matches
// anything; class names compare case-insensitively, titles exactly. The backend is asked only when
// the class is a string or null, as atoms are ours alone.
HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  const bool byAtom = className && IS_INTRESOURCE(className);
  for (const auto& w : wm::TopLevelWindows()) {
    if (className) {
      if (byAtom) {
        if (!w->windowClass ||
            w->windowClass->atom != static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className)))
          continue;
      } else if (platform::Upper(w->className.c_str()) != platform::Upper(className)) {
        continue;
      }
    }
    if (windowName && w->title != windowName) continue;
    return platform::ToHwnd(w->id);
  }
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  if (!backend || byAtom) return nullptr;
  return platform::ToHwnd(backend->FindTopLevel(className, windowName));
}

HWND WINAPI GetForegroundWindow() {
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  return backend ? platform::ToHwnd(backend->GetForegroundWindow()) : nullptr;
}

// WM_ACTIVATEAPP goes out only when activation crosses between our windows and others; moving from
// one of ours to another of ours sends nothing.
BOOL WINAPI SetForegroundWindow(HWND window) {
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  if (!window || !backend || !IsWindow(window)) return FALSE;
  if (!backend->SetForegroundWindow(platform::ToNative(window))) return FALSE;
  // Activation moves between applications: our top-level windows hear of it.
  const bool ours = Find(window) != nullptr;
  if (ours != Wm().appActive) wm::SetActive(ours);
  return TRUE;
}

// The title changes through the window procedure, so a procedure may handle WM_SETTEXT itself;
// with default handling DefWindowProcA stores it.
BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  auto w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return wm::CallWindow(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

// Copies at most maxCount - 1 characters and terminates any usable buffer: title "Hello" with
// maxCount 4 gives "Hel" and returns 3. Bad input returns 0.
int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
  auto w = Find(window);
  if (!w || !text || maxCount <= 0) {
    if (text && maxCount > 0) text[0] = '\0';
    return 0;
  }
  const int count = std::min<int>(static_cast<int>(w->title.size()), maxCount - 1);
  std::memcpy(text, w->title.data(), static_cast<std::size_t>(count));
  text[count] = '\0';
  return count;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Find(window);
  if (!w) return 0;
  switch (message) {
    case WM_CLOSE:
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command are masked off before comparing with SC_CLOSE;
      // closing then goes through WM_CLOSE, which destroys by default.
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT:
      w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
      return TRUE;
    case WM_GETTEXT:
      return GetWindowTextA(window, reinterpret_cast<LPSTR>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->title.size());
    case WM_SETCURSOR:
      // Over the client area the class cursor is shown; a class without one
      // leaves the cursor as the window procedure set it.
      if (LOWORD(static_cast<std::uintptr_t>(lParam)) == HTCLIENT && w->windowClass &&
          w->windowClass->cursor)
        SetCursor(w->windowClass->cursor);
      return FALSE;
    case WM_ERASEBKGND:
      return w->windowClass && w->windowClass->brush ? 1 : 0;
    case WM_POWERBROADCAST:
      return TRUE;
    case WM_HELP:
    case WM_CONTEXTMENU:
      // A child hands these to its parent when the parent is ours.
      if (w->parent && Find(w->parent)) return SendMessageA(w->parent, message, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

BOOL WINAPI GetCursorPos(LPPOINT point) {
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  if (!point || !backend) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *point = backend->PointerPosition();
  return TRUE;
}

// Returns the cursor that was current. A null cursor hides the pointer over our windows other than
// dialogs and those being destroyed; a non-null cursor is only recorded and clears the hidden
// flag.
HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  const HCURSOR previous = Wm().cursor;
  Wm().cursor = cursor;
  Wm().cursorHidden = cursor == nullptr;
  if (!cursor) {
    // No cursor image: the pointer disappears over our windows.
    if (platform::DisplayBackend* backend = platform::CurrentDisplayBackend())
      for (const auto& [id, w] : Wm().windows)
        if (!w->dialog && !w->destroying) backend->HidePointer(id);
  }
  return previous;
}
