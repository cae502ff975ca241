// The window manager: window classes, the program's windows, the thread's
// message queue, timers, input from the display backend, modal dialogs and
// message boxes. One per process, on the one thread.
//
// Retrieval order, as the platform has it: posted messages first, then the
// quit request, then input, then paint requests, and timer ticks only when
// nothing else waits. A timer keeps its phase and has at most one tick
// pending: a tick that is due while the program is busy waits, and the ticks
// that fall due meanwhile are lost rather than queued.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/core/diagnostics.h"
#include "platform/core/dialog_template.h"
#include "platform/core/internal.h"
#include "platform/core/system_state.h"
#include "platform/present.h"
#include "platform/resources.h"
#include "platform/win32.h"

namespace platform {
namespace {

// A class registered by RegisterClassA, owned by WindowManager::classes. Windows point at it,
// which is why UnregisterClassA refuses while any of them still exists.
struct WindowClass {
  std::string name;
  // Used for case-insensitive lookups; `name` keeps the spelling given, which is what the backend
  // and FindWindowA's window class names carry.
  std::string upperName;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  UINT style = 0;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH brush = nullptr;
  ATOM atom = 0;
};

// The keyboard logic's view of one control. Only controls shown in the dialog are listed, in
// template order.
struct DialogControlState {
  int id = 0;
  DialogControl::Kind kind = DialogControl::Kind::Text;
  bool tabStop = false;
};

// Present only on dialog and message-box windows. CallWindow routes every message of such a window
// through DialogWindowProc.
struct DialogState {
  DLGPROC proc = nullptr;  // null for a message box, whose logic is ours
  std::vector<DialogControlState> controls;
  // -1 means no control has the focus yet.
  int focus = -1;  // index into controls
  // Set by EndDialog together with `result`; the modal loop sees the flag and closes the dialog.
  bool ended = false;
  INT_PTR result = 0;
  bool isMessageBox = false;
  UINT messageBoxType = 0;
};

// Held by shared_ptr, so code that called a window procedure can keep using the object after the
// procedure destroyed the window. Find returns null once the window is erased from the map.
struct Window {
  NativeWindow id = 0;
  std::uint64_t serial = 0;  // creation order
  std::string className;
  WNDPROC proc = nullptr;
  const WindowClass* windowClass = nullptr;
  HINSTANCE instance = nullptr;
  HWND parent = nullptr;  // the parent of a child window
  HWND owner = nullptr;   // the owner of a pop-up or dialog
  DWORD style = 0;
  DWORD exStyle = 0;
  std::string title;
  int width = 0;
  int height = 0;
  // Set when destruction starts. It stops nested destruction from repeating the messages, and
  // hides the window from paint, events and the top-level list.
  bool destroying = false;
  bool nativeGone = false;  // the backend already lost it
  // At most one WM_PAINT is owed per window. Retrieve makes it up from this flag rather than
  // queueing a message.
  bool paintPending = false;
  // While the count is above zero, input events for the window are dropped rather than queued.
  int disabled = 0;  // modal dialogs and message boxes it owns
  std::unique_ptr<DialogState> dialog;
};

// A timer is identified by window and id together. nextDue is an absolute NowMs time.
struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  std::uint64_t nextDue = 0;
  TIMERPROC proc = nullptr;
};

struct WindowManager {
  std::vector<std::unique_ptr<WindowClass>> classes;
  // Class atoms count up from here and are never reused, not even after UnregisterClassA.
  ATOM nextAtom = 0xC000;
  std::map<NativeWindow, std::shared_ptr<Window>> windows;
  std::uint64_t nextSerial = 1;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  // Ids for timers without a window are handed out from here when SetTimer is not reusing an
  // existing one.
  UINT_PTR nextThreadTimer = 0x7FF0;
  std::map<std::string, UINT> registeredMessages;
  // Registered message numbers count up from here; RegisterWindowMessageA gives up after 0xFFFF.
  UINT nextMessage = 0xC000;
  bool appActive = false;
  HCURSOR cursor = nullptr;
  bool cursorHidden = false;
  std::map<std::uintptr_t, HWND> dcs;  // device context -> its window (null: the screen)
  // Device-context handles step by 0x10, and each GetDC call takes a new one.
  std::uintptr_t nextDc = 0x00D00010;
  // A record is appended when the box is shown and completed when it closes.
  std::vector<MessageBoxRecord> messageBoxes;
  std::vector<DialogRecord> dialogs;
};

WindowManager& Wm() {
  static WindowManager* wm = new WindowManager;  // never destroyed: used up to the process's end
  return *wm;
}

HCURSOR ArrowCursor() {
  return LoadCursorA(nullptr, IDC_ARROW);
}

// Null, unknown and already-erased handles all give null.
std::shared_ptr<Window> Find(HWND hwnd) {
  if (!hwnd) return nullptr;
  const auto it = Wm().windows.find(ToNative(hwnd));
  return it == Wm().windows.end() ? nullptr : it->second;
}

bool IsInputMessage(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  // A filter of 0 and 0 admits every message.
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

// A null window matches every message, including thread messages whose hwnd is null.
bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  return (!window || msg.hwnd == window) && InRange(msg.message, filterMin, filterMax);
}

LRESULT DialogWindowProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam,
                         LPARAM lParam);

LRESULT CallWindow(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam) {
  // A dialog never reaches its DLGPROC directly: DialogWindowProc comes first.
  if (w->dialog) return DialogWindowProc(w, message, wParam, lParam);
  // A window without a procedure gets the default handling.
  if (!w->proc) return DefWindowProcA(ToHwnd(w->id), message, wParam, lParam);
  return w->proc(ToHwnd(w->id), message, wParam, lParam);
}

// Top-level windows of the program, oldest first.
std::vector<std::shared_ptr<Window>> TopLevelWindows() {
  // Child windows and windows already being destroyed are left out.
  std::vector<std::shared_ptr<Window>> out;
  for (const auto& [id, w] : Wm().windows)
    if (!(w->style & WS_CHILD) && !w->destroying) out.push_back(w);
  std::sort(out.begin(), out.end(),
            [](const auto& a, const auto& b) { return a->serial < b->serial; });
  return out;
}

void SendToTopLevel(UINT message, WPARAM wParam, LPARAM lParam) {
  for (const auto& w : TopLevelWindows())
    if (Find(ToHwnd(w->id))) CallWindow(w, message, wParam, lParam);
}

void SetActive(bool active) {
  // appActive changes before the notice goes out, so the windows see the new state while they
  // handle it.
  Wm().appActive = active;
  SendToTopLevel(WM_ACTIVATEAPP, active ? TRUE : FALSE, 0);
}

bool DestroyWindowInternal(HWND hwnd);

// The native window went away under us (its host was destroyed, or the
// display closed it): the window and everything inside it are destroyed with
// the usual messages.
void NativeWindowGone(NativeWindow native) {
  if (auto w = Find(ToHwnd(native))) {
    w->nativeGone = true;
    DestroyWindowInternal(ToHwnd(native));
  }
  // This second pass covers a vanished window that was not ours but held our child windows. When
  // the vanished window was ours, its children are already gone and none are found here.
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

void ProcessEvent(const BackendEvent& e) {
  switch (e.kind) {
    case BackendEvent::Kind::Message: {
      // Activation is handled at once rather than queued.
      if (e.message == WM_ACTIVATEAPP) {
        SetActive(e.wParam != 0);
        return;
      }
      if (e.window == 0) {
        // System notices (power) go to every top-level window at once.
        SendToTopLevel(e.message, e.wParam, e.lParam);
        return;
      }
      auto w = Find(ToHwnd(e.window));
      if (!w || w->destroying) return;
      // Input for a window with a modal box open over it is thrown away, not held back until
      // later.
      if (IsInputMessage(e.message) && w->disabled > 0) return;  // a modal box owns the input
      MSG msg{ToHwnd(e.window), e.message, e.wParam, e.lParam, GetTickCount(), e.pointer};
      Wm().input.push_back(msg);
      return;
    }
    case BackendEvent::Kind::ControlActivated: {
      auto w = Find(ToHwnd(e.window));
      if (!w || !w->dialog || w->destroying || w->disabled > 0) return;
      // A button the backend reports as pressed becomes a queued WM_COMMAND with BN_CLICKED and an
      // lParam of 0, as if the keyboard had chosen it.
      MSG msg{
          ToHwnd(e.window), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(e.controlId), BN_CLICKED), 0,
          GetTickCount(),   e.pointer};
      Wm().input.push_back(msg);
      return;
    }
    case BackendEvent::Kind::Resized: {
      auto w = Find(ToHwnd(e.window));
      if (!w || w->destroying) return;
      // Negative sizes from the backend are clamped to 0.
      w->width = std::max<LONG>(0, e.size.cx);
      w->height = std::max<LONG>(0, e.size.cy);
      // A resize owes a repaint only to a visible window. WM_SIZE is sent straight away, not
      // queued.
      w->paintPending = (w->style & WS_VISIBLE) != 0;
      CallWindow(w, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(w->width), static_cast<WORD>(w->height)));
      return;
    }
    case BackendEvent::Kind::Destroyed:
      NativeWindowGone(e.window);
      return;
    case BackendEvent::Kind::ConnectionLost:
      // Losing the display ends the process with exit code 1.
      ReportDiagnostic(Diagnostic::DisplayLost);
      ExitProcess(1);
  }
}

// Takes what the backend has, waiting at most `timeoutMs` for the first
// event (negative: as long as it takes). Returns whether anything came.
bool Pump(int timeoutMs) {
  DisplayBackend* backend = CurrentDisplayBackend();
  if (!backend) {
    // With no display, a wait without a limit could never end, so it reports and exits; a wait
    // with a limit just sleeps.
    if (timeoutMs < 0) {
      ReportDiagnostic(Diagnostic::WaitWithoutDisplay);
      ExitProcess(1);
    }
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return false;
  }
  BackendEvent e;
  // Only the first event waits. The rest are drained without waiting, and the backend is looked up
  // again for each one.
  if (!backend->NextEvent(&e, timeoutMs)) return false;
  ProcessEvent(e);
  while (CurrentDisplayBackend() && CurrentDisplayBackend()->NextEvent(&e, 0)) ProcessEvent(e);
  return true;
}

void Reschedule(Timer& t, std::uint64_t now) {
  // Keep the phase; ticks that fell due meanwhile are dropped.
  if (now >= t.nextDue) t.nextDue += t.elapse * ((now - t.nextDue) / t.elapse + 1);
}

enum class Got { Message, Quit, Nothing, Stopped };

// Searches posted messages, then the quit request, input, paint and timers, in that order. With
// `remove` false, the message is only copied and everything stays as it was.
Got Retrieve(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  WindowManager& wm = Wm();
  for (auto it = wm.posted.begin(); it != wm.posted.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *out = *it;
    if (remove) wm.posted.erase(it);
    // A WM_QUIT posted with PostMessageA also reports Quit.
    return out->message == WM_QUIT ? Got::Quit : Got::Message;
  }
  // The quit request is a state of the queue, not a message in it: it comes
  // out whatever the filter, once the posted messages are gone.
  if (wm.quitPending) {
    *out =
        MSG{nullptr, WM_QUIT,        static_cast<WPARAM>(static_cast<std::intptr_t>(wm.quitCode)),
            0,       GetTickCount(), {}};
    if (DisplayBackend* b = CurrentDisplayBackend()) out->pt = b->PointerPosition();
    if (remove) wm.quitPending = false;
    return Got::Quit;
  }
  for (auto it = wm.input.begin(); it != wm.input.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *out = *it;
    // A peek that does not remove the message sends no WM_SETCURSOR. Only the retrieval that
    // removes a mouse message sends it, once per message.
    if (!remove) return Got::Message;
    wm.input.erase(it);
    const bool mouse = out->message >= WM_MOUSEFIRST && out->message <= WM_MOUSELAST &&
                       out->message != WM_MOUSEWHEEL;
    if (mouse) {
      // The window gets its say about the cursor before every mouse message.
      if (auto w = Find(out->hwnd))
        CallWindow(w, WM_SETCURSOR, reinterpret_cast<WPARAM>(out->hwnd),
                   MAKELPARAM(HTCLIENT, static_cast<WORD>(out->message)));
    }
    return Got::Message;
  }
  // Paint is offered only when the filter admits WM_PAINT. The oldest window comes first, and
  // removal clears its flag, so it gets no further WM_PAINT until a resize marks it again.
  if (InRange(WM_PAINT, filterMin, filterMax)) {
    std::shared_ptr<Window> oldest;
    for (const auto& [id, w] : wm.windows)
      if (w->paintPending && !w->destroying && (!window || ToHwnd(id) == window) &&
          (!oldest || w->serial < oldest->serial))
        oldest = w;
    if (oldest) {
      if (remove) oldest->paintPending = false;
      *out = MSG{ToHwnd(oldest->id), WM_PAINT, 0, 0, GetTickCount(), {}};
      return Got::Message;
    }
  }
  // Among timers already due, the earliest is chosen. lParam carries its callback, and the message
  // time is the current time rather than the due time.
  if (InRange(WM_TIMER, filterMin, filterMax)) {
    const std::uint64_t now = NowMs();
    Timer* due = nullptr;
    for (Timer& t : wm.timers)
      if (t.nextDue <= now && (!window || t.window == window) && (!due || t.nextDue < due->nextDue))
        due = &t;
    if (due) {
      *out = MSG{due->window,
                 WM_TIMER,
                 due->id,
                 reinterpret_cast<LPARAM>(due->proc),
                 static_cast<DWORD>(now),
                 {}};
      if (DisplayBackend* b = CurrentDisplayBackend()) out->pt = b->PointerPosition();
      // A peek leaves the timer due, so the next retrieval finds the same tick again.
      if (remove) Reschedule(*due, now);
      return Got::Message;
    }
  }
  return Got::Nothing;
}

// Waits for the next message; `stop` ends the wait early (a modal loop whose
// box was closed from elsewhere).
Got NextMessage(MSG* out, HWND window, UINT filterMin, UINT filterMax,
                const std::function<bool()>& stop) {
  for (;;) {
    Pump(0);
    const Got got = Retrieve(out, window, filterMin, filterMax, true);
    if (got != Got::Nothing) return got;
    // `stop` is asked only after nothing matched, so messages already waiting are still handed out
    // first.
    if (stop && stop()) return Got::Stopped;
    // -1 waits for events with no limit. When a timer inside the filter exists, the wait is cut to
    // its due time, 0 if it is already due, and capped at the largest int.
    int timeout = -1;
    if (InRange(WM_TIMER, filterMin, filterMax)) {
      const std::uint64_t now = NowMs();
      for (const Timer& t : Wm().timers) {
        if (window && t.window != window) continue;
        const std::uint64_t wait = t.nextDue > now ? t.nextDue - now : 0;
        const int waitMs = static_cast<int>(std::min<std::uint64_t>(wait, 0x7FFFFFFF));
        if (timeout < 0 || waitMs < timeout) timeout = waitMs;
      }
    }
    // With no display and no timer in reach, this call ends the process (see Pump).
    Pump(timeout);
  }
}

// Also kills the window's timers. Thread messages and paint flags are left alone.
void RemoveQueued(HWND hwnd) {
  auto gone = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
  auto& wm = Wm();
  wm.posted.erase(std::remove_if(wm.posted.begin(), wm.posted.end(), gone), wm.posted.end());
  wm.input.erase(std::remove_if(wm.input.begin(), wm.input.end(), gone), wm.input.end());
  wm.timers.erase(std::remove_if(wm.timers.begin(), wm.timers.end(),
                                 [hwnd](const Timer& t) { return t.window == hwnd; }),
                  wm.timers.end());
}

// Order: owned windows, then WM_DESTROY, then children, then WM_NCDESTROY, then the queue cleanup,
// and only then the native window and the map entry.
bool DestroyWindowInternal(HWND hwnd) {
  auto w = Find(hwnd);
  if (!w) return false;
  // A window already being destroyed reports success without sending its messages again, for
  // example when its WM_DESTROY handler calls DestroyWindow.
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
      // A child of a window the backend already lost is marked lost as well, so no destroy request
      // goes out for it.
      child->nativeGone = child->nativeGone || w->nativeGone;
      DestroyWindowInternal(ToHwnd(id));
    }
  }
  CallWindow(w, WM_NCDESTROY, 0, 0);
  RemoveQueued(hwnd);
  if (!w->nativeGone)
    if (DisplayBackend* backend = CurrentDisplayBackend()) backend->DestroyNativeWindow(w->id);
  // The local shared_ptr keeps the object alive until this call returns.
  Wm().windows.erase(w->id);
  return true;
}

// --- Dialog logic ----------------------------------------------------------

void FocusControl(const std::shared_ptr<Window>& w, int index) {
  w->dialog->focus = index;
  // An index of -1 is sent to the backend as control id 0.
  const int id = index >= 0 ? w->dialog->controls[static_cast<std::size_t>(index)].id : 0;
  if (DisplayBackend* backend = CurrentDisplayBackend()) backend->SetDialogFocus(w->id, id);
}

bool IsPushButton(const DialogControlState& c) {
  return c.kind == DialogControl::Kind::PushButton ||
         c.kind == DialogControl::Kind::DefaultPushButton;
}

// Moves forward from the focused control, or from before the first one, wrapping around to the
// first tab stop. Example: with 3 controls and focus 2, it tries 0, then 1, then 2. With no
// controls or no tab stop, the focus stays where it was.
void FocusNextTabStop(const std::shared_ptr<Window>& w) {
  const auto& controls = w->dialog->controls;
  const int count = static_cast<int>(controls.size());
  for (int step = 1; step <= count; ++step) {
    const int index = ((w->dialog->focus < 0 ? -1 : w->dialog->focus) + step) % count;
    if (controls[static_cast<std::size_t>(index)].tabStop) {
      FocusControl(w, index);
      return;
    }
  }
}

void Command(const std::shared_ptr<Window>& w, int id) {
  // The click goes through CallWindow at once, not through the queue.
  CallWindow(w, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), 0);
}

// Only push buttons count, so a static control with the same id does not.
bool HasControl(const DialogState& d, int id) {
  for (const auto& c : d.controls)
    if (c.id == id && IsPushButton(c)) return true;
  return false;
}

// Esc and the close box: Cancel when there is one. A message box without a
// Cancel button answers OK when OK is its only button, else ignores them.
void CancelDialog(const std::shared_ptr<Window>& w) {
  const DialogState& d = *w->dialog;
  if (d.isMessageBox && !HasControl(d, IDCANCEL)) {
    // A box with only an OK button answers IDOK. Yes/No and Abort/Retry/Ignore boxes ignore Esc
    // and the close box.
    if ((d.messageBoxType & MB_TYPEMASK) == MB_OK) Command(w, IDOK);
    return;
  }
  // IDCANCEL is sent even when the dialog has no such button; its procedure decides what to do.
  Command(w, IDCANCEL);
}

// Enter presses the focused push button, else the default one, else OK.
void AcceptDialog(const std::shared_ptr<Window>& w) {
  const DialogState& d = *w->dialog;
  if (d.focus >= 0 && IsPushButton(d.controls[static_cast<std::size_t>(d.focus)])) {
    Command(w, d.controls[static_cast<std::size_t>(d.focus)].id);
    return;
  }
  for (const auto& c : d.controls) {
    if (c.kind == DialogControl::Kind::DefaultPushButton) {
      Command(w, c.id);
      return;
    }
  }
  // IDOK is sent even when the dialog has no OK button.
  Command(w, IDOK);
}

LRESULT DialogWindowProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam,
                         LPARAM lParam) {
  DialogState& d = *w->dialog;
  const HWND hwnd = ToHwnd(w->id);
  // These four keys are handled before the dialog procedure, so it never sees their WM_KEYDOWN.
  // Other keys fall through to it.
  if (message == WM_KEYDOWN || message == WM_SYSKEYDOWN) {
    switch (wParam) {
      case VK_RETURN:
        AcceptDialog(w);
        return 0;
      case VK_ESCAPE:
        CancelDialog(w);
        return 0;
      case VK_TAB:
        FocusNextTabStop(w);
        return 0;
      case VK_SPACE:
        // Space presses only a focused push button; otherwise it does nothing.
        if (d.focus >= 0 && IsPushButton(d.controls[static_cast<std::size_t>(d.focus)]))
          Command(w, d.controls[static_cast<std::size_t>(d.focus)].id);
        return 0;
      default:
        break;
    }
  }
  // A message box ends only on a WM_COMMAND from one of its own push buttons, with that button's
  // id as the result. Close requests go through CancelDialog.
  if (d.isMessageBox) {
    if (message == WM_COMMAND && HasControl(d, LOWORD(wParam)))
      EndDialog(hwnd, LOWORD(wParam));
    else if (message == WM_CLOSE || (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE))
      CancelDialog(w);
    return 0;
  }
  // A nonzero answer from the dialog procedure is returned as it stands, and the default handling
  // is skipped.
  const INT_PTR handled = d.proc ? d.proc(hwnd, message, wParam, lParam) : FALSE;
  if (handled) return handled;
  switch (message) {
    case WM_CLOSE:
      CancelDialog(w);
      return 0;
    case WM_SYSCOMMAND:
      // SC_CLOSE is turned into WM_CLOSE through CallWindow, so the dialog procedure gets a chance
      // to handle WM_CLOSE before CancelDialog.
      if ((wParam & 0xFFF0) == SC_CLOSE) CallWindow(w, WM_CLOSE, 0, 0);
      return 0;
    default:
      return 0;
  }
}

int DialogUnitsToPixels(int units, int base, int divisor) {
  // Rounds half away from zero. Example: 50 units at base 6 over 4 gives (300 + 2) / 4 = 75; -3
  // units gives -((18 + 2) / 4) = -5.
  const long long scaled = static_cast<long long>(units) * base;
  return static_cast<int>(scaled >= 0 ? (scaled + divisor / 2) / divisor
                                      : -((-scaled + divisor / 2) / divisor));
}

// Shows a dialog window and runs its modal loop until EndDialog, the quit
// request or the window's destruction; returns the result that ended it (0
// when it ended without one, -1 when it could not be shown). The owner, when
// it is ours, takes no input meanwhile; its timers and paint keep running.
INT_PTR RunModal(const DialogWindowDesc& desc, std::unique_ptr<DialogState> state, HWND owner,
                 const char* title, LPARAM initParam, bool* shown) {
  *shown = false;
  DisplayBackend* backend = CurrentDisplayBackend();
  if (!backend) {
    ReportDiagnostic(Diagnostic::DialogWithoutDisplay, title);
    return -1;
  }
  const NativeWindow id = backend->CreateDialogWindow(desc);
  if (!id) return -1;
  *shown = true;
  auto w = std::make_shared<Window>();
  w->id = id;
  w->serial = Wm().nextSerial++;
  w->className = "#32770";
  w->owner = owner;
  w->style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
  w->title = title;
  w->width = desc.clientSize.cx;
  w->height = desc.clientSize.cy;
  w->dialog = std::move(state);
  Wm().windows[id] = w;
  auto ownerWindow = Find(owner);
  // The owner is disabled only when it is one of our windows. A foreign owner is not touched.
  if (ownerWindow) ++ownerWindow->disabled;

  const HWND hwnd = ToHwnd(id);
  const bool isMessageBox = w->dialog->isMessageBox;
  LRESULT focusFirst = TRUE;
  // Message boxes get no WM_INITDIALOG; MessageBoxA has already set their focus to the default
  // button.
  if (!isMessageBox) focusFirst = CallWindow(w, WM_INITDIALOG, 0, initParam);
  // The dialog may have ended or destroyed itself during WM_INITDIALOG. In that case the focus is
  // left alone.
  if (Find(hwnd) && !w->dialog->ended) {
    if (w->dialog->focus >= 0)
      FocusControl(w, w->dialog->focus);
    else if (focusFirst)
      FocusNextTabStop(w);  // the first tab stop, as the system gives it
  }

  // The lambda holds `w`, so the dialog state can still be read after the window is erased.
  auto finished = [hwnd, w] { return !Find(hwnd) || w->dialog->ended; };
  while (!finished()) {
    MSG msg;
    // With no window and no filter, the modal loop dispatches every message. That is how the
    // owner's timers and paint keep running.
    const Got got = NextMessage(&msg, nullptr, 0, 0, finished);
    if (got == Got::Stopped) break;
    if (got == Got::Quit) {
      // The quit request ends the box and stays for the loop outside.
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  // A dialog destroyed without EndDialog, or one ended by the quit request, gives 0.
  const INT_PTR result = w->dialog->ended ? w->dialog->result : 0;
  // Finds nothing and returns false when the window was already destroyed.
  DestroyWindowInternal(hwnd);
  if (ownerWindow) --ownerWindow->disabled;
  return result;
}

DialogControl::Kind KindOf(const DialogItemTemplate& item) {
  // Dialog templates name the button and static classes either by atom (0x80, 0x82) or by name.
  // Every button style other than the default push button counts as a plain push button.
  const bool button = item.classAtom == 0x80 || Upper(item.className.c_str()) == "BUTTON";
  const bool staticControl = item.classAtom == 0x82 || Upper(item.className.c_str()) == "STATIC";
  if (button) {
    return (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON ? DialogControl::Kind::DefaultPushButton
                                                          : DialogControl::Kind::PushButton;
  }
  // The low five style bits hold a static control's type.
  if (staticControl && (item.style & 0x1F) == SS_ICON) return DialogControl::Kind::Icon;
  return DialogControl::Kind::Text;
}

}  // namespace

void ResetWindowManager() {
  // The cursor starts as the stock arrow again rather than as none, so a reset does not leave the
  // pointer hidden.
  Wm() = WindowManager{};
  Wm().cursor = ArrowCursor();
}

bool CursorHidden() {
  return Wm().cursorHidden;
}
const std::vector<MessageBoxRecord>& MessageBoxRecords() {
  return Wm().messageBoxes;
}
const std::vector<DialogRecord>& DialogRecords() {
  return Wm().dialogs;
}

void ResetPlatformState() {
  ResetWindowManager();
  ForgetReportedDiagnostics();
  ResetSystemTables();
}

bool PresentWindowFrame(HWND window, const std::uint32_t* pixels, int width, int height,
                        int pitch) {
  auto w = Find(window);
  DisplayBackend* backend = CurrentDisplayBackend();
  // Dialogs and dying windows are refused. The pitch is in bytes and must hold 4 bytes per pixel
  // across the row.
  if (!w || w->dialog || w->destroying || !backend || !pixels || width <= 0 || height <= 0 ||
      pitch < width * 4)
    return false;
  backend->Present(w->id, pixels, width, height, pitch);
  return true;
}

}  // namespace platform

// --- The platform's calls --------------------------------------------------

using platform::Find;
using platform::Wm;

ATOM WINAPI RegisterClassA(const WNDCLASSA* wc) {
  // A class named by atom is refused: registration needs a real, non-empty name and a procedure.
  if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
      !*wc->lpszClassName) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string upper = platform::Upper(wc->lpszClassName);
  for (const auto& c : Wm().classes) {
    // The same name may be registered again under another instance. CreateWindowExA then prefers
    // the caller's own.
    if (c->upperName == upper && c->instance == wc->hInstance) {
      SetLastError(ERROR_CLASS_ALREADY_EXISTS);
      return 0;
    }
  }
  auto c = std::make_unique<platform::WindowClass>();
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

BOOL WINAPI UnregisterClassA(LPCSTR className, HINSTANCE instance) {
  auto& classes = Wm().classes;
  for (auto it = classes.begin(); it != classes.end(); ++it) {
    const platform::WindowClass& c = **it;
    // A class matches by atom, or by name without regard to case, and its instance must match
    // exactly.
    const bool named =
        IS_INTRESOURCE(className)
            ? c.atom == static_cast<ATOM>(reinterpret_cast<std::uintptr_t>(className))
            : c.upperName == platform::Upper(className);
    if (!named || c.instance != instance) continue;
    for (const auto& [id, w] : Wm().windows) {
      if (w->windowClass == &c) {
        SetLastError(ERROR_ACCESS_DENIED);  // windows of the class still exist
        return FALSE;
      }
    }
    // Erasing the unique_ptr frees the class. No window refers to it at this point.
    classes.erase(it);
    return TRUE;
  }
  SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
  return FALSE;
}

UINT WINAPI RegisterWindowMessageA(LPCSTR name) {
  if (!name || !*name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const std::string upper = platform::Upper(name);
  auto& registered = Wm().registeredMessages;
  const auto it = registered.find(upper);
  if (it != registered.end()) return it->second;
  // Once 0xFFFF is used up, new names get 0 and the last error is left unchanged.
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
  const platform::WindowClass* windowClass = nullptr;
  // The last class that matches the name is kept, unless one belonging to the caller's instance is
  // found first.
  for (const auto& c : Wm().classes) {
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
  // A child needs a parent. Any parent given must be a window, either ours or one the backend
  // knows.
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
  // CW_USEDEFAULT in x places the window at 0,0. In width it gives 640 by 480, whatever height was
  // passed.
  if (x == CW_USEDEFAULT) x = y = 0;
  if (width == CW_USEDEFAULT) {
    width = 640;
    height = 480;
  }
  width = std::max(width, 0);
  height = std::max(height, 0);

  platform::NativeWindowDesc desc;
  // Only a child gets a native parent. A pop-up's parent becomes its owner instead.
  desc.parent = child ? platform::ToNative(parent) : 0;
  desc.rect = RECT{x, y, x + width, y + height};
  desc.className = windowClass->name;
  desc.title = windowName ? windowName : "";
  desc.topmost = (exStyle & WS_EX_TOPMOST) != 0;
  desc.visible = (style & WS_VISIBLE) != 0;
  const platform::NativeWindow id = backend->CreateNativeWindow(desc);
  if (!id) return nullptr;

  auto w = std::make_shared<platform::Window>();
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
  // The window is registered before WM_CREATE, so its procedure can already use its handle during
  // creation.
  Wm().windows[id] = w;

  const HWND hwnd = platform::ToHwnd(id);
  // Fields in CREATESTRUCTA's declaration order: parameter, instance, menu, parent, cy, cx, y, x,
  // style, name, class, extended style.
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
  // A procedure answering -1 to WM_CREATE gets its window destroyed, and creation fails. No
  // WM_NCCREATE is sent.
  if (platform::CallWindow(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    platform::DestroyWindowInternal(hwnd);
    return nullptr;
  }
  // Each message sent during creation can destroy the window, so it is checked after every one.
  if (!Find(hwnd) || w->destroying) return nullptr;  // it destroyed itself while being made
  if (style & WS_VISIBLE) platform::CallWindow(w, WM_SHOWWINDOW, TRUE, 0);
  if (!Find(hwnd) || w->destroying) return nullptr;
  platform::CallWindow(w, WM_SIZE, SIZE_RESTORED,
                       MAKELPARAM(static_cast<WORD>(w->width), static_cast<WORD>(w->height)));
  if (!Find(hwnd) || w->destroying) return nullptr;
  // Only a visible window owes a first paint.
  w->paintPending = (style & WS_VISIBLE) != 0;
  return hwnd;
}

BOOL WINAPI DestroyWindow(HWND window) {
  if (!Find(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  return platform::DestroyWindowInternal(window) ? TRUE : FALSE;
}

BOOL WINAPI IsWindow(HWND window) {
  if (!window) return FALSE;
  if (Find(window)) return TRUE;
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  // A window the backend knows counts as well, even when it is not ours.
  return backend && backend->IsWindow(platform::ToNative(window)) ? TRUE : FALSE;
}

HWND WINAPI GetParent(HWND window) {
  // Gives the parent of a child, otherwise the owner of a pop-up.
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

HWND WINAPI FindWindowA(LPCSTR className, LPCSTR windowName) {
  const bool byAtom = className && IS_INTRESOURCE(className);
  // Our windows are searched first, oldest first. Class names compare without regard to case;
  // titles must match exactly.
  for (const auto& w : platform::TopLevelWindows()) {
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
  // Atoms belong to our classes, so an atom search never goes to the backend.
  if (!backend || byAtom) return nullptr;
  return platform::ToHwnd(backend->FindTopLevel(className, windowName));
}

HWND WINAPI GetForegroundWindow() {
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  return backend ? platform::ToHwnd(backend->GetForegroundWindow()) : nullptr;
}

BOOL WINAPI SetForegroundWindow(HWND window) {
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  if (!window || !backend || !IsWindow(window)) return FALSE;
  if (!backend->SetForegroundWindow(platform::ToNative(window))) return FALSE;
  // Activation moves between applications: our top-level windows hear of it.
  const bool ours = Find(window) != nullptr;
  // WM_ACTIVATEAPP goes out only when focus moves between our windows and foreign ones, not
  // between two of ours.
  if (ours != Wm().appActive) platform::SetActive(ours);
  return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND window, LPCSTR text) {
  auto w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  // The text goes through the window procedure, so the title changes only if the procedure passes
  // WM_SETTEXT on to DefWindowProcA.
  return platform::CallWindow(w, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int WINAPI GetWindowTextA(HWND window, LPSTR text, int maxCount) {
  auto w = Find(window);
  if (!w || !text || maxCount <= 0) {
    if (text && maxCount > 0) text[0] = '\0';
    return 0;
  }
  // Example: title "Screen" with maxCount 5 copies "Scre", terminates it and returns 4.
  const int count = std::min<int>(static_cast<int>(w->title.size()), maxCount - 1);
  std::memcpy(text, w->title.data(), static_cast<std::size_t>(count));
  text[count] = '\0';
  return count;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  // -1 is returned for a null MSG or a window that is not ours.
  if (!msg || (window && !Find(window))) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  const platform::Got got = platform::NextMessage(msg, window, filterMin, filterMax, nullptr);
  // Blocks until a message comes; FALSE only for the quit request.
  return got == platform::Got::Quit ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  // Takes what the backend already has, without waiting.
  platform::Pump(0);
  MSG found;
  const platform::Got got =
      platform::Retrieve(&found, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0);
  // `msg` is left untouched when nothing matched.
  if (got == platform::Got::Nothing) return FALSE;
  *msg = found;
  return TRUE;
}

// Characters for the keys that type one without a shift state.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const WPARAM vk = msg->wParam;
  char c = 0;
  // Letters come out lower case, since no shift state is kept: the A key gives 'a'. Digit and
  // letter key codes equal their ASCII codes, as do those of the five control keys listed.
  if (vk >= '0' && vk <= '9')
    c = static_cast<char>(vk);
  else if (vk >= 'A' && vk <= 'Z')
    c = static_cast<char>(vk - 'A' + 'a');
  else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_ESCAPE || vk == VK_BACK || vk == VK_TAB)
    c = static_cast<char>(vk);
  if (!c || !Find(msg->hwnd)) return FALSE;
  MSG character = *msg;
  character.message = msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR;
  character.wParam = static_cast<WPARAM>(static_cast<unsigned char>(c));
  // Pushing to the front puts the character next in line among input, right after the keydown it
  // came from.
  Wm().input.push_front(character);
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that a live timer was set with is called.
    for (const platform::Timer& t : Wm().timers) {
      if (reinterpret_cast<LPARAM>(t.proc) == msg->lParam && t.window == msg->hwnd &&
          t.id == msg->wParam) {
        const TIMERPROC proc = t.proc;
        // The callback gets GetTickCount at dispatch as its fourth argument, not the message's
        // time.
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
      }
    }
    // A timer message whose callback matches no live timer is dropped. It never reaches the window
    // procedure.
    return 0;
  }
  auto w = Find(msg->hwnd);
  if (!w) return 0;
  return platform::CallWindow(w, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  MSG msg{window, message, wParam, lParam, GetTickCount(), {}};
  if (backend) msg.pt = backend->PointerPosition();
  // A message with no window is a thread message; DispatchMessageA finds no window for it and
  // returns 0.
  if (!window) {
    Wm().posted.push_back(msg);  // a message for the thread itself
    return TRUE;
  }
  if (auto w = Find(window)) {
    Wm().posted.push_back(msg);
    return TRUE;
  }
  // A foreign window can only be reached through the backend.
  if (backend && backend->PostForeignMessage(platform::ToNative(window), message, wParam, lParam))
    return TRUE;
  SetLastError(ERROR_INVALID_WINDOW_HANDLE);
  return FALSE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Find(window);
  if (!w) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;  // another program's window cannot be reached from here
  }
  return platform::CallWindow(w, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  // The request is a flag, not a queued message. A second call only replaces the exit code, and
  // one WM_QUIT comes out.
  Wm().quitPending = true;
  Wm().quitCode = exitCode;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Find(window);
  if (!w) return 0;
  switch (message) {
    case WM_CLOSE:
      // The default answer to WM_CLOSE is to destroy the window.
      DestroyWindow(window);
      return 0;
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) SendMessageA(window, WM_CLOSE, 0, 0);
      return 0;
    case WM_NCCREATE:
      return TRUE;
    case WM_SETTEXT:
      // Only the default handling stores the title; a null text becomes empty.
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
      // A nonzero answer only says the class has a brush. Nothing is painted here.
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

UINT_PTR WINAPI SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC timerProc) {
  if (window && !Find(window)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  elapse = std::clamp(elapse, USER_TIMER_MINIMUM, USER_TIMER_MAXIMUM);
  auto& timers = Wm().timers;
  if (!window) {
    // A timer of the thread: the id given only finds an existing one.
    auto it = std::find_if(timers.begin(), timers.end(),
                           [id](const platform::Timer& t) { return !t.window && t.id == id; });
    // For a thread timer, the id given only finds an existing timer. Anything else gets the next
    // id from nextThreadTimer.
    if (it == timers.end()) id = Wm().nextThreadTimer++;
  }
  // Setting an existing timer again restarts its phase from now.
  const std::uint64_t due = platform::NowMs() + elapse;
  for (platform::Timer& t : timers) {
    if (t.window == window && t.id == id) {
      t.elapse = elapse;
      t.nextDue = due;
      t.proc = timerProc;
      // A window timer returns 1; a thread timer returns its id.
      return window ? 1 : id;
    }
  }
  timers.push_back(platform::Timer{window, id, elapse, due, timerProc});
  return window ? 1 : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
  auto& timers = Wm().timers;
  const auto it = std::find_if(timers.begin(), timers.end(), [&](const platform::Timer& t) {
    return t.window == window && t.id == id;
  });
  if (it == timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timers.erase(it);
  return TRUE;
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

HCURSOR WINAPI SetCursor(HCURSOR cursor) {
  const HCURSOR previous = Wm().cursor;
  Wm().cursor = cursor;
  // Only a null cursor counts as hidden.
  Wm().cursorHidden = cursor == nullptr;
  if (!cursor) {
    // No cursor image: the pointer disappears over our windows.
    if (platform::DisplayBackend* backend = platform::CurrentDisplayBackend())
      for (const auto& [id, w] : Wm().windows)
        if (!w->dialog && !w->destroying) backend->HidePointer(id);
  }
  return previous;
}

HDC WINAPI GetDC(HWND window) {
  if (window && !Find(window)) return nullptr;
  // Every call returns a new handle, even for the same window. A null window means the screen.
  const std::uintptr_t dc = Wm().nextDc;
  Wm().nextDc += 0x10;
  Wm().dcs[dc] = window;
  return reinterpret_cast<HDC>(dc);
}

int WINAPI ReleaseDC(HWND /*window*/, HDC dc) {
  // The window argument is not checked. The result is 1 only for a handle that was still live.
  return Wm().dcs.erase(reinterpret_cast<std::uintptr_t>(dc)) ? 1 : 0;
}

int WINAPI GetClipBox(HDC dc, LPRECT rect) {
  const auto it = Wm().dcs.find(reinterpret_cast<std::uintptr_t>(dc));
  if (!rect || it == Wm().dcs.end()) return ERROR;
  RECT box;
  // A screen device context takes the backend's screen rectangle.
  if (!it->second) {
    platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
    if (!backend) return ERROR;
    box = backend->ScreenRect();
  } else if (!GetClientRect(it->second, &box)) {
    return ERROR;
  }
  *rect = box;
  // An empty or inverted box counts as NULLREGION.
  return (box.right <= box.left || box.bottom <= box.top) ? NULLREGION : SIMPLEREGION;
}

HGDIOBJ WINAPI GetStockObject(int index) {
  if (index < WHITE_BRUSH || index > NULL_BRUSH) return nullptr;
  // Example: index i gives 0x00E00000 + 0x10 * (i + 1), so handles differ for each brush index in
  // range.
  return reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x00E00000 + 0x10 * (index + 1)));
}

INT_PTR WINAPI DialogBoxParamA(HINSTANCE instance, LPCSTR templateName, HWND owner,
                               DLGPROC dialogProc, LPARAM initParam) {
  // A null instance means the program's own resources.
  if (!instance) instance = platform::ProgramInstance();
  if (!templateName || !IS_INTRESOURCE(templateName)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;  // templates are numbered here
  }
  const WORD templateId = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(templateName));
  std::size_t size = 0;
  const void* data =
      platform::FindResourceData(instance, platform::ResourceType::Dialog, templateId, &size);
  platform::DialogTemplate tmpl;
  if (!data || !platform::ParseDialogTemplate(data, size, &tmpl)) {
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return -1;
  }
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return -1;
  }
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  // Without a backend, 6 by 13 is assumed. RunModal then fails anyway, but the layout still
  // computes.
  const SIZE base = backend ? backend->DialogBaseUnits() : SIZE{6, 13};
  // Horizontal units are quarters of the base width, vertical units eighths of the base height.
  auto toX = [&](int units) { return platform::DialogUnitsToPixels(units, base.cx, 4); };
  auto toY = [&](int units) { return platform::DialogUnitsToPixels(units, base.cy, 8); };

  platform::DialogWindowDesc desc;
  desc.owner = platform::ToNative(owner);
  desc.title = tmpl.title;
  desc.clientSize = SIZE{toX(tmpl.cx), toY(tmpl.cy)};
  auto state = std::make_unique<platform::DialogState>();
  state->proc = dialogProc;
  platform::DialogRecord record;
  record.instance = instance;
  record.templateId = templateId;
  record.owner = owner;
  record.title = tmpl.title;
  for (const platform::DialogItemTemplate& item : tmpl.items) {
    record.controlIds.push_back(item.id);
    // Hidden items still appear in the record's id list, but they are neither shown nor part of
    // the tab order.
    if (!(item.style & WS_VISIBLE)) continue;
    platform::DialogControl control;
    control.kind = platform::KindOf(item);
    control.id = item.id;
    control.rect = RECT{toX(item.x), toY(item.y), toX(item.x + item.cx), toY(item.y + item.cy)};
    control.text = item.text;
    desc.controls.push_back(control);
    state->controls.push_back(platform::DialogControlState{
        item.id, control.kind, (item.style & WS_TABSTOP) && !(item.style & WS_DISABLED)});
  }
  record.shownAt = platform::NowMs();
  // An index is kept instead of a reference: dialogs opened during RunModal append to the vector
  // and may reallocate it.
  const std::size_t index = Wm().dialogs.size();
  Wm().dialogs.push_back(record);
  bool shown = false;
  const INT_PTR result =
      platform::RunModal(desc, std::move(state), owner, tmpl.title.c_str(), initParam, &shown);
  // The record shows -1 when the dialog could not be shown.
  Wm().dialogs[index].result = result;
  Wm().dialogs[index].closedAt = platform::NowMs();
  return result;
}

BOOL WINAPI EndDialog(HWND dialog, INT_PTR result) {
  auto w = Find(dialog);
  if (!w || !w->dialog) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
  }
  w->dialog->ended = true;
  w->dialog->result = result;
  return TRUE;
}

int WINAPI MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type) {
  const std::string body = text ? text : "";
  const std::string title = caption ? caption : "Error";
  platform::MessageBoxRecord record;
  record.owner = owner;
  record.text = body;
  record.caption = title;
  record.type = type;
  record.shownAt = platform::NowMs();
  const std::size_t index = Wm().messageBoxes.size();
  // The box is recorded even when it then fails, so tests also see rejected calls.
  Wm().messageBoxes.push_back(record);
  if (owner && !IsWindow(owner)) {
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    Wm().messageBoxes[index].closedAt = platform::NowMs();
    return 0;
  }

  struct Button {
    int id;
    const char* text;
  };
  std::vector<Button> buttons;
  switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL:
      buttons = {{IDOK, "OK"}, {IDCANCEL, "Cancel"}};
      break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{IDABORT, "Abort"}, {IDRETRY, "Retry"}, {IDIGNORE, "Ignore"}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{IDYES, "Yes"}, {IDNO, "No"}, {IDCANCEL, "Cancel"}};
      break;
    case MB_YESNO:
      buttons = {{IDYES, "Yes"}, {IDNO, "No"}};
      break;
    case MB_RETRYCANCEL:
      buttons = {{IDRETRY, "Retry"}, {IDCANCEL, "Cancel"}};
      break;
    default:
      buttons = {{IDOK, "OK"}};
      break;
  }
  const std::size_t defaultIndex =
      std::min<std::size_t>((type & MB_DEFMASK) >> 8, buttons.size() - 1);

  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  const SIZE base = backend ? backend->DialogBaseUnits() : SIZE{6, 13};
  // Lay the box out: icon and text side by side, the buttons centred below.
  int lines = 1, longest = 0, current = 0;
  // Counts bytes, not displayed width. A trailing newline adds an empty line.
  for (char c : body) {
    if (c == '\n') {
      ++lines;
      current = 0;
    } else {
      longest = std::max(longest, ++current);
    }
  }
  platform::DialogWindowDesc desc;
  desc.owner = platform::ToNative(owner);
  desc.title = title;
  desc.isMessageBox = true;
  switch (type & MB_ICONMASK) {
    case MB_ICONERROR:
      desc.icon = platform::DialogWindowDesc::IconKind::Error;
      break;
    case MB_ICONQUESTION:
      desc.icon = platform::DialogWindowDesc::IconKind::Question;
      break;
    case MB_ICONWARNING:
      desc.icon = platform::DialogWindowDesc::IconKind::Warning;
      break;
    case MB_ICONINFORMATION:
      desc.icon = platform::DialogWindowDesc::IconKind::Information;
      break;
    default:
      break;
  }
  // Example with base 6 by 13, no icon, body "Hello" and one OK button: margin 12, text 30 by 13,
  // button 75 by 23. Width is max(54, 99) = 99, top is 37, the client area is 99 by 72, and the
  // button's left edge is (99 - 75) / 2 = 12.
  const int margin = base.cx * 2;
  const int iconSize = desc.icon == platform::DialogWindowDesc::IconKind::None ? 0 : 32;
  const int textLeft = margin + (iconSize ? iconSize + margin : 0);
  const int textWidth = longest * base.cx;
  const int textHeight = lines * base.cy;
  const int buttonWidth = platform::DialogUnitsToPixels(50, base.cx, 4);
  const int buttonHeight = platform::DialogUnitsToPixels(14, base.cy, 8);
  const int gap = base.cx;
  const int buttonsWidth =
      static_cast<int>(buttons.size()) * buttonWidth + static_cast<int>(buttons.size() - 1) * gap;
  const int width = std::max(textLeft + textWidth + margin, buttonsWidth + 2 * margin);
  const int top = margin + std::max(iconSize, textHeight) + margin;
  desc.clientSize = SIZE{width, top + buttonHeight + margin};
  if (iconSize) {
    desc.controls.push_back(platform::DialogControl{platform::DialogControl::Kind::Icon, 20,
                                                    RECT{margin, margin, margin + 32, margin + 32},
                                                    ""});
  }
  desc.controls.push_back(platform::DialogControl{
      platform::DialogControl::Kind::Text, 0xFFFF,
      RECT{textLeft, margin, textLeft + textWidth, margin + textHeight}, body});
  auto state = std::make_unique<platform::DialogState>();
  state->isMessageBox = true;
  state->messageBoxType = type;
  // Buttons sit centred under the text, and every one of them is a tab stop.
  int left = (width - buttonsWidth) / 2;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    const auto kind = i == defaultIndex ? platform::DialogControl::Kind::DefaultPushButton
                                        : platform::DialogControl::Kind::PushButton;
    desc.controls.push_back(platform::DialogControl{
        kind, buttons[i].id, RECT{left, top, left + buttonWidth, top + buttonHeight},
        buttons[i].text});
    state->controls.push_back(platform::DialogControlState{buttons[i].id, kind, true});
    left += buttonWidth + gap;
  }
  state->focus = static_cast<int>(defaultIndex);  // the default button starts with the focus
  bool shown = false;
  const INT_PTR result =
      platform::RunModal(desc, std::move(state), owner, title.c_str(), 0, &shown);
  // A box that could not be shown returns 0, and its record says so too.
  Wm().messageBoxes[index].result = shown ? static_cast<int>(result) : 0;
  Wm().messageBoxes[index].closedAt = platform::NowMs();
  return shown ? static_cast<int>(result) : 0;
}
