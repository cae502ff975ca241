/*
 * Tests tools::WritePng by reading its output back with libpng's simplified reader: 32-bit pixel
 * words laid out with a byte pitch come back as RGB with the top byte ignored, and calls it cannot
 * carry out return false and leave no file.
 */
#include "tools/png_writer.h"

#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The process id in the name keeps parallel test runs from sharing a file.
std::string TempPath(const char* name) {
  return (testing::TempDir() + "/" + name + std::to_string(getpid()) + ".png");
}

TEST(WritePng, RoundTripsEveryPixelAndHonoursThePitch) {
  // 3 x 2 pixels in rows of 4 (the fourth a junk pad that must not show).
  const std::vector<std::uint32_t> frame = {0xFF102030, 0x00FFFFFF, 0xAA000000, 0xDEADBEEF,
                                            0x00010203, 0x00FF8000, 0x0000FF00, 0xDEADBEEF};
  const std::string path = TempPath("roundtrip");
  // A pitch of 16 bytes is four words per row, so words 3 and 7 are skipped and only three pixels
  // per row are written.
  ASSERT_TRUE(tools::WritePng(path, frame.data(), 3, 2, 16));

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << image.message;
  EXPECT_EQ(3u, image.width);
  EXPECT_EQ(2u, image.height);
  image.format = PNG_FORMAT_RGB;
  std::vector<png_byte> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) << image.message;
  std::remove(path.c_str());
  // The input words with their top byte dropped, row by row.
  const std::uint32_t expect[6] = {0x102030, 0xFFFFFF, 0x000000, 0x010203, 0xFF8000, 0x00FF00};
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(expect[i], std::uint32_t{rgb[i * 3]} << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2])
        << i;
}

TEST(WritePng, RefusesWhatItCannotWrite) {
  const std::uint32_t pixel = 0;
  EXPECT_FALSE(tools::WritePng("/nonexistent-folder/x.png", &pixel, 1, 1, 4));
  const std::string path = TempPath("empty");
  EXPECT_FALSE(tools::WritePng(path, &pixel, 0, 1, 4));
  EXPECT_FALSE(tools::WritePng(path, &pixel, 2, 1, 4)) << "pitch shorter than a row";
  // The refused calls must not have created the file.
  EXPECT_NE(0, access(path.c_str(), F_OK)) << "no file left behind";
}

}  // namespace
