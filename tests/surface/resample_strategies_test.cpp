/*
 * Checks the resampling strategies against a brute-force separable sum built from the weight
 * tables of filter_weights, and uses the codec logs to check when and how often rows are read and
 * written. MakeJob pairs two logging FloatCodecs with a job. LinearDense and TriangleDense turn
 * each axis's taps or tent records into a dense [destination][source] matrix, and ExpectSeparable
 * applies the three matrices pixel by pixel. The last test runs ConvertImage on stored 8-bit
 * images and compares each byte channel against the same matrices.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "surface/convert_image.h"
#include "surface/filter_weights.h"
#include "surface/strategies.h"
#include "tests/surface/image_fixture.h"
#include "tests/surface/resample_float_codec.h"

namespace {

// Keeps raw pointers to the two codecs next to the job, so tests can read pixels and logs after
// the job has taken them through reset.
struct TestJob {
  ConversionJob job;
  FloatCodec* source;
  FloatCodec* destination;
};

struct Size3 {
  UINT w, h, d;
};

// Fills each source channel with values k/999 for k in 0..999, so inputs span 0 to 1. The
// destination keeps the codec's -7 fill, far outside that range, so any pixel a strategy leaves
// unwritten fails the weight comparison. With the default seed, two calls with the same sizes get
// the same source.
TestJob MakeJob(Size3 from, Size3 to, DWORD filter, std::uint32_t seed = 5) {
  TestJob t;
  t.source = new FloatCodec(from.w, from.h, from.d);
  t.destination = new FloatCodec(to.w, to.h, to.d);
  t.job.source.reset(t.source);
  t.job.destination.reset(t.destination);
  t.job.filter = filter;
  TestRandom rng(seed);
  for (Color4& c : t.source->pixels) {
    auto next = [&] { return static_cast<float>(rng.Next() % 1000) / 999.0f; };
    c = {next(), next(), next(), next()};
  }
  // Starts the source log empty, so counts and sequence comparisons see only the strategy's reads.
  t.source->log.clear();
  return t;
}

using Dense = std::vector<std::vector<double>>;  // [destination][source]

// n is the destination size and m the source size, with one linear tap pair per destination pixel.
// Weights are added rather than assigned, so a pair whose two indices coincide, as when a
// one-pixel source is stretched, gives that pixel the sum of both weights.
Dense LinearDense(UINT n, UINT m, bool wrap) {
  Dense w(n, std::vector<double>(m, 0.0));
  const auto taps = BuildLinearTaps(n, m, wrap);
  for (UINT i = 0; i < n; ++i) {
    w[i][taps[i].index0] += taps[i].weight0;
    w[i][taps[i].index1] += taps[i].weight1;
  }
  return w;
}

// The argument order is the reverse of LinearDense: n is the source size and m the destination
// size, because the tent table holds one record per source pixel listing the destination pixels it
// reaches. The loop transposes this into [destination][source]. Adding handles a record that names
// one destination twice.
Dense TriangleDense(UINT n, UINT m, bool wrap) {
  Dense w(m, std::vector<double>(n, 0.0));
  const auto weights = BuildTriangleWeights(n, m, wrap);
  for (UINT s = 0; s < n; ++s)
    for (const WeightPair& p : (*weights)[s]) w[p.index][s] += p.weight;
  return w;
}

// out(x, y, z) = sum of Wz Wy Wx s: what any separable filter must give.
void ExpectSeparable(TestJob& t, const Dense& wx, const Dense& wy, const Dense& wz,
                     double tolerance) {
  FloatCodec& s = *t.source;
  FloatCodec& d = *t.destination;
  for (UINT z = 0; z < d.depth; ++z)
    for (UINT y = 0; y < d.height; ++y)
      for (UINT x = 0; x < d.width; ++x) {
        // Sums over the whole source box and skips terms whose product weight is zero.
        double want[4] = {0, 0, 0, 0};
        for (UINT k = 0; k < s.depth; ++k)
          for (UINT j = 0; j < s.height; ++j)
            for (UINT i = 0; i < s.width; ++i) {
              const double w = wz[z][k] * wy[y][j] * wx[x][i];
              if (w == 0.0) continue;
              const Color4& p = s.At(i, j, k);
              want[0] += w * p.r;
              want[1] += w * p.g;
              want[2] += w * p.b;
              want[3] += w * p.a;
            }
        const Color4& got = d.At(x, y, z);
        // ASSERT_NEAR returns from this helper on the first mismatch, so a failing case reports a
        // single pixel and the caller then goes on with its next check.
        ASSERT_NEAR(want[0], got.r, tolerance) << "pixel " << x << ", " << y << ", " << z;
        ASSERT_NEAR(want[1], got.g, tolerance) << "pixel " << x << ", " << y << ", " << z;
        ASSERT_NEAR(want[2], got.b, tolerance) << "pixel " << x << ", " << y << ", " << z;
        ASSERT_NEAR(want[3], got.a, tolerance) << "pixel " << x << ", " << y << ", " << z;
      }
}

struct ResampleCase {
  Size3 from, to;
  // A set mirror bit selects the mirror edge mode for that axis and a clear bit selects wrap; the
  // tests pass !(flags & FILTER_MIRROR_x) as wrap.
  DWORD flags;  // mirror flags
};

// Covers shrinks, stretches, mixed ratios per axis, sizes of one and volumes; a case is flat when
// both depths are 1.
const ResampleCase kCases[] = {
    {{4, 4, 1}, {2, 2, 1}, 0},
    {{4, 4, 1}, {2, 2, 1}, FILTER_MIRROR_U | FILTER_MIRROR_V},
    {{4, 4, 1}, {3, 3, 1}, FILTER_MIRROR_U},
    {{2, 5, 1}, {4, 2, 1}, FILTER_MIRROR_V},
    {{5, 3, 1}, {2, 1, 1}, 0},
    {{1, 3, 1}, {3, 1, 1}, FILTER_MIRROR_U | FILTER_MIRROR_V},
    {{17, 9, 1}, {6, 13, 1}, FILTER_MIRROR_U},
    {{4, 4, 4}, {2, 2, 2}, 0},
    {{3, 5, 4}, {5, 2, 2}, FILTER_MIRROR_U | FILTER_MIRROR_W},
    {{2, 2, 2}, {4, 3, 5}, FILTER_MIRROR_V},
    {{1, 2, 1}, {5, 7, 1}, 0},  // wrapped tents that name one pixel twice in a record
    {{3, 2, 1}, {4, 19, 1}, FILTER_MIRROR_U},  // one source row reaches more than eight rows
};

// Writes into one static buffer, so each call overwrites the last; SCOPED_TRACE copies the text at
// once.
const char* Describe(const ResampleCase& c) {
  static char text[96];
  std::snprintf(text, sizeof text, "%ux%ux%u to %ux%ux%u, mirror flags %#x", c.from.w, c.from.h,
                c.from.d, c.to.w, c.to.h, c.to.d, c.flags);
  return text;
}

TEST(ResampleLinear, AppliesTheTapsOfEachAxisWithItsOwnEdgeMode) {
  for (const ResampleCase& c : kCases) {
    SCOPED_TRACE(Describe(c));
    // Flat cases go to the 2D strategy and volumes to the 3D one.
    const bool flat = c.from.d == 1 && c.to.d == 1;
    TestJob t = MakeJob(c.from, c.to, FILTER_LINEAR | c.flags);
    ASSERT_EQ(S_OK, flat ? ResampleLinear2D(t.job) : ResampleLinear3D(t.job));
    ExpectSeparable(t, LinearDense(c.to.w, c.from.w, !(c.flags & FILTER_MIRROR_U)),
                    LinearDense(c.to.h, c.from.h, !(c.flags & FILTER_MIRROR_V)),
                    LinearDense(c.to.d, c.from.d, !(c.flags & FILTER_MIRROR_W)), 1e-5);
    // The three-dimensional strategy gives the same on flat images.
    if (flat) {
      // Same sizes and default seed, so t3 starts from the same source pixels as t; only the green
      // channel is compared, within 1e-6.
      TestJob t3 = MakeJob(c.from, c.to, FILTER_LINEAR | c.flags);
      ASSERT_EQ(S_OK, ResampleLinear3D(t3.job));
      for (std::size_t i = 0; i < t.destination->pixels.size(); ++i)
        ASSERT_NEAR(t.destination->pixels[i].g, t3.destination->pixels[i].g, 1e-6f);
    }
  }
}

// Uses the mirror edge mode on rows for 2 to 7, 9 to 4 and 16 to 48. A source row may go unread,
// since 9 to 4 has only four tap pairs for nine rows, so reads are bounded by one rather than
// required. Each destination row must be written exactly once.
TEST(ResampleLinear, ReadsEachRowOnceAndSwapsWhenTheLowerRowMovesUp) {
  struct Case {
    UINT from, to;
  } cases[] = {{2, 7}, {9, 4}, {16, 16 * 3}};
  for (const Case& c : cases) {
    TestJob t = MakeJob({3, c.from, 1}, {3, c.to, 1}, FILTER_LINEAR | FILTER_MIRROR_V);
    ASSERT_EQ(S_OK, ResampleLinear2D(t.job));
    for (UINT y = 0; y < c.from; ++y)
      EXPECT_LE(t.source->Count('R', y), 1u) << c.from << " to " << c.to << ", row " << y;
    for (UINT y = 0; y < c.to; ++y) EXPECT_EQ(1u, t.destination->Count('W', y));
  }
}

// Each case gives the expected result of the 2D and the 3D linear strategy. A depth-2 source is
// refused only by the 2D one, an empty source axis fails both, and an empty source with an empty
// destination width succeeds.
TEST(ResampleLinear, DeclinesWhatItCannotServeAndWritesNothing) {
  struct Case {
    const char* name;
    Size3 from, to;
    DWORD filter;
    HRESULT want2D, want3D;
  } cases[] = {
      {"another filter", {4, 4, 1}, {2, 2, 1}, FILTER_TRIANGLE, E_FAIL, E_FAIL},
      {"a volume", {4, 4, 2}, {2, 2, 1}, FILTER_LINEAR, E_FAIL, S_OK},
      {"an empty source row", {0, 4, 1}, {2, 2, 1}, FILTER_LINEAR, E_FAIL, E_FAIL},
      {"an empty source column", {4, 0, 1}, {2, 2, 1}, FILTER_LINEAR, E_FAIL, E_FAIL},
      {"an empty source volume", {4, 4, 0}, {2, 2, 3}, FILTER_LINEAR, E_FAIL, E_FAIL},
      {"nothing to fill", {0, 0, 1}, {0, 3, 1}, FILTER_LINEAR, S_OK, S_OK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool threeD : {false, true}) {
      TestJob t = MakeJob(c.from, c.to, c.filter);
      EXPECT_EQ(threeD ? c.want3D : c.want2D,
                threeD ? ResampleLinear3D(t.job) : ResampleLinear2D(t.job));
      // Logs are checked when the call should fail, and when the destination width is zero, where
      // success must still leave both logs empty.
      if (FAILED(threeD ? c.want3D : c.want2D) || c.to.w == 0) {
        EXPECT_TRUE(t.destination->log.empty());
        EXPECT_TRUE(t.source->log.empty());
      }
    }
  }
}

// The weights are built once per case and serve as the expected values for both strategies; the 3D
// strategy must write each row of each slice exactly once.
TEST(ResampleTriangle, SpreadsTheTentsOfEachAxisWithItsOwnEdgeMode) {
  for (const ResampleCase& c : kCases) {
    SCOPED_TRACE(Describe(c));
    const bool flat = c.from.d == 1 && c.to.d == 1;
    const Dense wx = TriangleDense(c.from.w, c.to.w, !(c.flags & FILTER_MIRROR_U));
    const Dense wy = TriangleDense(c.from.h, c.to.h, !(c.flags & FILTER_MIRROR_V));
    const Dense wz = TriangleDense(c.from.d, c.to.d, !(c.flags & FILTER_MIRROR_W));
    TestJob t3 = MakeJob(c.from, c.to, FILTER_TRIANGLE | c.flags);
    ASSERT_EQ(S_OK, ResampleTriangle3D(t3.job));
    ExpectSeparable(t3, wx, wy, wz, 1e-5);
    for (UINT z = 0; z < c.to.d; ++z)
      for (UINT y = 0; y < c.to.h; ++y)
        ASSERT_EQ(1u, t3.destination->Count('W', y, z)) << "row " << y << ", slice " << z;
    if (flat) {
      // The column-wise two-dimensional strategy against the pixel-by-pixel
      // walk of the three-dimensional one (whose z weight is exactly 1 here):
      // the same terms in the same order, so the same floats, bit for bit.
      TestJob t2 = MakeJob(c.from, c.to, FILTER_BOX | c.flags);
      ASSERT_EQ(S_OK, ResampleTriangle2D(t2.job));
      ExpectSeparable(t2, wx, wy, wz, 1e-5);
      // memcmp over the whole pixel array demands bitwise identity, which is stricter than the
      // 1e-5 check above.
      ASSERT_EQ(0, std::memcmp(t2.destination->pixels.data(), t3.destination->pixels.data(),
                               t2.destination->pixels.size() * sizeof(Color4)));
    }
  }
}

// A destination row is written once, right after the last source row that
// reaches it, and before the next source row is read.
TEST(ResampleTriangle, WritesEachRowOnceAsSoonAsItsWeightIsComplete) {
  struct Case {
    UINT from, to;
    DWORD flags;
  } cases[] = {{9, 4, FILTER_MIRROR_V}, {4, 9, FILTER_MIRROR_V}, {13, 5, 0}, {3, 3 * 7, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " flags " << c.flags);
    TestJob t = MakeJob({5, c.from, 1}, {3, c.to, 1}, FILTER_TRIANGLE | c.flags);
    ASSERT_EQ(S_OK, ResampleTriangle2D(t.job));
    // Builds the tent table for these sizes to find, for each destination row, the last source row
    // whose record names it; -1 stays only where no record does.
    const auto weights = BuildTriangleWeights(c.from, c.to, !(c.flags & FILTER_MIRROR_V));
    std::vector<int> lastSource(c.to, -1);
    for (UINT s = 0; s < c.from; ++s)
      for (const WeightPair& p : (*weights)[s]) lastSource[p.index] = static_cast<int>(s);
    // Here every source row must be read exactly once, unlike the linear bound of at most once.
    for (UINT y = 0; y < c.from; ++y) EXPECT_EQ(1u, t.source->Count('R', y));
    for (UINT dy = 0; dy < c.to; ++dy) {
      EXPECT_EQ(1u, t.destination->Count('W', dy)) << "row " << dy;
      const long long written = t.destination->First('W', dy);
      // Example: if destination row 2 is last named by source row 5, its write must come after the
      // read of row 5 and, when row 6 exists, before the read of row 6. Both codecs draw sequence
      // numbers from one shared counter, so their logs compare directly.
      EXPECT_GT(written, t.source->First('R', static_cast<UINT>(lastSource[dy]))) << "row " << dy;
      if (lastSource[dy] + 1 < static_cast<int>(c.from)) {
        EXPECT_LT(written, t.source->First('R', static_cast<UINT>(lastSource[dy] + 1)))
            << "row " << dy;
      }
    }
  }
}

// Covers an empty source width, an empty destination height and a fully empty destination; both
// triangle strategies must fail and leave the destination log empty.
TEST(ResampleTriangle, DeclinesEmptyBoxesAndWritesNothing) {
  const Size3 shapes[][2] = {
      {{0, 4, 1}, {2, 2, 1}}, {{4, 4, 1}, {2, 0, 1}}, {{4, 4, 1}, {0, 0, 1}}};
  for (const auto& shape : shapes) {
    TestJob t = MakeJob(shape[0], shape[1], FILTER_TRIANGLE);
    EXPECT_EQ(E_FAIL, ResampleTriangle2D(t.job));
    EXPECT_EQ(E_FAIL, ResampleTriangle3D(t.job));
    EXPECT_TRUE(t.destination->log.empty());
  }
}

// Through the driver on a stored format: the triangle strategies serve
// FILTER_BOX sizes that are not a halving and FILTER_TRIANGLE; FILTER_LINEAR
// goes to the linear strategy.
TEST(ResampleThroughConvertImage, StoredImagesGetTheFiltersWeights) {
  struct Case {
    DWORD filter;
    UINT from, to;
    bool linear;
  } cases[] = {{FILTER_BOX, 4, 3, false},
               {FILTER_TRIANGLE, 4, 2, false},
               {FILTER_TRIANGLE | FILTER_MIRROR_U | FILTER_MIRROR_V | FILTER_DITHER, 5, 7, false},
               {FILTER_LINEAR, 4, 2, true},
               {FILTER_LINEAR | FILTER_MIRROR_U, 3, 8, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << std::hex << c.filter);
    TestImage src(D3DFMT_A8R8G8B8, 4, c.from, c.from), dst(D3DFMT_A8R8G8B8, 4, c.to, c.to);
    TestRandom rng(9);
    // Each texel gets a random 32-bit value, so each byte channel varies on its own.
    src.Fill([&](UINT, UINT, UINT) { return rng.Next(); });
    ImageDesc d = dst.Desc();
    ASSERT_EQ(S_OK, ConvertImage(d, src.Desc(), c.filter));
    const bool wrapX = !(c.filter & FILTER_MIRROR_U), wrapY = !(c.filter & FILTER_MIRROR_V);
    // Linear matrices take (destination, source) and triangle matrices take (source, destination);
    // both come out as [destination][source].
    const Dense wx =
        c.linear ? LinearDense(c.to, c.from, wrapX) : TriangleDense(c.from, c.to, wrapX);
    const Dense wy =
        c.linear ? LinearDense(c.to, c.from, wrapY) : TriangleDense(c.from, c.to, wrapY);
    for (UINT y = 0; y < c.to; ++y)
      for (UINT x = 0; x < c.to; ++x)
        for (int shift = 0; shift < 32; shift += 8) {
          double want = 0;
          for (UINT j = 0; j < c.from; ++j)
            for (UINT i = 0; i < c.from; ++i)
              want += wy[y][j] * wx[x][i] * ((src.Get(i, j) >> shift) & 0xFF);
          // One step of rounding, one more for the dither.
          EXPECT_NEAR(want, (dst.Get(x, y) >> shift) & 0xFF, 1.0)
              << x << ", " << y << " shift " << shift;
        }
  }
}

}  // namespace
