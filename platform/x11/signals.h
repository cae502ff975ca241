// Signals that end the program through its own close path: SIGTERM, SIGINT,
// SIGHUP and SIGUSR1. The handler only
// writes the signal number into a pipe; the event loop polls that pipe beside
// the X connection and turns what it reads into WM_CLOSE for our windows.
// With no window there is no close path, so the signal then does what it
// does by default.
#pragma once

namespace platform::x11 {

// Every backend alive holds the handlers; the first installs, the last
// removes them and gives the pipe back.
void InstallSignalHandlers();
void RemoveSignalHandlers();

// The pipe's reading end for poll (-1 when there is none), and whether any
// signal came since the last call.
int SignalPipeFd();
bool TakeSignals();

// Counts our live windows for the handler.
void CountLiveWindows(int delta);

}  // namespace platform::x11
