// Runs the saver, exactly as the program does, on the test desktop in a
// preview host of a given size, and hands over every frame it presents.
// Shared by the capture tool and the icon maker.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/testing/headless_desktop.h"

namespace tools {

struct HeadlessRun {
  int width = 640;  // the preview host's client area
  int height = 480;
  std::uint64_t durationMs = 10000;  // virtual time until the host goes away
};

// Returns the saver's exit code (0 after a normal preview run). Once per
// process: the program's records are process-wide, as on the platform.
int RunSaverHeadless(const HeadlessRun& run,
                     const std::function<void(const platform::testing::PresentedFrame&)>& onFrame);

}  // namespace tools
