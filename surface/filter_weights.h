// Weight tables of the linear and triangle resamplers, one per axis.
//
// Sampling rules (x shown; y and z are the same):
// - Linear gathers. Destination index i samples the source at t = i * s - 0.5
//   with s = sourceSize / destinationSize: the index itself is scaled, not its
//   centre. It blends source floor(t) and floor(t) + 1 with weights
//   1 - (t - floor(t)) and the rest. So a 2:1 reduction blends 2i - 1 and 2i
//   half and half, and destination 0 reaches one pixel past the left edge.
// - Triangle scatters. Source pixel i spreads a tent two source pixels wide,
//   rising over [i - 0.5, i + 0.5] and falling over [i + 0.5, i + 1.5], over
//   the destination pixels it covers once mapped by s = destination / source;
//   each pair holds the area of the tent over one destination pixel, in
//   destination units, so every destination pixel receives a total of 1.
// - Edges: wrap takes pixels from the other edge. Mirror clamps: the linear
//   filter repeats the edge pixel, the triangle filter cuts the tents at the
//   image edge and gives the outer halves of the two edge pixels full height.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/wintypes.h"

struct LinearTap {
  std::int32_t index0;
  float weight0;
  std::int32_t index1;
  float weight1;  // 1 - weight0
};

// destinationSize taps into a source of sourceSize pixels, or null when memory
// runs out. With sourceSize 0 the taps would name pixels that do not exist:
// callers must not build taps for an empty source.
std::unique_ptr<LinearTap[]> BuildLinearTaps(UINT destinationSize, UINT sourceSize, bool wrap);

struct WeightPair {
  std::int32_t index;  // destination index
  float weight;
};

// For every source index, the destination pixels its tent reaches, left to
// right. Neighbouring stretches on one destination pixel are merged into one
// pair; in wrap mode one index may still appear twice in a record. Pairs that
// would carry 0.00001 or less are left out.
class TriangleWeights {
 public:
  struct Record {
    const WeightPair* first;
    const WeightPair* last;
    const WeightPair* begin() const { return first; }
    const WeightPair* end() const { return last; }
    bool empty() const { return first == last; }
  };

  Record operator[](UINT source) const {
    return {pairs_.get() + recordStart_[source], pairs_.get() + recordStart_[source + 1]};
  }
  UINT sourceCount() const { return sourceCount_; }
  UINT pairCount() const { return recordStart_[sourceCount_]; }

 private:
  friend std::unique_ptr<TriangleWeights> BuildTriangleWeights(UINT, UINT, bool);
  UINT sourceCount_ = 0;
  std::unique_ptr<UINT[]> recordStart_;  // sourceCount + 1 offsets into pairs_
  std::unique_ptr<WeightPair[]> pairs_;
};

// Null when either size is 0 or memory runs out. The storage is sized from the
// pairs the ratio actually produces, so no ratio can outgrow it.
std::unique_ptr<TriangleWeights> BuildTriangleWeights(UINT sourceSize, UINT destinationSize,
                                                      bool wrap);
