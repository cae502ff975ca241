// Same-format shortcuts on packed pixels: the DXT block copy and the 2:1 box
// reduction. The reduction has two forms that must agree bit for bit: the
// reference, which takes one field at a time from the format's field list,
// and the production form, which sums two groups of fields per integer
// addition (with SSE2 for the 32-bit formats).
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "surface/simd.h"
#if KALETH_SURFACE_SSE2
#include <emmintrin.h>
#endif

#include "surface/fast_paths.h"

namespace {

// ---- Block copy --------------------------------------------------------------

bool BoxIsBlockAligned(const CodecBox& box) {
  return (box.left % 4) == 0 && (box.top % 4) == 0 && (box.right % 4) == 0 && (box.bottom % 4) == 0;
}

// Bytes of one 4x4 block, or 0 for a format not stored in blocks.
UINT BlockBytes(DWORD format) {
  const PixelFormatInfo& info = FindPixelFormat(format);
  return info.known != 0 && info.unitHeight == 4 ? info.unitBytes : 0;
}

BYTE* FirstBlock(const PixelCodec& codec, UINT blockBytes) {
  return codec.bits + static_cast<std::ptrdiff_t>(codec.box.top / 4) * codec.rowPitch +
         static_cast<std::ptrdiff_t>(codec.box.front) * codec.slicePitch +
         static_cast<std::ptrdiff_t>(codec.box.left / 4) * blockBytes;
}

// ---- Reference reduction -----------------------------------------------------

struct PackedField {
  unsigned bits;
  unsigned shift;
};

struct PackedLayout {
  DWORD format;
  unsigned bytesPerPixel;
  unsigned fieldCount;
  PackedField fields[4];  // the fields that carry a channel; everything else is written as 0
};

// clang-format off
constexpr PackedLayout kPackedLayouts[] = {
    {D3DFMT_A8R8G8B8, 4, 4, {{8, 24}, {8, 16}, {8, 8}, {8, 0}}},
    {D3DFMT_X8R8G8B8, 4, 3, {{8, 16}, {8, 8}, {8, 0}}},
    {D3DFMT_R5G6B5,   2, 3, {{5, 11}, {6, 5}, {5, 0}}},
    {D3DFMT_X1R5G5B5, 2, 3, {{5, 10}, {5, 5}, {5, 0}}},
    {D3DFMT_A1R5G5B5, 2, 4, {{1, 15}, {5, 10}, {5, 5}, {5, 0}}},
    {D3DFMT_A4R4G4B4, 2, 4, {{4, 12}, {4, 8}, {4, 4}, {4, 0}}},
    {D3DFMT_R3G3B2,   1, 3, {{3, 5}, {3, 2}, {2, 0}}},
    {D3DFMT_A8,       1, 1, {{8, 0}}},
    {D3DFMT_A8R3G3B2, 2, 4, {{8, 8}, {3, 5}, {3, 2}, {2, 0}}},
    {D3DFMT_X4R4G4B4, 2, 3, {{4, 8}, {4, 4}, {4, 0}}},
    {D3DFMT_L8,       1, 1, {{8, 0}}},
    {D3DFMT_A8L8,     2, 2, {{8, 8}, {8, 0}}},
    {D3DFMT_A4L4,     1, 2, {{4, 4}, {4, 0}}},
};
// clang-format on

const PackedLayout* FindPackedLayout(DWORD format) {
  for (const PackedLayout& layout : kPackedLayouts) {
    if (layout.format == format) return &layout;
  }
  return nullptr;
}

DWORD LoadPixel(const BYTE* p, unsigned bytes) {
  DWORD word = 0;
  for (unsigned i = 0; i < bytes; ++i) word |= static_cast<DWORD>(p[i]) << (8 * i);
  return word;
}

void StorePixel(BYTE* p, unsigned bytes, DWORD word) {
  for (unsigned i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(word >> (8 * i));
}

// ---- Grouped reduction ---------------------------------------------------------

// The rounding constant of a group: 2 at the lowest bit of each field, i.e.
// of each run of ones in the mask.
constexpr DWORD GroupRounding(DWORD mask) {
  DWORD rounding = 0;
  for (unsigned bit = 0; bit < 32; ++bit) {
    const bool inField = (mask >> bit) & 1u;
    const bool belowInField = bit > 0 && ((mask >> (bit - 1)) & 1u);
    if (inField && !belowInField) rounding += 2u << bit;
  }
  return rounding;
}

template <typename Pixel>
inline DWORD LoadWord(const BYTE* p) {
  Pixel pixel;
  std::memcpy(&pixel, p, sizeof(Pixel));
  return pixel;
}

// Two groups of fields whose members lie far enough apart that a four-term
// sum of one field never reaches the next: mask, add the four pixels and the
// rounding, shift right by 2, merge under the masks. When the high group
// would overflow 32 bits (the top byte of a 32-bit pixel), each pixel is
// shifted right by 2 before masking instead, and the sum lands in place.
template <typename Pixel, DWORD kLowGroup, DWORD kHighGroup, bool kPreShiftHigh>
void ReduceRowGrouped(const BYTE* upper, const BYTE* lower, BYTE* out, UINT fromX, UINT width) {
  constexpr DWORD kLowRounding = GroupRounding(kLowGroup);
  constexpr DWORD kHighRounding = GroupRounding(kHighGroup);
  constexpr std::size_t kSize = sizeof(Pixel);
  for (UINT x = fromX; x < width; ++x) {
    const DWORD p0 = LoadWord<Pixel>(upper + 2 * x * kSize);
    const DWORD p1 = LoadWord<Pixel>(upper + (2 * x + 1) * kSize);
    const DWORD p2 = LoadWord<Pixel>(lower + 2 * x * kSize);
    const DWORD p3 = LoadWord<Pixel>(lower + (2 * x + 1) * kSize);
    const DWORD low = ((p0 & kLowGroup) + (p1 & kLowGroup) + (p2 & kLowGroup) + (p3 & kLowGroup) +
                       kLowRounding) >>
                      2;
    DWORD result = low & kLowGroup;
    if constexpr (kPreShiftHigh) {
      const DWORD high = ((p0 >> 2) & kHighGroup) + ((p1 >> 2) & kHighGroup) +
                         ((p2 >> 2) & kHighGroup) + ((p3 >> 2) & kHighGroup) + kHighRounding;
      result |= high & (kHighGroup << 2);
    } else if constexpr (kHighGroup != 0) {
      const DWORD high = ((p0 & kHighGroup) + (p1 & kHighGroup) + (p2 & kHighGroup) +
                          (p3 & kHighGroup) + kHighRounding) >>
                         2;
      result |= high & kHighGroup;
    }
    const auto stored = static_cast<Pixel>(result);
    std::memcpy(out + x * kSize, &stored, kSize);
  }
}

// 32-bit pixels, four destination pixels at a time: widen the bytes to 16
// bits, add the two rows, add horizontal neighbours, round and narrow.
// Exact: the largest sum, 4 * 255 + 2, fits a 16-bit lane easily.
template <DWORD kKeepMask>
UINT ReduceRow32Wide(const BYTE* upper, const BYTE* lower, BYTE* out, UINT width) {
  UINT x = 0;
#if KALETH_SURFACE_SSE2
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  const __m128i keep = _mm_set1_epi32(static_cast<int>(kKeepMask));
  for (; x + 4 <= width; x += 4) {
    const BYTE* u = upper + 8 * x;
    const BYTE* l = lower + 8 * x;
    const __m128i u0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
    const __m128i u1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 16));
    const __m128i l0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l));
    const __m128i l1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l + 16));
    // Vertical sums of source pixels 0-1, 2-3, 4-5, 6-7, two pixels per register.
    const __m128i v01 = _mm_add_epi16(_mm_unpacklo_epi8(u0, zero), _mm_unpacklo_epi8(l0, zero));
    const __m128i v23 = _mm_add_epi16(_mm_unpackhi_epi8(u0, zero), _mm_unpackhi_epi8(l0, zero));
    const __m128i v45 = _mm_add_epi16(_mm_unpacklo_epi8(u1, zero), _mm_unpacklo_epi8(l1, zero));
    const __m128i v67 = _mm_add_epi16(_mm_unpackhi_epi8(u1, zero), _mm_unpackhi_epi8(l1, zero));
    // Horizontal neighbours: even pixels in the low halves, odd in the high.
    const __m128i s0 = _mm_add_epi16(_mm_unpacklo_epi64(v01, v23), _mm_unpackhi_epi64(v01, v23));
    const __m128i s1 = _mm_add_epi16(_mm_unpacklo_epi64(v45, v67), _mm_unpackhi_epi64(v45, v67));
    const __m128i r0 = _mm_srli_epi16(_mm_add_epi16(s0, two), 2);
    const __m128i r1 = _mm_srli_epi16(_mm_add_epi16(s1, two), 2);
    __m128i packed = _mm_packus_epi16(r0, r1);
    if constexpr (kKeepMask != 0xFFFFFFFFu) packed = _mm_and_si128(packed, keep);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), packed);
  }
#else
  (void)upper;
  (void)lower;
  (void)out;
  (void)width;
#endif
  return x;
}

using RowReducer = void (*)(const BYTE*, const BYTE*, BYTE*, UINT);

template <typename Pixel, DWORD kLowGroup, DWORD kHighGroup>
void ReduceGrouped(const BYTE* upper, const BYTE* lower, BYTE* out, UINT width) {
  ReduceRowGrouped<Pixel, kLowGroup, kHighGroup, false>(upper, lower, out, 0, width);
}

void ReduceA8R8G8B8(const BYTE* upper, const BYTE* lower, BYTE* out, UINT width) {
  const UINT done = ReduceRow32Wide<0xFFFFFFFFu>(upper, lower, out, width);
  // G+A would overflow 32 bits; it is summed from pixels shifted right by 2.
  ReduceRowGrouped<std::uint32_t, 0x00FF00FFu, 0x3FC03FC0u, true>(upper, lower, out, done, width);
}

void ReduceX8R8G8B8(const BYTE* upper, const BYTE* lower, BYTE* out, UINT width) {
  const UINT done = ReduceRow32Wide<0x00FFFFFFu>(upper, lower, out, width);
  ReduceRowGrouped<std::uint32_t, 0x00FF00FFu, 0x0000FF00u, false>(upper, lower, out, done, width);
}

struct Reducer {
  DWORD format;
  RowReducer reduce;
};

// clang-format off
constexpr Reducer kReducers[] = {
    {D3DFMT_A8R8G8B8, ReduceA8R8G8B8},
    {D3DFMT_X8R8G8B8, ReduceX8R8G8B8},
    {D3DFMT_R5G6B5,   ReduceGrouped<std::uint16_t, 0xF81F, 0x07E0>},  // R+B, G
    {D3DFMT_X1R5G5B5, ReduceGrouped<std::uint16_t, 0x7C1F, 0x03E0>},  // R+B, G
    {D3DFMT_A1R5G5B5, ReduceGrouped<std::uint16_t, 0x7C1F, 0x83E0>},  // R+B, A+G
    {D3DFMT_A4R4G4B4, ReduceGrouped<std::uint16_t, 0x0F0F, 0xF0F0>},  // R+B, A+G
    {D3DFMT_R3G3B2,   ReduceGrouped<std::uint8_t,  0xE3,   0x1C>},    // R+B, G
    {D3DFMT_A8,       ReduceGrouped<std::uint8_t,  0xFF,   0x00>},
    {D3DFMT_A8R3G3B2, ReduceGrouped<std::uint16_t, 0x00E3, 0xFF1C>},  // R+B, A+G
    {D3DFMT_X4R4G4B4, ReduceGrouped<std::uint16_t, 0x0F0F, 0x00F0>},  // R+B, G
    {D3DFMT_L8,       ReduceGrouped<std::uint8_t,  0xFF,   0x00>},
    {D3DFMT_A8L8,     ReduceGrouped<std::uint16_t, 0x00FF, 0xFF00>},  // L, A
    {D3DFMT_A4L4,     ReduceGrouped<std::uint8_t,  0x0F,   0xF0>},    // L, A
};
// clang-format on
static_assert(sizeof(kReducers) / sizeof(kReducers[0]) ==
              sizeof(kPackedLayouts) / sizeof(kPackedLayouts[0]));

}  // namespace

HRESULT CopyCompressedBlocks(const PixelCodec& source, PixelCodec& destination) {
  if (!BoxIsBlockAligned(source.box) || !BoxIsBlockAligned(destination.box)) return E_FAIL;
  const UINT blockBytes = BlockBytes(destination.format);
  if (blockBytes == 0) return E_FAIL;

  const std::size_t blockRowBytes = static_cast<std::size_t>(destination.width / 4) * blockBytes;
  const BYTE* sourceFirst = FirstBlock(source, blockBytes);
  BYTE* destinationFirst = FirstBlock(destination, blockBytes);
  for (UINT slice = 0; slice < destination.depth; ++slice) {
    const BYTE* from = sourceFirst + static_cast<std::ptrdiff_t>(slice) * source.slicePitch;
    BYTE* to = destinationFirst + static_cast<std::ptrdiff_t>(slice) * destination.slicePitch;
    for (UINT row = 0; row < destination.height; row += 4) {
      if (blockRowBytes != 0) std::memcpy(to, from, blockRowBytes);
      from += source.rowPitch;
      to += destination.rowPitch;
    }
  }
  return S_OK;
}

HRESULT BoxHalvePacked(const PixelCodec& source, PixelCodec& destination) {
  for (const Reducer& reducer : kReducers) {
    if (reducer.format != destination.format) continue;
    for (UINT y = 0; y < destination.height; ++y) {
      reducer.reduce(source.RowAddress(2 * y, 0), source.RowAddress(2 * y + 1, 0),
                     destination.RowAddress(y, 0), destination.width);
    }
    return S_OK;
  }
  return E_NOTIMPL;
}

HRESULT BoxHalvePackedReference(const PixelCodec& source, PixelCodec& destination) {
  const PackedLayout* layout = FindPackedLayout(destination.format);
  if (layout == nullptr) return E_NOTIMPL;
  const unsigned size = layout->bytesPerPixel;
  for (UINT y = 0; y < destination.height; ++y) {
    const BYTE* upper = source.RowAddress(2 * y, 0);
    const BYTE* lower = source.RowAddress(2 * y + 1, 0);
    BYTE* out = destination.RowAddress(y, 0);
    for (UINT x = 0; x < destination.width; ++x) {
      const DWORD square[4] = {
          LoadPixel(upper + 2 * x * size, size), LoadPixel(upper + (2 * x + 1) * size, size),
          LoadPixel(lower + 2 * x * size, size), LoadPixel(lower + (2 * x + 1) * size, size)};
      DWORD result = 0;
      for (unsigned f = 0; f < layout->fieldCount; ++f) {
        const PackedField& field = layout->fields[f];
        const DWORD fieldMax = (1u << field.bits) - 1u;
        DWORD sum = 0;
        for (DWORD pixel : square) sum += (pixel >> field.shift) & fieldMax;
        result |= ((sum + 2) >> 2) << field.shift;  // the mean, rounded half up
      }
      StorePixel(out + x * size, size, result);
    }
  }
  return S_OK;
}
