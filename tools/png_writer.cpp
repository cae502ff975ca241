/*
 * Converts a 32-bit-per-pixel frame into an 8-bit RGB PNG file using libpng. WritePng checks the
 * sizes, opens the file and creates libpng's structures inside PngFile, so its destructor frees
 * them on every return, including returns after a libpng error jump. Each row is repacked into a
 * three-byte-per-pixel buffer and written in turn. Failures print a reason on standard error and
 * return false.
 */
#include "tools/png_writer.h"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tools {

namespace {

// Owns the file and libpng's structures so every way out gives them back.
struct PngFile {
  std::FILE* file = nullptr;
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngFile() {
    // The info structure may be null when its creation failed, so null is passed in its place.
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
    if (file) std::fclose(file);
  }
};

}  // namespace

bool WritePng(const std::string& path, const std::uint32_t* pixels, int width, int height,
              int pitch) {
  // A row of 4-byte pixels must fit in pitch; for example, width 640 needs a pitch of at least
  // 2560 bytes.
  if (width <= 0 || height <= 0 || pitch < width * 4) {
    std::fprintf(stderr, "%s: no picture to write (%dx%d)\n", path.c_str(), width, height);
    return false;
  }
  PngFile out;
  out.file = std::fopen(path.c_str(), "wb");
  if (!out.file) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  out.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (out.png) out.info = png_create_info_struct(out.png);
  if (!out.png || !out.info) {
    std::fprintf(stderr, "%s: out of memory\n", path.c_str());
    return false;
  }
  // Three bytes per pixel, so width 640 gives a 1920-byte row.
  std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
  // libpng reports errors by jumping back here; nothing with a destructor
  // is created between this point and the jumps.
  if (setjmp(png_jmpbuf(out.png))) {
    std::fprintf(stderr, "%s: could not write the PNG file\n", path.c_str());
    return false;
  }
  png_init_io(out.png, out.file);
  png_set_IHDR(out.png, out.info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height),
               8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(out.png, out.info);
  const auto* base = reinterpret_cast<const unsigned char*>(pixels);
  for (int y = 0; y < height; ++y) {
    const auto* source =
        reinterpret_cast<const std::uint32_t*>(base + static_cast<std::size_t>(y) * pitch);
    for (int x = 0; x < width; ++x) {
      // The cast keeps the low 8 bits, so 0x00FF8040 yields R 0xFF, G 0x80, B 0x40, and the top
      // byte is dropped.
      row[x * 3 + 0] = static_cast<png_byte>(source[x] >> 16);
      row[x * 3 + 1] = static_cast<png_byte>(source[x] >> 8);
      row[x * 3 + 2] = static_cast<png_byte>(source[x]);
    }
    png_write_row(out.png, row.data());
  }
  png_write_end(out.png, out.info);
  // Pushes out data still buffered by stdio, so a write failure there returns false instead of
  // true.
  if (std::fflush(out.file) != 0) {
    std::fprintf(stderr, "%s: %s\n", path.c_str(), std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace tools
