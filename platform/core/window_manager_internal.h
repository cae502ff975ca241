// The window manager's internal header: the records that its files share.
//
// The window manager keeps window classes, the program's windows, the
// thread's message queue and timers, and the logic of modal dialogs and
// message boxes, one per process, on the one thread. Its files split it by
// concern: windows.cpp (classes and windows), message_queue.cpp (the queue,
// input from the backend, timers), modal_dialog.cpp (dialogs from templates
// and the modal loop), message_box.cpp (the message box's layout),
// gdi_stubs.cpp (device contexts and stock objects) and shown_records.cpp
// (what the test desktop reads back). Nothing outside platform/core
// includes this.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend.h"
#include "platform/core/system_state.h"
#include "platform/win32.h"

namespace platform {

struct DialogItemTemplate;

namespace wm {

struct WindowClass {
  std::string name;
  std::string upperName;
  HINSTANCE instance = nullptr;
  WNDPROC proc = nullptr;
  UINT style = 0;
  HICON icon = nullptr;
  HCURSOR cursor = nullptr;
  HBRUSH brush = nullptr;
  ATOM atom = 0;
};

struct DialogControlState {
  int id = 0;
  DialogControl::Kind kind = DialogControl::Kind::Text;
  bool tabStop = false;
};

// The window manager's side of a dialog window: which controls take the
// focus, where it is, and how the modal loop ended. The backend only draws.
struct ModalDialogState {
  DLGPROC proc = nullptr;  // null for a message box, whose logic is ours
  std::vector<DialogControlState> controls;
  int focus = -1;  // index into controls
  bool ended = false;
  INT_PTR result = 0;
  bool isMessageBox = false;
  UINT messageBoxType = 0;
};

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
  bool destroying = false;
  bool nativeGone = false;  // the backend already lost it
  bool paintPending = false;
  int disabled = 0;                          // modal dialogs and message boxes it owns
  std::unique_ptr<ModalDialogState> dialog;  // set on dialogs and message boxes
};

struct Timer {
  HWND window = nullptr;
  UINT_PTR id = 0;
  UINT elapse = 0;
  std::uint64_t nextDue = 0;
  TIMERPROC proc = nullptr;
};

struct WindowManager {
  std::vector<std::unique_ptr<WindowClass>> classes;
  ATOM nextAtom = 0xC000;
  std::map<NativeWindow, std::shared_ptr<Window>> windows;
  std::uint64_t nextSerial = 1;
  std::deque<MSG> posted;
  std::deque<MSG> input;
  bool quitPending = false;
  int quitCode = 0;
  std::vector<Timer> timers;
  UINT_PTR nextThreadTimer = 0x7FF0;
  std::map<std::string, UINT> registeredMessages;
  UINT nextMessage = 0xC000;
  bool appActive = false;
  HCURSOR cursor = nullptr;
  bool cursorHidden = false;
  std::map<std::uintptr_t, HWND> dcs;  // device context -> its window (null: the screen)
  std::uintptr_t nextDc = 0x00D00010;
  std::vector<MessageBoxRecord> messageBoxes;  // read back by the test desktop
  std::vector<DialogRecord> dialogs;
};

WindowManager& Wm();
HCURSOR ArrowCursor();

// --- Windows (windows.cpp) ------------------------------------------------------

std::shared_ptr<Window> Find(HWND hwnd);
// Calls the window's procedure, or the dialog logic for a dialog window.
LRESULT CallWindow(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam, LPARAM lParam);
// Top-level windows of the program, oldest first.
std::vector<std::shared_ptr<Window>> TopLevelWindows();
void SendToTopLevel(UINT message, WPARAM wParam, LPARAM lParam);
// Activation moved to (true) or away from (false) the program.
void SetActive(bool active);
// Destroys the window, what it owns and its children, with the usual messages.
bool DestroyWindowInternal(HWND hwnd);
// The native window went away under us: the window and everything inside it
// are destroyed with the usual messages.
void NativeWindowGone(NativeWindow native);

// --- Message queue (message_queue.cpp) ------------------------------------------

enum class Got { Message, Quit, Nothing, Stopped };

// Whether `message` passes a retrieval filter (0, 0: every message).
bool InRange(UINT message, UINT filterMin, UINT filterMax);
// Takes what the backend has, waiting at most `timeoutMs` for the first
// event (negative: as long as it takes). Returns whether anything came.
bool Pump(int timeoutMs);
Got Retrieve(MSG* out, HWND window, UINT filterMin, UINT filterMax, bool remove);
// Waits for the next message; `stop` ends the wait early (a modal loop whose
// box was closed from elsewhere).
Got NextMessage(MSG* out, HWND window, UINT filterMin, UINT filterMax,
                const std::function<bool()>& stop);
// Forgets the window's queued messages and timers.
void RemoveQueued(HWND hwnd);

// --- Modal dialogs (modal_dialog.cpp) --------------------------------------------

// The backend's dialog base units, or kFallbackDialogBaseUnits without one.
SIZE DialogBaseUnits();

int DialogUnitsToPixels(int units, int base, int divisor);
LRESULT DialogWindowProc(const std::shared_ptr<Window>& w, UINT message, WPARAM wParam,
                         LPARAM lParam);
// Shows a dialog window and runs its modal loop until EndDialog, the quit
// request or the window's destruction; returns the result that ended it (0
// when it ended without one, -1 when it could not be shown). The owner, when
// it is ours, takes no input meanwhile; its timers and paint keep running.
INT_PTR RunModal(const DialogWindowDesc& desc, std::unique_ptr<ModalDialogState> state, HWND owner,
                 const char* title, LPARAM initParam, bool* shown);
DialogControl::Kind KindOf(const DialogItemTemplate& item);

// --- Records for the test desktop (shown_records.cpp) -----------------------------

// Opens the record of a dialog or message box as it comes up; the index
// closes it with the result once it is gone.
std::size_t OpenDialogRecord(HINSTANCE instance, WORD templateId, HWND owner,
                             const std::string& title, std::vector<int> controlIds);
void CloseDialogRecord(std::size_t index, INT_PTR result);
std::size_t OpenMessageBoxRecord(HWND owner, const std::string& text, const std::string& caption,
                                 UINT type);
void CloseMessageBoxRecord(std::size_t index, int result);

}  // namespace wm
}  // namespace platform
