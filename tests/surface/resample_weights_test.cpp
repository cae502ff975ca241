/*
 * Checks BuildLinearTaps and BuildTriangleWeights on their own. Small ratios are compared with
 * hand-worked [destination][source] matrices in both edge modes, one wrapped record is checked for
 * the order of its pairs, and a sweep of ratios checks index ranges, minimum weights and per-pixel
 * sums. LinearMatrix and TriangleMatrix expand the tables into dense float matrices.
 */
#include <gtest/gtest.h>

#include <vector>

#include "surface/filter_weights.h"

namespace {

using Matrix = std::vector<std::vector<float>>;  // [destination][source]

// n is the destination size and m the source size. Coinciding tap indices add, so a one-pixel
// source collects both weights of each pair in its only column, which the 1 to 3 cases expect to
// total 1.
Matrix LinearMatrix(UINT n, UINT m, bool wrap) {
  const auto taps = BuildLinearTaps(n, m, wrap);
  Matrix w(n, std::vector<float>(m, 0.0f));
  for (UINT i = 0; i < n; ++i) {
    w[i][taps[i].index0] += taps[i].weight0;
    w[i][taps[i].index1] += taps[i].weight1;
  }
  return w;
}

// Takes the source size first, the reverse of LinearMatrix, and transposes the per-source records
// into [destination][source].
Matrix TriangleMatrix(UINT n, UINT m, bool wrap) {
  const auto weights = BuildTriangleWeights(n, m, wrap);
  Matrix w(m, std::vector<float>(n, 0.0f));
  for (UINT s = 0; s < n; ++s)
    for (const WeightPair& p : (*weights)[s]) w[p.index][s] += p.weight;
  return w;
}

void ExpectMatrixNear(const Matrix& want, const Matrix& got) {
  // ASSERT_EQ stops only this helper, so a size mismatch skips the element loop but lets the
  // caller's next case run.
  ASSERT_EQ(want.size(), got.size());
  for (std::size_t d = 0; d < want.size(); ++d) {
    ASSERT_EQ(want[d].size(), got[d].size());
    for (std::size_t s = 0; s < want[d].size(); ++s)
      EXPECT_NEAR(want[d][s], got[d][s], 1e-5f) << "destination " << d << ", source " << s;
  }
}

struct WeightCase {
  const char* name;
  UINT source, destination;
  bool wrap;
  Matrix weights;  // [destination][source]
};

// Each row lists one destination pixel's weights over the source. With wrap, 4 to 2 places
// destination 0 halfway between sources 3 and 0, at 0.5 each, while mirror gives source 0 alone.
TEST(BuildLinearTaps, WorkedRatiosInBothEdgeModes) {
  const WeightCase cases[] = {
      {"4 to 2 wrap", 4, 2, true, {{0.5f, 0, 0, 0.5f}, {0, 0.5f, 0.5f, 0}}},
      {"4 to 2 mirror", 4, 2, false, {{1, 0, 0, 0}, {0, 0.5f, 0.5f, 0}}},
      {"2 to 4 wrap", 2, 4, true, {{0.5f, 0.5f}, {1, 0}, {0.5f, 0.5f}, {0, 1}}},
      {"2 to 4 mirror", 2, 4, false, {{1, 0}, {1, 0}, {0.5f, 0.5f}, {0, 1}}},
      {"5 to 2 wrap", 5, 2, true, {{0.5f, 0, 0, 0, 0.5f}, {0, 0, 1, 0, 0}}},
      {"5 to 2 mirror", 5, 2, false, {{1, 0, 0, 0, 0}, {0, 0, 1, 0, 0}}},
      {"3 to 1 wrap", 3, 1, true, {{0.5f, 0, 0.5f}}},
      {"3 to 1 mirror", 3, 1, false, {{1, 0, 0}}},
      {"1 to 3 wrap", 1, 3, true, {{1}, {1}, {1}}},
      {"1 to 3 mirror", 1, 3, false, {{1}, {1}, {1}}},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMatrixNear(c.weights, LinearMatrix(c.destination, c.source, c.wrap));
  }
}

TEST(BuildTriangleWeights, WorkedRatiosInBothEdgeModes) {
  // a is 7/16 and b is 1/16, so the wrapped row {a, a, b, b} sums to 1, as does the mirrored {0.5,
  // a, b, 0}; t spreads one destination evenly over three sources.
  const float a = 0.4375f, b = 0.0625f, t = 1.0f / 3.0f;
  const WeightCase cases[] = {
      {"4 to 2 wrap", 4, 2, true, {{a, a, b, b}, {b, b, a, a}}},
      {"4 to 2 mirror", 4, 2, false, {{0.5f, a, b, 0}, {0, b, a, 0.5f}}},
      {"2 to 4 wrap", 2, 4, true, {{0.75f, 0.25f}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0.25f, 0.75f}}},
      {"2 to 4 mirror", 2, 4, false, {{1, 0}, {0.75f, 0.25f}, {0.25f, 0.75f}, {0, 1}}},
      {"5 to 2 mirror", 5, 2, false, {{0.4f, 0.4f, 0.2f, 0, 0}, {0, 0, 0.2f, 0.4f, 0.4f}}},
      {"3 to 1 wrap", 3, 1, true, {{t, t, t}}},
      {"3 to 1 mirror", 3, 1, false, {{t, t, t}}},
      {"1 to 3 wrap", 1, 3, true, {{1}, {1}, {1}}},
      {"1 to 3 mirror", 1, 3, false, {{1}, {1}, {1}}},
  };
  for (const WeightCase& c : cases) {
    SCOPED_TRACE(c.name);
    ExpectMatrixNear(c.weights, TriangleMatrix(c.source, c.destination, c.wrap));
  }
}

TEST(BuildTriangleWeights, FourToTwoWrapRecordsKeepTheirPairOrder) {
  // Source 0's tent starts one destination pixel to the left (wrapped to 1).
  const auto w = BuildTriangleWeights(4, 2, true);
  ASSERT_NE(nullptr, w);
  const auto r0 = (*w)[0];
  ASSERT_EQ(2, r0.end() - r0.begin());
  // Source 0's record lists the wrapped destination 1 with weight b before destination 0 with
  // weight a.
  EXPECT_EQ(1, r0.first[0].index);
  EXPECT_FLOAT_EQ(0.0625f, r0.first[0].weight);
  EXPECT_EQ(0, r0.first[1].index);
  EXPECT_FLOAT_EQ(0.4375f, r0.first[1].weight);
}

// Every ratio, small and extreme: indices stay inside the destination and each
// destination pixel receives a total weight of 1. Under the address sanitizer
// this also shows that no ratio writes past the table's storage.
TEST(BuildTriangleWeights, EveryRatioStaysInRangeAndSumsToOne) {
  std::vector<std::pair<UINT, UINT>> sizes;
  for (UINT n = 1; n <= 24; ++n)
    for (UINT m = 1; m <= 24; ++m) sizes.push_back({n, m});
  for (auto extreme : {std::pair<UINT, UINT>{1, 1000},
                       {1000, 1},
                       {7, 1023},
                       {1023, 7},
                       {1024, 700},
                       {3, 65535},
                       {65535, 3}})
    sizes.push_back(extreme);
  for (auto [n, m] : sizes) {
    for (bool wrap : {true, false}) {
      const auto w = BuildTriangleWeights(n, m, wrap);
      ASSERT_NE(nullptr, w);
      ASSERT_EQ(n, w->sourceCount());
      std::vector<double> total(m, 0.0);
      for (UINT s = 0; s < n; ++s) {
        for (const WeightPair& p : (*w)[s]) {
          ASSERT_GE(p.index, 0) << n << " to " << m;
          ASSERT_LT(p.index, static_cast<std::int32_t>(m)) << n << " to " << m;
          // Each pair must carry more than 0.00001, so the table holds no near-zero entries.
          EXPECT_GT(p.weight, 0.00001f);
          total[p.index] += p.weight;
        }
      }
      // Dropped slivers of up to 0.00001 and float rounding of large tables.
      const double tolerance = 1e-4 + 1e-6 * (n / m + m / n);
      for (UINT d = 0; d < m; ++d)
        ASSERT_NEAR(1.0, total[d], tolerance)
            << n << " to " << m << (wrap ? " wrap" : " mirror") << ", pixel " << d;
    }
  }
}

// A zero size on either side gives a null table rather than an empty one.
TEST(BuildTriangleWeights, EmptySizesGiveNoTable) {
  EXPECT_EQ(nullptr, BuildTriangleWeights(0, 4, true));
  EXPECT_EQ(nullptr, BuildTriangleWeights(4, 0, false));
}

}  // namespace
