// End-to-end harness: a private X server (Xvfb) on a free display, programs
// run on it as a user would run them, real input through the server (XTest),
// and the screen read back. Everything it starts is stopped on every way
// out: destructors kill whole process groups, and children die with the
// test process should it crash.
//
// A test of a built program reads like this (link kaleth_e2e_harness):
//
//   e2e::XServer server;                        // Xvfb on a free display
//   ASSERT_TRUE(server.ok());
//   e2e::XClient user(server.display());        // the test's own connection
//   auto app = e2e::ChildProcess::Start({path, "/s"}, {{"DISPLAY", server.display()}});
//   e2e::WaitUntil([&] { return user.FindTopLevel("SomeClass", "Title") != 0; }, 5s);
//   user.Capture().WritePng("shot.png");        // what a person sees
//   user.TapKey("space");                       // real input through the server
//   EXPECT_EQ(app->WaitExit(5s), e2e::Exited(0));
//
// Waits are bounded polls (WaitUntil, WaitExit), never fixed sleeps.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Xlib's own type names, without its macros.
struct _XDisplay;

namespace e2e {

using XWindow = unsigned long;

// How a child process ended.
struct ExitStatus {
  bool exited = false;  // false: killed by a signal
  int code = 0;         // exit code (exited) or signal number
  bool operator==(const ExitStatus&) const = default;
};
std::string Describe(const ExitStatus& status);
inline ExitStatus Exited(int code) {
  return ExitStatus{true, code};
}

// A program run in a process group of its own. Standard error is kept in a
// file so a test can check what the program said.
class ChildProcess {
 public:
  // `env` adds to (or replaces in) the test's environment.
  static std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& argv,
                                             const std::map<std::string, std::string>& env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // Waits for the end; nullopt when it did not come in time.
  std::optional<ExitStatus> WaitExit(std::chrono::milliseconds timeout);
  bool Running();
  void Signal(int signalNumber);
  void Kill();  // the whole group, then reaps
  // SIGTERM first so the program can clean up (an X server removes its lock
  // and socket), SIGKILL to the group if it has not ended in `grace`.
  void Terminate(std::chrono::milliseconds grace);
  std::string Stderr() const;

 private:
  ChildProcess() = default;
  int pid_ = -1;
  std::optional<ExitStatus> status_;
  std::string stderrPath_;
};

// A screen read back from the server: 0x00RRGGBB pixels, row by row.
struct Screenshot {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
  std::uint32_t At(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
  bool WritePng(const std::string& path) const;
};

// A connection of the test's own to the server: input, screen, windows.
class XClient {
 public:
  explicit XClient(const std::string& display);
  ~XClient();
  XClient(const XClient&) = delete;
  XClient& operator=(const XClient&) = delete;

  _XDisplay* display() const { return display_; }
  XWindow root() const;
  int ScreenWidth() const;
  int ScreenHeight() const;

  // Input as the user makes it (XTest); each call reaches the server before
  // it returns. Keys are named by keysym ("Escape", "Return", "a", "F1").
  void KeyDown(const std::string& keysym);
  void KeyUp(const std::string& keysym);
  void TapKey(const std::string& keysym);
  void MovePointer(int x, int y);
  void ButtonDown(int button);
  void ButtonUp(int button);
  void Click(int x, int y, int button = 1);

  // The pointer's current image shows nothing (every pixel transparent).
  bool PointerIsHidden();

  Screenshot Capture();
  Screenshot Capture(XWindow window);

  // A top-level window of this client standing for another program's window
  // (the preview host of a control panel).
  XWindow CreateHostWindow(int x, int y, int width, int height);
  // A window that no window manager handles (a menu, a notification),
  // mapped on top of everything.
  XWindow CreateOverlayWindow(int x, int y, int width, int height);
  void ResizeWindow(XWindow window, int width, int height);
  void DestroyWindow(XWindow window);
  void SetInputFocus(XWindow window);
  XWindow FocusWindow();

  // Top-level windows (the root's children, or one level below) by WM_CLASS
  // class and WM_NAME title; null matches anything.
  XWindow FindTopLevel(const char* className, const char* title);
  // Viewable windows with this title, top-most first.
  std::vector<XWindow> FindViewable(const char* className, const char* title);
  bool WindowExists(XWindow window);
  // Root-relative geometry of a window: x, y, width, height.
  bool Geometry(XWindow window, int* x, int* y, int* width, int* height);
  XWindow TransientFor(XWindow window);
  XWindow Parent(XWindow window);
  bool HasProperty(XWindow window, const char* atomName);

  // Client messages of type `atomName` that reached this client's windows
  // since the last call.
  struct ReceivedMessage {
    XWindow window = 0;
    long data[5] = {};
  };
  std::vector<ReceivedMessage> TakeClientMessages(const char* atomName);

  void Sync();

 private:
  unsigned KeycodeOf(const std::string& keysym);
  _XDisplay* display_ = nullptr;
};

// A private X server. Xvfb picks a free display number itself (-displayfd)
// and tells it once it accepts connections.
class XServer {
 public:
  struct Options {
    int width = 800;
    int height = 600;
    bool sharedMemory = true;  // offer MIT-SHM
    std::vector<std::string> extraArgs;
  };
  XServer() : XServer(Options{}) {}
  explicit XServer(const Options& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  bool ok() const { return !display_.empty(); }
  const std::string& display() const { return display_; }  // ":N"
  void Kill();                                             // the server dies under its clients

 private:
  std::unique_ptr<ChildProcess> process_;
  std::string display_;
};

// Polls `condition` until it holds or `timeout` passes.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step = std::chrono::milliseconds(10));

// Where built programs and artefacts (screenshots) go.
std::string BuildDir();

}  // namespace e2e
