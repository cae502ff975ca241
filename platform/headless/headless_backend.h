// The headless display: windows in memory, input from a script, a virtual
// clock. Tests drive it through platform/testing/headless_desktop.h.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/win32.h"

namespace platform::headless {

struct HeadlessWindow {
  NativeWindow id = 0;
  NativeWindow parent = 0;
  NativeWindow owner = 0;  // dialogs
  RECT rect{};             // screen rectangle, or rectangle in the parent's client area
  std::string className;
  std::string title;
  bool ours = false;  // made by this program (else another program's)
  bool dialog = false;
  bool alive = true;
  bool pointerHidden = false;
  int focusedControl = 0;
  DialogWindowDesc dialogDesc;
  std::uint64_t serial = 0;
};

// One piece of scripted input, delivered when the clock reaches `at`.
struct ScriptedEvent {
  std::uint64_t at = 0;
  std::uint64_t order = 0;  // keeps events of the same time in script order
  BackendEvent event;
  bool toInputWindow = false;  // resolve the window when delivered
  bool pointerMove = false;    // moves the pointer to `event.pointer` first
  bool destroys = false;       // `event.window` and what is inside it go away
};

struct FrameRecord {
  NativeWindow window = 0;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint64_t time = 0;
};

struct ForeignMessageRecord {
  NativeWindow window = 0;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint64_t time = 0;
};

// What a dialog gets, already as scripted events relative to its appearance.
struct DialogScript {
  bool failToShow = false;
  // Events (window resolved to the dialog) at offsets from its appearance.
  std::vector<std::pair<std::uint32_t, BackendEvent>> events;
};

class HeadlessBackend : public DisplayBackend {
 public:
  HeadlessBackend(int screenWidth, int screenHeight);

  // --- DisplayBackend
  std::uint64_t NowMs() override { return now_; }
  void Sleep(std::uint32_t ms) override { now_ += ms; }
  RECT ScreenRect() override { return screen_; }
  POINT PointerPosition() override { return pointer_; }
  NativeWindow CreateNativeWindow(const NativeWindowDesc& desc) override;
  NativeWindow CreateDialogWindow(const DialogWindowDesc& desc) override;
  void DestroyNativeWindow(NativeWindow window) override;
  void HidePointer(NativeWindow window) override;
  void SetDialogFocus(NativeWindow dialog, int focusedId) override;
  SIZE DialogBaseUnits() override { return kFallbackDialogBaseUnits; }
  void Present(NativeWindow window, const std::uint32_t* pixels, int width, int height,
               int pitch) override;
  std::uint32_t* LendFrame(NativeWindow window, int width, int height, int* pitch,
                           bool* kept) override;
  bool NextEvent(BackendEvent* event, int timeoutMs) override;
  bool IsWindow(NativeWindow window) override;
  bool GetClientRect(NativeWindow window, RECT* rect) override;
  NativeWindow GetParent(NativeWindow window) override;
  NativeWindow FindTopLevel(const char* className, const char* title) override;
  NativeWindow GetForegroundWindow() override { return foreground_; }
  bool SetForegroundWindow(NativeWindow window) override;
  bool PostForeignMessage(NativeWindow window, UINT message, WPARAM wParam, LPARAM lParam) override;

  // --- Scripting
  void SetTime(std::uint64_t ms) { now_ = ms; }
  void SetScreenSize(int width, int height) { screen_ = RECT{0, 0, width, height}; }
  void SetPointer(POINT p) { pointer_ = p; }
  NativeWindow AddForeignWindow(std::uint32_t id, NativeWindow parent, const RECT& rect,
                                const std::string& className, const std::string& title);
  void Schedule(ScriptedEvent event);
  void QueueDialogScript(DialogScript script) { dialogScripts_.push_back(std::move(script)); }
  void SetFrameCallback(std::function<void(const FrameRecord&)> callback) {
    frameCallback_ = std::move(callback);
  }

  // --- Read-back
  const HeadlessWindow* Window(NativeWindow id) const;
  // The frame presented last, or null before the first.
  const FrameRecord* LastFrame() const { return frameCount_ > 0 ? &lastFrame_ : nullptr; }
  int FrameCount() const { return frameCount_; }
  const std::vector<ForeignMessageRecord>& ForeignMessages() const { return foreignMessages_; }
  // The window that keyboard and pointer input go to: the newest dialog of
  // the program while one is up, else its newest window.
  NativeWindow InputWindow() const;

 private:
  NativeWindow FreshId();
  void Kill(NativeWindow id);
  POINT ScreenOrigin(NativeWindow id) const;
  void Resolve(ScriptedEvent& e);

  std::uint64_t now_ = 0;
  RECT screen_;
  POINT pointer_{};
  std::map<NativeWindow, HeadlessWindow> windows_;
  NativeWindow nextId_ = 0x00200001;
  std::uint64_t nextSerial_ = 1;
  NativeWindow foreground_ = 0;
  std::vector<ScriptedEvent> script_;  // unordered; the earliest is taken
  std::uint64_t nextOrder_ = 0;
  std::deque<DialogScript> dialogScripts_;
  DialogScript defaultDialogScript_;
  FrameRecord lastFrame_;
  // Frames lent to be drawn into, per window. Presenting one swaps it with
  // the last frame's pixels. They stay until the backend goes, so memory
  // lent for a window that has died is never freed under its borrower.
  std::map<NativeWindow, std::vector<std::uint32_t>> lentFrames_;
  // Lent memory that holds exactly what the borrower of `window` drew into
  // it at this size: nothing but that borrower has written it since. The
  // swaps of Present move memory between windows, so this follows the
  // memory, not the window. Any other write takes the memory out.
  struct BorrowersFrame {
    NativeWindow window = 0;
    int width = 0;
    int height = 0;
  };
  std::map<const std::uint32_t*, BorrowersFrame> borrowersFrames_;
  int frameCount_ = 0;
  std::function<void(const FrameRecord&)> frameCallback_;
  std::vector<ForeignMessageRecord> foreignMessages_;
  WPARAM buttons_ = 0;  // MK_* state of the pointer's buttons
};

}  // namespace platform::headless
