// The --fps overlay: the frame rate and the processor share in a small box
// drawn onto finished frames at present time, so the program's pictures are
// never touched. White glyphs of a built-in 5 by 7 font on an opaque black
// box stay readable on any picture, and the text changes once a second, so
// nothing flickers. Pure: the caller gives the clocks and blits the box.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::x11 {

// Counts presented frames against the wall clock and the process's
// processor time, and gives the two lines to show.
class FrameRateMeter {
 public:
  // A frame presented at `wallMs` when the process had used `cpuMs` of
  // processor time so far. Returns true when the lines changed.
  bool Frame(std::uint64_t wallMs, std::uint64_t cpuMs);
  const std::vector<std::string>& Lines() const { return lines_; }

 private:
  bool started_ = false;
  std::uint64_t intervalStartWallMs_ = 0;
  std::uint64_t intervalStartCpuMs_ = 0;
  int framesInInterval_ = 0;
  std::vector<std::string> lines_ = {"FPS: -", "CPU: -"};
};

// The overlay's box, X8R8G8B8 pixels row by row.
struct OverlayImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

// Lays the lines out at `scale` pixels per font dot. Characters without a
// glyph are left blank.
OverlayImage RenderOverlay(const std::vector<std::string>& lines, int scale);

// Copies the box into the bottom-left corner of a frame of `width` by
// `height` pixels whose rows are `pitchBytes` apart, clipped to the frame.
void BlitOverlay(const OverlayImage& overlay, std::uint32_t* frame, int width, int height,
                 int pitchBytes);

// The scale that keeps the text readable without covering a small window.
int OverlayScaleFor(int frameHeight);

}  // namespace platform::x11
