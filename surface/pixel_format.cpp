/*
 * Finds a format code's row in PixelFormatTable by linear scan, falling back to DefaultPixelFormat
 * when no row matches.
 */
#include "surface/pixel_format.h"

const PixelFormatInfo& FindPixelFormat(DWORD format) {
  for (const PixelFormatInfo& row : PixelFormatTable) {
    if (row.format == format) return row;
  }
  // Unlisted codes get the static default with known set to 0, so callers can still read its
  // fields.
  return DefaultPixelFormat;
}
