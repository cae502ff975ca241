/*
 * Helpers for end-to-end tests against a private X server. ChildProcess starts a program in its
 * own process group, with stderr sent to a temporary file, and can reap, signal or kill it; once
 * the child is reaped, its end is cached in status_, and later waits, signals and kills do
 * nothing. XServer uses ChildProcess to start Xvfb and learns the display number through
 * -displayfd. XClient opens a connection to that display and drives it with XTest input. It also
 * reads the cursor and the screen contents, creates helper windows and searches the window tree.
 */
#include "tests/support/e2e_harness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

namespace e2e {
namespace {

using Clock = std::chrono::steady_clock;

// The test's own connections must survive errors on windows that vanish
// under them, and a server that dies on purpose.
int QuietError(Display*, XErrorEvent*) {
  // Returning 0 ignores the error, and the connection carries on.
  return 0;
}
int QuietIOError(Display*) {
  return 0;
}
void ConnectionGone(Display*, void*) {}

}  // namespace

std::string Describe(const ExitStatus& status) {
  // For a killed child, code holds the signal number rather than an exit code.
  return status.exited ? "exit code " + std::to_string(status.code)
                       : "killed by signal " + std::to_string(status.code);
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
  auto deadline = Clock::now() + timeout;
  for (;;) {
    // The condition is tested before the deadline, so even a zero timeout checks it once.
    if (condition()) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(step);
  }
}

std::string BuildDir() {
  // The path comes from the build as a macro.
  return KALETH_E2E_BUILD_DIR;
}

// --- ChildProcess -------------------------------------------------------------

std::unique_ptr<ChildProcess> ChildProcess::Start(const std::vector<std::string>& argv,
                                                  const std::map<std::string, std::string>& env) {
  if (argv.empty()) return nullptr;
  std::unique_ptr<ChildProcess> child(new ChildProcess);
  // mkstemp fills in the X's with a unique name and opens the file, so path holds the real name
  // afterwards.
  char path[] = "/tmp/kaleth-e2e-stderr-XXXXXX";
  int errFd = mkstemp(path);
  if (errFd < 0) return nullptr;
  child->stderrPath_ = path;

  // The copy gives execvp writable char* pointers that stay valid until the exec.
  std::vector<std::string> args = argv;
  std::vector<char*> rawArgs;
  for (std::string& a : args) rawArgs.push_back(a.data());
  rawArgs.push_back(nullptr);

  // Taken before the fork, so the child can tell whether its parent died before the death signal
  // was set.
  pid_t parent = getpid();
  pid_t pid = fork();
  if (pid < 0) {
    close(errFd);
    return nullptr;
  }
  if (pid == 0) {
    // A group of its own, so one kill reaches everything it starts; and it
    // dies with the test should the test itself crash.
    setpgid(0, 0);
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // A parent that is already gone can never send the death signal, so the child gives up with
    // status 127.
    if (getppid() != parent) _exit(127);
    sigset_t all;
    sigemptyset(&all);
    // Clears any signal mask inherited from the test, so the program receives signals normally.
    sigprocmask(SIG_SETMASK, &all, nullptr);
    int nullFd = open("/dev/null", O_RDWR);
    dup2(nullFd, 0);
    dup2(nullFd, 1);
    dup2(errFd, 2);
    // The program gets standard input, output and error, nothing more.
    if (nullFd > 2) close(nullFd);
    if (errFd > 2) close(errFd);
    // Each entry is added to the inherited environment, replacing any variable of the same name.
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    execvp(rawArgs[0], rawArgs.data());
    // Reached only when the exec fails; the message goes into the stderr file.
    dprintf(2, "cannot run %s: %s\n", rawArgs[0], std::strerror(errno));
    _exit(127);
  }
  setpgid(pid, pid);  // also from here, so no kill can come before the child's own call
  // The parent no longer needs the descriptor, because Stderr reopens the file by its path.
  close(errFd);
  child->pid_ = pid;
  return child;
}

ChildProcess::~ChildProcess() {
  // Kills and reaps a live child before its stderr file is removed.
  Kill();
  if (!stderrPath_.empty()) unlink(stderrPath_.c_str());
}

std::optional<ExitStatus> ChildProcess::WaitExit(std::chrono::milliseconds timeout) {
  if (status_) return status_;
  auto deadline = Clock::now() + timeout;
  for (;;) {
    int raw = 0;
    // WNOHANG returns 0 while the child still runs, so the loop polls every 2 ms until the
    // deadline.
    pid_t r = waitpid(pid_, &raw, WNOHANG);
    if (r == pid_) {
      status_ =
          WIFEXITED(raw) ? ExitStatus{true, WEXITSTATUS(raw)} : ExitStatus{false, WTERMSIG(raw)};
      // Whatever the program left in its group goes with it.
      kill(-pid_, SIGKILL);
      return status_;
    }
    // Any error other than EINTR, such as no such child, ends the wait with no result.
    if (r < 0 && errno != EINTR) return std::nullopt;
    if (Clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

bool ChildProcess::Running() {
  // A child that has already been reaped counts as not running.
  return !WaitExit(std::chrono::milliseconds(0)).has_value();
}

void ChildProcess::Signal(int signalNumber) {
  if (!status_) kill(pid_, signalNumber);
}

void ChildProcess::Kill() {
  if (pid_ <= 0 || status_) return;
  // The group is killed first, then the program itself in case it left its group; the wait reaps
  // it, and its end is recorded as SIGKILL.
  kill(-pid_, SIGKILL);
  kill(pid_, SIGKILL);
  int raw = 0;
  while (waitpid(pid_, &raw, 0) < 0 && errno == EINTR) {
  }
  status_ = ExitStatus{false, SIGKILL};
}

void ChildProcess::Terminate(std::chrono::milliseconds grace) {
  if (pid_ <= 0 || status_) return;
  // SIGTERM goes only to the program; if it has not exited within the grace period, Kill takes
  // down the whole group.
  kill(pid_, SIGTERM);
  if (!WaitExit(grace)) Kill();
}

std::string ChildProcess::Stderr() const {
  std::ifstream in(stderrPath_);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// --- XServer ------------------------------------------------------------------

XServer::XServer(const Options& options) {
  int fds[2];
  if (pipe(fds) != 0) return;
  // The read end is close-on-exec, so the server inherits only the write end named after
  // -displayfd.
  fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  std::vector<std::string> argv = {
      "Xvfb",
      "-displayfd",
      std::to_string(fds[1]),
      "-screen",
      "0",
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x24",
      "-nolisten",
      "tcp",
      "-noreset"};
  if (!options.sharedMemory) {
    // Leaves the server without shared memory: the -extension option names MIT-SHM.
    argv.push_back("-extension");
    argv.push_back("MIT-SHM");
  }
  argv.insert(argv.end(), options.extraArgs.begin(), options.extraArgs.end());
  process_ = ChildProcess::Start(argv);
  // With the parent's write end closed, a server that dies before writing gives end of file
  // instead of a hang.
  close(fds[1]);
  if (!process_) {
    close(fds[0]);
    return;
  }
  // The server writes its display number once it accepts connections.
  std::string number;
  auto deadline = Clock::now() + std::chrono::seconds(15);
  while (Clock::now() < deadline) {
    pollfd fd{fds[0], POLLIN, 0};
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
    // Each poll waits for the time that is left, but at least 1 ms; a timeout or an interruption
    // goes round again until the deadline.
    if (poll(&fd, 1, std::max(left, 1)) <= 0) continue;
    char buffer[32];
    ssize_t n = read(fds[0], buffer, sizeof buffer);
    // End of file or an error means the server closed the pipe or died.
    if (n <= 0) break;
    number.append(buffer, static_cast<std::size_t>(n));
    if (number.find('\n') != std::string::npos) break;
  }
  close(fds[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
  // Without a number the server never came up: its stderr is printed, it is killed, and display_
  // stays empty.
  if (number.empty()) {
    std::fprintf(stderr, "Xvfb did not start: %s\n", process_->Stderr().c_str());
    process_->Kill();
    return;
  }
  // A reply of "5\n" becomes the display name ":5".
  display_ = ":" + number;
}

XServer::~XServer() {
  // The server gets two seconds to end on SIGTERM before the whole group is killed.
  if (process_) process_->Terminate(std::chrono::seconds(2));
}

void XServer::Kill() {
  if (process_) process_->Kill();
}

// --- XClient ------------------------------------------------------------------

XClient::XClient(const std::string& display) {
  // Xlib's error handlers apply to the whole process and are set before the connection opens.
  XSetErrorHandler(QuietError);
  XSetIOErrorHandler(QuietIOError);
  display_ = XOpenDisplay(display.c_str());
  if (display_ != nullptr) XSetIOErrorExitHandler(display_, ConnectionGone, nullptr);
}

XClient::~XClient() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

XWindow XClient::root() const {
  return DefaultRootWindow(display_);
}
int XClient::ScreenWidth() const {
  return DisplayWidth(display_, DefaultScreen(display_));
}
int XClient::ScreenHeight() const {
  return DisplayHeight(display_, DefaultScreen(display_));
}

void XClient::Sync() {
  XSync(display_, False);
}

unsigned XClient::KeycodeOf(const std::string& keysym) {
  KeySym sym = XStringToKeysym(keysym.c_str());
  // An unknown keysym name gives keycode 0.
  return sym == NoSymbol ? 0 : XKeysymToKeycode(display_, sym);
}

void XClient::KeyDown(const std::string& keysym) {
  // Every fake input is followed by Sync, so the server has handled it before the call returns.
  XTestFakeKeyEvent(display_, KeycodeOf(keysym), True, CurrentTime);
  Sync();
}

void XClient::KeyUp(const std::string& keysym) {
  XTestFakeKeyEvent(display_, KeycodeOf(keysym), False, CurrentTime);
  Sync();
}

void XClient::TapKey(const std::string& keysym) {
  KeyDown(keysym);
  KeyUp(keysym);
}

void XClient::MovePointer(int x, int y) {
  XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
  Sync();
}

void XClient::ButtonDown(int button) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), True, CurrentTime);
  Sync();
}

void XClient::ButtonUp(int button) {
  XTestFakeButtonEvent(display_, static_cast<unsigned>(button), False, CurrentTime);
  Sync();
}

void XClient::Click(int x, int y, int button) {
  MovePointer(x, y);
  ButtonDown(button);
  ButtonUp(button);
}

bool XClient::PointerIsHidden() {
  XFixesCursorImage* cursor = XFixesGetCursorImage(display_);
  if (cursor == nullptr) return false;
  // Hidden means that every pixel of the cursor image has zero alpha, so a 0×0 image also counts
  // as hidden; a failed query counts as shown.
  bool hidden = true;
  for (std::size_t i = 0; i < static_cast<std::size_t>(cursor->width) * cursor->height; ++i) {
    if ((cursor->pixels[i] >> 24) != 0) hidden = false;  // alpha in the top byte
  }
  XFree(cursor);
  return hidden;
}

Screenshot XClient::Capture() {
  return Capture(root());
}

Screenshot XClient::Capture(XWindow window) {
  Screenshot shot;
  XWindowAttributes attributes{};
  // A window that cannot be queried or read gives an empty screenshot.
  if (!XGetWindowAttributes(display_, window, &attributes)) return shot;
  XImage* image = XGetImage(display_, window, 0, 0, static_cast<unsigned>(attributes.width),
                            static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (image == nullptr) return shot;
  shot.width = image->width;
  shot.height = image->height;
  shot.pixels.resize(static_cast<std::size_t>(shot.width) * static_cast<std::size_t>(shot.height));
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      unsigned long p = XGetPixel(image, x, y);
      // Keeps the low 24 bits of each pixel, matching the 24-bit screen the server was started
      // with.
      shot.pixels[static_cast<std::size_t>(y) * shot.width + x] =
          static_cast<std::uint32_t>(p & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return shot;
}

bool Screenshot::WritePng(const std::string& path) const {
  std::vector<unsigned char> rgb;
  rgb.reserve(pixels.size() * 3);
  for (std::uint32_t p : pixels) {
    // Splits each value into three bytes, high byte first: 0x804020 becomes 0x80, 0x40, 0x20; each
    // row is width*3 bytes.
    rgb.push_back(static_cast<unsigned char>(p >> 16));
    rgb.push_back(static_cast<unsigned char>(p >> 8));
    rgb.push_back(static_cast<unsigned char>(p));
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  bool ok = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), width * 3, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

XWindow XClient::CreateHostWindow(int x, int y, int width, int height) {
  Display* d = display_;
  int screen = DefaultScreen(d);
  Window w = XCreateSimpleWindow(d, root(), x, y, static_cast<unsigned>(width),
                                 static_cast<unsigned>(height), 0, BlackPixel(d, screen), 0x808080);
  XStoreName(d, w, "Preview host");
  // StructureNotifyMask lets this connection receive the configure and destroy events of the host
  // window.
  XSelectInput(d, w, StructureNotifyMask);
  XMapWindow(d, w);
  Sync();
  return w;
}

XWindow XClient::CreateOverlayWindow(int x, int y, int width, int height) {
  XSetWindowAttributes attributes{};
  // override_redirect keeps a window manager from moving or decorating the overlay.
  attributes.override_redirect = True;
  attributes.background_pixel = 0xFF00FF;
  Window w = XCreateWindow(display_, root(), x, y, static_cast<unsigned>(width),
                           static_cast<unsigned>(height), 0, CopyFromParent, InputOutput,
                           CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
  // Mapped raised, so the overlay sits above its siblings.
  XMapRaised(display_, w);
  Sync();
  return w;
}

void XClient::ResizeWindow(XWindow window, int width, int height) {
  XResizeWindow(display_, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
  Sync();
}

void XClient::DestroyWindow(XWindow window) {
  XDestroyWindow(display_, window);
  Sync();
}

void XClient::SetInputFocus(XWindow window) {
  XSetInputFocus(display_, window, RevertToParent, CurrentTime);
  Sync();
}

XWindow XClient::FocusWindow() {
  Window focus = 0;
  int revert = 0;
  XGetInputFocus(display_, &focus, &revert);
  return focus;
}

namespace {

bool Matches(Display* d, Window w, const char* className, const char* title) {
  // A null className or title is not tested, so with both null every window matches.
  if (className != nullptr) {
    XClassHint hint{};
    if (!XGetClassHint(d, w, &hint)) return false;
    bool match = hint.res_class != nullptr && std::strcmp(hint.res_class, className) == 0;
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    if (!match) return false;
  }
  if (title != nullptr) {
    char* name = nullptr;
    bool match = XFetchName(d, w, &name) && name != nullptr && std::strcmp(name, title) == 0;
    if (name) XFree(name);
    if (!match) return false;
  }
  return true;
}

std::vector<Window> Children(Display* d, Window w) {
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  // XQueryTree lists children in stacking order, bottom first; on failure the list is empty.
  if (XQueryTree(d, w, &rootReturn, &parent, &children, &count)) {
    out.assign(children, children + count);
    if (children) XFree(children);
  }
  return out;
}

}  // namespace

XWindow XClient::FindTopLevel(const char* className, const char* title) {
  std::vector<Window> top = Children(display_, root());
  // Goes from the topmost window down, testing each top-level window and then its direct children;
  // 0 means no match.
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    if (Matches(display_, *it, className, title)) return *it;
    for (Window inner : Children(display_, *it)) {
      if (Matches(display_, inner, className, title)) return inner;
    }
  }
  return 0;
}

std::vector<XWindow> XClient::FindViewable(const char* className, const char* title) {
  std::vector<XWindow> found;
  std::vector<Window> top = Children(display_, root());
  // Only top-level windows are tested, topmost first, and only mapped, viewable ones are kept.
  for (auto it = top.rbegin(); it != top.rend(); ++it) {
    XWindowAttributes attributes{};
    if (Matches(display_, *it, className, title) &&
        XGetWindowAttributes(display_, *it, &attributes) && attributes.map_state == IsViewable) {
      found.push_back(*it);
    }
  }
  return found;
}

bool XClient::WindowExists(XWindow window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) != 0;
}

bool XClient::Geometry(XWindow window, int* x, int* y, int* width, int* height) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display_, window, &attributes)) return false;
  Window child = 0;
  // Translates the window's origin into root coordinates, so x and y are absolute even for a child
  // window.
  XTranslateCoordinates(display_, window, root(), 0, 0, x, y, &child);
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

XWindow XClient::TransientFor(XWindow window) {
  Window owner = 0;
  // A window without the hint gives 0.
  return XGetTransientForHint(display_, window, &owner) ? owner : 0;
}

XWindow XClient::Parent(XWindow window) {
  Window rootReturn = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  // A failed query gives 0.
  if (!XQueryTree(display_, window, &rootReturn, &parent, &children, &count)) return 0;
  if (children) XFree(children);
  return parent;
}

bool XClient::HasProperty(XWindow window, const char* atomName) {
  // With True, an atom that was never interned is not created, and no window can carry it.
  Atom atom = XInternAtom(display_, atomName, True);
  if (atom == None) return false;
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  // Reads at most one item; a type of None means the property is absent.
  bool present = XGetWindowProperty(display_, window, atom, 0, 1, False, AnyPropertyType, &type,
                                    &format, &items, &after, &data) == Success &&
                 type != None;
  if (data) XFree(data);
  return present;
}

std::vector<XClient::ReceivedMessage> XClient::TakeClientMessages(const char* atomName) {
  Atom atom = XInternAtom(display_, atomName, False);
  std::vector<ReceivedMessage> out;
  // Syncing first puts every event the server has already generated into the queue.
  Sync();
  // Drains the whole queue; events of any other kind or message type are dropped.
  while (XPending(display_) > 0) {
    XEvent event;
    XNextEvent(display_, &event);
    if (event.type == ClientMessage && event.xclient.message_type == atom) {
      ReceivedMessage message;
      message.window = event.xclient.window;
      for (int i = 0; i < 5; ++i) message.data[i] = event.xclient.data.l[i];
      out.push_back(message);
    }
  }
  return out;
}

}  // namespace e2e
