// The headless display's lent frames: two per window, taken in turn
// (presenting one swaps it with the frame shown), and its promise that a
// frame still holds what the window's borrower drew into it.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/headless/headless_backend.h"

namespace {

using platform::NativeWindow;

class HeadlessLentFrames : public ::testing::Test {
 protected:
  struct Lent {
    std::uint32_t* pixels = nullptr;
    bool kept = false;
  };

  NativeWindow MakeWindow() {
    platform::NativeWindowDesc desc;
    desc.rect = RECT{0, 0, kWidth, kHeight};
    desc.className = "KalethLentFrames";
    return backend.CreateNativeWindow(desc);
  }
  Lent Lend(NativeWindow window, int width = kWidth, int height = kHeight) {
    Lent lent;
    int pitch = 0;
    lent.pixels = backend.LendFrame(window, width, height, &pitch, &lent.kept);
    EXPECT_EQ(pitch, width * 4);
    return lent;
  }
  void Present(NativeWindow window, const Lent& lent, int width = kWidth, int height = kHeight) {
    backend.Present(window, lent.pixels, width, height, width * 4);
  }

  static constexpr int kWidth = 40, kHeight = 30;
  platform::headless::HeadlessBackend backend{800, 600};
};

TEST_F(HeadlessLentFrames, TakenInTurnAndKeptUntilSomethingElseWritesThem) {
  const NativeWindow window = MakeWindow();
  const Lent a = Lend(window);
  EXPECT_FALSE(a.kept) << "fresh";
  Present(window, a);
  const Lent b = Lend(window);
  EXPECT_NE(b.pixels, a.pixels);
  EXPECT_FALSE(b.kept) << "the other frame, fresh";
  Present(window, b);
  Lent again = Lend(window);
  EXPECT_EQ(again.pixels, a.pixels);
  EXPECT_TRUE(again.kept) << "the first frame once more";
  again = Lend(window);
  EXPECT_EQ(again.pixels, a.pixels);
  EXPECT_TRUE(again.kept) << "lent twice without a present";
  Present(window, again);

  // A frame shown by a copy is written into the memory of the frame shown
  // before (a), which is lent after the next present.
  const std::vector<std::uint32_t> copied(kWidth * kHeight, 7);
  backend.Present(window, copied.data(), kWidth, kHeight, kWidth * 4);
  again = Lend(window);
  EXPECT_EQ(again.pixels, b.pixels);
  EXPECT_TRUE(again.kept) << "the frame the copy did not touch";
  Present(window, again);
  again = Lend(window);
  EXPECT_EQ(again.pixels, a.pixels);
  EXPECT_FALSE(again.kept) << "the frame the copy overwrote";
}

TEST_F(HeadlessLentFrames, NotKeptAfterAResizeOrForAnotherWindow) {
  const NativeWindow window = MakeWindow();
  Lend(window);
  EXPECT_FALSE(Lend(window, kWidth - 10, kHeight - 10).kept) << "smaller";
  const Lent back = Lend(window);
  EXPECT_FALSE(back.kept) << "the first size again";
  EXPECT_TRUE(Lend(window).kept);
  Present(window, back);

  // Presenting swaps frames across windows: the memory the first window's
  // borrower drew is lent to the second's.
  const NativeWindow other = MakeWindow();
  const Lent fresh = Lend(other);
  EXPECT_FALSE(fresh.kept);
  Present(other, fresh);
  const Lent moved = Lend(other);
  EXPECT_EQ(moved.pixels, back.pixels);
  EXPECT_FALSE(moved.kept);
}

}  // namespace
