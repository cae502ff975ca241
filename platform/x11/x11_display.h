// Inside the x11 backend: the display connection, our windows and the
// drawing of dialogs. One class, X11Display, whose methods live in one file
// per concern (named beside each group below). Only platform/x11 includes
// this header.
#pragma once

// The platform's headers come first: Xlib defines macros (None, Bool,
// Status) that would otherwise rewrite their names.
#include "platform/backend.h"
#include "platform/core/diagnostics.h"
#include "platform/x11/frame_rate_overlay.h"
#include "platform/x11/win32_codes.h"
#include "platform/x11/x11_backend.h"

#include <X11/Xft/Xft.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::x11 {

// Milliseconds of the monotonic clock.
std::uint64_t MonotonicMs();

// The atoms the backend uses, interned in one round trip.
struct Atoms {
  Atom wmProtocols = 0;
  Atom wmDeleteWindow = 0;
  Atom wmState = 0;
  Atom netWmName = 0;
  Atom utf8String = 0;
  Atom netWmIcon = 0;
  Atom netWmPid = 0;
  Atom netWmWindowType = 0;
  Atom netWmWindowTypeDialog = 0;
  Atom netWmState = 0;
  Atom netWmStateModal = 0;
  Atom netActiveWindow = 0;
  Atom windowMessage = 0;  // our own: a platform message posted to another program's window
};
Atoms InternAtoms(Display* display);

// Runs requests that may fail (a window of another program can vanish at
// any time): their errors are recorded instead of reported, and Finish()
// syncs and says whether all of them succeeded.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* display);
  ~ErrorTrap();
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;
  bool Finish();

 private:
  Display* display_;
};

// One frame buffer on the server side of a window: a shared-memory image
// when the server offers MIT-SHM, a plain client-side image otherwise.
struct FrameImage {
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  bool shared = false;
  bool putPending = false;  // a shared put is out; the memory is the server's until it completes
  bool lent = false;        // handed out by LendFrame to be drawn into
  // The memory holds what its borrower last drew into it: nothing else has
  // written it since it was lent.
  bool holdsBorrowersFrame = false;
};

struct DialogState {
  DialogWindowDesc desc;
  Pixmap buffer = 0;
  XftDraw* draw = nullptr;
  int focusedId = 0;
  int hoverId = 0;
  int pressedId = 0;  // left button went down on this control and is still down
};

struct WindowRecord {
  enum class Role { TopLevel, Child, Dialog };
  Role role = Role::TopLevel;
  Window id = 0;
  Window host = 0;  // Child: the X parent; Dialog: the owner (0: none)
  bool topmost = false;
  bool grabbed = false;
  int width = 0;  // client size as the program sees it (may be 0)
  int height = 0;
  std::uint64_t order = 0;  // creation order
  FrameImage frame;
  std::unique_ptr<DialogState> dialog;
};

class X11Display final : public X11Backend {
 public:
  explicit X11Display(const char* displayName);
  ~X11Display() override;

  std::uint64_t NowMs() override;
  void Sleep(std::uint32_t ms) override;
  RECT ScreenRect() override;
  POINT PointerPosition() override;
  NativeWindow CreateNativeWindow(const NativeWindowDesc& desc) override;
  NativeWindow CreateDialogWindow(const DialogWindowDesc& desc) override;
  void DestroyNativeWindow(NativeWindow window) override;
  void HidePointer(NativeWindow window) override;
  void SetDialogFocus(NativeWindow dialog, int focusedId) override;
  SIZE DialogBaseUnits() override;
  void Present(NativeWindow window, const std::uint32_t* pixels, int width, int height,
               int pitch) override;
  std::uint32_t* LendFrame(NativeWindow window, int width, int height, int* pitch,
                           bool* kept) override;
  bool NextEvent(BackendEvent* event, int timeoutMs) override;
  bool IsWindow(NativeWindow window) override;
  bool GetClientRect(NativeWindow window, RECT* rect) override;
  NativeWindow GetParent(NativeWindow window) override;
  NativeWindow FindTopLevel(const char* className, const char* title) override;
  NativeWindow GetForegroundWindow() override;
  bool SetForegroundWindow(NativeWindow window) override;
  bool PostForeignMessage(NativeWindow window, UINT message, WPARAM wParam, LPARAM lParam) override;

  bool OpenDisplay() override;
  NativeWindow ScreenRoot() override;
  void ShowFrameRate(bool on) override;

  void MarkConnectionLost();

 private:
  // The connection (x11_connection.cpp).
  bool EnsureOpen();
  bool Usable() const { return display_ != nullptr && !lost_; }
  void ReportOpenFailure();
  void ReportCreateFailure(const char* what);

  // Our windows (x11_windows.cpp).
  WindowRecord* Find(Window id);
  void SetCommonProperties(Window id, const std::string& className, const std::string& title,
                           bool dialog);
  void TakeFocusAndGrab(WindowRecord& record);
  void ReleaseRecord(WindowRecord& record, bool windowStillExists);
  void KeepOnTop(WindowRecord& record);

  // Windows of any program (x11_foreign.cpp).
  bool ForeignAttributes(Window id, XWindowAttributes* attributes);
  bool IsManagedClient(Window id);
  bool MatchesTopLevel(Window id, const char* className, const char* title);
  NativeWindow SearchTopLevel(Window parent, const char* className, const char* title, int depth);
  Window TopLevelClientOf(Window id);
  bool IsOursOrInside(Window id);
  bool FocusIsOurs();

  // Events (x11_events.cpp).
  bool PumpX(bool readable);
  void Translate(XEvent& event);
  void TranslateKey(XKeyEvent& key, WindowRecord& record);
  void TranslateButton(XButtonEvent& button, WindowRecord& record);
  void TranslateMotion(XMotionEvent& motion, WindowRecord& record);
  void SetAppActive(bool active);
  void SettleFocusOut();
  void OnHostConfigure(const XConfigureEvent& configure);
  void OnHostDestroyed(Window host);
  void ForgetDestroyedWindow(Window id);
  void DrainSignals();
  void Push(BackendEvent event) { queue_.push_back(event); }
  BackendEvent MessageEvent(Window window, UINT message, WPARAM wParam, LPARAM lParam, int rootX,
                            int rootY);

  // Frames (x11_present.cpp).
  bool EnsureFrame(WindowRecord& record, int width, int height);
  void FreeFrame(FrameImage& frame);
  void WaitForPut(WindowRecord& record);
  void PutFrame(WindowRecord& record);
  bool DirectLayout(const XImage* image) const;
  unsigned long PixelOf(std::uint32_t rgb) const;
  void DrawFrameRate(XImage* image, int width, int height, bool direct);

  // Dialog drawing (x11_dialog.cpp).
  void LoadDialogFont();
  void RedrawDialog(WindowRecord& record);
  void DrawButton(DialogState& state, const DialogControl& control);
  void DrawTextBlock(DialogState& state, const DialogControl& control);
  void DrawIcon(DialogState& state, const DialogControl& control);
  void DrawString(DialogState& state, int x, int baseline, const std::string& text,
                  std::uint32_t rgb);
  int TextWidth(const std::string& text);
  int ControlAt(const DialogState& state, int x, int y) const;
  void FillRect(Drawable target, int x, int y, int w, int h, std::uint32_t rgb);
  void FrameRect(Drawable target, int x, int y, int w, int h, std::uint32_t rgb, int thickness);

  std::string displayName_;  // as given, else $DISPLAY once the display is opened
  bool triedOpen_ = false;
  Display* display_ = nullptr;
  bool lost_ = false;
  int screen_ = 0;
  Window root_ = 0;
  Visual* visual_ = nullptr;
  int depth_ = 0;
  Colormap colormap_ = 0;
  GC gc_ = nullptr;
  Cursor blankCursor_ = 0;
  bool shmAvailable_ = false;
  bool showFrameRate_ = false;
  FrameRateMeter frameRate_;
  OverlayImage overlay_;
  int overlayScale_ = 0;
  int shmCompletionType_ = -1;

  Atoms atoms_;

  bool fontLoaded_ = false;
  XftFont* font_ = nullptr;          // the dialog face
  XFontStruct* coreFont_ = nullptr;  // when the server has no scalable fonts for us
  int fontAscent_ = 0;
  int fontHeight_ = 0;

  std::map<Window, std::unique_ptr<WindowRecord>> windows_;
  std::set<Window> watchedHosts_;
  std::uint64_t nextOrder_ = 1;
  std::deque<BackendEvent> queue_;
  std::set<unsigned> keysDown_;
  bool appActive_ = false;
  bool focusOutPending_ = false;
  std::uint64_t lastRaiseMs_ = 0;
};

}  // namespace platform::x11
