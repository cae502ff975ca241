#include "surface/filter_weights.h"

#include <cmath>
#include <new>

std::unique_ptr<LinearTap[]> BuildLinearTaps(UINT destinationSize, UINT sourceSize, bool wrap) {
  std::unique_ptr<LinearTap[]> taps(new (std::nothrow)
                                        LinearTap[destinationSize == 0 ? 1 : destinationSize]);
  if (!taps) return nullptr;
  const float step = static_cast<float>(sourceSize) / static_cast<float>(destinationSize);
  const std::int32_t last = static_cast<std::int32_t>(sourceSize) - 1;
  for (UINT i = 0; i < destinationSize; ++i) {
    const float t = static_cast<float>(i) * step - 0.5f;
    // floor is exact and the cast of a whole number truncates in any rounding
    // mode, so no switch of the floating-point mode is needed here.
    const float floorT = std::floor(t);
    const std::int32_t f = static_cast<std::int32_t>(floorT);
    LinearTap& tap = taps[i];
    tap.index0 = f < 0 ? (wrap ? last : 0) : f;
    tap.index1 = f + 1 > last ? (wrap ? 0 : last) : f + 1;
    tap.weight0 = 1.0f - (t - floorT);
    tap.weight1 = 1.0f - tap.weight0;
  }
  return taps;
}

namespace {

constexpr float kNegligibleWeight = 0.00001f;

// Walks every tent stretch in order and hands emit(source, destination,
// weight) each merged pair, then close(source) at the end of each record. Run
// once to count and once to fill, so the two passes cannot disagree.
template <typename Emit, typename Close>
void WalkTriangleWeights(UINT sourceSize, UINT destinationSize, bool wrap, Emit emit, Close close) {
  const float s = static_cast<float>(destinationSize) / static_cast<float>(sourceSize);
  const float h = 0.5f / s;
  const float m = static_cast<float>(destinationSize);
  const float n = static_cast<float>(sourceSize);
  const std::int64_t size = destinationSize;
  std::int32_t tag = 0;
  float acc = 0.0f;
  for (UINT i = 0; i < sourceSize; ++i) {
    for (int half = 0; half < 2; ++half) {
      const float c = static_cast<float>(i + static_cast<UINT>(half)) - 0.5f;
      float lo = c * s;
      float hi = lo + s;
      if (!wrap) {
        lo = std::fmax(lo, 0.0f);
        hi = std::fmin(hi, m);
      }
      for (std::int64_t j = static_cast<std::int64_t>(std::floor(lo)); static_cast<float>(j) < hi;
           ++j) {
        // One wrap is all the ratios need; the modulo keeps any index in range.
        const std::int32_t idx = static_cast<std::int32_t>(((j % size) + size) % size);
        if (idx != tag) {
          if (acc > kNegligibleWeight) emit(i, tag, acc);
          acc = 0.0f;
          tag = idx;
        }
        const float a = std::fmax(static_cast<float>(j), lo);
        const float b = std::fmin(static_cast<float>(j + 1), hi);
        float t = (a + b) * h - c;
        if (!wrap && c < 0.0f) t = 1.0f;
        if (!wrap && c + 1.0f >= n) t = 0.0f;
        if (half == 1) t = 1.0f - t;
        acc += (b - a) * t;
      }
    }
    if (acc > kNegligibleWeight) emit(i, tag, acc);
    acc = 0.0f;
    close(i);
  }
}

}  // namespace

std::unique_ptr<TriangleWeights> BuildTriangleWeights(UINT sourceSize, UINT destinationSize,
                                                      bool wrap) {
  if (sourceSize == 0 || destinationSize == 0) return nullptr;
  UINT pairCount = 0;
  WalkTriangleWeights(
      sourceSize, destinationSize, wrap, [&](UINT, std::int32_t, float) { ++pairCount; },
      [](UINT) {});

  std::unique_ptr<TriangleWeights> weights(new (std::nothrow) TriangleWeights);
  if (!weights) return nullptr;
  weights->recordStart_.reset(new (std::nothrow) UINT[sourceSize + 1]);
  weights->pairs_.reset(new (std::nothrow) WeightPair[pairCount == 0 ? 1 : pairCount]);
  if (!weights->recordStart_ || !weights->pairs_) return nullptr;
  weights->sourceCount_ = sourceSize;

  UINT filled = 0;
  weights->recordStart_[0] = 0;
  WalkTriangleWeights(
      sourceSize, destinationSize, wrap,
      [&](UINT, std::int32_t index, float weight) {
        weights->pairs_[filled++] = {index, weight};
      },
      [&](UINT source) { weights->recordStart_[source + 1] = filled; });
  return weights;
}
