// The --fps overlay: what it says, and that it draws only its own box.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/x11/frame_rate_overlay.h"
#include "tests/support/guarded_buffer.h"

namespace {

using platform::x11::BlitOverlay;
using platform::x11::FrameRateMeter;
using platform::x11::OverlayImage;
using platform::x11::RenderOverlay;

TEST(FrameRateOverlay, MeterSaysFramesAndProcessorShareOnceASecond) {
  FrameRateMeter meter;
  EXPECT_EQ(meter.Lines(), (std::vector<std::string>{"FPS: -", "CPU: -"}));
  // 60 frames in a second, a quarter of it spent on the processor.
  std::uint64_t wall = 5000, cpu = 700;
  EXPECT_FALSE(meter.Frame(wall, cpu));
  bool changed = false;
  for (int i = 1; i <= 60; ++i) {
    const bool now = meter.Frame(wall + i * 1000 / 60, cpu + i * 250 / 60);
    EXPECT_EQ(now, i == 60) << "frame " << i;
    changed = changed || now;
  }
  EXPECT_TRUE(changed);
  EXPECT_EQ(meter.Lines(), (std::vector<std::string>{"FPS: 60.0", "CPU: 25%"}));
  // Then five frames a second, with the processor busy all the time.
  for (int i = 1; i <= 7; ++i) meter.Frame(wall + 1000 + i * 200, cpu + 250 + i * 200);
  EXPECT_EQ(meter.Lines(), (std::vector<std::string>{"FPS: 5.0", "CPU: 100%"}));
}

TEST(FrameRateOverlay, BoxIsWhiteTextOnBlackSizedByItsLongestLine) {
  const OverlayImage one = RenderOverlay({"FPS: 60.0", "CPU: 5%"}, 1);
  EXPECT_EQ(one.width, 2 * 2 + 9 * 6 - 1);
  EXPECT_EQ(one.height, 2 * 2 + 2 * 9 - 2);
  int white = 0;
  for (std::uint32_t p : one.pixels) {
    ASSERT_TRUE(p == 0x000000 || p == 0xFFFFFF) << std::hex << p;
    white += p == 0xFFFFFF;
  }
  EXPECT_GT(white, 60);
  // The padding stays black: the text never touches the box's edge.
  for (int x = 0; x < one.width; ++x) {
    EXPECT_EQ(one.pixels[x], 0u);
    EXPECT_EQ(one.pixels[static_cast<std::size_t>(one.height - 1) * one.width + x], 0u);
  }
  const OverlayImage two = RenderOverlay({"FPS: 60.0", "CPU: 5%"}, 2);
  EXPECT_EQ(two.width, one.width * 2);
  EXPECT_EQ(two.height, one.height * 2);
  // Unknown characters are blank, not garbage.
  const OverlayImage blank = RenderOverlay({"??"}, 1);
  for (std::uint32_t p : blank.pixels) EXPECT_EQ(p, 0u);
}

TEST(FrameRateOverlay, BlitWritesOnlyTheBottomLeftCornerOfAnyFrame) {
  const OverlayImage box = RenderOverlay({"FPS: 1.0", "CPU: 1%"}, 1);
  struct Size {
    int width, height;
  };
  // Larger than the box, and smaller in one or both directions (clipped).
  for (Size size : {Size{200, 100}, Size{20, 100}, Size{200, 10}, Size{3, 2}}) {
    SCOPED_TRACE(testing::Message() << size.width << "x" << size.height);
    const int pitch = size.width * 4 + 8;
    test_support::GuardedBuffer buffer(static_cast<std::size_t>(pitch) * (size.height - 1) +
                                       static_cast<std::size_t>(size.width) * 4);
    auto* frame = reinterpret_cast<std::uint32_t*>(buffer.data());
    for (int y = 0; y < size.height; ++y)
      for (int x = 0; x < size.width; ++x) frame[y * (pitch / 4) + x] = 0x123456;
    BlitOverlay(box, frame, size.width, size.height, pitch);
    const int boxRows = std::min(box.height, size.height);
    const int boxColumns = std::min(box.width, size.width);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        const std::uint32_t got = frame[y * (pitch / 4) + x];
        const bool inBox = x < boxColumns && y >= size.height - boxRows;
        if (!inBox) {
          ASSERT_EQ(got, 0x123456u) << x << "," << y;
        } else {
          // The box's bottom rows land on the frame's bottom rows.
          const int boxY = box.height - boxRows + (y - (size.height - boxRows));
          ASSERT_EQ(got, box.pixels[static_cast<std::size_t>(boxY) * box.width + x]);
        }
      }
    }
  }
}

}  // namespace
