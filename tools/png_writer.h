// Writes 32-bit X8R8G8B8 frames as 8-bit RGB PNG files with the system's
// libpng.
#pragma once

#include <cstdint>
#include <string>

namespace tools {

// `pixels` holds `height` rows of `width` pixels, `pitch` bytes apart, each
// pixel 0xXXRRGGBB (the top byte is ignored). Returns false and says why on
// standard error when the file cannot be written.
bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int pitch);

}  // namespace tools
