// The display backend of the program binary: windows, input, dialogs and
// frames on an X server. Nothing outside platform/x11 and the tests of it sees Xlib;
// this header names no X type.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/backend.h"

namespace platform::x11 {

// The backend, with what the process's entry asks of it beyond the window
// manager's interface.
class X11Backend : public DisplayBackend {
 public:
  // Opens the display now rather than on first use. When it cannot be
  // opened, says so in one line on standard error and returns false.
  virtual bool OpenDisplay() = 0;
  // The root window of the display's screen; 0 without a display.
  virtual NativeWindow ScreenRoot() = 0;
  // Draws the frame rate and the processor share into the bottom-left
  // corner of every frame presented from now on.
  virtual void ShowFrameRate(bool on) = 0;
};

// Makes the backend. The display is opened on first use: `displayName` when
// given, else $DISPLAY. Without a display, window and dialog creation fail
// with one line on standard error. The backend also turns SIGTERM, SIGINT,
// SIGHUP and SIGUSR1 into WM_CLOSE for the program's windows while it lives
// (a process with no window just ends by the signal).
std::unique_ptr<X11Backend> CreateX11Backend(const char* displayName = nullptr);

// The program's name, as its lines on standard error begin with it.
const char* ProgramName();

// One image of the program's icon, pixels 0xAARRGGBB, row by row.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> argb;
};

// The icon the desktop shows for every top-level window and dialog made
// afterwards (several sizes let it pick the best one). Empty: no icon.
void SetProgramIcon(std::vector<IconImage> images);

}  // namespace platform::x11
