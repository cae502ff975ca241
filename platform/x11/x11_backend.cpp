#include "platform/x11/x11_backend.h"
#include "platform/x11/x11_display.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/x11/keymap.h"

namespace platform::x11 {
namespace {

const char* ProgramName() {
  return program_invocation_short_name;
}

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
  std::fprintf(stderr, "%s: lost the connection to the X server\n", ProgramName());
  _exit(1);
#endif
}

#ifdef KALETH_HAVE_IO_ERROR_EXIT_HANDLER
void OnIOErrorExit(Display*, void* backend) {
  static_cast<X11Display*>(backend)->MarkConnectionLost();
}
#endif

// --- Signals ----------------------------------------------------------------
//
// SIGTERM and SIGINT end the program through its own close path: the handler
// only writes the signal number into a pipe, and NextEvent, which polls that
// pipe beside the X connection, turns it into WM_CLOSE. With no window there
// is no close path, so the signal then does what it does by default.
int g_signalPipe[2] = {-1, -1};
int g_signalUsers = 0;  // backends alive; the first installs, the last removes
std::atomic<int> g_liveWindows{0};
struct sigaction g_previousTerm;
struct sigaction g_previousInt;

}  // namespace

void CountLiveWindows(int delta) {
  g_liveWindows.fetch_add(delta);
}

namespace {

void OnSignal(int signalNumber) {
  if (g_liveWindows.load() == 0) {
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    return;
  }
  int savedErrno = errno;
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
  errno = savedErrno;
}

void InstallSignalHandlers() {
  if (g_signalUsers++ > 0) return;
  if (pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_signalPipe[0] = g_signalPipe[1] = -1;
    return;
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &action, &g_previousTerm);
  sigaction(SIGINT, &action, &g_previousInt);
}

void RemoveSignalHandlers() {
  if (--g_signalUsers > 0 || g_signalPipe[0] < 0) return;
  sigaction(SIGTERM, &g_previousTerm, nullptr);
  sigaction(SIGINT, &g_previousInt, nullptr);
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

// --- Icon -------------------------------------------------------------------

std::vector<unsigned long>& IconProperty() {
  static std::vector<unsigned long> property;  // _NET_WM_ICON: w, h, pixels, w, h, ...
  return property;
}

// Window titles are the platform's ANSI text; treat them as Latin-1 for the
// UTF-8 name that desktops prefer.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::uint64_t MonotonicMs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u +
         static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
}

LPARAM PackPoint(int x, int y) {
  return static_cast<LPARAM>(static_cast<std::int32_t>(
      (static_cast<std::uint32_t>(y & 0xFFFF) << 16) | static_cast<std::uint32_t>(x & 0xFFFF)));
}

WPARAM MouseKeyState(unsigned state) {
  WPARAM keys = 0;
  if (state & Button1Mask) keys |= kMkLButton;
  if (state & Button2Mask) keys |= kMkMButton;
  if (state & Button3Mask) keys |= kMkRButton;
  if (state & ShiftMask) keys |= kMkShift;
  if (state & ControlMask) keys |= kMkControl;
  return keys;
}

constexpr long kWindowEvents = ExposureMask | StructureNotifyMask | KeyPressMask | KeyReleaseMask |
                               ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                               FocusChangeMask;

}  // namespace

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

std::unique_ptr<DisplayBackend> CreateX11Backend(const char* displayName) {
  return std::make_unique<X11Display>(displayName);
}

void SetProgramIcon(std::vector<IconImage> images) {
  std::vector<unsigned long>& property = IconProperty();
  property.clear();
  for (const IconImage& image : images) {
    if (image.width <= 0 || image.height <= 0 ||
        image.argb.size() !=
            static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height)) {
      continue;
    }
    property.push_back(static_cast<unsigned long>(image.width));
    property.push_back(static_cast<unsigned long>(image.height));
    for (std::uint32_t pixel : image.argb) property.push_back(pixel);
  }
}

bool X11Display::EnsureOpen() {
  if (display_ != nullptr) return !lost_;
  if (triedOpen_) return false;
  triedOpen_ = true;
  std::string name = displayName_;
  if (name.empty()) {
    const char* environment = std::getenv("DISPLAY");
    if (environment == nullptr || *environment == '\0') {
      openError_ = "no X display to show windows on (DISPLAY is not set)";
      return false;
    }
    name = environment;
  }
  display_ = XOpenDisplay(name.c_str());
  if (display_ == nullptr) {
    openError_ = "cannot open the X display \"" + name + "\"";
    return false;
  }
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

  auto atom = [this](const char* atomName) { return XInternAtom(display_, atomName, False); };
  wmProtocols_ = atom("WM_PROTOCOLS");
  wmDeleteWindow_ = atom("WM_DELETE_WINDOW");
  wmState_ = atom("WM_STATE");
  netWmName_ = atom("_NET_WM_NAME");
  utf8String_ = atom("UTF8_STRING");
  netWmIcon_ = atom("_NET_WM_ICON");
  netWmPid_ = atom("_NET_WM_PID");
  netWmWindowType_ = atom("_NET_WM_WINDOW_TYPE");
  netWmWindowTypeDialog_ = atom("_NET_WM_WINDOW_TYPE_DIALOG");
  netWmState_ = atom("_NET_WM_STATE");
  netWmStateModal_ = atom("_NET_WM_STATE_MODAL");
  netActiveWindow_ = atom("_NET_ACTIVE_WINDOW");
  windowMessage_ = atom("_KALETH_WINDOW_MESSAGE");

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

// The window manager says so on standard error when ConnectionLost reaches
// it and ends the process; one line is enough.
void X11Display::MarkConnectionLost() {
  lost_ = true;
}

void X11Display::ReportCreateFailure(const char* what) {
  if (display_ == nullptr) {
    std::fprintf(stderr, "%s: cannot create the %s: %s\n", ProgramName(), what, openError_.c_str());
  } else if (lost_) {
    std::fprintf(stderr, "%s: cannot create the %s: the X server is gone\n", ProgramName(), what);
  }
}

WindowRecord* X11Display::Find(Window id) {
  auto it = windows_.find(id);
  return it == windows_.end() ? nullptr : it->second.get();
}

bool X11Display::ForeignAttributes(Window id, XWindowAttributes* attributes) {
  if (!Usable() || id == 0) return false;
  ErrorTrap trap(display_);
  Status status = XGetWindowAttributes(display_, id, attributes);
  return trap.Finish() && status != 0;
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

// --- Our windows --------------------------------------------------------------

void X11Display::SetCommonProperties(Window id, const std::string& className,
                                     const std::string& title, bool dialog) {
  // FindTopLevel from another process matches on WM_CLASS and WM_NAME.
  XClassHint classHint{};
  std::string resName = className;
  std::string resClass = className;
  classHint.res_name = resName.data();
  classHint.res_class = resClass.data();
  XSetClassHint(display_, id, &classHint);
  XStoreName(display_, id, title.c_str());
  std::string utf8 = Latin1ToUtf8(title);
  XChangeProperty(display_, id, netWmName_, utf8String_, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(utf8.data()),
                  static_cast<int>(utf8.size()));
  long pid = static_cast<long>(getpid());
  XChangeProperty(display_, id, netWmPid_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&pid), 1);
  const std::vector<unsigned long>& icon = IconProperty();
  if (!icon.empty()) {
    XChangeProperty(display_, id, netWmIcon_, XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
  }
  Atom protocols[] = {wmDeleteWindow_};
  XSetWMProtocols(display_, id, protocols, 1);
  XWMHints hints{};
  hints.flags = InputHint | StateHint;
  hints.input = True;
  hints.initial_state = NormalState;
  XSetWMHints(display_, id, &hints);
  if (dialog) {
    XChangeProperty(display_, id, netWmWindowType_, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&netWmWindowTypeDialog_), 1);
  }
}

NativeWindow X11Display::CreateNativeWindow(const NativeWindowDesc& desc) {
  if (!EnsureOpen()) {
    ReportCreateFailure("window");
    return 0;
  }
  int width = std::max(0, static_cast<int>(desc.rect.right - desc.rect.left));
  int height = std::max(0, static_cast<int>(desc.rect.bottom - desc.rect.top));
  Window parent = root_;
  if (desc.parent != 0) {
    XWindowAttributes hostAttributes{};
    if (!ForeignAttributes(desc.parent, &hostAttributes)) {
      std::fprintf(stderr, "%s: cannot create the window: the parent window %u does not exist\n",
                   ProgramName(), static_cast<unsigned>(desc.parent));
      return 0;
    }
    parent = desc.parent;
  }

  XSetWindowAttributes attributes{};
  attributes.background_pixel = BlackPixel(display_, screen_);
  // A border of our own: one copied from the parent only fits a parent of
  // our depth, and a preview host may have another (a 32-bit ARGB window).
  attributes.border_pixel = BlackPixel(display_, screen_);
  attributes.event_mask = kWindowEvents | (desc.topmost ? VisibilityChangeMask : 0);
  attributes.override_redirect = desc.topmost ? True : False;
  attributes.colormap = colormap_;
  unsigned long mask = CWBackPixel | CWBorderPixel | CWEventMask | CWOverrideRedirect | CWColormap;
  ErrorTrap trap(display_);
  // X has no empty windows: a 0 by 0 client area is a 1 by 1 window left
  // unmapped until it grows.
  Window id = XCreateWindow(display_, parent, desc.rect.left, desc.rect.top,
                            static_cast<unsigned>(std::max(width, 1)),
                            static_cast<unsigned>(std::max(height, 1)), 0, depth_, InputOutput,
                            visual_, mask, &attributes);
  if (!trap.Finish() || id == 0) {
    std::fprintf(stderr, "%s: cannot create the window: the X server refused it\n", ProgramName());
    return 0;
  }

  auto record = std::make_unique<WindowRecord>();
  record->id = id;
  record->width = width;
  record->height = height;
  record->order = nextOrder_++;
  record->topmost = desc.topmost && desc.parent == 0;
  if (desc.parent != 0) {
    record->role = WindowRecord::Role::Child;
    record->host = desc.parent;
    // The child follows its host's size and goes when the host goes. The
    // host usually belongs to another program; watching its structure does
    // not disturb that program's own event selection.
    if (Find(desc.parent) == nullptr && watchedHosts_.insert(desc.parent).second) {
      XSelectInput(display_, desc.parent, StructureNotifyMask);
    }
    // Named like the top-level windows, for people's tools; FindTopLevel
    // does not look at children.
    XClassHint classHint{};
    std::string resName = desc.className;
    classHint.res_name = resName.data();
    classHint.res_class = resName.data();
    XSetClassHint(display_, id, &classHint);
    XStoreName(display_, id, desc.title.c_str());
  } else {
    SetCommonProperties(id, desc.className, desc.title, false);
    if (!record->topmost) {
      XSizeHints size{};
      size.flags = PPosition | PSize;
      size.x = desc.rect.left;
      size.y = desc.rect.top;
      size.width = std::max(width, 1);
      size.height = std::max(height, 1);
      XSetWMNormalHints(display_, id, &size);
    }
  }
  WindowRecord& stored = *record;
  windows_[id] = std::move(record);
  CountLiveWindows(1);

  if (desc.visible && width > 0 && height > 0) {
    if (stored.topmost) {
      XMapRaised(display_, id);
      TakeFocusAndGrab(stored);
    } else {
      XMapWindow(display_, id);
    }
  }
  XFlush(display_);
  return static_cast<NativeWindow>(id);
}

// Full screen takes the keyboard and the pointer the way a screen saver
// must: input focus, then active grabs so keys and clicks reach us even while
// another client holds the focus. Another client may hold a grab for a moment
// (a menu is open); try a few times, then carry on with the focus alone.
void X11Display::TakeFocusAndGrab(WindowRecord& record) {
  XSync(display_, False);
  {
    ErrorTrap trap(display_);
    XSetInputFocus(display_, record.id, RevertToParent, CurrentTime);
    trap.Finish();
  }
  bool keyboard = false, pointer = false;
  for (int attempt = 0; attempt < 5 && !(keyboard && pointer) && !lost_; ++attempt) {
    if (attempt > 0) Sleep(20);
    if (!keyboard) {
      keyboard = XGrabKeyboard(display_, record.id, True, GrabModeAsync, GrabModeAsync,
                               CurrentTime) == GrabSuccess;
    }
    if (!pointer) {
      pointer = XGrabPointer(display_, record.id, True,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
    }
  }
  record.grabbed = keyboard || pointer;
  if (!lost_ && (!keyboard || !pointer)) {
    std::fprintf(
        stderr, "%s: could not grab the %s; relying on the input focus\n", ProgramName(),
        !keyboard && !pointer ? "keyboard and pointer" : (!keyboard ? "keyboard" : "pointer"));
  }
}

void X11Display::FreeFrame(FrameImage& frame) {
  if (frame.image == nullptr) return;
  if (frame.shared) {
    if (Usable()) XShmDetach(display_, &frame.segment);
    shmdt(frame.segment.shmaddr);
    frame.image->data = nullptr;
  }
  XDestroyImage(frame.image);
  frame = FrameImage{};
}

void X11Display::ReleaseRecord(WindowRecord& record, bool windowStillExists) {
  if (record.frame.putPending && Usable()) XSync(display_, False);
  FreeFrame(record.frame);
  if (record.dialog) {
    if (record.dialog->draw != nullptr) XftDrawDestroy(record.dialog->draw);
    if (record.dialog->buffer != 0 && Usable()) XFreePixmap(display_, record.dialog->buffer);
  }
  if (record.grabbed && Usable()) {
    XUngrabKeyboard(display_, CurrentTime);
    XUngrabPointer(display_, CurrentTime);
  }
  if (windowStillExists && Usable()) {
    ErrorTrap trap(display_);  // the host may have taken a child with it already
    XDestroyWindow(display_, record.id);
    trap.Finish();
  }
  if (record.role == WindowRecord::Role::Child) {
    Window host = record.host;
    bool hostStillUsed = false;
    for (auto& [id, other] : windows_) {
      if (other.get() != &record && other->role == WindowRecord::Role::Child &&
          other->host == host) {
        hostStillUsed = true;
      }
    }
    if (!hostStillUsed && watchedHosts_.erase(host) != 0 && windowStillExists && Usable()) {
      ErrorTrap trap(display_);
      XSelectInput(display_, host, NoEventMask);
      trap.Finish();
    }
  }
}

void X11Display::DestroyNativeWindow(NativeWindow window) {
  auto it = windows_.find(window);
  if (it == windows_.end()) return;
  std::unique_ptr<WindowRecord> record = std::move(it->second);
  windows_.erase(it);
  CountLiveWindows(-1);
  ReleaseRecord(*record, true);
  if (Usable()) XFlush(display_);
}

void X11Display::HidePointer(NativeWindow window) {
  WindowRecord* record = Find(window);
  if (record == nullptr || !Usable()) return;
  XDefineCursor(display_, record->id, blankCursor_);
  XFlush(display_);
}

// --- Foreign windows ----------------------------------------------------------

bool X11Display::IsWindow(NativeWindow window) {
  if (window == 0) return false;
  if (Find(window) != nullptr) return true;
  if (!EnsureOpen()) return false;
  XWindowAttributes attributes{};
  return ForeignAttributes(window, &attributes);
}

bool X11Display::GetClientRect(NativeWindow window, RECT* rect) {
  if (WindowRecord* record = Find(window)) {
    *rect = RECT{0, 0, record->width, record->height};
    return true;
  }
  if (window == 0 || !EnsureOpen()) return false;
  XWindowAttributes attributes{};
  if (!ForeignAttributes(window, &attributes)) return false;
  *rect = RECT{0, 0, attributes.width, attributes.height};
  return true;
}

NativeWindow X11Display::GetParent(NativeWindow window) {
  if (WindowRecord* record = Find(window)) return static_cast<NativeWindow>(record->host);
  if (window == 0 || !EnsureOpen()) return 0;
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  ErrorTrap trap(display_);
  Status status = XQueryTree(display_, window, &rootReturn, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  if (!trap.Finish() || status == 0) return 0;
  // A top-level window (a child of the root, or a client inside a window
  // manager's frame) has no parent; its owner, if any, stands in for one.
  if (parent == root_ || IsManagedClient(window)) {
    Window owner = 0;
    if (XGetTransientForHint(display_, window, &owner) && owner != root_) {
      return static_cast<NativeWindow>(owner);
    }
    return 0;
  }
  return static_cast<NativeWindow>(parent);
}

bool X11Display::MatchesTopLevel(Window id, const char* className, const char* title) {
  if (className != nullptr) {
    XClassHint hint{};
    if (!XGetClassHint(display_, id, &hint)) return false;
    // Class names are compared without regard to case, as the platform does.
    bool match = hint.res_class != nullptr && strcasecmp(hint.res_class, className) == 0;
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    if (!match) return false;
  }
  if (title != nullptr) {
    char* name = nullptr;
    bool match = false;
    if (XFetchName(display_, id, &name) && name != nullptr) {
      match = std::strcmp(name, title) == 0;
      XFree(name);
    }
    if (!match) return false;
  }
  return true;
}

// Top-level windows are the root's children, and the clients that a window
// manager put inside its frames (they carry WM_STATE). Children of other
// windows, such as a preview inside its host, are not top-level.
bool X11Display::IsManagedClient(Window id) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool managed = XGetWindowProperty(display_, id, wmState_, 0, 2, False, AnyPropertyType, &type,
                                    &format, &items, &after, &data) == Success &&
                 type != None;
  if (data != nullptr) XFree(data);
  return managed;
}

NativeWindow X11Display::SearchTopLevel(Window parent, const char* className, const char* title,
                                        int depth) {
  Window rootReturn = 0, parentReturn = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display_, parent, &rootReturn, &parentReturn, &children, &count)) return 0;
  NativeWindow found = 0;
  // Children come bottom to top; the window on top wins, as on the platform.
  for (unsigned i = count; i-- > 0 && found == 0;) {
    if ((parent == root_ || IsManagedClient(children[i])) &&
        MatchesTopLevel(children[i], className, title)) {
      found = static_cast<NativeWindow>(children[i]);
    }
  }
  for (unsigned i = count; depth > 0 && i-- > 0 && found == 0;) {
    found = SearchTopLevel(children[i], className, title, depth - 1);
  }
  if (children != nullptr) XFree(children);
  return found;
}

NativeWindow X11Display::FindTopLevel(const char* className, const char* title) {
  if (!EnsureOpen()) return 0;
  ErrorTrap trap(display_);  // windows may vanish while we walk the tree
  NativeWindow found = SearchTopLevel(root_, className, title, 2);
  trap.Finish();
  return found;
}

// The client window that holds `id`: `id` itself when it is ours or carries
// a window manager's WM_STATE, else the first such window below the root
// child that contains it.
Window X11Display::TopLevelClientOf(Window id) {
  Window current = id;
  while (current != 0 && current != root_) {
    if (Find(current) != nullptr) return current;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, current, wmState_, 0, 2, False, AnyPropertyType, &type,
                           &format, &items, &after, &data) == Success) {
      if (data != nullptr) XFree(data);
      if (type != None) return current;
    }
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, current, &rootReturn, &parent, &children, &count)) return 0;
    if (children != nullptr) XFree(children);
    if (parent == root_) return current;
    current = parent;
  }
  return 0;
}

NativeWindow X11Display::GetForegroundWindow() {
  if (!EnsureOpen()) return 0;
  ErrorTrap trap(display_);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  Window found = 0;
  if (focus == PointerRoot) {
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    focus = child;
  }
  if (focus != None && focus != root_) found = TopLevelClientOf(focus);
  if (!trap.Finish()) return 0;
  return static_cast<NativeWindow>(found);
}

bool X11Display::SetForegroundWindow(NativeWindow window) {
  if (window == 0 || !EnsureOpen()) return false;
  XWindowAttributes attributes{};
  if (!ForeignAttributes(window, &attributes)) return false;
  // Ask a window manager first (it may want to move the window to the
  // current desktop), then raise and focus directly for override-redirect
  // windows and desktops without one.
  XEvent activate{};
  activate.xclient.type = ClientMessage;
  activate.xclient.window = window;
  activate.xclient.message_type = netActiveWindow_;
  activate.xclient.format = 32;
  activate.xclient.data.l[0] = 2;
  activate.xclient.data.l[1] = CurrentTime;
  ErrorTrap trap(display_);
  XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &activate);
  XRaiseWindow(display_, window);
  if (attributes.map_state == IsViewable)
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  trap.Finish();
  if (WindowRecord* record = Find(window); record != nullptr && record->dialog == nullptr) {
    KeepOnTop(*record);
  }
  return true;
}

bool X11Display::PostForeignMessage(NativeWindow window, UINT message, WPARAM wParam,
                                    LPARAM lParam) {
  if (window == 0 || !EnsureOpen()) return false;
  // Another program's window learns of the message through a client
  // message to the window's own client (event mask 0 sends to its creator).
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = windowMessage_;
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(message);
  event.xclient.data.l[1] = static_cast<long>(static_cast<std::uint32_t>(wParam));
  event.xclient.data.l[2] = static_cast<long>(static_cast<std::int32_t>(lParam));
  ErrorTrap trap(display_);
  Status sent = XSendEvent(display_, window, False, NoEventMask, &event);
  return trap.Finish() && sent != 0;
}

bool X11Display::IsOursOrInside(Window id) {
  Window current = id;
  for (int guard = 0; current != 0 && current != root_ && guard < 64; ++guard) {
    if (Find(current) != nullptr) return true;
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display_, current, &rootReturn, &parent, &children, &count)) return false;
    if (children != nullptr) XFree(children);
    current = parent;
  }
  return false;
}

bool X11Display::FocusIsOurs() {
  ErrorTrap trap(display_);
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  if (focus == PointerRoot) {
    Window rootReturn = 0, child = 0;
    int rootX = 0, rootY = 0, x = 0, y = 0;
    unsigned mask = 0;
    XQueryPointer(display_, root_, &rootReturn, &child, &rootX, &rootY, &x, &y, &mask);
    focus = child;
  }
  bool ours = focus != None && IsOursOrInside(focus);
  trap.Finish();
  return ours;
}

// Something else came over the full-screen window. Raise it again unless
// what covers it is one of our own dialogs, which belong above it; a client
// that keeps raising itself gets an answer at most ten times a second.
void X11Display::KeepOnTop(WindowRecord& record) {
  if (!record.topmost) return;
  std::uint64_t now = MonotonicMs();
  if (now - lastRaiseMs_ < 100) return;
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  ErrorTrap trap(display_);
  if (!XQueryTree(display_, root_, &rootReturn, &parent, &children, &count)) return;
  bool foreignAbove = false;
  bool above = false;
  for (unsigned i = 0; i < count && !foreignAbove; ++i) {
    if (children[i] == record.id) {
      above = true;
      continue;
    }
    if (!above || IsOursOrInside(children[i])) continue;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display_, children[i], &attributes) ||
        attributes.map_state != IsViewable) {
      continue;
    }
    // A window manager frame around one of our dialogs is ours too.
    Window frameRoot = 0, frameParent = 0;
    Window* inner = nullptr;
    unsigned innerCount = 0;
    bool holdsOurs = false;
    if (XQueryTree(display_, children[i], &frameRoot, &frameParent, &inner, &innerCount)) {
      for (unsigned j = 0; j < innerCount; ++j) holdsOurs = holdsOurs || IsOursOrInside(inner[j]);
      if (inner != nullptr) XFree(inner);
    }
    foreignAbove = !holdsOurs;
  }
  if (children != nullptr) XFree(children);
  if (foreignAbove) {
    lastRaiseMs_ = now;
    XRaiseWindow(display_, record.id);
    std::vector<WindowRecord*> dialogs;
    for (auto& [id, other] : windows_) {
      if (other->role == WindowRecord::Role::Dialog) dialogs.push_back(other.get());
    }
    std::sort(dialogs.begin(), dialogs.end(),
              [](const WindowRecord* a, const WindowRecord* b) { return a->order < b->order; });
    for (WindowRecord* dialog : dialogs) XRaiseWindow(display_, dialog->id);
  }
  trap.Finish();
}

// --- Events -------------------------------------------------------------------

BackendEvent X11Display::MessageEvent(Window window, UINT message, WPARAM wParam, LPARAM lParam,
                                      int rootX, int rootY) {
  BackendEvent event;
  event.kind = BackendEvent::Kind::Message;
  event.window = static_cast<NativeWindow>(window);
  event.message = message;
  event.wParam = wParam;
  event.lParam = lParam;
  event.pointer = POINT{rootX, rootY};
  return event;
}

void X11Display::DrainSignals() {
  if (g_signalPipe[0] < 0) return;
  unsigned char bytes[16];
  bool any = false;
  while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) any = true;
  if (!any) return;
  // Dialogs first (newest on top), then the program's main windows, so a
  // modal loop ends before the window behind it.
  std::vector<WindowRecord*> targets;
  for (auto& [id, record] : windows_) targets.push_back(record.get());
  std::sort(targets.begin(), targets.end(), [](const WindowRecord* a, const WindowRecord* b) {
    bool aDialog = a->role == WindowRecord::Role::Dialog;
    bool bDialog = b->role == WindowRecord::Role::Dialog;
    if (aDialog != bDialog) return aDialog;
    return aDialog ? a->order > b->order : a->order < b->order;
  });
  POINT pointer = Usable() ? PointerPosition() : POINT{0, 0};
  for (WindowRecord* record : targets) {
    Push(MessageEvent(record->id, kWmClose, 0, 0, pointer.x, pointer.y));
  }
}

void X11Display::TranslateKey(XKeyEvent& key, WindowRecord& record) {
  bool release = key.type == KeyRelease;
  KeySym keysym = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 0);
  KeySym shifted = XkbKeycodeToKeysym(display_, static_cast<KeyCode>(key.keycode), 0, 1);
  // Keypad keys give their digits while Num Lock (Mod2 on every usual map) is on.
  if ((key.state & Mod2Mask) && IsKeypadKey(shifted)) keysym = shifted;
  VirtualKey vk = VirtualKeyFromKeysym(keysym);
  UINT code = vk.code != 0 ? vk.code : 0xFF;  // a key without a code still is a key press
  bool wasDown = keysDown_.count(key.keycode) != 0;
  if (release) {
    keysDown_.erase(key.keycode);
  } else {
    keysDown_.insert(key.keycode);
  }
  bool alt = (key.state & Mod1Mask) != 0;
  bool control = (key.state & ControlMask) != 0;
  bool system = (code == kVkMenu || code == kVkF10 || alt) && !control;
  UINT message =
      release ? (system ? kWmSysKeyUp : kWmKeyUp) : (system ? kWmSysKeyDown : kWmKeyDown);
  unsigned scanCode = key.keycode >= 8 ? key.keycode - 8 : 0;
  Push(MessageEvent(record.id, message, code,
                    KeyMessageLParam(scanCode, vk.extended, alt && !control, wasDown, release),
                    key.x_root, key.y_root));
}

void X11Display::TranslateButton(XButtonEvent& button, WindowRecord& record) {
  bool press = button.type == ButtonPress;
  WPARAM keys = MouseKeyState(button.state);
  LPARAM where = PackPoint(button.x, button.y);
  UINT message = 0;
  switch (button.button) {
    case Button1:
      message = press ? kWmLButtonDown : kWmLButtonUp;
      keys = press ? (keys | kMkLButton) : (keys & ~kMkLButton);
      break;
    case Button2:
      message = press ? kWmMButtonDown : kWmMButtonUp;
      keys = press ? (keys | kMkMButton) : (keys & ~kMkMButton);
      break;
    case Button3:
      message = press ? kWmRButtonDown : kWmRButtonUp;
      keys = press ? (keys | kMkRButton) : (keys & ~kMkRButton);
      break;
    case Button4:
    case Button5:
    case 6:
    case 7: {
      if (!press) return;  // a wheel step is one press and release; report it once
      int delta = (button.button == Button4 || button.button == 7) ? kWheelDelta : -kWheelDelta;
      message = button.button <= Button5 ? kWmMouseWheel : kWmMouseHWheel;
      WPARAM wParam = (static_cast<WPARAM>(static_cast<std::uint16_t>(delta)) << 16) | keys;
      // Wheel messages carry screen coordinates.
      Push(MessageEvent(record.id, message, wParam, PackPoint(button.x_root, button.y_root),
                        button.x_root, button.y_root));
      return;
    }
    case 8:
    case 9: {
      WPARAM which = button.button == 8 ? 1 : 2;
      message = press ? kWmXButtonDown : kWmXButtonUp;
      keys |= which == 1 ? (press ? kMkXButton1 : 0) : (press ? kMkXButton2 : 0);
      Push(MessageEvent(record.id, message, (which << 16) | keys, where, button.x_root,
                        button.y_root));
      return;
    }
    default:
      return;
  }
  Push(MessageEvent(record.id, message, keys, where, button.x_root, button.y_root));

  if (record.dialog && button.button == Button1) {
    DialogState& state = *record.dialog;
    int control = ControlAt(state, button.x, button.y);
    if (press) {
      state.pressedId = control;
      state.hoverId = control;
      RedrawDialog(record);
    } else {
      int pressed = state.pressedId;
      state.pressedId = 0;
      state.hoverId = control;
      RedrawDialog(record);
      if (pressed != 0 && pressed == control) {
        BackendEvent activated;
        activated.kind = BackendEvent::Kind::ControlActivated;
        activated.window = static_cast<NativeWindow>(record.id);
        activated.controlId = control;
        activated.pointer = POINT{button.x_root, button.y_root};
        Push(activated);
      }
    }
  }
}

void X11Display::TranslateMotion(XMotionEvent& motion, WindowRecord& record) {
  // Only the newest position of a burst matters, as on the platform.
  XEvent later;
  while (XCheckTypedWindowEvent(display_, motion.window, MotionNotify, &later))
    motion = later.xmotion;
  Push(MessageEvent(record.id, kWmMouseMove, MouseKeyState(motion.state),
                    PackPoint(motion.x, motion.y), motion.x_root, motion.y_root));
  if (record.dialog) {
    int control = ControlAt(*record.dialog, motion.x, motion.y);
    if (control != record.dialog->hoverId) {
      record.dialog->hoverId = control;
      RedrawDialog(record);
    }
  }
}

// Activation in the platform's sense: the focus moved between one of our
// windows and another program's. Moves among our own windows (the saver and
// its dialog) are not reported: a FocusOut is only settled once the events
// read with it are through, and a FocusIn on another of ours among them
// cancels it.
void X11Display::SetAppActive(bool active) {
  if (active == appActive_) return;
  appActive_ = active;
  // One notice per switch: the window manager hands it to every top-level
  // window of the program itself, so one per window would repeat it.
  const WindowRecord* first = nullptr;
  for (auto& [id, record] : windows_) {
    if (record->role == WindowRecord::Role::Child) continue;
    if (first == nullptr || record->order < first->order) first = record.get();
  }
  if (first == nullptr) return;
  POINT pointer = PointerPosition();
  Push(MessageEvent(first->id, kWmActivateApp, active ? 1 : 0, 0, pointer.x, pointer.y));
}

void X11Display::SettleFocusOut() {
  if (!focusOutPending_) return;
  focusOutPending_ = false;
  if (!FocusIsOurs()) SetAppActive(false);
}

void X11Display::OnHostConfigure(const XConfigureEvent& configure) {
  for (auto& [id, record] : windows_) {
    if (record->role != WindowRecord::Role::Child || record->host != configure.window) continue;
    if (configure.width == record->width && configure.height == record->height) continue;
    ErrorTrap trap(display_);
    XResizeWindow(display_, id, static_cast<unsigned>(std::max(configure.width, 1)),
                  static_cast<unsigned>(std::max(configure.height, 1)));
    if (record->width == 0 || record->height == 0) XMapWindow(display_, id);
    trap.Finish();
    // The child's own ConfigureNotify reports the new size; a child that
    // shrinks to nothing reports it here since X keeps it 1 by 1.
    if (configure.width == 0 || configure.height == 0) {
      record->width = configure.width;
      record->height = configure.height;
      XUnmapWindow(display_, id);
      BackendEvent resized;
      resized.kind = BackendEvent::Kind::Resized;
      resized.window = static_cast<NativeWindow>(id);
      resized.size = SIZE{record->width, record->height};
      Push(resized);
    }
  }
}

void X11Display::OnHostDestroyed(Window host) {
  watchedHosts_.erase(host);
  std::vector<Window> orphans;
  for (auto& [id, record] : windows_) {
    if (record->role == WindowRecord::Role::Child && record->host == host) orphans.push_back(id);
  }
  for (Window id : orphans) ForgetDestroyedWindow(id);
}

void X11Display::ForgetDestroyedWindow(Window id) {
  // The X window is gone already: drop our record without touching the
  // server and tell the window manager, which sends the platform's messages.
  auto it = windows_.find(id);
  std::unique_ptr<WindowRecord> record = std::move(it->second);
  windows_.erase(it);
  CountLiveWindows(-1);
  ReleaseRecord(*record, false);
  BackendEvent destroyed;
  destroyed.kind = BackendEvent::Kind::Destroyed;
  destroyed.window = static_cast<NativeWindow>(id);
  Push(destroyed);
}

void X11Display::Translate(XEvent& event) {
  if (event.type == shmCompletionType_ && shmCompletionType_ >= 0) {
    auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
    if (WindowRecord* record = Find(static_cast<Window>(done.drawable)))
      record->frame.putPending = false;
    return;
  }
  Window target = event.xany.window;
  if (event.type == DestroyNotify) {
    Window gone = event.xdestroywindow.window;
    if (watchedHosts_.count(gone) != 0) {
      OnHostDestroyed(gone);
    } else if (Find(gone) != nullptr) {
      // Destroyed by someone else (the server, a window manager); our own
      // DestroyNativeWindow forgets the record before its DestroyNotify comes.
      ForgetDestroyedWindow(gone);
    }
    return;
  }
  if (event.type == ConfigureNotify && watchedHosts_.count(event.xconfigure.window) != 0) {
    OnHostConfigure(event.xconfigure);
    return;
  }
  WindowRecord* record = Find(target);
  if (record == nullptr) return;
  switch (event.type) {
    case KeyPress:
    case KeyRelease:
      TranslateKey(event.xkey, *record);
      break;
    case ButtonPress:
    case ButtonRelease:
      TranslateButton(event.xbutton, *record);
      break;
    case MotionNotify:
      TranslateMotion(event.xmotion, *record);
      break;
    case LeaveNotify:
      if (record->dialog && record->dialog->hoverId != 0) {
        record->dialog->hoverId = 0;
        RedrawDialog(*record);
      }
      break;
    case FocusIn:
    case FocusOut:
      if (event.xfocus.mode == NotifyGrab || event.xfocus.mode == NotifyUngrab) break;
      if (event.xfocus.detail == NotifyPointer || event.xfocus.detail == NotifyInferior) break;
      if (event.type == FocusIn) {
        focusOutPending_ = false;
        SetAppActive(true);
      } else {
        focusOutPending_ = true;
      }
      break;
    case Expose:
      if (event.xexpose.count != 0) break;
      if (record->dialog) {
        RedrawDialog(*record);
      } else if (record->frame.image != nullptr) {
        PutFrame(*record);
      }
      break;
    case ConfigureNotify: {
      if (record->role == WindowRecord::Role::Child &&
          (record->width == 0 || record->height == 0) &&
          (event.xconfigure.width == 1 && event.xconfigure.height == 1)) {
        break;  // the stand-in size of an empty child
      }
      if (event.xconfigure.width != record->width || event.xconfigure.height != record->height) {
        record->width = event.xconfigure.width;
        record->height = event.xconfigure.height;
        BackendEvent resized;
        resized.kind = BackendEvent::Kind::Resized;
        resized.window = static_cast<NativeWindow>(record->id);
        resized.size = SIZE{record->width, record->height};
        Push(resized);
      }
      break;
    }
    case MapNotify:
      if (record->dialog) {
        ErrorTrap trap(display_);
        XSetInputFocus(display_, record->id, RevertToParent, CurrentTime);
        trap.Finish();
      }
      break;
    case VisibilityNotify:
      if (event.xvisibility.state != VisibilityUnobscured) KeepOnTop(*record);
      break;
    case ClientMessage:
      if (event.xclient.message_type == wmProtocols_ &&
          static_cast<Atom>(event.xclient.data.l[0]) == wmDeleteWindow_) {
        POINT pointer = PointerPosition();
        Push(MessageEvent(record->id, kWmClose, 0, 0, pointer.x, pointer.y));
      } else if (event.xclient.message_type == windowMessage_ && event.xclient.format == 32) {
        POINT pointer = PointerPosition();
        Push(MessageEvent(record->id, static_cast<UINT>(event.xclient.data.l[0]),
                          static_cast<WPARAM>(static_cast<std::uint32_t>(event.xclient.data.l[1])),
                          static_cast<LPARAM>(static_cast<std::int32_t>(event.xclient.data.l[2])),
                          pointer.x, pointer.y));
      }
      break;
    default:
      break;
  }
}

// Reads what the server sent. `readable`: poll saw the socket ready; if no
// whole event came of it, a round trip tells a dead server from a partial
// read (Xlib notices end of file only when it waits for a reply).
bool X11Display::PumpX(bool readable) {
  if (XPending(display_) == 0 && readable && !lost_) XSync(display_, False);
  while (!lost_ && XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    Translate(event);
  }
  if (!lost_) SettleFocusOut();
  return !queue_.empty();
}

bool X11Display::NextEvent(BackendEvent* event, int timeoutMs) {
  std::uint64_t deadline =
      timeoutMs < 0 ? 0 : MonotonicMs() + static_cast<std::uint64_t>(timeoutMs);
  bool polled = false;
  for (;;) {
    DrainSignals();
    if (!queue_.empty()) {
      *event = queue_.front();
      queue_.pop_front();
      return true;
    }
    if (lost_) {
      *event = BackendEvent{};
      event->kind = BackendEvent::Kind::ConnectionLost;
      return true;
    }
    if (display_ != nullptr) {
      PumpX(false);
      if (!queue_.empty() || lost_) continue;
    }
    int wait = -1;
    if (timeoutMs >= 0) {
      std::uint64_t now = MonotonicMs();
      if (polled && now >= deadline) return false;
      wait = static_cast<int>(deadline > now ? deadline - now : 0);
    }
    pollfd fds[2];
    nfds_t count = 0;
    if (g_signalPipe[0] >= 0) fds[count++] = pollfd{g_signalPipe[0], POLLIN, 0};
    int xIndex = -1;
    if (display_ != nullptr) {
      xIndex = static_cast<int>(count);
      fds[count++] = pollfd{ConnectionNumber(display_), POLLIN, 0};
    }
    int ready = poll(fds, count, wait);
    polled = true;
    if (ready > 0 && xIndex >= 0 && (fds[xIndex].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      PumpX(true);
    }
  }
}

// --- Frames -------------------------------------------------------------------

unsigned long X11Display::PixelOf(std::uint32_t rgb) const {
  auto place = [](std::uint32_t value8, unsigned long mask) -> unsigned long {
    if (mask == 0) return 0;
    int shift = std::countr_zero(mask);
    int bits = std::popcount(mask);
    unsigned long value = bits >= 8 ? (static_cast<unsigned long>(value8) << (bits - 8))
                                    : (static_cast<unsigned long>(value8) >> (8 - bits));
    return (value << shift) & mask;
  };
  if (visual_ == nullptr || visual_->c_class != TrueColor) {
    return ((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF) > 384
               ? WhitePixel(display_, screen_)
               : BlackPixel(display_, screen_);
  }
  return place((rgb >> 16) & 0xFF, visual_->red_mask) |
         place((rgb >> 8) & 0xFF, visual_->green_mask) | place(rgb & 0xFF, visual_->blue_mask);
}

bool X11Display::EnsureFrame(WindowRecord& record, int width, int height) {
  FrameImage& frame = record.frame;
  if (frame.image != nullptr && frame.image->width == width && frame.image->height == height)
    return true;
  if (frame.putPending) XSync(display_, False);
  FreeFrame(frame);
  if (shmAvailable_) {
    XImage* image = XShmCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap,
                                    nullptr, &frame.segment, static_cast<unsigned>(width),
                                    static_cast<unsigned>(height));
    if (image != nullptr) {
      std::size_t bytes =
          static_cast<std::size_t>(image->bytes_per_line) * static_cast<std::size_t>(height);
      frame.segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
      void* address = frame.segment.shmid >= 0 ? shmat(frame.segment.shmid, nullptr, 0)
                                               : reinterpret_cast<void*>(-1);
      bool attached = false;
      if (address != reinterpret_cast<void*>(-1)) {
        frame.segment.shmaddr = image->data = static_cast<char*>(address);
        frame.segment.readOnly = False;
        ErrorTrap trap(display_);
        Status status = XShmAttach(display_, &frame.segment);
        attached = trap.Finish() && status != 0;
        if (!attached) shmdt(address);
      }
      // The segment goes away with its last user, also if we die.
      if (frame.segment.shmid >= 0) shmctl(frame.segment.shmid, IPC_RMID, nullptr);
      if (attached) {
        frame.image = image;
        frame.shared = true;
        return true;
      }
      image->data = nullptr;
      XDestroyImage(image);
      // A server that offers the extension but cannot reach our memory (a
      // remote display) gets plain transfers from now on.
      shmAvailable_ = false;
    }
  }
  XImage* image =
      XCreateImage(display_, visual_, static_cast<unsigned>(depth_), ZPixmap, 0, nullptr,
                   static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  if (image == nullptr) return false;
  image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) *
                                               static_cast<std::size_t>(height)));
  if (image->data == nullptr) {
    XDestroyImage(image);
    return false;
  }
  frame.image = image;
  frame.shared = false;
  return true;
}

// Before the shared memory is written again, the server must be done with
// the last put; otherwise it could show half of one frame and half of the
// next. The wait is bounded: a server that never answers is not our hang.
void X11Display::WaitForPut(WindowRecord& record) {
  std::uint64_t deadline = MonotonicMs() + 500;
  while (record.frame.putPending && !lost_) {
    // Only completions are taken out here; every other event stays queued
    // in order for NextEvent (an Expose handled here would put again).
    XEvent event;
    if (XCheckTypedEvent(display_, shmCompletionType_, &event)) {
      auto& done = reinterpret_cast<XShmCompletionEvent&>(event);
      if (WindowRecord* owner = Find(static_cast<Window>(done.drawable)))
        owner->frame.putPending = false;
      continue;
    }
    if (lost_) break;
    std::uint64_t now = MonotonicMs();
    if (now >= deadline) {
      XSync(display_, False);  // the put is surely done after a round trip
      record.frame.putPending = false;
      break;
    }
    pollfd fd{ConnectionNumber(display_), POLLIN, 0};
    if (poll(&fd, 1, static_cast<int>(deadline - now)) > 0 &&
        XEventsQueued(display_, QueuedAfterReading) == 0) {
      XSync(display_, False);  // readable yet nothing whole: tells a dead server apart
    }
  }
}

void X11Display::PutFrame(WindowRecord& record) {
  FrameImage& frame = record.frame;
  if (frame.image == nullptr) return;
  unsigned width = static_cast<unsigned>(frame.image->width);
  unsigned height = static_cast<unsigned>(frame.image->height);
  if (frame.shared) {
    WaitForPut(record);
    if (lost_) return;
    XShmPutImage(display_, record.id, gc_, frame.image, 0, 0, 0, 0, width, height, True);
    frame.putPending = true;
  } else {
    XPutImage(display_, record.id, gc_, frame.image, 0, 0, 0, 0, width, height);
  }
  XFlush(display_);
}

void X11Display::Present(NativeWindow window, const std::uint32_t* pixels, int width, int height,
                         int pitch) {
  WindowRecord* record = Find(window);
  if (record == nullptr || !Usable() || pixels == nullptr || width <= 0 || height <= 0 ||
      pitch < width * 4) {
    return;
  }
  if (record->frame.putPending) WaitForPut(*record);
  if (lost_ || !EnsureFrame(*record, width, height)) return;
  XImage* image = record->frame.image;
  const auto* source = reinterpret_cast<const unsigned char*>(pixels);
  bool direct = image->bits_per_pixel == 32 && visual_->red_mask == 0xFF0000 &&
                visual_->green_mask == 0xFF00 && visual_->blue_mask == 0xFF &&
                (image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
  for (int y = 0; y < height; ++y) {
    const auto* row =
        reinterpret_cast<const std::uint32_t*>(source + static_cast<std::ptrdiff_t>(y) * pitch);
    if (direct) {
      std::memcpy(image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line, row,
                  static_cast<std::size_t>(width) * 4);
    } else {
      for (int x = 0; x < width; ++x) XPutPixel(image, x, y, PixelOf(row[x] & 0xFFFFFF));
    }
  }
  PutFrame(*record);
}

}  // namespace platform::x11
