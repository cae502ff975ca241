// Strategies 1 to 6: the ones that need no weight tables. Sampling positions
// and rounding are described in README.md.
#include <cstdint>
#include <cstring>

#include "surface/convert_image.h"
#include "surface/fast_paths.h"
#include "surface/resample_internal.h"
#include "surface/row_buffer.h"
#include "surface/strategies.h"

namespace {

using resample_detail::BothColor;
using resample_detail::HasNoPixels;

bool SameSize(const PixelCodec& a, const PixelCodec& b) {
  return a.width == b.width && a.height == b.height && a.depth == b.depth;
}

bool SamePalette(const PixelCodec& a, const PixelCodec& b) {
  for (int i = 0; i < 256; ++i) {
    const Color4& p = a.palette[i];
    const Color4& q = b.palette[i];
    if (p.r != q.r || p.g != q.g || p.b != q.b || p.a != q.a) return false;
  }
  return true;
}

// A halved axis: destination = floor(source / 2), or a single pixel on both
// sides (which a 1-wide source cannot otherwise give).
bool IsHalved(UINT sourceSize, UINT destinationSize) {
  return destinationSize == sourceSize / 2 || (sourceSize == 1 && destinationSize == 1);
}

}  // namespace

HRESULT CopyRaw(ConversionJob& job) {
  const PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (source.format != destination.format || source.colorKeyEnabled ||
      !SameSize(source, destination)) {
    return E_FAIL;
  }
  if (!destination.addressable) return CopyCompressedBlocks(source, destination);
  if (destination.hasPalette && !SamePalette(source, destination)) return E_FAIL;

  // Stored bytes as they are, X bits included; dithering has nothing to do.
  for (UINT z = 0; z < destination.depth; ++z) {
    for (UINT y = 0; y < destination.height; ++y) {
      if (destination.rowBytes != 0) {
        std::memcpy(destination.RowAddress(y, z), source.RowAddress(y, z), destination.rowBytes);
      }
    }
  }
  return S_OK;
}

HRESULT ConvertSameSize(ConversionJob& job) {
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (!SameSize(source, destination)) return E_FAIL;
  ColorRow row = AllocateColorRow(destination.width);
  if (!row) return E_OUTOFMEMORY;
  for (UINT z = 0; z < destination.depth; ++z) {
    for (UINT y = 0; y < destination.height; ++y) {
      source.ReadRow(y, z, row.get());
      destination.WriteRow(y, z, row.get());
    }
  }
  return S_OK;
}

HRESULT CopyClipped(ConversionJob& job) {
  if (FilterKind(job.filter) != FILTER_NONE) return E_FAIL;
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  // `copied` is wide enough for a source row; its values past the source
  // width stay (0, 0, 0, 0), which clears the destination's extra columns.
  ColorRow copied =
      AllocateColorRow(source.width > destination.width ? source.width : destination.width);
  ColorRow cleared = AllocateColorRow(destination.width);
  if (!copied || !cleared) return E_OUTOFMEMORY;

  const UINT overlapHeight =
      source.height < destination.height ? source.height : destination.height;
  const UINT overlapDepth = source.depth < destination.depth ? source.depth : destination.depth;
  for (UINT z = 0; z < destination.depth; ++z) {
    for (UINT y = 0; y < destination.height; ++y) {
      if (z < overlapDepth && y < overlapHeight) {
        source.ReadRow(y, z, copied.get());
        destination.WriteRow(y, z, copied.get());
      } else {
        destination.WriteRow(y, z, cleared.get());
      }
    }
  }
  return S_OK;
}

HRESULT ResamplePoint(ConversionJob& job) {
  if (FilterKind(job.filter) != FILTER_POINT) return E_FAIL;
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (HasNoPixels(destination)) return S_OK;  // nothing to write, and no step to divide by
  // A source without pixels has nothing to sample: decline rather than read
  // outside its box.
  if (HasNoPixels(source)) return E_FAIL;

  ColorRow sourceRow = AllocateColorRow(source.width);
  ColorRow destinationRow = AllocateColorRow(destination.width);
  if (!sourceRow || !destinationRow) return E_OUTOFMEMORY;

  // 16.16 fixed-point steps, rounded down. Held in 64 bits so that sizes of
  // 65536 and more work; below that the values are those of 32-bit steps.
  const std::uint64_t stepX = (std::uint64_t{source.width} << 16) / destination.width;
  const std::uint64_t stepY = (std::uint64_t{source.height} << 16) / destination.height;
  const std::uint64_t stepZ = (std::uint64_t{source.depth} << 16) / destination.depth;

  std::uint64_t zPosition = 0;
  for (UINT z = 0; z < destination.depth; ++z, zPosition += stepZ) {
    const UINT sourceZ = static_cast<UINT>(zPosition >> 16);
    bool haveRow = false;
    UINT rowHeld = 0;
    std::uint64_t yPosition = 0;
    for (UINT y = 0; y < destination.height; ++y, yPosition += stepY) {
      const UINT sourceY = static_cast<UINT>(yPosition >> 16);
      // Consecutive destination rows that land on one source row share it.
      if (!haveRow || sourceY != rowHeld) {
        source.ReadRow(sourceY, sourceZ, sourceRow.get());
        haveRow = true;
        rowHeld = sourceY;
      }
      std::uint64_t xPosition = 0;
      for (UINT x = 0; x < destination.width; ++x, xPosition += stepX) {
        destinationRow[x] = sourceRow[static_cast<std::size_t>(xPosition >> 16)];
      }
      destination.WriteRow(y, z, destinationRow.get());
    }
  }
  return S_OK;
}

HRESULT BoxHalve2D(ConversionJob& job) {
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (FilterKind(job.filter) != FILTER_BOX || !BothColor(job) ||
      !IsHalved(source.width, destination.width) || !IsHalved(source.height, destination.height) ||
      source.depth != 1 || destination.depth != 1) {
    return E_FAIL;
  }
  // Same format and no dither: average the packed pixels directly. The
  // colour key plays no part there, as it works on the stored pixels.
  if ((job.filter & FILTER_DITHER) == 0 && source.format == destination.format &&
      source.width >= 2 && source.height >= 2 && SUCCEEDED(BoxHalvePacked(source, destination))) {
    return S_OK;
  }

  const bool twoRows = source.height > 1;
  ColorRow out = AllocateColorRow(destination.width);
  ColorRow upper = AllocateColorRow(source.width);
  ColorRow lower = twoRows ? AllocateColorRow(source.width) : nullptr;
  if (!out || !upper || (twoRows && !lower)) return E_OUTOFMEMORY;
  const Color4* top = upper.get();
  const Color4* bottom = twoRows ? lower.get() : upper.get();  // one row stands for both
  const UINT right = source.width > 1 ? 1 : 0;                 // one column stands for both

  for (UINT y = 0; y < destination.height; ++y) {
    source.ReadRow(2 * y, 0, upper.get());
    if (twoRows) source.ReadRow(2 * y + 1, 0, lower.get());
    for (UINT x = 0; x < destination.width; ++x) {
      const Color4& p00 = top[2 * x];
      const Color4& p10 = top[2 * x + right];
      const Color4& p01 = bottom[2 * x];
      const Color4& p11 = bottom[2 * x + right];
      out[x] = {
          (((p00.r + p10.r) + p01.r) + p11.r) * 0.25f, (((p00.g + p10.g) + p01.g) + p11.g) * 0.25f,
          (((p00.b + p10.b) + p01.b) + p11.b) * 0.25f, (((p00.a + p10.a) + p01.a) + p11.a) * 0.25f};
    }
    destination.WriteRow(y, 0, out.get());
  }
  return S_OK;
}

HRESULT BoxHalve3D(ConversionJob& job) {
  PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  if (FilterKind(job.filter) != FILTER_BOX || !BothColor(job) ||
      !IsHalved(source.width, destination.width) || !IsHalved(source.height, destination.height) ||
      destination.depth != source.depth / 2) {
    return E_FAIL;
  }

  const bool twoRows = source.height > 1;
  ColorRow out = AllocateColorRow(destination.width);
  // [row][slice]: rows 2y and 2y + 1 of slices 2z and 2z + 1.
  ColorRow rows[2][2] = {{AllocateColorRow(source.width), AllocateColorRow(source.width)},
                         {twoRows ? AllocateColorRow(source.width) : nullptr,
                          twoRows ? AllocateColorRow(source.width) : nullptr}};
  if (!out || !rows[0][0] || !rows[0][1] || (twoRows && (!rows[1][0] || !rows[1][1])))
    return E_OUTOFMEMORY;
  const Color4* near0 = rows[0][0].get();
  const Color4* far0 = rows[0][1].get();
  const Color4* near1 = twoRows ? rows[1][0].get() : near0;
  const Color4* far1 = twoRows ? rows[1][1].get() : far0;
  const UINT right = source.width > 1 ? 1 : 0;

  for (UINT z = 0; z < destination.depth; ++z) {
    for (UINT y = 0; y < destination.height; ++y) {
      source.ReadRow(2 * y, 2 * z, rows[0][0].get());
      source.ReadRow(2 * y, 2 * z + 1, rows[0][1].get());
      if (twoRows) {
        source.ReadRow(2 * y + 1, 2 * z, rows[1][0].get());
        source.ReadRow(2 * y + 1, 2 * z + 1, rows[1][1].get());
      }
      for (UINT x = 0; x < destination.width; ++x) {
        const UINT l = 2 * x, r = 2 * x + right;
        // Summed in this order: along x, then z, then y.
        auto mean = [&](float Color4::*channel) {
          return (((((((near0[l].*channel + near0[r].*channel) + far0[l].*channel) +
                      far0[r].*channel) +
                     near1[l].*channel) +
                    near1[r].*channel) +
                   far1[l].*channel) +
                  far1[r].*channel) *
                 0.125f;
        };
        out[x] = {mean(&Color4::r), mean(&Color4::g), mean(&Color4::b), mean(&Color4::a)};
      }
      destination.WriteRow(y, z, out.get());
    }
  }
  return S_OK;
}
