// The capture program as the run script calls it: what it writes, what it
// prints, and what it refuses.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <string>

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

TEST(CaptureProgram, RefusesIncompleteOrBadArguments) {
  for (const char* arguments :
       {"", "--width 64 --height 48 --out x",  // no length of run
        "--width 64 --height 48 --ticks 2 --seconds 1 --out x",
        "--width 0 --height 48 --ticks 2 --out x", "--width 64 --height 48 --ticks -1 --out x",
        "--width 64 --height 48 --seconds abc --out x", "--width 64 --height 48 --ticks 2",
        "--width 64 --height 48 --ticks 2 --out x --colour red", "--width"}) {
    const Result r = RunCapture(arguments);
    EXPECT_EQ(2, r.exitCode) << arguments;
    EXPECT_EQ("", r.out) << arguments;
  }
}

}  // namespace
