/*
 * Wraps the headless backend for tests. The constructor resets platform state and installs a fresh
 * HeadlessBackend, keeping a non-owning pointer to it, and the destructor resets and uninstalls
 * it. Scripting methods turn test actions such as keys, buttons, pointer moves, destruction,
 * resizes and dialog answers into ScriptedEvents and DialogScripts on that backend. Registry,
 * module, resource and command-line settings go straight to the platform's functions. Read-back
 * methods convert the backend's records into HWND-based types, held in members the const methods
 * rebuild. Their references stay valid only until the next such call.
 */
#include "platform/testing/headless_desktop.h"

#include <memory>

#include "base/check.h"
#include "platform/backend.h"
#include "platform/entry.h"
#include "platform/headless/headless_backend.h"

namespace platform::testing {
namespace {

using headless::DialogScript;
using headless::ScriptedEvent;

// Key messages carry a repeat count of 1 and the key's scan code; releases
// also carry the previous-state and transition bits, system keys the Alt bit.
LPARAM KeyLParam(BYTE vk, bool down, bool alt) {
  // Enter, Escape, Tab and Space get their own scan codes, and any other key uses its virtual-key
  // value as the scan code.
  const std::uint32_t scan = vk == VK_RETURN   ? 0x1C
                             : vk == VK_ESCAPE ? 0x01
                             : vk == VK_TAB    ? 0x0F
                             : vk == VK_SPACE  ? 0x39
                                               : vk;
  std::uint32_t bits = 1u | ((scan & 0xFF) << 16);
  if (alt) bits |= 1u << 29;
  // Example: releasing Escape gives 1 | (0x01 << 16) | 0xC0000000 = 0xC0010001. The value goes
  // through LONG, so a release comes out as a negative LPARAM.
  if (!down) bits |= 0xC0000000u;
  return static_cast<LPARAM>(static_cast<LONG>(bits));
}

BackendEvent MessageEvent(UINT message, WPARAM wParam, LPARAM lParam) {
  // The window is left for the caller to set.
  BackendEvent e;
  e.kind = BackendEvent::Kind::Message;
  e.message = message;
  e.wParam = wParam;
  e.lParam = lParam;
  return e;
}

DialogScript ToScript(const DialogAnswer& answer) {
  DialogScript script;
  // Down and up share one offset, and Schedule's order counter keeps the down first.
  auto key = [&](BYTE vk, std::uint32_t at) {
    script.events.push_back({at, MessageEvent(WM_KEYDOWN, vk, KeyLParam(vk, true, false))});
    script.events.push_back({at, MessageEvent(WM_KEYUP, vk, KeyLParam(vk, false, false))});
  };
  switch (answer.kind) {
    case DialogAnswer::Kind::PressButton: {
      BackendEvent e;
      e.kind = BackendEvent::Kind::ControlActivated;
      e.controlId = answer.controlId;
      // A button press is a ControlActivated event for the control, with no keys involved.
      script.events.push_back({answer.afterMs, e});
      break;
    }
    case DialogAnswer::Kind::Enter:
      key(VK_RETURN, answer.afterMs);
      break;
    case DialogAnswer::Kind::Escape:
      key(VK_ESCAPE, answer.afterMs);
      break;
    case DialogAnswer::Kind::CloseBox:
      script.events.push_back({answer.afterMs, MessageEvent(WM_SYSCOMMAND, SC_CLOSE, 0)});
      break;
    case DialogAnswer::Kind::Keys:
      // Every key in the list arrives at the same offset as a down–up pair, in list order.
      for (BYTE vk : answer.keys) key(vk, answer.afterMs);
      break;
    case DialogAnswer::Kind::FailToShow:
      script.failToShow = true;
      break;
    // An empty script still replaces the default Enter, so the dialog gets no input at all.
    case DialogAnswer::Kind::Stay:
      break;
  }
  return script;
}

UINT ButtonMessage(MouseButton button, bool down) {
  switch (button) {
    case MouseButton::Left:
      return down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
    case MouseButton::Right:
      return down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
    case MouseButton::Middle:
      return down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
  }
  // Each of the three buttons returns above, so this line is reached only with a value outside the
  // enum.
  KALETH_UNREACHABLE("a mouse button is left, right or middle");
}

}  // namespace

// Fields run kind, control id, keys, delay. Kinds that need no control or keys leave them zero and
// empty.
DialogAnswer DialogAnswer::Press(int id, std::uint32_t afterMs) {
  return DialogAnswer{Kind::PressButton, id, {}, afterMs};
}
DialogAnswer DialogAnswer::PressEnter(std::uint32_t afterMs) {
  return DialogAnswer{Kind::Enter, 0, {}, afterMs};
}
DialogAnswer DialogAnswer::PressEscape(std::uint32_t afterMs) {
  return DialogAnswer{Kind::Escape, 0, {}, afterMs};
}
DialogAnswer DialogAnswer::ClickCloseBox(std::uint32_t afterMs) {
  return DialogAnswer{Kind::CloseBox, 0, {}, afterMs};
}
DialogAnswer DialogAnswer::TypeKeys(std::vector<BYTE> keys, std::uint32_t afterMs) {
  return DialogAnswer{Kind::Keys, 0, std::move(keys), afterMs};
}
DialogAnswer DialogAnswer::Fail() {
  return DialogAnswer{Kind::FailToShow, 0, {}, 0};
}
DialogAnswer DialogAnswer::Wait() {
  return DialogAnswer{Kind::Stay, 0, {}, 0};
}

HeadlessDesktop::HeadlessDesktop(int screenWidth, int screenHeight) {
  // Resets platform state first so nothing from an earlier desktop carries over.
  ResetPlatformState();
  auto backend = std::make_unique<headless::HeadlessBackend>(screenWidth, screenHeight);
  // The pointer is taken before the move, which empties `backend`. The installed backend owns the
  // object, and backend_ is only valid while it stays installed.
  backend_ = backend.get();
  InstallDisplayBackend(std::move(backend));
}

HeadlessDesktop::~HeadlessDesktop() {
  ResetPlatformState();
  // The reset runs while the backend is still installed, and after the uninstall backend_ no
  // longer points at a live backend.
  InstallDisplayBackend(nullptr);
}

std::uint64_t HeadlessDesktop::Now() const {
  return backend_->NowMs();
}
void HeadlessDesktop::SetTime(std::uint64_t ms) {
  backend_->SetTime(ms);
}
void HeadlessDesktop::SetScreenSize(int width, int height) {
  backend_->SetScreenSize(width, height);
}
RECT HeadlessDesktop::ScreenRect() const {
  return backend_->ScreenRect();
}

HWND HeadlessDesktop::AddForeignWindow(const ForeignWindowSpec& window) {
  return ToHwnd(backend_->AddForeignWindow(window.id, ToNative(window.parent), window.rect,
                                           window.className, window.title));
}

HWND HeadlessDesktop::AddPreviewHost(int width, int height) {
  ForeignWindowSpec window;
  // A foreign top-level window at (100,100) with the given client size. The id is left at the
  // spec's default.
  window.rect = RECT{100, 100, 100 + width, 100 + height};
  window.className = "#32770";
  window.title = "Preview Host";
  return AddForeignWindow(window);
}

void HeadlessDesktop::DestroyWindowAt(std::uint64_t at, HWND window) {
  ScriptedEvent e;
  e.at = at;
  // At delivery the window and its children die, and the Destroyed event follows. A window already
  // gone by then produces nothing.
  e.event.kind = BackendEvent::Kind::Destroyed;
  e.event.window = ToNative(window);
  e.destroys = true;
  backend_->Schedule(e);
}

void HeadlessDesktop::ResizeWindowAt(std::uint64_t at, HWND window, int width, int height) {
  ScriptedEvent e;
  e.at = at;
  e.event.kind = BackendEvent::Kind::Resized;
  // The stored rectangle keeps its top-left and takes the new size at delivery. For a dead window
  // the event is dropped.
  e.event.window = ToNative(window);
  e.event.size = SIZE{width, height};
  backend_->Schedule(e);
}

void HeadlessDesktop::SetForegroundWindow(HWND window) {
  // A dead or unknown window leaves the foreground as it was.
  backend_->SetForegroundWindow(ToNative(window));
}
HWND HeadlessDesktop::ForegroundWindow() const {
  return ToHwnd(backend_->GetForegroundWindow());
}
bool HeadlessDesktop::WindowExists(HWND window) const {
  return backend_->IsWindow(ToNative(window));
}

namespace {
void ScheduleInput(headless::HeadlessBackend* backend, std::uint64_t at, HWND target,
                   const BackendEvent& event, bool pointerMove = false) {
  ScriptedEvent e;
  e.at = at;
  e.event = event;
  e.event.window = ToNative(target);
  // A null target means the window is chosen at delivery from the backend's input window, which is
  // this program's newest dialog or else its newest window.
  e.toInputWindow = target == nullptr;
  e.pointerMove = pointerMove;
  backend->Schedule(e);
}
}  // namespace

void HeadlessDesktop::KeyDown(std::uint64_t at, BYTE vk, HWND target) {
  ScheduleInput(backend_, at, target, MessageEvent(WM_KEYDOWN, vk, KeyLParam(vk, true, false)));
}
void HeadlessDesktop::KeyUp(std::uint64_t at, BYTE vk, HWND target) {
  ScheduleInput(backend_, at, target, MessageEvent(WM_KEYUP, vk, KeyLParam(vk, false, false)));
}
void HeadlessDesktop::SysKeyDown(std::uint64_t at, BYTE vk, HWND target) {
  ScheduleInput(backend_, at, target, MessageEvent(WM_SYSKEYDOWN, vk, KeyLParam(vk, true, true)));
}
void HeadlessDesktop::SysKeyUp(std::uint64_t at, BYTE vk, HWND target) {
  ScheduleInput(backend_, at, target, MessageEvent(WM_SYSKEYUP, vk, KeyLParam(vk, false, true)));
}
void HeadlessDesktop::ButtonDown(std::uint64_t at, MouseButton button, HWND target) {
  // Resolve fills wParam with the button state and lParam with client coordinates at delivery, so
  // zeros suffice here.
  ScheduleInput(backend_, at, target, MessageEvent(ButtonMessage(button, true), 0, 0));
}
void HeadlessDesktop::ButtonUp(std::uint64_t at, MouseButton button, HWND target) {
  ScheduleInput(backend_, at, target, MessageEvent(ButtonMessage(button, false), 0, 0));
}
void HeadlessDesktop::Wheel(std::uint64_t at, int delta, HWND target) {
  ScheduleInput(backend_, at, target,
                MessageEvent(WM_MOUSEWHEEL, static_cast<WORD>(static_cast<short>(delta)), 0));
}
void HeadlessDesktop::MovePointer(std::uint64_t at, int x, int y, HWND target) {
  BackendEvent e = MessageEvent(WM_MOUSEMOVE, 0, 0);
  e.pointer = POINT{x, y};
  // pointerMove makes delivery move the backend's pointer to (x,y) in screen coordinates before
  // lParam is built relative to the target.
  ScheduleInput(backend_, at, target, e, true);
}
void HeadlessDesktop::SetPointerPosition(int x, int y) {
  // Takes effect at once, with no event, and later events carry this position.
  backend_->SetPointer(POINT{x, y});
}
POINT HeadlessDesktop::PointerPosition() const {
  return backend_->PointerPosition();
}

void HeadlessDesktop::ActivateOtherApplication(std::uint64_t at) {
  ScriptedEvent e;
  e.at = at;
  // The window stays 0 and no input window is asked for, so NextEvent delivers this untargeted
  // without checking any window.
  e.event = MessageEvent(WM_ACTIVATEAPP, FALSE, 0);
  backend_->Schedule(e);
}
void HeadlessDesktop::PowerBroadcast(std::uint64_t at, WPARAM event) {
  ScriptedEvent e;
  e.at = at;
  e.event = MessageEvent(WM_POWERBROADCAST, event, 0);
  backend_->Schedule(e);
}
void HeadlessDesktop::Power(std::uint64_t at, WPARAM event) {
  ScriptedEvent e;
  e.at = at;
  e.event = MessageEvent(WM_POWER, event, 0);
  backend_->Schedule(e);
}
void HeadlessDesktop::Deliver(std::uint64_t at, HWND target, UINT message, WPARAM wParam,
                              LPARAM lParam) {
  // For a mouse message, Resolve replaces the given wParam and lParam with the button state and
  // coordinates.
  ScheduleInput(backend_, at, target, MessageEvent(message, wParam, lParam));
}

void HeadlessDesktop::AnswerNextDialog(const DialogAnswer& answer) {
  // Answers queue first in, first out, one per dialog created. Once the queue is empty, dialogs
  // get the default Enter press.
  backend_->QueueDialogScript(ToScript(answer));
}

void HeadlessDesktop::SetWin9xFamily(bool win9x) {
  platform::SetWin9xFamily(win9x);
}
void HeadlessDesktop::SetRegistryValue(HKEY root, const std::string& keyPath,
                                       const std::string& name, DWORD type,
                                       const std::vector<BYTE>& data) {
  platform::SetRegistryValue(root, keyPath, name, type, data);
}
void HeadlessDesktop::SetRegistryDword(HKEY root, const std::string& keyPath,
                                       const std::string& name, DWORD value) {
  // Little-endian bytes, lowest first: 0x12345678 becomes 78 56 34 12.
  const std::vector<BYTE> bytes{static_cast<BYTE>(value), static_cast<BYTE>(value >> 8),
                                static_cast<BYTE>(value >> 16), static_cast<BYTE>(value >> 24)};
  platform::SetRegistryValue(root, keyPath, name, REG_DWORD, bytes);
}
void HeadlessDesktop::SetRegistryString(HKEY root, const std::string& keyPath,
                                        const std::string& name, const std::string& value) {
  std::vector<BYTE> bytes(value.begin(), value.end());
  // The terminating NUL is part of the stored data, so "abc" stores 4 bytes.
  bytes.push_back(0);
  platform::SetRegistryValue(root, keyPath, name, REG_SZ, bytes);
}
void HeadlessDesktop::AddModule(const std::string& name,
                                const std::map<std::string, FARPROC>& exports, bool loaded) {
  platform::AddModule(name, exports, loaded);
}
bool HeadlessDesktop::ModuleLoaded(const std::string& name) const {
  return platform::ModuleLoaded(name);
}
int HeadlessDesktop::ModuleLoadCount(const std::string& name) const {
  return platform::ModuleLoadCount(name);
}
void HeadlessDesktop::SetProgramResources(const ResourceTable& table) {
  // Registered for the program's own instance, so the table must outlive the registration.
  SetModuleResources(ProgramInstance(), &table);
}
void HeadlessDesktop::SetCommandLine(const char* commandLine) {
  platform::SetCommandLine(commandLine);
}

const std::vector<MessageBoxRecord>& HeadlessDesktop::MessageBoxes() const {
  return MessageBoxRecords();
}
const std::vector<DialogRecord>& HeadlessDesktop::Dialogs() const {
  return DialogRecords();
}

const std::vector<ForeignMessage>& HeadlessDesktop::PostedToForeignWindows() const {
  // The cache is rebuilt on every call, and the returned reference stays valid only until the next
  // call.
  foreign_.clear();
  for (const auto& m : backend_->ForeignMessages())
    foreign_.push_back(ForeignMessage{ToHwnd(m.window), m.message, m.wParam, m.lParam, m.time});
  return foreign_;
}

bool HeadlessDesktop::SaverRunning() const {
  return SaverRunningState();
}
int HeadlessDesktop::SaverRunningChanges() const {
  return platform::SaverRunningChanges();
}
bool HeadlessDesktop::CursorHidden() const {
  return platform::CursorHidden();
}
bool HeadlessDesktop::PointerHiddenOver(HWND window) const {
  const headless::HeadlessWindow* w = backend_->Window(ToNative(window));
  // False for an id never seen. A dead window keeps its flag.
  return w && w->pointerHidden;
}
int HeadlessDesktop::FramesPresented() const {
  return backend_->FrameCount();
}
const PresentedFrame* HeadlessDesktop::LastFrame() const {
  const headless::FrameRecord* last = backend_->LastFrame();
  if (last == nullptr) return nullptr;
  const headless::FrameRecord& f = *last;
  // Rebuilt from the backend's record on every call, and null until the first present.
  lastFrame_ = PresentedFrame{ToHwnd(f.window), f.width, f.height, f.pixels, f.time};
  return &lastFrame_;
}
void HeadlessDesktop::OnFrame(std::function<void(const PresentedFrame&)> callback) {
  // An empty callback clears the backend's callback rather than wrapping an empty function.
  if (!callback) {
    backend_->SetFrameCallback(nullptr);
    return;
  }
  backend_->SetFrameCallback([callback = std::move(callback)](const headless::FrameRecord& f) {
    callback(PresentedFrame{ToHwnd(f.window), f.width, f.height, f.pixels, f.time});
  });
}

}  // namespace platform::testing
