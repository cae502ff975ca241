// Format codes for the harnesses: every row of the format table, then codes
// the library does not know.
#pragma once

#include <cstddef>

#include "surface/pixel_format.h"

inline constexpr DWORD kUnknownFormats[] = {D3DFMT_UNKNOWN, 0x7FFFFFFFu, 0x36545844u /* "DXT6" */};
inline constexpr std::size_t kTableFormats = sizeof(PixelFormatTable) / sizeof(PixelFormatTable[0]);
inline constexpr std::size_t kFormatChoices =
    kTableFormats + sizeof(kUnknownFormats) / sizeof(kUnknownFormats[0]);

inline DWORD ChooseFormat(unsigned choice) {
  choice %= kFormatChoices;
  return choice < kTableFormats ? PixelFormatTable[choice].format
                                : kUnknownFormats[choice - kTableFormats];
}
