// The fast conversions: YUV pairs and DXT blocks into 32-bit colour, and
// 32-bit colour into R5G6B5, straight from stored bytes to stored bytes.
// Each does the very float operations of the row readers and writers it
// replaces, in the same order, so its bytes are theirs; it only skips the
// rows of Color4 in between.
#include "surface/fast_conversions.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "surface/simd.h"
#if KALETH_SURFACE_SSE2
#include <immintrin.h>
#endif

#include "surface/convert_image.h"
#include "surface/dxt_alpha_block.h"
#include "surface/dxt_color_block.h"
#include "surface/yuv_codec.h"

namespace {

std::atomic<bool> g_enabled{true};

using Convert = HRESULT (*)(const PixelCodec& source, PixelCodec& destination);

// Any filter: a same-size conversion is the same for every filter word.
constexpr DWORD kAnyFilter = 0;

struct FastConversion {
  DWORD sourceFormat;
  DWORD destinationFormat;
  DWORD filter;  // a filter kind, or kAnyFilter for same-size entries
  Convert convert;
};

// The bias row of destination row y, slice z: entry x & 3 is pixel x's.
const float* BiasRow(const PixelCodec& destination, UINT y, UINT z) {
  return destination.ditherTable + (y & 3) * 8 + (z & 3);
}

// What the unsigned writers store for a channel of 0..1 into an 8-bit field:
// trunc(v * 255 + bias), clamped.
inline std::uint32_t StoreByte(float value, float bias) {
  const float scaled = value * 255.0f + bias;
  return static_cast<std::uint32_t>(scaled >= 0.0f ? (scaled <= 255.0f ? scaled : 255.0f) : 0.0f);
}

inline float Clamp01(float v) {
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

// ---- YUV pairs into A8R8G8B8 and X8R8G8B8 ------------------------------------

// Pixel x of an image row of pairs, as the A8R8G8B8 (kAlpha) or X8R8G8B8 word.
template <bool kAlpha>
std::uint32_t YuvPixel(const BYTE* row, UINT x, unsigned lumaShift, unsigned chromaShift,
                       float bias) {
  using W = YuvReadWeights;
  const BYTE* group = row + (x >> 1) * 4;
  const unsigned word0 = group[0] | group[1] << 8, word1 = group[2] | group[3] << 8;
  const unsigned luma = (((x & 1) != 0 ? word1 : word0) >> lumaShift) & 0xFF;
  const float cb = static_cast<float>(static_cast<int>((word0 >> chromaShift) & 0xFF) - 128);
  const float cr = static_cast<float>(static_cast<int>((word1 >> chromaShift) & 0xFF) - 128);
  const float yPrime = static_cast<float>(static_cast<int>(luma) - 16) * W::kLumaScale;
  const float r = Clamp01(yPrime + W::kCrToRed * cr);
  const float g = Clamp01(yPrime - W::kCbToGreen * cb - W::kCrToGreen * cr);
  const float b = Clamp01(yPrime + W::kCbToBlue * cb);
  const std::uint32_t alpha = kAlpha ? StoreByte(1.0f, bias) << 24 : 0u;
  return alpha | StoreByte(r, bias) << 16 | StoreByte(g, bias) << 8 | StoreByte(b, bias);
}

#if KALETH_SURFACE_SSE2
// Reading this far ahead of the loops keeps the source streaming from memory
// on processors whose own prefetcher falls behind (measured here: without it,
// converting a picture that is no longer in the cache took three times as
// long). A prefetch never faults, so it may look past the end of the image.
constexpr std::size_t kPrefetchAhead = 1024;
inline void Prefetch(const BYTE* p) {
  _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
}

// The writer's clamp is left out: the value lies in 0..1 and every bias
// strictly between 0 and 1, so v * 255 + bias already lies in 0..256 and
// truncates into 0..255.
inline __m128i StoreBytesFour(__m128 values, __m128 biases) {
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(values, _mm_set1_ps(255.0f)), biases));
}

inline __m128 Clamp01Four(__m128 v) {
  return _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(1.0f));
}

// Pixels first .. first + 3 (first even): two pairs, 8 bytes.
template <bool kAlpha>
__m128i YuvPixelsFour(const BYTE* row, UINT first, __m128i lumaShift, __m128i chromaShift,
                      __m128 biases) {
  using W = YuvReadWeights;
  const __m128i words = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + first * 2));
  const __m128i byteMask = _mm_set1_epi16(0xFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i luma =
      _mm_unpacklo_epi16(_mm_and_si128(_mm_srl_epi16(words, lumaShift), byteMask), zero);
  const __m128i chroma =
      _mm_unpacklo_epi16(_mm_and_si128(_mm_srl_epi16(words, chromaShift), byteMask), zero);
  // chroma holds Cb, Cr of the first pair, then of the second.
  const __m128i cbInt = _mm_shuffle_epi32(chroma, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128i crInt = _mm_shuffle_epi32(chroma, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 cb = _mm_cvtepi32_ps(_mm_sub_epi32(cbInt, _mm_set1_epi32(128)));
  const __m128 cr = _mm_cvtepi32_ps(_mm_sub_epi32(crInt, _mm_set1_epi32(128)));
  const __m128 yPrime = _mm_mul_ps(_mm_cvtepi32_ps(_mm_sub_epi32(luma, _mm_set1_epi32(16))),
                                   _mm_set1_ps(W::kLumaScale));
  const __m128 r = Clamp01Four(_mm_add_ps(yPrime, _mm_mul_ps(_mm_set1_ps(W::kCrToRed), cr)));
  const __m128 g =
      Clamp01Four(_mm_sub_ps(_mm_sub_ps(yPrime, _mm_mul_ps(_mm_set1_ps(W::kCbToGreen), cb)),
                             _mm_mul_ps(_mm_set1_ps(W::kCrToGreen), cr)));
  const __m128 b = Clamp01Four(_mm_add_ps(yPrime, _mm_mul_ps(_mm_set1_ps(W::kCbToBlue), cb)));
  __m128i word = _mm_or_si128(
      _mm_slli_epi32(StoreBytesFour(r, biases), 16),
      _mm_or_si128(_mm_slli_epi32(StoreBytesFour(g, biases), 8), StoreBytesFour(b, biases)));
  // Alpha 1.0 stores as 255 for every bias (see StoreBytesFour).
  if constexpr (kAlpha) word = _mm_or_si128(word, _mm_set1_epi32(static_cast<int>(0xFF000000u)));
  return word;
}

// Eight pixels per step for processors with AVX2: the same operations on
// eight lanes. Compiled for AVX2 alone (no FMA, so no product is fused into
// a sum) and run only where the processor has it. Starts on a pair; returns
// how many of `count` pixels it did.
#define KALETH_AVX2 __attribute__((target("avx2")))
template <bool kAlpha>
KALETH_AVX2 UINT YuvPixelsAvx2(const BYTE* row, UINT first, UINT count, unsigned lumaShiftBits,
                               unsigned chromaShiftBits, const float* biases, BYTE* out) {
  using W = YuvReadWeights;
  const __m128i lumaShift = _mm_cvtsi32_si128(static_cast<int>(lumaShiftBits));
  const __m128i chromaShift = _mm_cvtsi32_si128(static_cast<int>(chromaShiftBits));
  const __m128i byteMask = _mm_set1_epi16(0xFF);
  const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
  const __m256 byteMax = _mm256_set1_ps(255.0f);
  UINT x = 0;
  for (; x + 8 <= count; x += 8) {
    Prefetch(row + (first + x) * 2 + kPrefetchAhead);
    const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + (first + x) * 2));
    const __m256i luma =
        _mm256_cvtepu16_epi32(_mm_and_si128(_mm_srl_epi16(words, lumaShift), byteMask));
    const __m256i chroma =
        _mm256_cvtepu16_epi32(_mm_and_si128(_mm_srl_epi16(words, chromaShift), byteMask));
    const __m256i cbInt = _mm256_shuffle_epi32(chroma, _MM_SHUFFLE(2, 2, 0, 0));
    const __m256i crInt = _mm256_shuffle_epi32(chroma, _MM_SHUFFLE(3, 3, 1, 1));
    const __m256 cb = _mm256_cvtepi32_ps(_mm256_sub_epi32(cbInt, _mm256_set1_epi32(128)));
    const __m256 cr = _mm256_cvtepi32_ps(_mm256_sub_epi32(crInt, _mm256_set1_epi32(128)));
    const __m256 yPrime =
        _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_sub_epi32(luma, _mm256_set1_epi32(16))),
                      _mm256_set1_ps(W::kLumaScale));
    const __m256 r = _mm256_min_ps(
        _mm256_max_ps(_mm256_add_ps(yPrime, _mm256_mul_ps(_mm256_set1_ps(W::kCrToRed), cr)), zero),
        one);
    const __m256 g = _mm256_min_ps(
        _mm256_max_ps(
            _mm256_sub_ps(_mm256_sub_ps(yPrime, _mm256_mul_ps(_mm256_set1_ps(W::kCbToGreen), cb)),
                          _mm256_mul_ps(_mm256_set1_ps(W::kCrToGreen), cr)),
            zero),
        one);
    const __m256 b = _mm256_min_ps(
        _mm256_max_ps(_mm256_add_ps(yPrime, _mm256_mul_ps(_mm256_set1_ps(W::kCbToBlue), cb)), zero),
        one);
    const __m128 bias4 = _mm_loadu_ps(biases + (x & 3));
    const __m256 bias = _mm256_insertf128_ps(_mm256_castps128_ps256(bias4), bias4, 1);
    const __m256i rk = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(r, byteMax), bias));
    const __m256i gk = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(g, byteMax), bias));
    const __m256i bk = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(b, byteMax), bias));
    __m256i word =
        _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(rk, 16), _mm256_slli_epi32(gk, 8)), bk);
    if constexpr (kAlpha)
      word = _mm256_or_si256(word, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * x), word);
  }
  return x;
}

// Chosen once: whether the eight-pixel kernels may run.
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif

template <bool kAlpha>
HRESULT YuvToRgb32(const PixelCodec& source, PixelCodec& destination) {
  const auto& yuv = static_cast<const YuvCodec&>(source);
  for (UINT z = 0; z < destination.depth; ++z) {
    for (UINT y = 0; y < destination.height; ++y) {
      const BYTE* row = source.bits +
                        static_cast<std::ptrdiff_t>(source.box.top + y) * source.rowPitch +
                        static_cast<std::ptrdiff_t>(source.box.front + z) * source.slicePitch;
      BYTE* out = destination.RowAddress(y, z);
      const float* biases = BiasRow(destination, y, z);
      const UINT first = source.box.left;
      UINT x = 0;
      // An odd first pixel alone, so the groups start on a pair.
      if ((first & 1) != 0 && x < destination.width) {
        const std::uint32_t word =
            YuvPixel<kAlpha>(row, first, yuv.lumaShift, yuv.chromaShift, biases[0]);
        std::memcpy(out, &word, 4);
        ++x;
      }
#if KALETH_SURFACE_SSE2
      const __m128i lumaShift = _mm_cvtsi32_si128(static_cast<int>(yuv.lumaShift));
      const __m128i chromaShift = _mm_cvtsi32_si128(static_cast<int>(yuv.chromaShift));
      if (HasAvx2()) {
        x += YuvPixelsAvx2<kAlpha>(row, first + x, destination.width - x, yuv.lumaShift,
                                   yuv.chromaShift, biases + (x & 3), out + 4 * x);
      }
      for (; x + 4 <= destination.width; x += 4) {
        const __m128 bias = _mm_loadu_ps(biases + (x & 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x),
                         YuvPixelsFour<kAlpha>(row, first + x, lumaShift, chromaShift, bias));
      }
#endif
      for (; x < destination.width; ++x) {
        const std::uint32_t word =
            YuvPixel<kAlpha>(row, first + x, yuv.lumaShift, yuv.chromaShift, biases[x & 3]);
        std::memcpy(out + 4 * x, &word, 4);
      }
    }
  }
  return S_OK;
}

// ---- DXT blocks into A8R8G8B8 and X8R8G8B8 ----------------------------------

// An 8-bit field read and written again is the same byte whatever the bias,
// so a decoded texel is already the A8R8G8B8 word; X8R8G8B8 clears its X.
template <DWORD kFormat, bool kAlpha>
HRESULT DxtToRgb32(const PixelCodec& source, PixelCodec& destination) {
  constexpr UINT kBlockBytes = kFormat == D3DFMT_DXT1 ? 8 : 16;
  const UINT firstColumn = source.box.left & ~3u;
  const UINT blocks = (source.box.left + destination.width + 3) / 4 - firstColumn / 4;
  const std::size_t span = static_cast<std::size_t>(blocks) * 4;
  const std::unique_ptr<std::uint32_t[]> texels(new (std::nothrow) std::uint32_t[span * 4 + 1]);
  if (!texels) return E_OUTOFMEMORY;
  const UINT skip = source.box.left - firstColumn;
  for (UINT z = 0; z < destination.depth; ++z) {
    UINT y = 0;
    while (y < destination.height) {
      const UINT imageRow = source.box.top + y;
      const BYTE* blockRow = source.bits +
                             static_cast<std::ptrdiff_t>(imageRow / 4) * source.rowPitch +
                             static_cast<std::ptrdiff_t>(source.box.front + z) * source.slicePitch +
                             static_cast<std::ptrdiff_t>(firstColumn / 4) * kBlockBytes;
      if constexpr (kFormat == D3DFMT_DXT1 && kAlpha) {
        // A whole block row that lands on whole, aligned words of the
        // destination is decoded in place, without the copy.
        BYTE* out = destination.RowAddress(y, z);
        if (skip == 0 && imageRow % 4 == 0 && y + 4 <= destination.height &&
            destination.width == span && destination.rowPitch % 4 == 0 &&
            reinterpret_cast<std::uintptr_t>(out) % alignof(std::uint32_t) == 0) {
          DecodeDxt1BlockRow(blockRow, blocks, reinterpret_cast<std::uint32_t*>(out),
                             static_cast<std::size_t>(destination.rowPitch) / 4);
          y += 4;
          continue;
        }
      }
      if constexpr (kFormat == D3DFMT_DXT1) {
        DecodeDxt1BlockRow(blockRow, blocks, texels.get(), span);
      } else {
        for (UINT k = 0; k < blocks; ++k) {
          std::uint32_t block[16];
          if constexpr (kFormat == D3DFMT_DXT3) {
            DecodeDxt3Block(blockRow + k * kBlockBytes, block);
          } else {
            DecodeDxt5Block(blockRow + k * kBlockBytes, block);
          }
          for (int r = 0; r < 4; ++r) std::memcpy(&texels[r * span + 4 * k], &block[4 * r], 16);
        }
      }
      // The image rows of this block row that lie in the box.
      for (UINT r = imageRow % 4; r < 4 && y < destination.height; ++r, ++y) {
        const std::uint32_t* from = &texels[r * span + skip];
        BYTE* out = destination.RowAddress(y, z);
        if constexpr (kAlpha) {
          std::memcpy(out, from, 4 * static_cast<std::size_t>(destination.width));
        } else {
          for (UINT x = 0; x < destination.width; ++x) {
            const std::uint32_t word = from[x] & 0x00FFFFFFu;
            std::memcpy(out + 4 * x, &word, 4);
          }
        }
      }
    }
  }
  return S_OK;
}

// ---- 32-bit colour into R5G6B5 ----------------------------------------------

// trunc(v * (2^n - 1) + bias), clamped, on v = k * (1 / 255): what the
// 8-bit readers and the R5G6B5 writer do in turn.
inline std::uint32_t Narrow(std::uint32_t byte, float fieldMax, float bias) {
  const float v = static_cast<float>(byte) * UnsignedFieldScale(8);
  const float scaled = v * fieldMax + bias;
  return static_cast<std::uint32_t>(scaled >= 0.0f ? (scaled <= fieldMax ? scaled : fieldMax)
                                                   : 0.0f);
}

#if KALETH_SURFACE_SSE2
// Without the clamp: a byte reads as 0..1 (255 as exactly 1.0), so with a
// bias strictly between 0 and 1 the sum already truncates into the field.
inline __m128i NarrowFour(__m128i bytes, float fieldMax, __m128 biases) {
  const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(UnsignedFieldScale(8)));
  return _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(v, _mm_set1_ps(fieldMax)), biases));
}

// Four 32-bit pixels into four R5G6B5 words, one per 32-bit lane.
inline __m128i Rgb32ToR5G6B5Four(__m128i pixels, __m128 biases) {
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128i r = NarrowFour(_mm_and_si128(_mm_srli_epi32(pixels, 16), byteMask), 31.0f, biases);
  const __m128i g = NarrowFour(_mm_and_si128(_mm_srli_epi32(pixels, 8), byteMask), 63.0f, biases);
  const __m128i b = NarrowFour(_mm_and_si128(pixels, byteMask), 31.0f, biases);
  return _mm_or_si128(_mm_or_si128(_mm_slli_epi32(r, 11), _mm_slli_epi32(g, 5)), b);
}
#endif

HRESULT Rgb32ToR5G6B5(const PixelCodec& source, PixelCodec& destination) {
  for (UINT z = 0; z < destination.depth; ++z) {
    for (UINT y = 0; y < destination.height; ++y) {
      const BYTE* in = source.RowAddress(y, z);
      BYTE* out = destination.RowAddress(y, z);
      const float* biases = BiasRow(destination, y, z);
      UINT x = 0;
#if KALETH_SURFACE_SSE2
      const __m128 bias = _mm_loadu_ps(biases);
      for (; x + 8 <= destination.width; x += 8) {
        Prefetch(in + 4 * x + kPrefetchAhead);
        const __m128i low =
            Rgb32ToR5G6B5Four(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x)), bias);
        const __m128i high = Rgb32ToR5G6B5Four(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * x + 16)), bias);
        // The words are below 2^16: shift them to the top and back with the
        // sign, so the signed pack keeps them whole.
        const __m128i packed = _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(low, 16), 16),
                                               _mm_srai_epi32(_mm_slli_epi32(high, 16), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * x), packed);
      }
#endif
      for (; x < destination.width; ++x) {
        std::uint32_t pixel;
        std::memcpy(&pixel, in + 4 * x, 4);
        const float b = biases[x & 3];
        const auto word = static_cast<std::uint16_t>(Narrow((pixel >> 16) & 0xFF, 31.0f, b) << 11 |
                                                     Narrow((pixel >> 8) & 0xFF, 63.0f, b) << 5 |
                                                     Narrow(pixel & 0xFF, 31.0f, b));
        std::memcpy(out + 2 * x, &word, 2);
      }
    }
  }
  return S_OK;
}

// clang-format off
constexpr FastConversion kFastConversions[] = {
    {D3DFMT_YUY2,     D3DFMT_A8R8G8B8, kAnyFilter, YuvToRgb32<true>},
    {D3DFMT_YUY2,     D3DFMT_X8R8G8B8, kAnyFilter, YuvToRgb32<false>},
    {D3DFMT_UYVY,     D3DFMT_A8R8G8B8, kAnyFilter, YuvToRgb32<true>},
    {D3DFMT_UYVY,     D3DFMT_X8R8G8B8, kAnyFilter, YuvToRgb32<false>},
    {D3DFMT_DXT1,     D3DFMT_A8R8G8B8, kAnyFilter, DxtToRgb32<D3DFMT_DXT1, true>},
    {D3DFMT_DXT1,     D3DFMT_X8R8G8B8, kAnyFilter, DxtToRgb32<D3DFMT_DXT1, false>},
    {D3DFMT_DXT3,     D3DFMT_A8R8G8B8, kAnyFilter, DxtToRgb32<D3DFMT_DXT3, true>},
    {D3DFMT_DXT5,     D3DFMT_A8R8G8B8, kAnyFilter, DxtToRgb32<D3DFMT_DXT5, true>},
    {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,   kAnyFilter, Rgb32ToR5G6B5},
    {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5,   kAnyFilter, Rgb32ToR5G6B5},
};
// clang-format on

}  // namespace

HRESULT TryFastConversion(ConversionJob& job) {
  const PixelCodec& source = *job.source;
  PixelCodec& destination = *job.destination;
  // A key turns pixels into transparent black after reading; the entries
  // read no Color4, so they leave keyed sources to the chain.
  if (source.colorKeyEnabled) return E_FAIL;
  // Nothing to write: the chain writes nothing either, and reads nothing.
  if (destination.width == 0 || destination.height == 0 || destination.depth == 0) return E_FAIL;
  const bool sameSize = source.width == destination.width && source.height == destination.height &&
                        source.depth == destination.depth;
  for (const FastConversion& entry : kFastConversions) {
    if (entry.sourceFormat != source.format || entry.destinationFormat != destination.format)
      continue;
    if (entry.filter == kAnyFilter ? !sameSize : entry.filter != FilterKind(job.filter)) continue;
    return entry.convert(source, destination);
  }
  return E_FAIL;
}

void SetFastConversionsEnabled(bool enabled) {
  g_enabled.store(enabled, std::memory_order_relaxed);
}

bool FastConversionsEnabled() {
  return g_enabled.load(std::memory_order_relaxed);
}
