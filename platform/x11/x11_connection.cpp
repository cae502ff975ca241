// The connection to the X server: opening it, the atoms, the error handlers,
// and the clock, screen and pointer queries that need nothing else.
#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_display.h"

#include <X11/XKBlib.h>
#include <errno.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>

#include "platform/x11/signals.h"

namespace platform::x11 {

const char* ProgramName() {
  return program_invocation_short_name;
}

std::uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

namespace {

// --- Errors -----------------------------------------------------------------
//
// Xlib reports protocol errors asynchronously. A query on a window of another
// program may fail at any time (the window is destroyed under us), so such
// calls run inside a trap: errors of requests issued since the trap began
// are recorded instead of ending the process, and Finish() syncs and says
// whether any came back. Errors outside a trap are ignored: a stale window id
// in a request we did not check must not take the saver down.
struct TrapState {
  bool active = false;
  Display* display = nullptr;
  unsigned long firstSerial = 0;
  int error = 0;
};
TrapState g_trap;

int OnXError(Display*, XErrorEvent* error) {
  if (g_trap.active && error->display == g_trap.display && error->serial >= g_trap.firstSerial &&
      g_trap.error == 0) {
    g_trap.error = error->error_code;
  }
  return 0;
}

}  // namespace

ErrorTrap::ErrorTrap(Display* display) : display_(display) {
  g_trap.active = true;
  g_trap.display = display;
  g_trap.firstSerial = NextRequest(display);
  g_trap.error = 0;
}

ErrorTrap::~ErrorTrap() {
  g_trap.active = false;
}

bool ErrorTrap::Finish() {
  XSync(display_, False);
  g_trap.active = false;
  return g_trap.error == 0;
}

namespace {

int OnIOError(Display*) {
#ifdef KALETH_HAVE_IO_ERROR_EXIT_HANDLER
  return 0;  // the exit handler below decides what happens next
#else
  ReportDiagnostic(Diagnostic::X11LostConnection, ProgramName());
  _exit(1);
#endif
}

#ifdef KALETH_HAVE_IO_ERROR_EXIT_HANDLER
void OnIOErrorExit(Display*, void* backend) {
  static_cast<X11Display*>(backend)->MarkConnectionLost();
}
#endif

// Every atom in one round trip.
struct AtomName {
  const char* name;
  Atom Atoms::*field;
};
constexpr AtomName kAtomNames[] = {
    {"WM_PROTOCOLS", &Atoms::wmProtocols},
    {"WM_DELETE_WINDOW", &Atoms::wmDeleteWindow},
    {"WM_STATE", &Atoms::wmState},
    {"_NET_WM_NAME", &Atoms::netWmName},
    {"UTF8_STRING", &Atoms::utf8String},
    {"_NET_WM_ICON", &Atoms::netWmIcon},
    {"_NET_WM_PID", &Atoms::netWmPid},
    {"_NET_WM_WINDOW_TYPE", &Atoms::netWmWindowType},
    {"_NET_WM_WINDOW_TYPE_DIALOG", &Atoms::netWmWindowTypeDialog},
    {"_NET_WM_STATE", &Atoms::netWmState},
    {"_NET_WM_STATE_MODAL", &Atoms::netWmStateModal},
    {"_NET_ACTIVE_WINDOW", &Atoms::netActiveWindow},
    {"_KALETH_WINDOW_MESSAGE", &Atoms::windowMessage},
};

}  // namespace

Atoms InternAtoms(Display* display) {
  constexpr int kCount = static_cast<int>(std::size(kAtomNames));
  char* names[kCount];
  Atom values[kCount] = {};
  for (int i = 0; i < kCount; ++i) names[i] = const_cast<char*>(kAtomNames[i].name);
  Atoms atoms;
  if (XInternAtoms(display, names, kCount, False, values) == 0) return atoms;
  for (int i = 0; i < kCount; ++i) atoms.*kAtomNames[i].field = values[i];
  return atoms;
}

// --- Construction -------------------------------------------------------------

X11Display::X11Display(const char* displayName) {
  if (displayName != nullptr) displayName_ = displayName;
  InstallSignalHandlers();
}

X11Display::~X11Display() {
  if (display_ != nullptr) {
    // After the server is gone every call below returns at once; closing the
    // connection then only frees what it holds in this process.
    std::vector<Window> ids;
    for (auto& [id, record] : windows_) ids.push_back(id);
    for (Window id : ids) DestroyNativeWindow(static_cast<NativeWindow>(id));
    if (font_ != nullptr) XftFontClose(display_, font_);
    if (coreFont_ != nullptr) XFreeFont(display_, coreFont_);
    if (blankCursor_ != 0 && !lost_) XFreeCursor(display_, blankCursor_);
    if (gc_ != nullptr) XFreeGC(display_, gc_);
    XCloseDisplay(display_);
  }
  RemoveSignalHandlers();
}

std::unique_ptr<X11Backend> CreateX11Backend(const char* displayName) {
  return std::make_unique<X11Display>(displayName);
}

bool X11Display::EnsureOpen() {
  if (display_ != nullptr) return !lost_;
  if (triedOpen_) return false;
  triedOpen_ = true;
  std::string name = displayName_;
  if (name.empty()) {
    const char* environment = std::getenv("DISPLAY");
    if (environment == nullptr || *environment == '\0') return false;
    name = environment;
  }
  displayName_ = name;
  display_ = XOpenDisplay(name.c_str());
  if (display_ == nullptr) return false;
  XSetErrorHandler(OnXError);
  XSetIOErrorHandler(OnIOError);
#ifdef KALETH_HAVE_IO_ERROR_EXIT_HANDLER
  XSetIOErrorExitHandler(display_, OnIOErrorExit, this);
#endif
  screen_ = DefaultScreen(display_);
  root_ = RootWindow(display_, screen_);
  visual_ = DefaultVisual(display_, screen_);
  depth_ = DefaultDepth(display_, screen_);
  colormap_ = DefaultColormap(display_, screen_);
  XGCValues values{};
  values.graphics_exposures = False;
  gc_ = XCreateGC(display_, root_, GCGraphicsExposures, &values);

  atoms_ = InternAtoms(display_);

  // An invisible cursor: a 1x1 pixmap with an empty mask.
  Pixmap empty = XCreatePixmap(display_, root_, 1, 1, 1);
  XColor black{};
  blankCursor_ = XCreatePixmapCursor(display_, empty, empty, &black, &black, 0, 0);
  XFreePixmap(display_, empty);

  // Held keys repeat as presses alone, so the previous-state bit of a key
  // message can be told apart from a new press.
  Bool supported = False;
  XkbSetDetectableAutoRepeat(display_, True, &supported);

  int major = 0, minor = 0, opcode = 0, firstEvent = 0, firstError = 0;
  Bool pixmaps = False;
  if (XQueryExtension(display_, "MIT-SHM", &opcode, &firstEvent, &firstError) &&
      XShmQueryVersion(display_, &major, &minor, &pixmaps)) {
    shmAvailable_ = true;
    shmCompletionType_ = XShmGetEventBase(display_) + ShmCompletion;
  }
  return !lost_;
}

void X11Display::ReportOpenFailure() {
  if (displayName_.empty()) {
    ReportDiagnostic(Diagnostic::X11DisplayNotSet, ProgramName());
  } else {
    ReportDiagnostic(Diagnostic::X11CannotOpenDisplay, ProgramName(), displayName_.c_str());
  }
}

bool X11Display::OpenDisplay() {
  if (EnsureOpen()) return true;
  if (display_ == nullptr) ReportOpenFailure();
  return false;
}

NativeWindow X11Display::ScreenRoot() {
  return EnsureOpen() ? static_cast<NativeWindow>(root_) : 0;
}

// The window manager says so on standard error when ConnectionLost reaches
// it and ends the process; one line is enough.
void X11Display::MarkConnectionLost() {
  lost_ = true;
}

void X11Display::ReportCreateFailure(const char* what) {
  if (display_ == nullptr) {
    ReportOpenFailure();
  } else if (lost_) {
    ReportDiagnostic(Diagnostic::X11ServerGone, ProgramName(), what);
  }
}

// --- Clock, screen, pointer ---------------------------------------------------

std::uint64_t X11Display::NowMs() {
  return MonotonicMs();
}

void X11Display::Sleep(std::uint32_t ms) {
  if (ms == 0) {
    sched_yield();
    return;
  }
  timespec request{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&request, &request) != 0 && errno == EINTR) {
  }
}

RECT X11Display::ScreenRect() {
  if (!EnsureOpen()) return RECT{0, 0, 0, 0};
  return RECT{0, 0, DisplayWidth(display_, screen_), DisplayHeight(display_, screen_)};
}

POINT X11Display::PointerPosition() {
  if (!EnsureOpen()) return POINT{0, 0};
  Window rootReturn = 0, child = 0;
  int rootX = 0, rootY = 0, x = 0, y = 0;
  unsigned mask = 0;
  if (!XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask)) {
    return POINT{0, 0};
  }
  return POINT{rootX, rootY};
}

}  // namespace platform::x11
