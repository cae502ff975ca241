// kaleth-capture: runs the saver headless in a preview host and writes what
// it showed as PNG files.
//
//   kaleth-capture --width W --height H (--seconds S | --ticks N) --out PATH [--every K]
//                  [--strip N]
//
// PATH is a folder (existing, or ending in '/') or a file-name prefix; the
// frames are written as <prefix>-NNNN.png, NNNN the frame's number from 1.
// Without --every, one frame per second of the run and the last frame are
// written. --strip N also writes <prefix>-strip.png: N frames taken evenly
// over the run, the last one included, side by side from left to right, so
// one picture shows how the colours change. Each path written is printed
// on its own line.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "tools/headless_run.h"
#include "tools/png_writer.h"

namespace {

constexpr int kTickMs = 16;  // the saver's timer period
// A strip's frames are kept apart by a grey gap, or their black bars would
// run together.
constexpr int kStripGap = 4;
constexpr std::uint32_t kStripGapColour = 0x404040;
constexpr long kMaxStripFrames = 64;

int Usage(const char* why) {
  std::fprintf(stderr,
               "kaleth-capture: %s\n"
               "usage: kaleth-capture --width W --height H (--seconds S | --ticks N) --out PATH "
               "[--every K] [--strip N]\n",
               why);
  return 2;
}

// A whole positive number within [1, limit], or -1.
long ParseCount(const char* text, long limit) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno || end == text || *end || value < 1 || value > limit) return -1;
  return value;
}

// Creates `path` and the folders above it that are missing ("" is the
// current folder, which exists).
bool MakeFolders(const std::string& path) {
  for (std::size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string folder = path.substr(0, at);
    if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
      std::fprintf(stderr, "kaleth-capture: %s: %s\n", folder.c_str(), std::strerror(errno));
      return false;
    }
  }
  return true;
}

// The frames side by side, left to right, all of the first one's size.
std::vector<std::uint32_t> SideBySide(const std::vector<platform::testing::PresentedFrame>& frames,
                                      int* width, int* height) {
  const int frameWidth = frames.front().width;
  *height = frames.front().height;
  *width = static_cast<int>(frames.size()) * (frameWidth + kStripGap) - kStripGap;
  std::vector<std::uint32_t> strip(static_cast<std::size_t>(*width) * *height, kStripGapColour);
  for (std::size_t i = 0; i < frames.size(); ++i)
    for (int y = 0; y < *height; ++y)
      std::copy_n(&frames[i].pixels[static_cast<std::size_t>(y) * frameWidth], frameWidth,
                  &strip[static_cast<std::size_t>(y) * *width + i * (frameWidth + kStripGap)]);
  return strip;
}

}  // namespace

int main(int argc, char** argv) {
  long width = -1, height = -1, every = 0, strip = 0;
  double seconds = -1;
  long ticks = -1;
  std::string out;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    if (i + 1 >= argc) return Usage(("missing value after " + flag).c_str());
    const char* value = argv[++i];
    if (flag == "--width") {
      width = ParseCount(value, 8192);
    } else if (flag == "--height") {
      height = ParseCount(value, 8192);
    } else if (flag == "--ticks") {
      ticks = ParseCount(value, 10000000);
    } else if (flag == "--every") {
      every = ParseCount(value, 10000000);
    } else if (flag == "--strip") {
      strip = ParseCount(value, kMaxStripFrames);
    } else if (flag == "--seconds") {
      char* end = nullptr;
      seconds = std::strtod(value, &end);
      if (end == value || *end || !(seconds > 0) || seconds > 86400) seconds = -2;
    } else if (flag == "--out") {
      out = value;
    } else {
      return Usage(("unknown option " + flag).c_str());
    }
    if (width == -1 && flag == "--width") return Usage("--width takes a number from 1 to 8192");
    if (height == -1 && flag == "--height") return Usage("--height takes a number from 1 to 8192");
    if (ticks == -1 && flag == "--ticks") return Usage("--ticks takes a positive number");
    if (every == -1) return Usage("--every takes a positive number");
    if (strip == -1) return Usage("--strip takes a number from 1 to 64");
    if (seconds == -2) return Usage("--seconds takes a positive number");
  }
  if (width < 0 || height < 0) return Usage("--width and --height are needed");
  if ((seconds > 0) == (ticks > 0)) return Usage("give either --seconds or --ticks");
  if (out.empty()) return Usage("--out is needed");

  struct stat info {};
  std::string prefix = out;
  if (out.back() == '/' || (stat(out.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) {
    if (out.back() != '/') prefix += '/';
    prefix += "frame";
  }
  if (!MakeFolders(
          prefix.substr(0, prefix.rfind('/') == std::string::npos ? 0 : prefix.rfind('/'))))
    return 1;

  // The first tick starts the device; each later one presents a frame. A
  // run of N ticks ends half a period after the Nth.
  const std::uint64_t durationMs = ticks > 0
                                       ? static_cast<std::uint64_t>(ticks) * kTickMs + kTickMs / 2
                                       : static_cast<std::uint64_t>(seconds * 1000.0);
  // Without --every, one frame per second of the run.
  const long step = every > 0 ? every : 1000 / kTickMs;
  // The run shows about durationMs / kTickMs - 1 frames. The strip takes
  // the k-th of its first strip - 1 frames at k / strip of them, and the
  // last frame of the run, however many there were, as its last.
  const long expectedFrames = static_cast<long>(durationMs / kTickMs) - 1;
  std::vector<platform::testing::PresentedFrame> stripFrames;
  int frameNumber = 0, written = 0;
  bool failed = false;
  platform::testing::PresentedFrame last;
  auto writeFile = [&](const std::string& path, const std::uint32_t* pixels, int w, int h) {
    if (!tools::WritePng(path, pixels, w, h, w * 4)) {
      failed = true;
      return;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    ++written;
  };
  auto write = [&](const platform::testing::PresentedFrame& frame, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "-%04d.png", number);
    writeFile(prefix + name, frame.pixels.data(), frame.width, frame.height);
  };
  const int code =
      tools::RunSaverHeadless({static_cast<int>(width), static_cast<int>(height), durationMs},
                              [&](const platform::testing::PresentedFrame& frame) {
                                ++frameNumber;
                                if (frameNumber % step == 0 && !failed) write(frame, frameNumber);
                                const long k = static_cast<long>(stripFrames.size()) + 1;
                                if (k < strip && frameNumber >= k * expectedFrames / strip)
                                  stripFrames.push_back(frame);
                                last = frame;
                              });
  // The last frame, unless the steps already took it.
  if (frameNumber > 0 && frameNumber % step != 0 && !failed) write(last, frameNumber);
  if (strip > 0 && frameNumber > 0 && !failed) {
    stripFrames.push_back(last);
    int stripWidth = 0, stripHeight = 0;
    const std::vector<std::uint32_t> pixels = SideBySide(stripFrames, &stripWidth, &stripHeight);
    writeFile(prefix + "-strip.png", pixels.data(), stripWidth, stripHeight);
  }
  if (frameNumber == 0) std::fprintf(stderr, "kaleth-capture: the saver showed no frame\n");
  if (code != 0) std::fprintf(stderr, "kaleth-capture: the saver ended with %d\n", code);
  return failed || written == 0 || code != 0 ? 1 : 0;
}
