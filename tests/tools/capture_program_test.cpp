// The capture program as the run script calls it: what it writes, what it
// prints, and what it refuses.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Result {
  int exitCode = -1;
  std::string out;
};

Result RunCapture(const std::string& arguments) {
  Result r;
  const std::string command = std::string(KALETH_CAPTURE) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return r;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) r.out += buffer;
  const int status = pclose(pipe);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

TEST(CaptureProgram, WritesTheFramesItPrints) {
  const std::string folder = testing::TempDir() + "/capture-" + std::to_string(getpid()) + "/";
  // Four ticks: the device starts on the first, three frames follow; every
  // second one is written, and the last.
  const Result r = RunCapture("--width 64 --height 48 --ticks 4 --every 2 --out " + folder);
  ASSERT_EQ(0, r.exitCode);
  EXPECT_EQ(folder + "frame-0002.png\n" + folder + "frame-0003.png\n", r.out);
  std::istringstream lines(r.out);
  for (std::string path; std::getline(lines, path);) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_TRUE(png_image_begin_read_from_file(&image, path.c_str())) << path;
    EXPECT_EQ(64u, image.width);
    EXPECT_EQ(48u, image.height);
    png_image_free(&image);
    std::remove(path.c_str());
  }
  rmdir(folder.c_str());
}

// A PNG file's pixels as 8-bit RGB, or nothing when it cannot be read.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
};
RgbImage ReadRgb(const std::string& path) {
  RgbImage result;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return result;
  image.format = PNG_FORMAT_RGB;
  std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) {
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.rgb = std::move(rgb);
  }
  png_image_free(&image);
  return result;
}

TEST(CaptureProgram, StripShowsFramesOfTheWholeRunSideBySide) {
  const std::string folder = testing::TempDir() + "/strip-" + std::to_string(getpid()) + "/";
  // Nine ticks show eight frames; a strip of four takes every second one,
  // so its second and last panels are the frames written as 4 and 8.
  const Result r =
      RunCapture("--width 32 --height 24 --ticks 9 --every 4 --strip 4 --out " + folder);
  ASSERT_EQ(0, r.exitCode);
  EXPECT_EQ(
      folder + "frame-0004.png\n" + folder + "frame-0008.png\n" + folder + "frame-strip.png\n",
      r.out);
  const RgbImage strip = ReadRgb(folder + "frame-strip.png");
  constexpr int kGap = 4;
  ASSERT_EQ(4 * 32 + 3 * kGap, strip.width);
  ASSERT_EQ(24, strip.height);
  for (const auto& [panel, name] :
       {std::pair{1, "frame-0004.png"}, std::pair{3, "frame-0008.png"}}) {
    SCOPED_TRACE(name);
    const RgbImage frame = ReadRgb(folder + name);
    ASSERT_EQ(32, frame.width);
    for (int y = 0; y < 24; ++y)
      ASSERT_TRUE(std::equal(&frame.rgb[y * 32 * 3], &frame.rgb[(y + 1) * 32 * 3],
                             &strip.rgb[(y * strip.width + panel * (32 + kGap)) * 3]))
          << "row " << y;
  }
  // The gap between two panels is grey, not part of either frame.
  EXPECT_EQ(0x40, strip.rgb[(32 + 1) * 3]);
  for (const char* name : {"frame-0004.png", "frame-0008.png", "frame-strip.png"})
    std::remove((folder + name).c_str());
  rmdir(folder.c_str());
}

TEST(CaptureProgram, RefusesIncompleteOrBadArguments) {
  for (const char* arguments :
       {"", "--width 64 --height 48 --out x",  // no length of run
        "--width 64 --height 48 --ticks 2 --seconds 1 --out x",
        "--width 0 --height 48 --ticks 2 --out x", "--width 64 --height 48 --ticks -1 --out x",
        "--width 64 --height 48 --seconds abc --out x", "--width 64 --height 48 --ticks 2",
        "--width 64 --height 48 --ticks 2 --out x --colour red", "--width",
        "--width 64 --height 48 --ticks 2 --out x --strip 0",
        "--width 64 --height 48 --ticks 2 --out x --strip 65"}) {
    const Result r = RunCapture(arguments);
    EXPECT_EQ(2, r.exitCode) << arguments;
    EXPECT_EQ("", r.out) << arguments;
  }
}

}  // namespace
