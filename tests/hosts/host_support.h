// What the tests of Kaleth under the saver daemons share: a private copy of
// the program that only these tests run (so its processes can be told apart
// from every other program on the machine), the processes running it, the
// windows of its X connection, and what its picture looks like from outside.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/e2e_harness.h"

namespace hosts {

// A folder of its own under /tmp, removed with everything in it on the way
// out. `owner` (a user id) may own it, so a daemon run as that user can
// keep its files there.
class TempFolder {
 public:
  explicit TempFolder(int owner = -1);
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The built program, as a user runs it.
std::string BuiltProgram();
// Copies the built program into `folder`, readable and runnable by anyone.
// Returns its path.
std::string CopyProgram(const std::string& folder);
// Processes (not yet ended) running the program file at `path`.
std::vector<int> ProcessesRunning(const std::string& path);
// A process's state letter from /proc (R, S, D, T, Z), or '-' once it is gone.
char StateOf(int pid);
std::map<std::string, std::string> EnvironmentOf(int pid);
std::vector<std::string> ArgumentsOf(int pid);
// Ends every process still running `path`, and reaps those that are ours.
void KillProcessesRunning(const std::string& path);
// Reaps every ended process that came to this one (see BecomeSubreaper).
void ReapOrphans();
// Processes orphaned below this one (a daemon's display mode, once the
// daemon's helper is gone) come to it rather than to init, so the tests can
// see how they ended and leave no zombie behind.
void BecomeSubreaper();
// How `pid` ended, when it is a child of this process that has ended.
std::optional<e2e::ExitStatus> Reap(int pid);

// Runs a command to its end (at most `timeout`); its exit code, or -1.
int RunCommand(const std::vector<std::string>& argv,
               const std::map<std::string, std::string>& env = {},
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Windows of the server: children of a window, and windows by the X
// connection that made them (ids carry the connection's base).
std::vector<e2e::XWindow> ChildrenOf(e2e::XClient& client, e2e::XWindow window);
e2e::XWindow ClientBaseOf(e2e::XWindow window);
// Every window below the root (at any depth) made by the connection with
// this base.
std::vector<e2e::XWindow> WindowsOfClient(e2e::XClient& client, e2e::XWindow base);
bool IsMapped(e2e::XClient& client, e2e::XWindow window);
bool SizeOf(e2e::XClient& client, e2e::XWindow window, int* width, int* height);

// Kaleth's picture from outside: a centred square as large as the shorter
// side, black bars beside it, the fractal filling a good part of the square.
bool ShowsKaleth(const e2e::Screenshot& shot);
// Polls the screen (or a window) until it shows Kaleth's picture, and then
// until the picture moves.
bool WaitForMovingPicture(e2e::XClient& client, e2e::XWindow window,
                          std::chrono::milliseconds timeout, e2e::Screenshot* last = nullptr);

}  // namespace hosts
