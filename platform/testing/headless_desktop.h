// The test desktop: installs the headless display backend and scripts it.
//
// Everything happens in memory on a virtual clock. When the program's
// message loop has nothing to do, virtual time jumps to the next timer tick
// or scripted event, so thirty seconds of saver run in milliseconds and
// always the same way. A test builds one HeadlessDesktop (which resets the
// whole platform layer: windows, classes, queue, timers, registry, modules,
// records), scripts what the user and the system will do, runs the program's
// code, and reads back what happened.
//
// Times are absolute virtual milliseconds (the clock starts at 0 unless
// SetTime moves it). Input scripted for a time that has passed arrives at
// once. A window argument of null means "the window that has the input": the
// newest dialog or message box of the program while one is up, else the
// newest window of the program.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/system_state.h"
#include "platform/resources.h"
#include "platform/win32.h"

namespace platform::headless {
class HeadlessBackend;
}

namespace platform::testing {

// What the next dialog or message box gets from the "user".
struct DialogAnswer {
  enum class Kind {
    PressButton,  // a click on the control `controlId`
    Enter,        // the Enter key
    Escape,       // the Esc key
    CloseBox,     // the close box of the title bar
    Keys,         // the keys in `keys`, pressed and released one after another
    FailToShow,   // the dialog cannot be created (as without a display)
    Stay,         // nothing: the dialog waits for scripted input or EndDialog
  };
  Kind kind = Kind::Enter;
  int controlId = 0;
  std::vector<BYTE> keys;
  std::uint32_t afterMs = 0;  // virtual time between the dialog appearing and the answer

  static DialogAnswer Press(int id, std::uint32_t afterMs = 0);
  static DialogAnswer PressEnter(std::uint32_t afterMs = 0);
  static DialogAnswer PressEscape(std::uint32_t afterMs = 0);
  static DialogAnswer ClickCloseBox(std::uint32_t afterMs = 0);
  static DialogAnswer TypeKeys(std::vector<BYTE> keys, std::uint32_t afterMs = 0);
  static DialogAnswer Fail();
  static DialogAnswer Wait();
};

// What the program showed (records kept by the platform layer).
using platform::DialogRecord;
using platform::MessageBoxRecord;

struct ForeignMessage {
  HWND window = nullptr;
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  std::uint64_t time = 0;
};

struct PresentedFrame {
  HWND window = nullptr;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // width × height, tightly packed, X8R8G8B8
  std::uint64_t time = 0;
};

enum class MouseButton { Left, Right, Middle };

struct ForeignWindowSpec {
  std::uint32_t id = 0;       // 0: the desktop picks one
  HWND parent = nullptr;      // null: a top-level window
  RECT rect{0, 0, 640, 480};  // screen rectangle, or rectangle in the parent's client area
  std::string className;
  std::string title;
};

class HeadlessDesktop {
 public:
  explicit HeadlessDesktop(int screenWidth = 1024, int screenHeight = 768);
  ~HeadlessDesktop();
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

  // --- Clock and screen
  std::uint64_t Now() const;
  void SetTime(std::uint64_t ms);  // e.g. close to 2^32 to see GetTickCount wrap
  void SetScreenSize(int width, int height);
  RECT ScreenRect() const;

  // --- Windows of other programs
  HWND AddForeignWindow(const ForeignWindowSpec& window);
  // A top-level window of another program whose client area is width × height:
  // what the control panel gives the preview.
  HWND AddPreviewHost(int width, int height);
  void DestroyWindowAt(std::uint64_t at, HWND window);  // with everything inside it
  void ResizeWindowAt(std::uint64_t at, HWND window, int width, int height);
  void SetForegroundWindow(HWND window);
  HWND ForegroundWindow() const;
  bool WindowExists(HWND window) const;

  // --- Input and system events at virtual times
  void KeyDown(std::uint64_t at, BYTE vk, HWND target = nullptr);
  void KeyUp(std::uint64_t at, BYTE vk, HWND target = nullptr);
  void SysKeyDown(std::uint64_t at, BYTE vk, HWND target = nullptr);  // with Alt held
  void SysKeyUp(std::uint64_t at, BYTE vk, HWND target = nullptr);
  void ButtonDown(std::uint64_t at, MouseButton button, HWND target = nullptr);
  void ButtonUp(std::uint64_t at, MouseButton button, HWND target = nullptr);
  void Wheel(std::uint64_t at, int delta, HWND target = nullptr);
  void MovePointer(std::uint64_t at, int x, int y, HWND target = nullptr);  // screen position
  void SetPointerPosition(int x, int y);  // now, without any message
  POINT PointerPosition() const;
  void ActivateOtherApplication(std::uint64_t at);
  void PowerBroadcast(std::uint64_t at, WPARAM event);  // WM_POWERBROADCAST
  void Power(std::uint64_t at, WPARAM event);           // WM_POWER
  // Any message, delivered as input to one of the program's windows.
  void Deliver(std::uint64_t at, HWND target, UINT message, WPARAM wParam, LPARAM lParam);

  // --- Dialogs and message boxes
  // Answers are used in order, one per dialog or message box; once they run
  // out, every dialog is answered with Enter at once.
  void AnswerNextDialog(const DialogAnswer& answer);

  // --- The system
  void SetWin9xFamily(bool win9x);
  void SetRegistryValue(HKEY root, const std::string& keyPath, const std::string& name, DWORD type,
                        const std::vector<BYTE>& data);
  void SetRegistryDword(HKEY root, const std::string& keyPath, const std::string& name,
                        DWORD value);
  void SetRegistryString(HKEY root, const std::string& keyPath, const std::string& name,
                         const std::string& value);
  // A library that the system provides by name. `loaded`: already in the
  // process before the program asks (GetModuleHandleA finds it).
  void AddModule(const std::string& name, const std::map<std::string, FARPROC>& exports,
                 bool loaded = false);
  bool ModuleLoaded(const std::string& name) const;
  int ModuleLoadCount(const std::string& name) const;  // LoadLibraryA calls that found it
  void SetProgramResources(const ResourceTable& table);
  void SetCommandLine(const char* commandLine);

  // --- What happened
  const std::vector<MessageBoxRecord>& MessageBoxes() const;
  const std::vector<DialogRecord>& Dialogs() const;
  const std::vector<ForeignMessage>& PostedToForeignWindows() const;
  bool SaverRunning() const;        // the SPI_SETSCREENSAVERRUNNING state
  int SaverRunningChanges() const;  // calls that set it
  bool CursorHidden() const;        // the last SetCursor set no cursor
  bool PointerHiddenOver(HWND window) const;
  int FramesPresented() const;
  const PresentedFrame* LastFrame() const;  // null before the first frame
  // Called for every frame as it is presented (a capture tool writes them out).
  void OnFrame(std::function<void(const PresentedFrame&)> callback);

  headless::HeadlessBackend& Backend() { return *backend_; }

 private:
  headless::HeadlessBackend* backend_;  // owned by the platform layer once installed
  mutable std::vector<ForeignMessage> foreign_;
  mutable PresentedFrame lastFrame_;
};

}  // namespace platform::testing
