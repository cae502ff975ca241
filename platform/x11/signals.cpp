#include "platform/x11/signals.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace platform::x11 {
namespace {

int g_signalPipe[2] = {-1, -1};
int g_signalUsers = 0;
std::atomic<int> g_liveWindows{0};
struct sigaction g_previousTerm;
struct sigaction g_previousInt;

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

}  // namespace

void CountLiveWindows(int delta) {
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
