// Every fast conversion against the strategy chain, over the requests it
// claims: both must leave the same bytes.
#include "surface/fast_conversions.h"

#include <gtest/gtest.h>

#include <vector>

#include "surface/convert_image.h"
#include "tests/support/sweep_seeds.h"
#include "tests/surface/image_fixture.h"

namespace {

struct Entry {
  DWORD source;
  UINT sourceUnitBytes;  // per pixel; per pair or block for YUV and DXT
  DWORD destination;
  UINT destinationBytes;
};

// clang-format off
const Entry kEntries[] = {
    {D3DFMT_YUY2, 4, D3DFMT_A8R8G8B8, 4}, {D3DFMT_YUY2, 4, D3DFMT_X8R8G8B8, 4},
    {D3DFMT_UYVY, 4, D3DFMT_A8R8G8B8, 4}, {D3DFMT_UYVY, 4, D3DFMT_X8R8G8B8, 4},
    {D3DFMT_DXT1, 8, D3DFMT_A8R8G8B8, 4}, {D3DFMT_DXT1, 8, D3DFMT_X8R8G8B8, 4},
    {D3DFMT_DXT3, 16, D3DFMT_A8R8G8B8, 4}, {D3DFMT_DXT5, 16, D3DFMT_A8R8G8B8, 4},
    {D3DFMT_A8R8G8B8, 4, D3DFMT_R5G6B5, 2}, {D3DFMT_X8R8G8B8, 4, D3DFMT_R5G6B5, 2},
};
// clang-format on

// A source of 24 x 13 pixels (2 slices) holding random bytes; the box and
// the destination's offset, depth and filter come from the seed.
TEST(FastConversions, WriteWhatTheChainWrites) {
  for (const Entry& e : kEntries) {
    for (std::uint32_t seed : test_support::SweepSeeds(1, 60)) {
      TestRandom random(seed * 7919u + e.source + e.destination);
      TestImage source(e.source, e.sourceUnitBytes, 24, 13, 2);
      for (BYTE& b : source.memory) b = static_cast<BYTE>(random.Next());
      ImageDesc from = source.Desc();
      // Every fifth seed takes whole 4x4 blocks, which some entries treat
      // on their own.
      const bool blocks = seed % 5 == 0;
      const LONG left = static_cast<LONG>(random.Next() % 9) & (blocks ? ~3 : ~0);
      const LONG top = static_cast<LONG>(random.Next() % 6) & (blocks ? ~3 : ~0);
      const LONG width = blocks ? 4 * (1 + static_cast<LONG>(random.Next() % 3))
                                : 1 + static_cast<LONG>(random.Next() % 15);
      const LONG height = blocks ? 8 : 1 + static_cast<LONG>(random.Next() % 7);
      const LONG depth = 1 + static_cast<LONG>(random.Next() % 2);
      from.box = {left, top, left + width, top + height, 0, depth};

      TestImage fast(e.destination, e.destinationBytes, 20, 9, 2);
      TestImage general(e.destination, e.destinationBytes, 20, 9, 2);
      const LONG x = static_cast<LONG>(random.Next() % (21 - width > 0 ? 21 - width : 1));
      const ImageBox to{x, 1, x + width, 1 + height, 0, depth};
      const DWORD filters[] = {FILTER_NONE, FILTER_POINT, FILTER_LINEAR, FILTER_TRIANGLE,
                               FILTER_BOX};
      const DWORD filter = filters[random.Next() % 5] | (random.Next() % 2 ? FILTER_DITHER : 0);
      if (width > 20) continue;

      ImageDesc fastDesc = fast.Desc();
      fastDesc.box = to;
      fastDesc.dither = filter & FILTER_DITHER;
      ConversionJob job;
      job.filter = filter;
      job.source = CreatePixelCodec(from);
      job.destination = CreatePixelCodec(fastDesc);
      EXPECT_EQ(TryFastConversion(job), S_OK) << e.source << " seed " << seed;
      job.destination.reset();

      SetFastConversionsEnabled(false);
      ImageDesc generalDesc = general.Desc();
      generalDesc.box = to;
      EXPECT_EQ(ConvertImage(generalDesc, from, filter), S_OK);
      SetFastConversionsEnabled(true);
      ASSERT_EQ(fast.memory, general.memory)
          << e.source << " -> " << e.destination << ", seed " << seed;
    }
  }
}

// What the entries leave to the chain: keyed sources, other sizes, empty
// boxes.
TEST(FastConversions, DeclineWhatTheyDoNotClaim) {
  TestImage source(D3DFMT_A8R8G8B8, 4, 8, 8);
  TestImage destination(D3DFMT_R5G6B5, 2, 8, 8);
  struct Case {
    const char* what;
    DWORD colorKey;
    ImageBox destinationBox;
  };
  const Case cases[] = {
      {"keyed source", 0xFF000000u, {0, 0, 8, 8, 0, 1}},
      {"other size", 0, {0, 0, 4, 4, 0, 1}},
      {"empty box", 0, {2, 0, 2, 8, 0, 1}},
  };
  for (const Case& c : cases) {
    source.colorKey = c.colorKey;
    ImageDesc to = destination.Desc();
    to.box = c.destinationBox;
    ImageDesc from = source.Desc();
    if (c.destinationBox.right == c.destinationBox.left) from.box.right = from.box.left;
    ConversionJob job;
    job.filter = FILTER_NONE;
    job.source = CreatePixelCodec(from);
    job.destination = CreatePixelCodec(to);
    EXPECT_LT(TryFastConversion(job), 0) << c.what;
    job.destination.reset();
    EXPECT_EQ(destination.memory, std::vector<BYTE>(destination.memory.size(), kJunk)) << c.what;
  }
}

}  // namespace
