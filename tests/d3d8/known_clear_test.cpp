// Filling a clear around a quad in memory that is known to hold the clear's
// colour outside the last quad: only what may differ is written.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/d3d8/known_clear.h"

namespace {

constexpr std::uint32_t kUntouched = 0xDEADBEEF;
constexpr std::uint32_t kColor = 0x00000000;

raster::CoverageRow Runs(std::vector<std::pair<int, int>> runs) {
  raster::CoverageRow row;
  for (auto [begin, end] : runs) {
    row.begin[row.runs] = begin;
    row.end[row.runs] = end;
    ++row.runs;
  }
  return row;
}

// One row of ten pixels: 'c' where the fill wrote the colour, '.' where it
// left the pixel alone.
TEST(FillClearAround, WritesOnlyWhatMayNotHoldTheColour) {
  struct Case {
    const char* name;
    raster::CoverageRow drawn;
    bool known;
    std::uint32_t knownColor;
    raster::CoverageRow knownRuns;
    const char* written;
  };
  const Case cases[] = {
      {"nothing known: every gap", Runs({{3, 7}}), false, 0, {}, "ccc....ccc"},
      {"the same quad again: nothing", Runs({{3, 7}}), true, kColor, Runs({{3, 7}}), ".........."},
      {"the quad shrank: what it left", Runs({{4, 6}}), true, kColor, Runs({{3, 7}}), "...c..c..."},
      {"the quad moved", Runs({{5, 9}}), true, kColor, Runs({{3, 7}}), "...cc....."},
      {"the quad is gone from the row", {}, true, kColor, Runs({{3, 7}}), "...cccc..."},
      {"two runs, right one first, with a gap", Runs({{5, 8}, {2, 4}}), true, kColor,
       Runs({{5, 8}, {2, 5}}), "....c....."},
      {"the known colour is another", Runs({{3, 7}}), true, 0x00FFFFFF, Runs({{3, 7}}),
       "ccc....ccc"},
  };
  for (const Case& k : cases) {
    std::vector<std::uint32_t> pixels(10, kUntouched);
    raster::ColorTarget target{pixels.data(), 10, 1, 40};
    d3d8::KnownClear known{target, k.knownColor, {k.knownRuns}};
    d3d8::FillClearAround(target, kColor, &k.drawn, k.known ? &known : nullptr);
    std::string written;
    for (std::uint32_t p : pixels) written += p == kColor ? 'c' : p == kUntouched ? '.' : '?';
    EXPECT_EQ(written, k.written) << k.name;
  }
}

// Records are found by the very memory they describe: the same pixels at
// another pitch or size are another memory. Three memories are kept; a
// fourth takes the place of the first.
TEST(KnownClears, FindsOnlyTheSameMemory) {
  std::vector<std::uint32_t> pixels(64);
  auto memory = [&](int offset, int width, int height, int pitch) {
    return raster::ColorTarget{pixels.data() + offset, width, height, pitch};
  };
  d3d8::KnownClears clears;
  auto remember = [&](const raster::ColorTarget& target, std::uint32_t color) {
    std::vector<raster::CoverageRow> rows(static_cast<size_t>(target.height));
    clears.Remember(target, color, &rows);
  };
  const raster::ColorTarget a = memory(0, 4, 4, 16);
  remember(a, 7);
  ASSERT_NE(clears.Find(a), nullptr);
  EXPECT_EQ(clears.Find(a)->color, 7u);
  EXPECT_EQ(clears.Find(memory(0, 4, 4, 32)), nullptr);
  EXPECT_EQ(clears.Find(memory(0, 4, 3, 16)), nullptr);
  EXPECT_EQ(clears.Find(memory(0, 3, 4, 16)), nullptr);
  EXPECT_EQ(clears.Find(memory(1, 4, 4, 16)), nullptr);

  remember(a, 9);  // the same memory again replaces its record
  remember(memory(16, 4, 4, 16), 1);
  remember(memory(32, 4, 4, 16), 2);
  EXPECT_EQ(clears.Find(a)->color, 9u);
  remember(memory(48, 4, 4, 16), 3);
  EXPECT_EQ(clears.Find(a), nullptr);
  EXPECT_NE(clears.Find(memory(48, 4, 4, 16)), nullptr);

  clears.Forget(memory(16, 4, 4, 16));
  EXPECT_EQ(clears.Find(memory(16, 4, 4, 16)), nullptr);
  EXPECT_NE(clears.Find(memory(32, 4, 4, 16)), nullptr);
  clears.ForgetAll();
  EXPECT_EQ(clears.Find(memory(32, 4, 4, 16)), nullptr);
  EXPECT_EQ(clears.Find(memory(48, 4, 4, 16)), nullptr);
}

}  // namespace
