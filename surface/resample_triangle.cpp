// Strategies 9 and 10: triangle resampling. Every source pixel spreads its
// tent over the destination pixels it covers (filter_weights.h has the
// rules). Destination rows (slices in three dimensions) collect their sums in
// pooled accumulators and are written once, as soon as their full weight has
// arrived, so only as many destination rows live in memory as the vertical
// tents overlap.
//
// Each sum receives source[sx] * (wx * wy) term by term, source columns in
// order, exactly as if every source pixel were scattered on its own; the
// two-dimensional strategy only schedules that work by destination column
// (gathering the terms of one column into a register) so that nothing is
// scattered through memory. Float sums depend on their order, so keeping it
// keeps the results bit for bit those of the pixel-by-pixel walk.
#include <algorithm>
#include <new>

#include "surface/filter_weights.h"
#include "surface/resample_internal.h"
#include "surface/row_buffer.h"
#include "surface/strategies.h"

#include "surface/simd.h"
#if KALETH_SURFACE_SSE2
#include <emmintrin.h>
#endif

using namespace resample_detail;

namespace {

constexpr float kFullWeightSlack = 0.00001f;

struct Accumulator {
  ColorRow sums;
  float received = 0.0f;
  // Nothing added yet: the sums hold stale values, and the first source row
  // that reaches the accumulator starts them from 0 instead.
  bool fresh = true;
  UINT lastSourceRow = 0;             // 1 + the source row that last reached it; 0 for none
  std::unique_ptr<Accumulator> next;  // link in the pool of free accumulators
};

using AccumulatorSlots = std::unique_ptr<std::unique_ptr<Accumulator>[]>;

// Recycles accumulators so a long image allocates only as many as the tents
// overlap, not one per destination row.
class AccumulatorPool {
 public:
  explicit AccumulatorPool(std::size_t values) : values_(values) {}
  ~AccumulatorPool() {
    // Unlink iteratively: a long chain must not recurse through destructors.
    while (free_) free_ = std::move(free_->next);
  }

  // Nothing received and fresh (the sums hold stale values until the first
  // source row reaches it); null when memory runs out.
  std::unique_ptr<Accumulator> Take() {
    std::unique_ptr<Accumulator> acc;
    if (free_) {
      acc = std::move(free_);
      free_ = std::move(acc->next);

    } else {
      acc.reset(new (std::nothrow) Accumulator);
      if (!acc) return nullptr;
      acc->sums = AllocateColorRow(values_);
      if (!acc->sums) return nullptr;
    }
    acc->received = 0.0f;
    acc->fresh = true;
    return acc;
  }

  void Give(std::unique_ptr<Accumulator> acc) {
    acc->next = std::move(free_);
    free_ = std::move(acc);
  }

 private:
  std::size_t values_;
  std::unique_ptr<Accumulator> free_;
};

AccumulatorSlots MakeSlots(UINT count) {
  return AccumulatorSlots(new (std::nothrow) std::unique_ptr<Accumulator>[count == 0 ? 1 : count]);
}

// The x weights turned around: for every destination column, the source
// columns that reach it, in source order, so a row can be added into its
// destination rows by gathering into a register instead of scattering
// through memory. Every column gets the same number of terms; shorter lists
// are padded with weight 0, whose terms are +0 and so change no sum.
struct GatherTable {
  UINT termsPerColumn = 0;
  std::unique_ptr<WeightPair[]> terms;  // index = source column
  std::unique_ptr<Color4[]> broadcast;  // each term's weight in all four places
};

bool BuildGatherTable(const TriangleWeights& weights, UINT destinationCount, GatherTable* table) {
  std::unique_ptr<UINT[]> filled(new (std::nothrow)
                                     UINT[destinationCount == 0 ? 1 : destinationCount]());
  if (!filled) return false;
  for (UINT s = 0; s < weights.sourceCount(); ++s)
    for (const WeightPair& p : weights[s]) ++filled[p.index];
  UINT most = 1;
  for (UINT d = 0; d < destinationCount; ++d) most = std::max(most, filled[d]);
  table->termsPerColumn = most;
  table->terms.reset(new (std::nothrow)
                         WeightPair[static_cast<std::size_t>(most) * destinationCount + 1]);
  if (!table->terms) return false;
  std::fill(filled.get(), filled.get() + destinationCount, 0u);
  for (UINT s = 0; s < weights.sourceCount(); ++s) {
    for (const WeightPair& p : weights[s]) {
      const std::size_t column = static_cast<std::size_t>(p.index);
      table->terms[column * most + filled[column]++] = {static_cast<std::int32_t>(s), p.weight};
    }
  }
  for (UINT d = 0; d < destinationCount; ++d)
    for (UINT k = filled[d]; k < most; ++k)
      table->terms[static_cast<std::size_t>(d) * most + k] = {0, 0.0f};
  const std::size_t termCount = static_cast<std::size_t>(most) * destinationCount;
  table->broadcast.reset(new (std::nothrow) Color4[termCount + 1]);
  if (!table->broadcast) return false;
  for (std::size_t i = 0; i < termCount; ++i) {
    const float w = table->terms[i].weight;
    table->broadcast[i] = {w, w, w, w};
  }
  return true;
}

// The destination rows one source row reaches, with their weights.
struct RowTargets {
  Color4* sums[8];
  float weight[8];
  bool fresh[8];  // start from 0 rather than from the stale sums
  int count = 0;
};

#if KALETH_SURFACE_SSE2
inline __m128 Load(const Color4& c) {
  return _mm_loadu_ps(&c.r);
}
inline void Store(Color4& c, __m128 v) {
  _mm_storeu_ps(&c.r, v);
}

// One source row added into every destination row it reaches, one
// destination column at a time: each sum takes its column's terms in source
// order, each term (wx * wy) * source. kTerms and kRows are the terms per
// column and the rows reached when known at compile time, else 0. The
// weights and row pointers live in locals: the stores into the sums could
// otherwise alias them and force reloads.
template <UINT kTerms, int kRows>
void SpreadRow(const GatherTable& table, const Color4* source, UINT count, const RowTargets& to) {
  const UINT terms = kTerms != 0 ? kTerms : table.termsPerColumn;
  const int rows = kRows != 0 ? kRows : to.count;
  __m128 wy[8];
  Color4* sums[8];
  bool fresh[8];
  for (int r = 0; r < rows; ++r) {
    wy[r] = _mm_set1_ps(to.weight[r]);
    sums[r] = to.sums[r];
    fresh[r] = to.fresh[r];
  }
  const WeightPair* t = table.terms.get();
  const Color4* wx = table.broadcast.get();
  for (UINT d = 0; d < count; ++d, t += terms, wx += terms) {
    if constexpr (kTerms != 0) {
      // The column's source pixels once for all the rows.
      __m128 p[kTerms];
#pragma GCC unroll 8
      for (UINT k = 0; k < kTerms; ++k) p[k] = Load(source[t[k].index]);
#pragma GCC unroll 8
      for (int r = 0; r < rows; ++r) {
        // A fresh sum starts from 0, as an accumulator cleared to 0 would.
        __m128 sum = fresh[r] ? _mm_setzero_ps() : Load(sums[r][d]);
#pragma GCC unroll 8
        for (UINT k = 0; k < kTerms; ++k)
          sum = _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(Load(wx[k]), wy[r]), p[k]));
        Store(sums[r][d], sum);
      }
    } else {
      for (int r = 0; r < rows; ++r) {
        __m128 sum = fresh[r] ? _mm_setzero_ps() : Load(sums[r][d]);
        for (UINT k = 0; k < terms; ++k)
          sum =
              _mm_add_ps(sum, _mm_mul_ps(_mm_mul_ps(Load(wx[k]), wy[r]), Load(source[t[k].index])));
        Store(sums[r][d], sum);
      }
    }
  }
}

template <int kRows>
void SpreadRows(const GatherTable& table, const Color4* source, UINT count, const RowTargets& to) {
  switch (table.termsPerColumn) {
    case 2:
      return SpreadRow<2, kRows>(table, source, count, to);
    case 3:
      return SpreadRow<3, kRows>(table, source, count, to);
    case 4:
      return SpreadRow<4, kRows>(table, source, count, to);
    case 5:
      return SpreadRow<5, kRows>(table, source, count, to);
    default:
      return SpreadRow<0, kRows>(table, source, count, to);
  }
}

void Spread(const GatherTable& table, const Color4* source, UINT count, const RowTargets& to) {
  switch (to.count) {
    case 1:
      return SpreadRows<1>(table, source, count, to);
    case 2:
      return SpreadRows<2>(table, source, count, to);
    case 3:
      return SpreadRows<3>(table, source, count, to);
    default:
      return SpreadRows<0>(table, source, count, to);
  }
}
#else
void Spread(const GatherTable& table, const Color4* source, UINT count, const RowTargets& to) {
  const WeightPair* t = table.terms.get();
  for (UINT d = 0; d < count; ++d, t += table.termsPerColumn) {
    for (int r = 0; r < to.count; ++r) {
      Color4 sum = to.fresh[r] ? Color4{0.0f, 0.0f, 0.0f, 0.0f} : to.sums[r][d];
      for (UINT k = 0; k < table.termsPerColumn; ++k) {
        const float w = t[k].weight * to.weight[r];
        const Color4& p = source[t[k].index];
        sum = {sum.r + w * p.r, sum.g + w * p.g, sum.b + w * p.b, sum.a + w * p.a};
      }
      to.sums[r][d] = sum;
    }
  }
}
#endif

// A wrapped tent can name one destination row twice in a record; the sums
// of that row then take the two pairs' terms interleaved, source column by
// source column, which the column-wise spread cannot do. Such records (of
// sources only a few pixels tall) take this plain walk of every source pixel.
bool NamesARowTwice(const TriangleWeights::Record& reach, const AccumulatorSlots& slots,
                    UINT sourceRow) {
  for (const WeightPair& p : reach) {
    Accumulator& acc = *slots[p.index];
    if (acc.lastSourceRow == sourceRow + 1) return true;
    acc.lastSourceRow = sourceRow + 1;
  }
  return false;
}

void ScatterRow(const TriangleWeights& xWeights, const Color4* source,
                const TriangleWeights::Record& reach, const AccumulatorSlots& slots) {
  for (UINT sx = 0; sx < xWeights.sourceCount(); ++sx) {
    const Color4& p = source[sx];
    for (const WeightPair& py : reach) {
      Color4* sums = slots[py.index]->sums.get();
      for (const WeightPair& px : xWeights[sx]) {
        const float w = px.weight * py.weight;
        Color4& s = sums[px.index];
        s = {s.r + w * p.r, s.g + w * p.g, s.b + w * p.b, s.a + w * p.a};
      }
    }
  }
}

}  // namespace

HRESULT ResampleTriangle2D(ConversionJob& job) {
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (!BothColor(job) || source.depth != 1 || destination.depth != 1) return E_FAIL;
  const EdgeModes edges = EdgesOf(job.filter);
  const auto xWeights = BuildTriangleWeights(source.width, destination.width, edges.wrapX);
  const auto yWeights = BuildTriangleWeights(source.height, destination.height, edges.wrapY);
  if (!xWeights || !yWeights) return E_FAIL;

  GatherTable gather;
  AccumulatorSlots slots = MakeSlots(destination.height);
  ColorRow sourceRow = AllocateColorRow(source.width);
  if (!BuildGatherTable(*xWeights, destination.width, &gather) || !slots || !sourceRow)
    return E_OUTOFMEMORY;
  AccumulatorPool pool(destination.width);
  UINT active = 0;

  for (UINT sy = 0; sy < source.height; ++sy) {
    const TriangleWeights::Record reach = (*yWeights)[sy];
    if (reach.empty()) continue;
    for (const WeightPair& p : reach) {
      if (slots[p.index]) continue;
      slots[p.index] = pool.Take();
      if (!slots[p.index]) return E_OUTOFMEMORY;
      ++active;
    }
    source.ReadRow(sy, 0, sourceRow.get());
    if (NamesARowTwice(reach, slots, sy)) {
      for (const WeightPair& p : reach) {
        Accumulator& acc = *slots[p.index];
        if (acc.fresh) std::fill(acc.sums.get(), acc.sums.get() + destination.width, Color4{});
        acc.fresh = false;
      }
      ScatterRow(*xWeights, sourceRow.get(), reach, slots);
    } else {
      // Eight rows at a time at most: a tent that reaches more (a strong
      // enlargement) takes several passes over the same source row.
      RowTargets targets;
      for (const WeightPair& p : reach) {
        Accumulator& acc = *slots[p.index];
        targets.sums[targets.count] = acc.sums.get();
        targets.weight[targets.count] = p.weight;
        targets.fresh[targets.count] = acc.fresh;
        acc.fresh = false;
        if (++targets.count == 8) {
          Spread(gather, sourceRow.get(), destination.width, targets);
          targets.count = 0;
        }
      }
      if (targets.count > 0) Spread(gather, sourceRow.get(), destination.width, targets);
    }
    for (const WeightPair& p : reach) {
      // A wrapped tent can name one row twice; the first pair may complete it.
      std::unique_ptr<Accumulator>& acc = slots[p.index];
      if (!acc) continue;
      acc->received += p.weight;
      if (acc->received + kFullWeightSlack >= 1.0f) {
        destination.WriteRow(static_cast<UINT>(p.index), 0, acc->sums.get());
        pool.Give(std::move(acc));
        --active;
      }
    }
  }
  // Rows whose weight fell short by rounding are written as they are.
  for (UINT dy = 0; active > 0 && dy < destination.height; ++dy) {
    if (!slots[dy]) continue;
    destination.WriteRow(dy, 0, slots[dy]->sums.get());
    slots[dy].reset();
    --active;
  }
  return S_OK;
}

HRESULT ResampleTriangle3D(ConversionJob& job) {
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (!BothColor(job)) return E_FAIL;
  const EdgeModes edges = EdgesOf(job.filter);
  const auto xWeights = BuildTriangleWeights(source.width, destination.width, edges.wrapX);
  const auto yWeights = BuildTriangleWeights(source.height, destination.height, edges.wrapY);
  const auto zWeights = BuildTriangleWeights(source.depth, destination.depth, edges.wrapZ);
  if (!xWeights || !yWeights || !zWeights) return E_FAIL;

  AccumulatorSlots slots = MakeSlots(destination.depth);
  ColorRow sourceRow = AllocateColorRow(source.width);
  if (!slots || !sourceRow) return E_OUTOFMEMORY;
  const std::size_t rowValues = destination.width;
  const std::size_t sliceValues = rowValues * destination.height;
  AccumulatorPool pool(sliceValues);
  UINT active = 0;

  auto writeSlice = [&](UINT dz, const Accumulator& acc) {
    for (UINT dy = 0; dy < destination.height; ++dy)
      destination.WriteRow(dy, dz, acc.sums.get() + dy * rowValues);
  };

  for (UINT sz = 0; sz < source.depth; ++sz) {
    const TriangleWeights::Record zReach = (*zWeights)[sz];
    for (const WeightPair& pz : zReach) {
      if (slots[pz.index]) continue;
      slots[pz.index] = pool.Take();
      if (!slots[pz.index]) return E_OUTOFMEMORY;
      // This strategy adds every contribution, so it starts from zero.
      Color4* sums = slots[pz.index]->sums.get();
      std::fill(sums, sums + sliceValues, Color4{0.0f, 0.0f, 0.0f, 0.0f});
      ++active;
    }
    for (UINT sy = 0; sy < source.height; ++sy) {
      source.ReadRow(sy, sz, sourceRow.get());
      const TriangleWeights::Record yReach = (*yWeights)[sy];
      for (UINT sx = 0; sx < source.width; ++sx) {
        const Color4& p = sourceRow[sx];
        for (const WeightPair& pz : zReach) {
          Color4* slice = slots[pz.index]->sums.get();
          for (const WeightPair& py : yReach) {
            Color4* row = slice + static_cast<std::size_t>(py.index) * rowValues;
            for (const WeightPair& px : (*xWeights)[sx]) {
              const float w = (px.weight * pz.weight) * py.weight;
              Color4& s = row[px.index];
              s.r += w * p.r;
              s.g += w * p.g;
              s.b += w * p.b;
              s.a += w * p.a;
            }
          }
        }
      }
    }
    for (const WeightPair& pz : zReach) {
      std::unique_ptr<Accumulator>& acc = slots[pz.index];
      if (!acc) continue;
      acc->received += pz.weight;
      if (acc->received + kFullWeightSlack >= 1.0f) {
        writeSlice(static_cast<UINT>(pz.index), *acc);
        pool.Give(std::move(acc));
        --active;
      }
    }
  }
  for (UINT dz = 0; active > 0 && dz < destination.depth; ++dz) {
    if (!slots[dz]) continue;
    writeSlice(dz, *slots[dz]);
    slots[dz].reset();
    --active;
  }
  return S_OK;
}
