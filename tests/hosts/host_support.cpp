/*
 * Helpers for the daemon tests, in three groups. The first finds processes through /proc by the
 * file their exe link points to, and reads their state, arguments and environment. The second
 * reaps ended children, including orphans handed over once BecomeSubreaper has run. The third
 * finds X windows and tells which connection made each from its id. ProcessesRunning relies on
 * StateOf to skip ended processes, and KillProcessesRunning calls ReapOrphans right after the
 * kills. WaitForMovingPicture polls screenshots through ShowsKaleth in two stages that share one
 * deadline.
 */
#include "tests/hosts/host_support.h"

#include <X11/Xlib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/e2e/saver_picture.h"

namespace hosts {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The X server gives every connection a block of window ids: the bits above
// these are the connection's own (Xvfb's default of 256 clients leaves 21
// bits to each).
constexpr unsigned long kClientIdBits = 0x1FFFFF;

// A file that cannot be opened yields an empty string, which StateOf turns into '-' and the
// splitters into no fields.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The fields of a NUL-separated /proc file (environ, cmdline).
std::vector<std::string> SplitAtNul(const std::string& text) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // Each NUL ends a field: "a\0\0b\0" gives "a", "" and "b", and the trailing NUL adds no empty
  // field.
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\0') continue;
    fields.push_back(text.substr(start, at - start));
    start = at + 1;
  }
  // A last field with no NUL after it is still kept.
  if (start < text.size()) fields.push_back(text.substr(start));
  return fields;
}

}  // namespace

TempFolder::TempFolder(int owner) {
  char pattern[] = "/tmp/kaleth-hosts-XXXXXX";
  // On failure path_ stays empty, so the destructor removes nothing and callers see an empty
  // path().
  if (mkdtemp(pattern) == nullptr) return;
  path_ = pattern;
  // mkdtemp makes the folder 0700, and 0755 lets other users read and enter it.
  chmod(path_.c_str(), 0755);
  // A gid of -1 leaves the group as it is, and a failed chown is only reported while the folder
  // stays in use.
  if (owner >= 0 && chown(path_.c_str(), static_cast<uid_t>(owner), static_cast<gid_t>(-1)) != 0)
    std::perror("chown");
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

std::string BuiltProgram() {
  return KALETH_PROGRAM;
}

std::string CopyProgram(const std::string& folder) {
  const std::string copy = folder + "/kaleth";
  std::error_code error;
  fs::copy_file(BuiltProgram(), copy, fs::copy_options::overwrite_existing, error);
  chmod(copy.c_str(), 0755);
  // A failed copy gives an empty path, which callers check.
  return error ? std::string() : copy;
}

std::vector<int> ProcessesRunning(const std::string& path) {
  std::vector<int> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename();
    // Only all-digit entries are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    // A link that cannot be read (process gone or not permitted) gives an empty path, matches
    // nothing, and is skipped.
    if (fs::read_symlink(entry.path() / "exe", unreadable) != path) continue;
    const int pid = std::atoi(name.c_str());
    const char state = StateOf(pid);
    if (state != 'Z' && state != '-') found.push_back(pid);
  }
  return found;
}

char StateOf(int pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // For "42 (a b) S 1 ...", close points at ')' and close + 2 at 'S'.
  const std::size_t close = stat.rfind(')');
  // The command name in parentheses may hold blanks, so the state is read
  // after the last closing parenthesis.
  return close == std::string::npos || close + 2 >= stat.size() ? '-' : stat[close + 2];
}

std::map<std::string, std::string> EnvironmentOf(int pid) {
  std::map<std::string, std::string> env;
  for (const std::string& field :
       SplitAtNul(ReadFile("/proc/" + std::to_string(pid) + "/environ"))) {
    const std::size_t equals = field.find('=');
    // Fields without '=' are dropped, and only the first '=' splits, so values may hold '='.
    if (equals != std::string::npos) env[field.substr(0, equals)] = field.substr(equals + 1);
  }
  return env;
}

std::vector<std::string> ArgumentsOf(int pid) {
  return SplitAtNul(ReadFile("/proc/" + std::to_string(pid) + "/cmdline"));
}

void KillProcessesRunning(const std::string& path) {
  for (int pid : ProcessesRunning(path)) kill(pid, SIGKILL);
  // Only processes that have already ended get reaped here.
  ReapOrphans();
}

void BecomeSubreaper() {
  prctl(PR_SET_CHILD_SUBREAPER, 1);
}

void ReapOrphans() {
  // Only children that have ended: a running child (the X server) stays
  // with whoever started it.
  siginfo_t info{};
  // WNOWAIT reports an ended child without reaping it, and the waitpid that follows reaps exactly
  // that pid. An si_pid of 0 means no child has ended.
  while (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0) {
    waitpid(info.si_pid, nullptr, 0);
    // Cleared so that a stale si_pid is not taken for a new one.
    info = siginfo_t{};
  }
}

std::optional<e2e::ExitStatus> Reap(int pid) {
  int raw = 0;
  // A child that is still running, or a pid that is not our child, gives nullopt.
  if (waitpid(pid, &raw, WNOHANG) != pid) return std::nullopt;
  // A child that did not exit normally was ended by a signal, and its number is carried as the
  // code.
  return WIFEXITED(raw) ? e2e::Exited(WEXITSTATUS(raw)) : e2e::ExitStatus{false, WTERMSIG(raw)};
}

int RunCommand(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               std::chrono::milliseconds timeout) {
  auto command = e2e::ChildProcess::Start(argv, env);
  if (!command) return -1;
  const auto status = command->WaitExit(timeout);
  // A timeout, a death by signal and a failed start all give -1.
  return status && status->exited ? status->code : -1;
}

std::vector<e2e::XWindow> ChildrenOf(e2e::XClient& client, e2e::XWindow window) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<e2e::XWindow> found;
  // A failed query gives an empty list.
  if (!XQueryTree(client.display(), window, &root, &parent, &children, &count)) return found;
  found.assign(children, children + count);
  if (children != nullptr) XFree(children);
  return found;
}

e2e::XWindow ClientBaseOf(e2e::XWindow window) {
  // For example, 0x1400005 and 0x1400123 both give the base 0x1400000.
  return window & ~kClientIdBits;
}

std::vector<e2e::XWindow> WindowsOfClient(e2e::XClient& client, e2e::XWindow base) {
  std::vector<e2e::XWindow> found, pending = {client.root()};
  while (!pending.empty()) {
    const e2e::XWindow window = pending.back();
    pending.pop_back();
    for (e2e::XWindow child : ChildrenOf(client, window)) {
      if (ClientBaseOf(child) == base) found.push_back(child);
      // Windows of every connection are searched below, since one client's window can sit inside
      // another's.
      pending.push_back(child);
    }
  }
  return found;
}

bool IsMapped(e2e::XClient& client, e2e::XWindow window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(client.display(), window, &attributes) &&
         attributes.map_state == IsViewable;
}

bool SizeOf(e2e::XClient& client, e2e::XWindow window, int* width, int* height) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(client.display(), window, &attributes)) return false;
  *width = attributes.width;
  *height = attributes.height;
  return true;
}

bool ShowsKaleth(const e2e::Screenshot& shot) {
  const e2e::SquareCheck c = e2e::CheckSquare(shot);
  const int side = std::min(shot.width, shot.height);
  // At 640x480 the side is 480, so more than 28800 pixels must be lit.
  return c.barsBlack && c.brightPixels > 0 && c.litPixels > side * side / 8;
}

bool WaitForMovingPicture(e2e::XClient& client, e2e::XWindow window,
                          std::chrono::milliseconds timeout, e2e::Screenshot* last) {
  // Both waits draw on this single deadline, so together they last at most `timeout`.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto left = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                 std::chrono::steady_clock::now());
  };
  e2e::Screenshot first, later;
  if (!e2e::WaitUntil(
          [&] {
            first = client.Capture(window);
            return ShowsKaleth(first);
          },
          left(), 50ms))
    return false;
  const bool moved = e2e::WaitUntil(
      [&] {
        later = client.Capture(window);
        // The picture counts as moving once more than 100 pixels differ from the first capture
        // that showed Kaleth.
        return ShowsKaleth(later) && e2e::DifferentPixels(first, later) > 100;
      },
      left(), 50ms);
  if (last != nullptr) *last = moved ? later : first;
  return moved;
}

}  // namespace hosts
