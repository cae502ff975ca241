/*
 * Measures presented frames and the process's processor time over one-second intervals. It turns
 * the result into two text lines, draws them as white dots on a black box using a small built-in
 * bitmap font, and copies the box into the bottom-left corner of a frame. FrameRateMeter::Frame
 * keeps the interval state and replaces Lines() only when an interval closes. The caller passes
 * Lines() and the scale from OverlayScaleFor to RenderOverlay, then hands the image to BlitOverlay
 * at present time. The functions share no state; everything passes through the caller.
 */
#include "platform/x11/frame_rate_overlay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace platform::x11 {
namespace {

constexpr int kGlyphWidth = 5;
constexpr int kGlyphHeight = 7;
// A character takes a 6-dot cell and a line takes a 9-dot band, so a line of n characters spans 6n
// - 1 dots once the trailing gap is dropped.
constexpr int kCellWidth = kGlyphWidth + 1;  // one dot between characters
constexpr int kLineHeight = kGlyphHeight + 2;
constexpr int kPadding = 2;  // dots of black around the text
constexpr std::uint32_t kInk = 0xFFFFFF;
constexpr std::uint32_t kBackground = 0x000000;
constexpr std::uint64_t kIntervalMs = 1000;

// Each row is five dots, the leftmost in bit 4.
struct Glyph {
  char character;
  std::uint8_t rows[kGlyphHeight];
};
// Only these characters are drawn. GlyphFor searches the table in order and returns the first
// match; RenderOverlay leaves any other character blank.
constexpr Glyph kFont[] = {
    {'0', {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}},
    {'1', {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}},
    {'2', {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}},
    {'3', {0x1E, 0x01, 0x01, 0x0E, 0x01, 0x01, 0x1E}},
    {'4', {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}},
    {'5', {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}},
    {'6', {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}},
    {'7', {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}},
    {'9', {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0C, 0x0C}},
    {':', {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}},
    {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'-', {0x00, 0x00, 0x00, 0x1F, 0x00, 0x00, 0x00}},
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}},
    {'F', {0x1F, 0x10, 0x10, 0x1E, 0x10, 0x10, 0x10}},
    {'P', {0x1E, 0x11, 0x11, 0x1E, 0x10, 0x10, 0x10}},
    {'S', {0x0F, 0x10, 0x10, 0x0E, 0x01, 0x01, 0x1E}},
    {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0E}},
};

const Glyph* GlyphFor(char c) {
  for (const Glyph& glyph : kFont) {
    if (glyph.character == c) return &glyph;
  }
  return nullptr;
}

}  // namespace

// The first call only marks the start of the interval and counts no frame; each later call counts
// one. Example: starting at 0 ms, sixty further frames with the last at 1000 ms give 60 * 1000 /
// 1000 = 60.0.
bool FrameRateMeter::Frame(std::uint64_t wallMs, std::uint64_t cpuMs) {
  if (!started_) {
    started_ = true;
    intervalStartWallMs_ = wallMs;
    intervalStartCpuMs_ = cpuMs;
    return false;
  }
  ++framesInInterval_;
  const std::uint64_t elapsed = wallMs - intervalStartWallMs_;
  // The lines stay unchanged until at least 1000 ms of wall time have passed, so elapsed is never
  // zero in the divisions below.
  if (elapsed < kIntervalMs) return false;
  const double fps = framesInInterval_ * 1000.0 / static_cast<double>(elapsed);
  // A processor clock that reads lower than at the interval's start counts as no use, rather than
  // wrapping the unsigned difference.
  const std::uint64_t cpu = cpuMs >= intervalStartCpuMs_ ? cpuMs - intervalStartCpuMs_ : 0;
  // The processor share is a rounded percentage of wall time. For example, 250 ms over 1000 ms
  // gives (25000 + 500) / 1000 = 25. Nothing here caps it at 100.
  const unsigned share = static_cast<unsigned>((cpu * 100 + elapsed / 2) / elapsed);
  char text[32];
  std::snprintf(text, sizeof text, "FPS: %.1f", fps);
  lines_[0] = text;
  std::snprintf(text, sizeof text, "CPU: %u%%", share);
  lines_[1] = text;
  // The next interval starts at this frame with a count of zero, so this frame belongs only to the
  // interval that just closed.
  intervalStartWallMs_ = wallMs;
  intervalStartCpuMs_ = cpuMs;
  framesInInterval_ = 0;
  return true;
}

// With "FPS: 60.0" (9 characters) and two lines at scale 2, the box is (4 + 54 - 1) * 2 = 114
// pixels wide and (4 + 18 - 2) * 2 = 40 pixels tall. With no lines it is still 3 * scale by 2 *
// scale pixels of black.
OverlayImage RenderOverlay(const std::vector<std::string>& lines, int scale) {
  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  OverlayImage image;
  image.width = (2 * kPadding + static_cast<int>(longest) * kCellWidth - 1) * scale;
  image.height = (2 * kPadding + static_cast<int>(lines.size()) * kLineHeight - 2) * scale;
  image.pixels.assign(static_cast<std::size_t>(image.width) * image.height, kBackground);
  for (std::size_t line = 0; line < lines.size(); ++line) {
    const int top = kPadding + static_cast<int>(line) * kLineHeight;
    for (std::size_t i = 0; i < lines[line].size(); ++i) {
      const Glyph* glyph = GlyphFor(lines[line][i]);
      if (glyph == nullptr) continue;
      const int left = kPadding + static_cast<int>(i) * kCellWidth;
      for (int row = 0; row < kGlyphHeight; ++row) {
        for (int column = 0; column < kGlyphWidth; ++column) {
          // Bit 4 is the leftmost dot, so column c tests bit 4 - c.
          if ((glyph->rows[row] >> (kGlyphWidth - 1 - column) & 1) == 0) continue;
          for (int dy = 0; dy < scale; ++dy) {
            // Each lit dot becomes a block of scale by scale pixels: scale rows, each filled with
            // scale pixels starting at (left + column) * scale.
            std::uint32_t* out =
                &image.pixels[static_cast<std::size_t>((top + row) * scale + dy) * image.width +
                              (left + column) * scale];
            std::fill(out, out + scale, kInk);
          }
        }
      }
    }
  }
  return image;
}

// Rows are addressed through pitchBytes because frame rows may be wider than width pixels. Each
// row copies columns * 4 bytes taken from the left of the box.
void BlitOverlay(const OverlayImage& overlay, std::uint32_t* frame, int width, int height,
                 int pitchBytes) {
  const int columns = std::min(overlay.width, width);
  const int rows = std::min(overlay.height, height);
  if (columns <= 0 || rows <= 0) return;
  auto* bytes = reinterpret_cast<unsigned char*>(frame);
  for (int row = 0; row < rows; ++row) {
    // The box's last row lands on the frame's last row.
    const int frameRow = height - rows + row;
    // When the frame is shorter than the box, the box's top rows are dropped. Example: a 40-row
    // box on a 30-row frame copies box rows 10 to 39 into frame rows 0 to 29.
    const int overlayRow = overlay.height - rows + row;
    std::memcpy(bytes + static_cast<std::ptrdiff_t>(frameRow) * pitchBytes,
                &overlay.pixels[static_cast<std::size_t>(overlayRow) * overlay.width],
                static_cast<std::size_t>(columns) * 4);
  }
}

// Frames at least 480 pixels tall get 2 pixels per dot; shorter ones get 1.
int OverlayScaleFor(int frameHeight) {
  return frameHeight >= 480 ? 2 : 1;
}

}  // namespace platform::x11
