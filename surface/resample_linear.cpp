// Strategies 7 and 8: linear resampling. Every destination pixel blends the
// two source pixels next to its sample position on each axis (the sampling
// rules are in filter_weights.h). The strategies keep the last two source rows
// (four in three dimensions) and read a row only when a tap names one they do
// not hold; when the lower row becomes the upper one the buffers swap, and
// when both taps name one row (at a clamped edge) it is copied.
#include <algorithm>
#include <utility>

#include "surface/filter_weights.h"
#include "surface/resample_internal.h"
#include "surface/row_buffer.h"
#include "surface/strategies.h"

using namespace resample_detail;

namespace {

constexpr std::int32_t kNoRow = -1;

// A row buffer that remembers which source row (of one slice) it holds.
struct HeldRow {
  ColorRow pixels;
  std::int32_t row = kNoRow;
};

void Swap(HeldRow& a, HeldRow& b) {
  std::swap(a.pixels, b.pixels);
  std::swap(a.row, b.row);
}

// A row both taps name is copied rather than read again.
void CopyRow(const HeldRow& from, HeldRow& to, UINT width) {
  std::copy(from.pixels.get(), from.pixels.get() + width, to.pixels.get());
}

inline Color4 Blend(float w0, const Color4& p, float w1, const Color4& q) {
  return {w0 * p.r + w1 * q.r, w0 * p.g + w1 * q.g, w0 * p.b + w1 * q.b, w0 * p.a + w1 * q.a};
}

inline Color4 Lerp(const LinearTap& x, const Color4* row) {
  return Blend(x.weight0, row[x.index0], x.weight1, row[x.index1]);
}

// Requests the linear strategies decline before touching anything: a size
// that has pixels to fill but nothing to sample would make the taps name a
// source index (-1 or 0) of a row without pixels.
bool SamplesNothing(const ConversionJob& job) {
  return !HasNoPixels(*job.destination) && HasNoPixels(*job.source);
}

}  // namespace

HRESULT ResampleLinear2D(ConversionJob& job) {
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (!BothColor(job) || FilterKind(job.filter) != FILTER_LINEAR || source.depth != 1 ||
      destination.depth != 1)
    return E_FAIL;
  if (SamplesNothing(job)) return E_FAIL;
  if (HasNoPixels(destination)) return S_OK;

  const EdgeModes edges = EdgesOf(job.filter);
  const auto xTaps = BuildLinearTaps(destination.width, source.width, edges.wrapX);
  const auto yTaps = BuildLinearTaps(destination.height, source.height, edges.wrapY);
  ColorRow out = AllocateColorRow(destination.width);
  HeldRow upper{AllocateColorRow(source.width)}, lower{AllocateColorRow(source.width)};
  if (!xTaps || !yTaps || !out || !upper.pixels || !lower.pixels) return E_OUTOFMEMORY;

  for (UINT y = 0; y < destination.height; ++y) {
    const LinearTap& ty = yTaps[y];
    if (upper.row != ty.index0) {
      if (lower.row == ty.index0) {
        Swap(upper, lower);
        lower.row = kNoRow;
      } else {
        source.ReadRow(static_cast<UINT>(ty.index0), 0, upper.pixels.get());
        upper.row = ty.index0;
      }
    }
    if (lower.row != ty.index1) {
      if (upper.row == ty.index1)  // at a clamped edge both taps name one row
        CopyRow(upper, lower, source.width);
      else
        source.ReadRow(static_cast<UINT>(ty.index1), 0, lower.pixels.get());
      lower.row = ty.index1;
    }
    for (UINT x = 0; x < destination.width; ++x) {
      const LinearTap& tx = xTaps[x];
      out[x] =
          Blend(ty.weight0, Lerp(tx, upper.pixels.get()), ty.weight1, Lerp(tx, lower.pixels.get()));
    }
    destination.WriteRow(y, 0, out.get());
  }
  return S_OK;
}

HRESULT ResampleLinear3D(ConversionJob& job) {
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (!BothColor(job) || FilterKind(job.filter) != FILTER_LINEAR) return E_FAIL;
  if (SamplesNothing(job)) return E_FAIL;
  if (HasNoPixels(destination)) return S_OK;

  const EdgeModes edges = EdgesOf(job.filter);
  const auto xTaps = BuildLinearTaps(destination.width, source.width, edges.wrapX);
  const auto yTaps = BuildLinearTaps(destination.height, source.height, edges.wrapY);
  const auto zTaps = BuildLinearTaps(destination.depth, source.depth, edges.wrapZ);
  ColorRow out = AllocateColorRow(destination.width);
  // Rows i0 and i1 of slices k0 (near) and k1 (far); the two of one row number
  // always move together, so the near row's number stands for both.
  HeldRow near0{AllocateColorRow(source.width)}, near1{AllocateColorRow(source.width)};
  HeldRow far0{AllocateColorRow(source.width)}, far1{AllocateColorRow(source.width)};
  if (!xTaps || !yTaps || !zTaps || !out || !near0.pixels || !near1.pixels || !far0.pixels ||
      !far1.pixels)
    return E_OUTOFMEMORY;

  for (UINT z = 0; z < destination.depth; ++z) {
    const LinearTap& tz = zTaps[z];
    near0.row = near1.row = kNoRow;
    for (UINT y = 0; y < destination.height; ++y) {
      const LinearTap& ty = yTaps[y];
      if (near0.row != ty.index0) {
        if (near1.row == ty.index0) {
          Swap(near0, near1);
          Swap(far0, far1);
          near1.row = kNoRow;
        } else {
          source.ReadRow(static_cast<UINT>(ty.index0), static_cast<UINT>(tz.index0),
                         near0.pixels.get());
          source.ReadRow(static_cast<UINT>(ty.index0), static_cast<UINT>(tz.index1),
                         far0.pixels.get());
          near0.row = ty.index0;
        }
      }
      if (near1.row != ty.index1) {
        if (near0.row == ty.index1) {
          CopyRow(near0, near1, source.width);
          CopyRow(far0, far1, source.width);
        } else {
          source.ReadRow(static_cast<UINT>(ty.index1), static_cast<UINT>(tz.index0),
                         near1.pixels.get());
          source.ReadRow(static_cast<UINT>(ty.index1), static_cast<UINT>(tz.index1),
                         far1.pixels.get());
        }
        near1.row = ty.index1;
      }
      for (UINT x = 0; x < destination.width; ++x) {
        const LinearTap& tx = xTaps[x];
        const Color4 nearer = Blend(ty.weight0, Lerp(tx, near0.pixels.get()), ty.weight1,
                                    Lerp(tx, near1.pixels.get()));
        const Color4 farther =
            Blend(ty.weight0, Lerp(tx, far0.pixels.get()), ty.weight1, Lerp(tx, far1.pixels.get()));
        out[x] = Blend(tz.weight0, nearer, tz.weight1, farther);
      }
      destination.WriteRow(y, z, out.get());
    }
  }
  return S_OK;
}
