// The window manager's message queue: input from the display backend, the
// retrieval order, sending and posting, and timers.
//
// Retrieval order, as the platform has it: posted messages first, then the
// quit request, then input, then paint requests, and timer ticks only when
// nothing else waits. A timer keeps its phase and has at most one tick
// pending: a tick that is due while the program is busy waits, and the ticks
// that fall due meanwhile are lost rather than queued.
#include <algorithm>

#include "base/check.h"
#include "platform/core/diagnostics.h"
#include "platform/core/internal.h"
#include "platform/core/window_manager_internal.h"

namespace platform {
namespace wm {
namespace {

bool IsInputMessage(UINT message) {
  return (message >= WM_KEYFIRST && message <= WM_KEYLAST) ||
         (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

bool Matches(const MSG& msg, HWND window, UINT filterMin, UINT filterMax) {
  return (!window || msg.hwnd == window) && InRange(msg.message, filterMin, filterMax);
}

void ProcessEvent(const BackendEvent& e) {
  switch (e.kind) {
    case BackendEvent::Kind::Message: {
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
      if (IsInputMessage(e.message) && w->disabled > 0) return;  // a modal box owns the input
      MSG msg{ToHwnd(e.window), e.message, e.wParam, e.lParam, GetTickCount(), e.pointer};
      Wm().input.push_back(msg);
      return;
    }
    case BackendEvent::Kind::ControlActivated: {
      auto w = Find(ToHwnd(e.window));
      if (!w || !w->dialog || w->destroying || w->disabled > 0) return;
      MSG msg{
          ToHwnd(e.window), WM_COMMAND, MAKEWPARAM(static_cast<WORD>(e.controlId), BN_CLICKED), 0,
          GetTickCount(),   e.pointer};
      Wm().input.push_back(msg);
      return;
    }
    case BackendEvent::Kind::Resized: {
      auto w = Find(ToHwnd(e.window));
      if (!w || w->destroying) return;
      w->width = std::max<LONG>(0, e.size.cx);
      w->height = std::max<LONG>(0, e.size.cy);
      w->paintPending = (w->style & WS_VISIBLE) != 0;
      CallWindow(w, WM_SIZE, SIZE_RESTORED,
                 MAKELPARAM(static_cast<WORD>(w->width), static_cast<WORD>(w->height)));
      return;
    }
    case BackendEvent::Kind::Destroyed:
      NativeWindowGone(e.window);
      return;
    case BackendEvent::Kind::ConnectionLost:
      ReportDiagnostic(Diagnostic::DisplayLost);
      ExitProcess(1);
  }
}

void Reschedule(Timer& t, std::uint64_t now) {
  // Keep the phase; ticks that fell due meanwhile are dropped.
  KALETH_CHECK(t.elapse > 0, "SetTimer clamps every period to at least the minimum");
  if (now >= t.nextDue) t.nextDue += t.elapse * ((now - t.nextDue) / t.elapse + 1);
}

}  // namespace

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
  if (filterMin == 0 && filterMax == 0) return true;
  return message >= filterMin && message <= filterMax;
}

// Takes what the backend has, waiting at most `timeoutMs` for the first
// event (negative: as long as it takes). Returns whether anything came.
bool Pump(int timeoutMs) {
  DisplayBackend* backend = CurrentDisplayBackend();
  if (!backend) {
    if (timeoutMs < 0) {
      ReportDiagnostic(Diagnostic::WaitWithoutDisplay);
      ExitProcess(1);
    }
    if (timeoutMs > 0) Sleep(static_cast<DWORD>(timeoutMs));
    return false;
  }
  BackendEvent e;
  if (!backend->NextEvent(&e, timeoutMs)) return false;
  ProcessEvent(e);
  while (CurrentDisplayBackend() && CurrentDisplayBackend()->NextEvent(&e, 0)) ProcessEvent(e);
  return true;
}

Got Retrieve(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove) {
  WindowManager& manager = Wm();
  for (auto it = manager.posted.begin(); it != manager.posted.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *out = *it;
    if (remove) manager.posted.erase(it);
    return out->message == WM_QUIT ? Got::Quit : Got::Message;
  }
  // The quit request is a state of the queue, not a message in it: it comes
  // out whatever the filter, once the posted messages are gone.
  if (manager.quitPending) {
    *out = MSG{
        nullptr, WM_QUIT,        static_cast<WPARAM>(static_cast<std::intptr_t>(manager.quitCode)),
        0,       GetTickCount(), {}};
    if (DisplayBackend* b = CurrentDisplayBackend()) out->pt = b->PointerPosition();
    if (remove) manager.quitPending = false;
    return Got::Quit;
  }
  for (auto it = manager.input.begin(); it != manager.input.end(); ++it) {
    if (!Matches(*it, window, filterMin, filterMax)) continue;
    *out = *it;
    if (!remove) return Got::Message;
    manager.input.erase(it);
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
  if (InRange(WM_PAINT, filterMin, filterMax)) {
    std::shared_ptr<Window> oldest;
    for (const auto& [id, w] : manager.windows)
      if (w->paintPending && !w->destroying && (!window || ToHwnd(id) == window) &&
          (!oldest || w->serial < oldest->serial))
        oldest = w;
    if (oldest) {
      if (remove) oldest->paintPending = false;
      *out = MSG{ToHwnd(oldest->id), WM_PAINT, 0, 0, GetTickCount(), {}};
      return Got::Message;
    }
  }
  if (InRange(WM_TIMER, filterMin, filterMax)) {
    const std::uint64_t now = NowMs();
    Timer* due = nullptr;
    for (Timer& t : manager.timers)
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
    if (stop && stop()) return Got::Stopped;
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
    Pump(timeout);
  }
}

void RemoveQueued(HWND hwnd) {
  auto gone = [hwnd](const MSG& m) { return m.hwnd == hwnd; };
  auto& manager = Wm();
  manager.posted.erase(std::remove_if(manager.posted.begin(), manager.posted.end(), gone),
                       manager.posted.end());
  manager.input.erase(std::remove_if(manager.input.begin(), manager.input.end(), gone),
                      manager.input.end());
  manager.timers.erase(std::remove_if(manager.timers.begin(), manager.timers.end(),
                                      [hwnd](const Timer& t) { return t.window == hwnd; }),
                       manager.timers.end());
}

}  // namespace wm
}  // namespace platform

namespace wm = platform::wm;
using platform::wm::Find;
using platform::wm::Wm;

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax) {
  if (!msg || (window && !Find(window))) {
    SetLastError(msg ? ERROR_INVALID_WINDOW_HANDLE : ERROR_INVALID_PARAMETER);
    return -1;
  }
  const wm::Got got = wm::NextMessage(msg, window, filterMin, filterMax, nullptr);
  return got == wm::Got::Quit ? FALSE : TRUE;
}

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT filterMin, UINT filterMax, UINT removeFlags) {
  if (!msg) return FALSE;
  wm::Pump(0);
  MSG found;
  const wm::Got got =
      wm::Retrieve(&found, window, filterMin, filterMax, (removeFlags & PM_REMOVE) != 0);
  if (got == wm::Got::Nothing) return FALSE;
  *msg = found;
  return TRUE;
}

// Characters for the keys that type one without a shift state.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
  const WPARAM vk = msg->wParam;
  char c = 0;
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
  Wm().input.push_front(character);
  return TRUE;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  if (msg->message == WM_TIMER && msg->lParam) {
    // Only a procedure that a live timer was set with is called.
    for (const wm::Timer& t : Wm().timers) {
      if (reinterpret_cast<LPARAM>(t.proc) == msg->lParam && t.window == msg->hwnd &&
          t.id == msg->wParam) {
        const TIMERPROC proc = t.proc;
        proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
      }
    }
    return 0;
  }
  auto w = Find(msg->hwnd);
  if (!w) return 0;
  return wm::CallWindow(w, msg->message, msg->wParam, msg->lParam);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  platform::DisplayBackend* backend = platform::CurrentDisplayBackend();
  MSG msg{window, message, wParam, lParam, GetTickCount(), {}};
  if (backend) msg.pt = backend->PointerPosition();
  if (!window) {
    Wm().posted.push_back(msg);  // a message for the thread itself
    return TRUE;
  }
  if (auto w = Find(window)) {
    Wm().posted.push_back(msg);
    return TRUE;
  }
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
  return wm::CallWindow(w, message, wParam, lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
  Wm().quitPending = true;
  Wm().quitCode = exitCode;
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
                           [id](const wm::Timer& t) { return !t.window && t.id == id; });
    if (it == timers.end()) id = Wm().nextThreadTimer++;
  }
  const std::uint64_t due = platform::NowMs() + elapse;
  for (wm::Timer& t : timers) {
    if (t.window == window && t.id == id) {
      t.elapse = elapse;
      t.nextDue = due;
      t.proc = timerProc;
      return window ? 1 : id;
    }
  }
  timers.push_back(wm::Timer{window, id, elapse, due, timerProc});
  return window ? 1 : id;
}

BOOL WINAPI KillTimer(HWND window, UINT_PTR id) {
  auto& timers = Wm().timers;
  const auto it = std::find_if(timers.begin(), timers.end(), [&](const wm::Timer& t) {
    return t.window == window && t.id == id;
  });
  if (it == timers.end()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  timers.erase(it);
  return TRUE;
}
