/*
 * Keeps a display in memory for tests. Windows live in a map keyed by id, and a killed window
 * stays there marked dead, so FreshId never hands out an id that is still recorded. Input is a
 * list of scripted events that NextEvent delivers in (time, order) order against a virtual clock,
 * which only NowMs's setters and NextEvent move. Resolve fills in the target, pointer and button
 * state at delivery. Each dialog takes the next queued DialogScript or, failing that, the default
 * Enter press. Present and LendFrame trade pixel storage between per-window lent buffers and the
 * last frame, and borrowersFrames_ records which storage still holds a borrower's own drawing.
 */
#include "platform/headless/headless_backend.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <limits>
#include <utility>

#include "platform/core/diagnostics.h"

namespace platform::headless {
namespace {

// Compares ASCII text without regard to case, going through unsigned char so toupper never sees a
// negative value. Texts of different lengths differ at once. FindTopLevel uses it for class names
// only.
bool SameText(const std::string& a, const char* b) {
  const std::size_t n = std::strlen(b);
  if (a.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsMouseMessage(UINT message) {
  return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST;
}

// Gives the MK_* flag for a button press or release and 0 for every other message, so moves and
// the wheel leave buttons_ as it was.
WPARAM ButtonBit(UINT message) {
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      return MK_LBUTTON;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      return MK_RBUTTON;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
      return MK_MBUTTON;
    default:
      return 0;
  }
}

}  // namespace

HeadlessBackend::HeadlessBackend(int screenWidth, int screenHeight)
    : screen_{0, 0, screenWidth, screenHeight} {
  // Unless a test says otherwise, every dialog is answered with Enter at once.
  BackendEvent enter;
  enter.kind = BackendEvent::Kind::Message;
  enter.message = WM_KEYDOWN;
  enter.wParam = VK_RETURN;
  // Repeat count 1 in the low bits and 0x1C in bits 16–23: the same lParam that KeyLParam in
  // headless_desktop.cpp builds for a press of Enter.
  enter.lParam = 1 | (0x1C << 16);
  defaultDialogScript_.events.push_back({0, enter});
}

NativeWindow HeadlessBackend::CreateNativeWindow(const NativeWindowDesc& desc) {
  // A child of a parent that is unknown or dead is refused with a diagnostic and id 0, and nothing
  // is recorded.
  if (desc.parent && !IsWindow(desc.parent)) {
    ReportDiagnostic(Diagnostic::HeadlessParentMissing, desc.title.c_str(), desc.parent);
    return 0;
  }
  HeadlessWindow w;
  w.id = FreshId();
  w.parent = desc.parent;
  w.rect = desc.rect;
  w.className = desc.className;
  w.title = desc.title;
  w.ours = true;
  // Serials only grow. InputWindow prefers the highest serial and FindTopLevel the lowest.
  w.serial = nextSerial_++;
  const NativeWindow id = w.id;
  windows_[id] = std::move(w);
  return id;
}

NativeWindow HeadlessBackend::CreateDialogWindow(const DialogWindowDesc& desc) {
  // Queued scripts are used first in, first out, one per dialog, and only when none is queued is
  // the default Enter press copied. A refused dialog still uses up its script.
  DialogScript script = defaultDialogScript_;
  if (!dialogScripts_.empty()) {
    script = std::move(dialogScripts_.front());
    dialogScripts_.pop_front();
  }
  if (script.failToShow) {
    ReportDiagnostic(Diagnostic::HeadlessDialogRefused, desc.title.c_str());
    return 0;
  }
  HeadlessWindow w;
  w.id = FreshId();
  w.owner = desc.owner;
  // Centred on the screen.
  const LONG left = (screen_.right - screen_.left - desc.clientSize.cx) / 2;
  const LONG top = (screen_.bottom - screen_.top - desc.clientSize.cy) / 2;
  w.rect = RECT{left, top, left + desc.clientSize.cx, top + desc.clientSize.cy};
  // The same class name that AddPreviewHost gives its host, so FindTopLevel by class name matches
  // both kinds.
  w.className = "#32770";
  w.title = desc.title;
  w.ours = true;
  w.dialog = true;
  w.dialogDesc = desc;
  w.serial = nextSerial_++;
  const NativeWindow id = w.id;
  windows_[id] = std::move(w);
  // Each scripted event is timed from now and aimed at this dialog, not at whatever window takes
  // input when it arrives. Schedule's order counter keeps a key's down before its up at the same
  // offset.
  for (const auto& [offset, event] : script.events) {
    ScriptedEvent e;
    e.at = now_ + offset;
    e.event = event;
    e.event.window = id;
    Schedule(e);
  }
  return id;
}

NativeWindow HeadlessBackend::FreshId() {
  // A foreign window added with an explicit id may sit on the next number;
  // skip it (and any record of a closed window) so nothing is overwritten.
  while (windows_.count(nextId_)) ++nextId_;
  return nextId_++;
}

// A killed window stays in the map so its id is not reused. The recursion stops at windows that
// are already dead, and it follows `parent` only, so a dialog owned by this window survives it.
// The map is not changed during the loop, so iterating while recursing is sound.
void HeadlessBackend::Kill(NativeWindow id) {
  auto it = windows_.find(id);
  if (it == windows_.end() || !it->second.alive) return;
  it->second.alive = false;
  if (foreground_ == id) foreground_ = 0;
  for (auto& [childId, child] : windows_)
    if (child.parent == id) Kill(childId);
}

void HeadlessBackend::DestroyNativeWindow(NativeWindow window) {
  auto it = windows_.find(window);
  // Foreign windows belong to other programs and are never killed this way. A dead id falls
  // through Kill's early return.
  if (it != windows_.end() && it->second.ours) Kill(window);
}

void HeadlessBackend::HidePointer(NativeWindow window) {
  auto it = windows_.find(window);
  if (it != windows_.end() && it->second.alive) it->second.pointerHidden = true;
}

void HeadlessBackend::SetDialogFocus(NativeWindow dialog, int focusedId) {
  auto it = windows_.find(dialog);
  if (it != windows_.end() && it->second.alive) it->second.focusedControl = focusedId;
}

void HeadlessBackend::Present(NativeWindow window, const std::uint32_t* pixels, int width,
                              int height, int pitch) {
  auto it = windows_.find(window);
  // A row is 4 bytes per pixel, so a 640-wide frame needs a pitch of at least 2560. Anything else
  // is dropped without counting a frame.
  if (it == windows_.end() || !it->second.alive || !it->second.ours || !pixels || width <= 0 ||
      height <= 0 || pitch < width * 4)
    return;
  FrameRecord& frame = lastFrame_;
  frame.window = window;
  frame.width = width;
  frame.height = height;
  frame.time = now_;
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  auto lent = lentFrames_.find(window);
  // The swap applies only when the caller hands back exactly the lent storage, at its full size
  // and with no row padding. Afterwards the lent slot holds the old last-frame storage, which may
  // be of another size, and LendFrame then reallocates it. The storage's BorrowersFrame record
  // moves with it.
  if (lent != lentFrames_.end() && lent->second.data() == pixels && lent->second.size() == count &&
      pitch == width * 4) {
    // The frame was drawn in place: it becomes the last frame, and the last
    // frame's storage is what the next LendFrame hands out.
    std::swap(frame.pixels, lent->second);
  } else {
    // The last frame's storage is reused: a frame of the same size then
    // costs one copy, not a fresh allocation that is zeroed first. The copy
    // overwrites what a borrower may have drawn in that storage.
    borrowersFrames_.erase(frame.pixels.data());
    // The first erase drops the record of the storage about to be overwritten. resize may move the
    // storage to a new address, so the second erase drops any record left under that address.
    frame.pixels.resize(count);
    borrowersFrames_.erase(frame.pixels.data());
    const auto* row = reinterpret_cast<const std::uint8_t*>(pixels);
    for (int y = 0; y < height; ++y) {
      std::memcpy(&frame.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width)],
                  row + static_cast<std::ptrdiff_t>(y) * pitch,
                  static_cast<std::size_t>(width) * 4);
    }
  }
  ++frameCount_;
  // The callback sees the frame after its storage and fields are updated. The reference is only
  // good until the next Present.
  if (frameCallback_) frameCallback_(frame);
}

std::uint32_t* HeadlessBackend::LendFrame(NativeWindow window, int width, int height, int* pitch,
                                          bool* kept) {
  // kept starts out false, so every early return reports nothing kept.
  if (kept != nullptr) *kept = false;
  auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.alive || !it->second.ours || width <= 0 || height <= 0 ||
      pitch == nullptr)
    return nullptr;
  // The first call for a window creates an empty buffer here, which the size check then fills with
  // zeros.
  std::vector<std::uint32_t>& pixels = lentFrames_[window];
  const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  // A frame of a new size starts out black, as a fresh back buffer does.
  if (pixels.size() != count) {
    // Zeroing overwrites what a borrower drew, so the records go both for the old address and for
    // the new one that assign may choose.
    borrowersFrames_.erase(pixels.data());
    pixels.assign(count, 0);
    borrowersFrames_.erase(pixels.data());
  }
  BorrowersFrame& known = borrowersFrames_[pixels.data()];
  if (kept != nullptr) {
    *kept = known.window == window && known.width == width && known.height == height;
  }
  known = BorrowersFrame{window, width, height};
  *pitch = width * 4;
  return pixels.data();
}

void HeadlessBackend::Schedule(ScriptedEvent event) {
  // The script is an unordered vector, and this counter breaks ties between events of the same
  // time in the order they were scheduled.
  event.order = nextOrder_++;
  script_.push_back(std::move(event));
}

NativeWindow HeadlessBackend::InputWindow() const {
  const HeadlessWindow* best = nullptr;
  for (const auto& [id, w] : windows_) {
    if (!w.alive || !w.ours) continue;
    // Among this program's live windows, a dialog beats any plain window, and within the same kind
    // the highest serial wins. Foreign windows never take input, and with none left the result is
    // 0.
    if (!best || (w.dialog && !best->dialog) ||
        (w.dialog == best->dialog && w.serial > best->serial))
      best = &w;
  }
  return best ? best->id : 0;
}

POINT HeadlessBackend::ScreenOrigin(NativeWindow id) const {
  POINT origin{0, 0};
  // Adds each rectangle's top-left while walking up the parents, so a child at 10 inside a
  // top-level window at 100 sits at 110. The walk stops at an unknown id or after 64 steps, which
  // ends a cycle. Dead windows still count.
  for (int depth = 0; id && depth < 64; ++depth) {
    const auto it = windows_.find(id);
    if (it == windows_.end()) break;
    origin.x += it->second.rect.left;
    origin.y += it->second.rect.top;
    id = it->second.parent;
  }
  return origin;
}

void HeadlessBackend::Resolve(ScriptedEvent& e) {
  // The target is chosen at delivery, so a window created after scheduling can receive the event.
  if (e.toInputWindow) e.event.window = InputWindow();
  if (e.pointerMove) pointer_ = e.event.pointer;
  // Every event carries the pointer, and a non-mouse message stops after this.
  e.event.pointer = pointer_;
  if (e.event.kind != BackendEvent::Kind::Message || !IsMouseMessage(e.event.message)) return;
  const UINT message = e.event.message;
  const WPARAM bit = ButtonBit(message);
  // Button state is updated before wParam is built, so a press reports its own button as held and
  // a release no longer does.
  if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN)
    buttons_ |= bit;
  if (message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_MBUTTONUP)
    buttons_ &= ~bit;
  if (message == WM_MOUSEWHEEL) {
    // The wheel reports screen coordinates; the script put the delta in wParam.
    e.event.wParam = MAKEWPARAM(static_cast<WORD>(buttons_), static_cast<WORD>(e.event.wParam));
    e.event.lParam = MAKELPARAM(static_cast<WORD>(pointer_.x), static_cast<WORD>(pointer_.y));
    return;
  }
  const POINT origin = ScreenOrigin(e.event.window);
  e.event.wParam = buttons_;
  // Client coordinates relative to the target's screen origin. Example: a pointer at (150,130)
  // over a window whose origin is (100,100) gives x 50 and y 30. A negative result is kept as its
  // 16-bit two's complement.
  e.event.lParam = MAKELPARAM(static_cast<WORD>(pointer_.x - origin.x),
                              static_cast<WORD>(pointer_.y - origin.y));
}

bool HeadlessBackend::NextEvent(BackendEvent* event, int timeoutMs) {
  // A negative timeout means no deadline at all.
  const std::uint64_t deadline = timeoutMs < 0 ? std::numeric_limits<std::uint64_t>::max()
                                               : now_ + static_cast<std::uint64_t>(timeoutMs);
  for (;;) {
    auto next = script_.end();
    // A linear scan for the smallest (at, order). Events scheduled in the past are still
    // delivered, and the clock never runs backwards.
    for (auto it = script_.begin(); it != script_.end(); ++it)
      if (next == script_.end() || it->at < next->at ||
          (it->at == next->at && it->order < next->order))
        next = it;
    if (next == script_.end() || next->at > deadline) {
      if (timeoutMs < 0) {
        // Nothing will ever come: a real display would wait for good, a test
        // would hang. End the run instead, the way a lost display ends it.
        ReportDiagnostic(Diagnostic::HeadlessNoScriptedInput);
        if (event) *event = BackendEvent{BackendEvent::Kind::ConnectionLost};
        // With a null `event`, the lost connection is still reported but the call returns false.
        return event != nullptr;
      }
      // A timeout moves the clock to the deadline unless it already stands later.
      now_ = std::max(now_, deadline);
      return false;
    }
    ScriptedEvent e = *next;
    script_.erase(next);
    now_ = std::max(now_, e.at);
    Resolve(e);
    if (e.destroys) {
      const auto it = windows_.find(e.event.window);
      // Destroying a window that is already gone delivers nothing, and the loop looks for the next
      // event. Otherwise the Destroyed event is delivered after the window and its children are
      // dead.
      if (it == windows_.end() || !it->second.alive) continue;
      Kill(e.event.window);
    } else if (e.event.window != 0 || e.toInputWindow) {
      // Input for a window that is gone (or none) is lost.
      const auto it = windows_.find(e.event.window);
      if (it == windows_.end() || !it->second.alive) continue;
      if (e.event.kind == BackendEvent::Kind::Resized) {
        // A resize keeps the top-left corner and sets the new size.
        it->second.rect.right = it->second.rect.left + e.event.size.cx;
        it->second.rect.bottom = it->second.rect.top + e.event.size.cy;
      }
    }
    // A null `event` still consumes the event and applies its effects.
    if (!event) return true;
    *event = e.event;
    return true;
  }
}

// Dead records remain in the map but do not count as windows.
bool HeadlessBackend::IsWindow(NativeWindow window) {
  const auto it = windows_.find(window);
  return it != windows_.end() && it->second.alive;
}

bool HeadlessBackend::GetClientRect(NativeWindow window, RECT* rect) {
  const auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.alive || !rect) return false;
  *rect = RECT{0, 0, it->second.rect.right - it->second.rect.left,
               it->second.rect.bottom - it->second.rect.top};
  return true;
}

NativeWindow HeadlessBackend::GetParent(NativeWindow window) {
  const auto it = windows_.find(window);
  if (it == windows_.end() || !it->second.alive) return 0;
  // Dialogs have an owner instead of a parent, so their owner is what this reports.
  return it->second.parent ? it->second.parent : it->second.owner;
}

NativeWindow HeadlessBackend::FindTopLevel(const char* className, const char* title) {
  const HeadlessWindow* found = nullptr;
  for (const auto& [id, w] : windows_) {
    // Windows with no parent count as top-level, which includes dialogs and foreign windows.
    if (!w.alive || w.parent) continue;
    if (className && !SameText(w.className, className)) continue;
    // A null filter matches anything. The class compares without case, the title exactly. The
    // oldest match wins.
    if (title && w.title != title) continue;
    if (!found || w.serial < found->serial) found = &w;
  }
  return found ? found->id : 0;
}

bool HeadlessBackend::SetForegroundWindow(NativeWindow window) {
  if (!IsWindow(window)) return false;
  foreground_ = window;
  return true;
}

bool HeadlessBackend::PostForeignMessage(NativeWindow window, UINT message, WPARAM wParam,
                                         LPARAM lParam) {
  const auto it = windows_.find(window);
  // Only live windows of other programs take posted messages, and each one is logged with the
  // current time for read-back.
  if (it == windows_.end() || !it->second.alive || it->second.ours) return false;
  foreignMessages_.push_back(ForeignMessageRecord{window, message, wParam, lParam, now_});
  return true;
}

NativeWindow HeadlessBackend::AddForeignWindow(std::uint32_t id, NativeWindow parent,
                                               const RECT& rect, const std::string& className,
                                               const std::string& title) {
  if (id == 0) id = FreshId();
  // The count check comes first so operator[] does not insert a record. An explicit id that
  // belongs to a dead window is reused and its old record replaced.
  if (windows_.count(id) && windows_[id].alive) return 0;  // the id is taken
  if (parent && !IsWindow(parent)) return 0;
  HeadlessWindow w;
  w.id = id;
  w.parent = parent;
  w.rect = rect;
  w.className = className;
  w.title = title;
  w.ours = false;
  w.serial = nextSerial_++;
  windows_[id] = std::move(w);
  return id;
}

const HeadlessWindow* HeadlessBackend::Window(NativeWindow id) const {
  const auto it = windows_.find(id);
  // Dead windows are still returned, so tests can read a window's state after it has gone.
  return it == windows_.end() ? nullptr : &it->second;
}

}  // namespace platform::headless
