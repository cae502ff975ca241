// How a rendering device shows a finished frame in one of the program's
// windows. The device renders into its own memory; presenting hands the
// pixels to the display backend, which copies them into the window's client
// area, top-left aligned (what lies outside the frame is left as it was).
#pragma once

#include <cstdint>

#include "platform/wintypes.h"

namespace platform {

// `pixels` holds `height` rows of `width` 32-bit X8R8G8B8 values, rows
// `pitch` bytes apart. Returns false and shows nothing when the window is not
// a live window of this program (destroyed, foreign, never existed), when
// `pixels` is null, or when the sizes are not positive or the pitch is
// shorter than a row.
bool PresentWindowFrame(HWND window, const std::uint32_t* pixels, int width, int height, int pitch);

}  // namespace platform
