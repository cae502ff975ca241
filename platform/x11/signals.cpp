#include "platform/x11/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <iterator>

namespace platform::x11 {
namespace {

int g_signalPipe[2] = {-1, -1};
int g_signalUsers = 0;
std::atomic<int> g_liveWindows{0};
std::atomic<bool> g_hadWindow{false};
// What ends a run: the session's end (SIGTERM, SIGHUP), Ctrl-C (SIGINT),
// and the reset that a locker asks of its saver (SIGUSR1).
constexpr int kEndingSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGUSR1};
struct sigaction g_previous[std::size(kEndingSignals)];

void OnSignal(int signalNumber) {
  if (g_liveWindows.load() == 0) {
    // Once our windows have come and gone the run is already ending: a host
    // commonly destroys its window and then sends SIGTERM, and that must
    // still end with 0. The server frees what the connection held and the
    // shared-memory segments are already marked for removal.
    if (g_hadWindow.load()) _exit(0);
    // Before any window there is no loop to hear the pipe yet.
    signal(signalNumber, SIG_DFL);
    raise(signalNumber);
    return;
  }
  int savedErrno = errno;
  unsigned char byte = static_cast<unsigned char>(signalNumber);
  [[maybe_unused]] ssize_t written = write(g_signalPipe[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

void CountLiveWindows(int delta) {
  if (delta > 0) g_hadWindow.store(true);
  g_liveWindows.fetch_add(delta);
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
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &action, &g_previous[i]);
}

void RemoveSignalHandlers() {
  if (--g_signalUsers > 0 || g_signalPipe[0] < 0) return;
  for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
    sigaction(kEndingSignals[i], &g_previous[i], nullptr);
  close(g_signalPipe[0]);
  close(g_signalPipe[1]);
  g_signalPipe[0] = g_signalPipe[1] = -1;
}

int SignalPipeFd() {
  return g_signalPipe[0];
}

bool TakeSignals() {
  if (g_signalPipe[0] < 0) return false;
  unsigned char bytes[16];
  bool any = false;
  while (read(g_signalPipe[0], bytes, sizeof bytes) > 0) any = true;
  return any;
}

}  // namespace platform::x11
