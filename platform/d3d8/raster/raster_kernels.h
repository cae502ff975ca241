// What the fast path's kernels share: how a draw's shading reduces to one
// source, a multiplier and a blend; the kernel record with the texture
// addressing worked out once per triangle; and the spans each instruction
// set provides. raster_fast.cpp classifies a draw, cuts every row to its
// covered run and picks the widest kernel the processor runs; the kernels
// live one file per instruction set (raster_sse2.cpp, raster_avx2.cpp,
// raster_avx512.cpp) and give the same bits.
#pragma once

#include <immintrin.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/d3d8/raster/raster_internal.h"

namespace raster::detail {

enum class Source : std::uint8_t { Diffuse, Texture, Constant, Unsupported };

// AddTwice: the same additive draw issued twice in a row, done at once as
// the destination plus the source doubled, both additions saturating.
enum class Blend : std::uint8_t { Replace, Add, AddTwice };

// The texel rows of a magnified separable quad, weighed across once for all
// the pixel rows that read them (sixteen-pixel kernels only). A pixel row
// reads two texel rows, and when each pixel reads at most one new texel the
// next pixel row mostly reads the same two: each texel row is weighed across
// once, and each pixel row only weighs its two down. Per texel row, each
// pixel's four channels
// as minus (left (128-fu) + right fu), from the bounding box's x0 on in
// groups of sixteen pixels; the two rows the last pixel row read are kept,
// with the groups [from, to) already weighed.
struct AcrossRows {
  std::uint16_t* words[2] = {};
  std::uint32_t texelRow[2] = {~0u, ~0u};
  int from[2] = {0, 0}, to[2] = {0, 0};
  // What every row's group g reads and weighs, the same for all rows,
  // worked out on the first use.
  struct Group;
  Group* groups = nullptr;
  bool planned = false;
};

// Group of sixteen pixels of AcrossRows: the first texel of its window of 32
// (or ~0u when its pixels' texels are not all within one, or wrap round the
// row's end), the window's texels inside the row (one bit each, for the two
// halves), and for pixels 0-7 then 8-15 the window indices of their left and
// right texels side by side, and their weights, the word 128 - 255 fu four
// times over each pixel's 64 bits.
struct alignas(64) AcrossRows::Group {
  std::uint32_t pairs[32];
  std::uint32_t weights[32];
  std::uint32_t first;
  std::uint16_t inside[2];
};

// What a kernel computes per pixel: source x multiplier, then the lanes of
// andMask kept and orMask added, then blended.
struct Shading {
  Source source = Source::Unsupported;
  std::uint32_t multiplier = 0xFFFFFFFFu;
  bool multiply = false;
  std::uint32_t andMask = 0xFFFFFFFFu, orMask = 0;
  std::uint32_t constant = 0;
  Blend blend = Blend::Replace;
};

struct Kernel {
  const DrawState* s;
  const TriangleSetup* t;
  Shading sh;
  // Texture addressing for power-of-two sizes.
  const std::uint8_t* texels = nullptr;
  std::ptrdiff_t texPitch = 0;
  std::uint32_t wMask = 0, hMask = 0;
  std::uint32_t halfU = 0, halfV = 0;      // half a texel in 0.32
  int indexShiftU = 0, indexShiftV = 0;    // 32 - log2(size)
  int weightShiftU = 0, weightShiftV = 0;  // 25 - log2(size)
  bool linear = false;
  bool avx2 = false;    // the eight-pixel kernels may run
  bool avx512 = false;  // and the sixteen-pixel one
  // The texture pitch as 2^pitchShift + 2^skewShift (skewShift 32 when the
  // pitch is a power of two), so a row's offset is two shifts and an add;
  // pitchShift is -1 for any other pitch.
  int pitchShift = -1;
  int skewShift = 32;
  std::uint16_t* columns = nullptr;  // column steps of one row, when separable
  // When separable, per pixel of the bounding box from x0 on (and
  // kAcrossSlack more): the byte offset of its left column entry, its weights
  // (128-fu) | fu << 16, and the whole turns of u it has made.
  const std::uint32_t* acrossEntries = nullptr;
  const std::uint32_t* acrossWeights = nullptr;
  const std::uint32_t* acrossTurns = nullptr;
  // When separable and magnified, and the sixteen-pixel kernels run.
  AcrossRows* acrossRows = nullptr;

  __m128i multiplier16, andMask, orMask, constant;
};

// Bytes from a pixel's top-left texel to that of the pixel `du`, `dv`
// further on in 0.32 texture coordinates, for the prefetches of the bilinear
// spans (a hint only, so an address past a wrap does no harm). Shifted in 64
// bits: a texture one texel wide shifts by 32.
inline std::ptrdiff_t TexelDistance(const Kernel& k, std::uint32_t du, std::uint32_t dv) {
  return static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(du)) >>
                                     k.indexShiftU) *
             4 +
         static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(dv)) >>
                                     k.indexShiftV) *
             k.texPitch;
}

// To the texels of the pixel eight further on in the row.
inline std::ptrdiff_t PrefetchDistance(const Kernel& k, std::uint32_t du, std::uint32_t dv) {
  return TexelDistance(k, 8 * du, 8 * dv);
}

// To the texels of the pixel two rows further down. A turned walk reads its
// texels along a slanted line that the hardware's own prefetch does not
// follow, and when the saver wakes for a frame the texture is no longer in
// the second-level cache: the wide turned spans prefetch these into it.
inline std::ptrdiff_t TwoRowsDown(const Kernel& k) {
  return TexelDistance(k, 2 * k.t->u.dy, 2 * k.t->v.dy);
}

// The row of the separable route (a quad that is not turned): the two texel
// rows its pixels read, the vertical weight towards the lower one, each
// pixel's column entry and horizontal weights, and the columns the run
// covers, from `first` on and wrapping, `count` of them.
struct SeparableRow {
  const std::uint32_t* top = nullptr;
  const std::uint32_t* bottom = nullptr;
  short fv = 0;
  const std::uint32_t* entries = nullptr;
  const std::uint32_t* weights = nullptr;
  std::uint32_t first = 0;
  std::uint32_t count = 0;
};

inline SeparableRow SeparableRowAt(const Kernel& k, int n, int x, std::uint32_t v) {
  SeparableRow r;
  const std::uint32_t vv = v - k.halfV;
  const std::uint32_t j0 =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(vv) >> k.indexShiftV);
  const std::uint32_t j1 = (j0 + 1) & k.hMask;
  r.fv = static_cast<short>((vv >> k.weightShiftV) & 127);
  r.top = reinterpret_cast<const std::uint32_t*>(k.texels +
                                                 static_cast<std::ptrdiff_t>(j0) * k.texPitch);
  r.bottom = reinterpret_cast<const std::uint32_t*>(k.texels +
                                                    static_cast<std::ptrdiff_t>(j1) * k.texPitch);
  r.entries = k.acrossEntries + (x - k.t->x0);
  r.weights = k.acrossWeights + (x - k.t->x0);
  // The texels the run reads: from its first pixel's left texel to one past
  // its last pixel's (u moves forward, by less than a turn per pixel).
  r.first = r.entries[0] >> 3;
  const std::uint32_t last = r.entries[n - 1] >> 3;
  const std::uint32_t width = k.wMask + 1;
  const std::uint64_t turns = k.acrossTurns[x - k.t->x0 + n - 1] - k.acrossTurns[x - k.t->x0];
  const std::uint64_t reach = last + turns * width;  // the run may wrap around
  r.count = static_cast<std::uint32_t>(std::min<std::uint64_t>(reach - r.first + 2, width + 1));
  return r;
}

// The last `count` pixels of a step, already shaded into `shaded` (the
// destination words not yet blended): blended and stored one by one, so
// nothing past the run's end is touched.
inline void StoreTail(const Kernel& k, std::uint32_t* dst, const std::uint32_t* shaded, int count) {
  for (int i = 0; i < count; ++i) {
    std::uint32_t v = shaded[i];
    if (k.sh.blend != Blend::Replace) {
      v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(
          _mm_cvtsi32_si128(static_cast<int>(v)), _mm_cvtsi32_si128(static_cast<int>(dst[i])))));
    }
    dst[i] = v;
  }
}

// One column step of the separable route: texel i of the row's two texel
// rows, weighted down the column, into its place in `columns`.
inline void OneColumn(std::uint16_t* columns, const SeparableRow& r, std::uint32_t i) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i p = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(r.top[i])), zero);
  const __m128i q = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(r.bottom[i])), zero);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(columns + 4 * i),
                   _mm_add_epi16(_mm_mullo_epi16(p, _mm_set1_epi16(static_cast<short>(128 - r.fv))),
                                 _mm_mullo_epi16(q, _mm_set1_epi16(r.fv))));
}

// The shift counts of the turned walk, as the shifts by register take them.
struct WalkShifts {
  __m128i indexU, indexV;    // texel index from the 0.32 coordinate
  __m128i weightU, weightV;  // the 7-bit weight below it
  __m128i row, skew;         // a row's byte offset, 2^row + 2^skew times its index
};

inline WalkShifts WalkShiftsOf(const Kernel& k) {
  return WalkShifts{_mm_cvtsi32_si128(k.indexShiftU),  _mm_cvtsi32_si128(k.indexShiftV),
                    _mm_cvtsi32_si128(k.weightShiftU), _mm_cvtsi32_si128(k.weightShiftV),
                    _mm_cvtsi32_si128(k.pitchShift),   _mm_cvtsi32_si128(k.skewShift)};
}

// --- Four pixels a step (SSE2, every processor; raster_sse2.cpp).
void ConstantSpan(const Kernel& k, std::uint32_t* dst, int n);
void DiffuseSpan(const Kernel& k, std::uint32_t* dst, int n, int x, int y);
void LinearSpan(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u, std::uint32_t v,
                std::uint32_t du, std::uint32_t dv);
void SeparableSpan(const Kernel& k, std::uint32_t* dst, int n, int x, std::uint32_t v);
// Any texture the spans above do not take: point samples, or bilinear ones
// from rows whose pitch is of no form the kernels address.
void SampledSpan(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u, std::uint32_t v,
                 std::uint32_t du, std::uint32_t dv);

// --- Eight pixels a step (AVX2; raster_avx2.cpp).
void DiffuseSpan8(const Kernel& k, std::uint32_t* dst, int n, int x, int y);
void LinearSpan8(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u, std::uint32_t v,
                 std::uint32_t du, std::uint32_t dv);
void SeparableSpan8(const Kernel& k, std::uint32_t* dst, int n, int x, std::uint32_t v);

// --- Sixteen pixels a step (AVX-512 F and BW; raster_avx512.cpp).
void DiffuseSpan16(const Kernel& k, std::uint32_t* dst, int n, int x, int y);
void LinearSpan16(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u, std::uint32_t v,
                  std::uint32_t du, std::uint32_t dv);
void SeparableSpan16(const Kernel& k, std::uint32_t* dst, int n, int x, std::uint32_t v);
// The separable route through k.acrossRows.
void AcrossRowsSpan16(const Kernel& k, std::uint32_t* dst, int n, int x, std::uint32_t v);

// Entries of the separable route's per-pixel tables past the bounding box:
// a kernel step of sixteen pixels reads up to fifteen past a run's end.
constexpr int kAcrossSlack = 16;

// Column entries a kernel may load at once from any column's on (the
// sixteen-pixel separable span selects among that many in registers); the
// table of column steps has room for them past its end.
constexpr int kColumnWindow = 16;

}  // namespace raster::detail
