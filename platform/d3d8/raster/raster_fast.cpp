// Fast spans. Each row of a triangle is cut to the run of covered pixels by
// solving the three edge functions for x (exact integer division, so the run
// is exactly the set of pixels the reference loop would accept), and the run
// is shaded by an SSE2 kernel (for diffuse and bilinear spans an AVX2 one,
// where the processor has it) that steps the same integer planes. Every
// formula is the reference one (raster_internal.h) in 16- and 32-bit lanes
// that hold every intermediate exactly (the bilinear sums, the modulate), so
// results are identical. What the kernels do not cover falls back to the
// reference loop.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/d3d8/raster/raster_internal.h"

namespace raster::detail {
namespace {

enum class Source : std::uint8_t { Diffuse, Texture, Constant, Unsupported };

// One of the two halves of the stage (colour or alpha) reduced to: a varying
// source, or a constant, times a per-lane multiplier (255 = none).
struct Term {
  Source source = Source::Unsupported;
  std::uint32_t multiplier = 0xFFFFFFFFu;  // A8R8G8B8 lanes
  std::uint32_t constant = 0;              // when source is Constant
};

std::uint32_t MulWords(std::uint32_t a, std::uint32_t b) {
  const Rgba x = Unpack(a), y = Unpack(b);
  Rgba r;
  for (int k = 0; k < 4; ++k) r.c[k] = Mul255(x.c[k], y.c[k]);
  return Pack(r);
}

Term Resolve(const DrawState& s, Op op, Arg a1, Arg a2, bool alpha) {
  // The texture as a term: no texture reads opaque black, and the alpha of
  // an X8R8G8B8 texture is always 255.
  auto texture = [&]() {
    Term t;
    if (s.texture.texels == nullptr) {
      t.source = Source::Constant;
      t.constant = 0xFF000000u;
    } else if (alpha && s.texture.opaque) {
      t.source = Source::Constant;
      t.constant = 0xFF000000u;
    } else {
      t.source = Source::Texture;
    }
    return t;
  };
  auto single = [&](Arg a) {
    Term t;
    switch (a) {
      case Arg::Diffuse:
        t.source = Source::Diffuse;
        break;
      case Arg::Texture:
        t = texture();
        break;
      case Arg::Factor:
        t.source = Source::Constant;
        t.constant = s.textureFactor;
        break;
    }
    return t;
  };
  switch (op) {
    case Op::Disable:
      return single(Arg::Diffuse);
    case Op::SelectArg1:
      return single(a1);
    case Op::SelectArg2:
      return single(a2);
    case Op::Modulate: {
      Term x = single(a1), y = single(a2);
      if (x.source == Source::Constant && y.source == Source::Constant) {
        x.constant = MulWords(x.constant, y.constant);
        return x;
      }
      if (x.source == Source::Constant) std::swap(x, y);
      if (y.source == Source::Constant) {
        x.multiplier = y.constant;
        return x;
      }
      return Term{};  // two varying arguments: reference loop
    }
  }
  return Term{};
}

// AddTwice: the same additive draw issued twice in a row, done at once as
// the destination plus the source doubled, both additions saturating.
enum class Blend : std::uint8_t { Replace, Add, AddTwice };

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

bool Classify(const DrawState& s, Shading* out) {
  const StageState& st = s.stage;
  const Term color = Resolve(s, st.colorOp, st.colorArg1, st.colorArg2, false);
  const Term alpha = Resolve(s, st.alphaOp, st.alphaArg1, st.alphaArg2, true);
  if (color.source == Source::Unsupported || alpha.source == Source::Unsupported) return false;
  Shading sh;
  const std::uint32_t rgb = 0x00FFFFFFu, a = 0xFF000000u;
  if (color.source == Source::Constant && alpha.source == Source::Constant) {
    sh.source = Source::Constant;
    sh.constant = (MulWords(color.constant, color.multiplier) & rgb) |
                  (MulWords(alpha.constant, alpha.multiplier) & a);
  } else if (alpha.source == Source::Constant) {
    sh.source = color.source;
    sh.multiplier = (color.multiplier & rgb) | a;
    sh.andMask = rgb;
    sh.orMask = MulWords(alpha.constant, alpha.multiplier) & a;
  } else if (color.source == Source::Constant) {
    sh.source = alpha.source;
    sh.multiplier = rgb | (alpha.multiplier & a);
    sh.andMask = a;
    sh.orMask = MulWords(color.constant, color.multiplier) & rgb;
  } else if (color.source == alpha.source) {
    sh.source = color.source;
    sh.multiplier = (color.multiplier & rgb) | (alpha.multiplier & a);
  } else {
    return false;
  }
  sh.multiply = sh.multiplier != 0xFFFFFFFFu;
  if (s.blendEnabled) {
    // Source and destination each times one or zero.
    if (s.dstBlend == BlendFactor::One) {
      if (s.srcBlend == BlendFactor::Zero) return false;  // keeps the target: reference is fine
      sh.blend = s.repeat == 2 ? Blend::AddTwice : Blend::Add;
    } else if (s.srcBlend == BlendFactor::Zero) {
      sh.source = Source::Constant;
      sh.constant = 0;
      sh.andMask = 0xFFFFFFFFu;
      sh.orMask = 0;
      sh.multiply = false;
    }
  }
  *out = sh;
  return true;
}

int Log2Exact(int n) {  // -1 unless n is a power of two
  if (n <= 0 || (n & (n - 1)) != 0) return -1;
  int k = 0;
  while ((1 << k) != n) ++k;
  return k;
}

// Splits a pitch into 2^high + 2^low (low 32 for a power of two); high is -1
// when it is no such sum or above 64 KiB.
void SplitPitch(int pitch, int* high, int* low) {
  *high = -1;
  *low = 32;
  if (pitch <= 0 || pitch > (1 << 16)) return;
  int top = 0;
  while ((2 << top) <= pitch) ++top;
  const int rest = pitch - (1 << top);
  if (rest == 0) {
    *high = top;
  } else if (Log2Exact(rest) >= 0) {
    *high = top;
    *low = Log2Exact(rest);
  }
}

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
  // When separable, per pixel of the bounding box from x0 on (and eight
  // more): the byte offset of its left column entry, its weights
  // (128-fu) | fu << 16, and the whole turns of u it has made.
  const std::uint32_t* acrossEntries = nullptr;
  const std::uint32_t* acrossWeights = nullptr;
  const std::uint32_t* acrossTurns = nullptr;

  __m128i multiplier16, andMask, orMask, constant;
};

inline __m128i Finish(const Kernel& k, __m128i lo16, __m128i hi16) {
  if (k.sh.multiply) {
    const __m128i bias = _mm_set1_epi16(128);
    __m128i a = _mm_add_epi16(_mm_mullo_epi16(lo16, k.multiplier16), bias);
    __m128i b = _mm_add_epi16(_mm_mullo_epi16(hi16, k.multiplier16), bias);
    lo16 = _mm_srli_epi16(_mm_add_epi16(a, _mm_srli_epi16(a, 8)), 8);
    hi16 = _mm_srli_epi16(_mm_add_epi16(b, _mm_srli_epi16(b, 8)), 8);
  }
  __m128i px = _mm_packus_epi16(lo16, hi16);
  return _mm_or_si128(_mm_and_si128(px, k.andMask), k.orMask);
}

inline void Store(const Kernel& k, std::uint32_t* dst, __m128i px, int count) {
  if (k.sh.blend == Blend::AddTwice) px = _mm_adds_epu8(px, px);
  if (count == 4) {
    if (k.sh.blend != Blend::Replace)
      px = _mm_adds_epu8(px, _mm_loadu_si128(reinterpret_cast<const __m128i*>(dst)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), px);
    return;
  }
  alignas(16) std::uint32_t tmp[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(tmp), px);
  for (int i = 0; i < count; ++i) {
    std::uint32_t v = tmp[i];
    if (k.sh.blend != Blend::Replace) {
      v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(
          _mm_cvtsi32_si128(static_cast<int>(v)), _mm_cvtsi32_si128(static_cast<int>(dst[i])))));
    }
    dst[i] = v;
  }
}

void ConstantSpan(const Kernel& k, std::uint32_t* dst, int n) {
  int i = 0;
  for (; i + 4 <= n; i += 4) Store(k, dst + i, k.constant, 4);
  if (i < n) Store(k, dst + i, k.constant, n - i);
}

void DiffuseSpan(const Kernel& k, std::uint32_t* dst, int n, int x, int y) {
  const TriangleSetup& t = *k.t;
  alignas(16) std::int32_t start[4], step[4];
  for (int c = 0; c < 4; ++c) {
    start[c] = static_cast<std::int32_t>(t.color[c].At(x, y, t.x0, t.y0));
    step[c] = static_cast<std::int32_t>(t.color[c].dx);
  }
  const __m128i s1 = _mm_load_si128(reinterpret_cast<const __m128i*>(step));
  const __m128i s2 = _mm_add_epi32(s1, s1);
  const __m128i s4 = _mm_add_epi32(s2, s2);
  __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(start));
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < n; i += 4) {
    const __m128i v1 = _mm_add_epi32(v0, s1), v2 = _mm_add_epi32(v0, s2),
                  v3 = _mm_add_epi32(v1, s2);
    const __m128i lo = _mm_packs_epi32(_mm_srai_epi32(v0, 16), _mm_srai_epi32(v1, 16));
    const __m128i hi = _mm_packs_epi32(_mm_srai_epi32(v2, 16), _mm_srai_epi32(v3, 16));
    // Clamp to bytes first, as the reference does, then work in 16 bits.
    const __m128i bytes = _mm_packus_epi16(lo, hi);
    const __m128i px =
        k.sh.multiply ? Finish(k, _mm_unpacklo_epi8(bytes, zero), _mm_unpackhi_epi8(bytes, zero))
                      : _mm_or_si128(_mm_and_si128(bytes, k.andMask), k.orMask);
    Store(k, dst + i, px, std::min(4, n - i));
    v0 = _mm_add_epi32(v0, s4);
  }
}

inline std::uint32_t PointTexel(const Kernel& k, std::uint32_t u, std::uint32_t v) {
  const std::uint32_t i =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(u) >> k.indexShiftU);
  const std::uint32_t j =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> k.indexShiftV);
  return reinterpret_cast<const std::uint32_t*>(k.texels +
                                                static_cast<std::ptrdiff_t>(j) * k.texPitch)[i];
}

// Sums of one pixel, 32-bit per channel: the 2x2 texels at byte offset
// `at` (row below at + nextRow) times the weights, whose pairs
// (left-top, left-bottom) and (right-top, right-bottom) sit in the 32-bit
// lane P of leftWeights and rightWeights.
template <int P>
inline __m128i BilinearSums(const Kernel& k, const std::int32_t* at, std::ptrdiff_t nextRow,
                            __m128i leftWeights, __m128i rightWeights, bool wrapped) {
  const std::uint8_t* a0 = k.texels + at[P];
  const std::uint8_t* a1 = a0 + nextRow;
  __m128i p, q;  // [top left, top right] and [bottom left, bottom right]
  if (!wrapped) {
    p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0));
    q = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a1));
  } else {
    // On the last row the row below is row 0; in the last column the right
    // neighbour is texel 0 of the row.
    const std::int32_t column = (at[P] % static_cast<std::int32_t>(k.texPitch)) >> 2;
    const std::int32_t row = at[P] / static_cast<std::int32_t>(k.texPitch);
    if (row == static_cast<std::int32_t>(k.hMask)) a1 = k.texels + 4 * column;
    const std::ptrdiff_t right = column == static_cast<std::int32_t>(k.wMask) ? -4 * column : 4;
    p = _mm_unpacklo_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(a0)),
                           _mm_cvtsi32_si128(*reinterpret_cast<const int*>(a0 + right)));
    q = _mm_unpacklo_epi32(_mm_cvtsi32_si128(*reinterpret_cast<const int*>(a1)),
                           _mm_cvtsi32_si128(*reinterpret_cast<const int*>(a1 + right)));
  }
  // Bytes top and bottom side by side per channel, then widened: each
  // multiply-add gives top x weight + bottom x weight for one column.
  const __m128i zero = _mm_setzero_si128();
  const __m128i rows = _mm_unpacklo_epi8(p, q);
  const __m128i left =
      _mm_madd_epi16(_mm_unpacklo_epi8(rows, zero), _mm_shuffle_epi32(leftWeights, P * 0x55));
  const __m128i right =
      _mm_madd_epi16(_mm_unpackhi_epi8(rows, zero), _mm_shuffle_epi32(rightWeights, P * 0x55));
  return _mm_add_epi32(left, right);
}

// Rounds four pixels of sums to 16-bit lanes [p0 | p1], [p2 | p3].
inline void RoundSums(__m128i s0, __m128i s1, __m128i s2, __m128i s3, __m128i* lo, __m128i* hi) {
  const __m128i half = _mm_set1_epi32(8192);
  s0 = _mm_srai_epi32(_mm_add_epi32(s0, half), 14);
  s1 = _mm_srai_epi32(_mm_add_epi32(s1, half), 14);
  s2 = _mm_srai_epi32(_mm_add_epi32(s2, half), 14);
  s3 = _mm_srai_epi32(_mm_add_epi32(s3, half), 14);
  *lo = _mm_packs_epi32(s0, s1);
  *hi = _mm_packs_epi32(s2, s3);
}

// The four bilinear weights of four pixels, paired for the multiply-adds:
// lane P of *left holds (128-fu)(128-fv) | (128-fu)fv << 16, of *right
// fu(128-fv) | fu fv << 16. Every product is at most 2^14.
inline void PairWeights(__m128i fu, __m128i fv, __m128i* left, __m128i* right) {
  const __m128i full = _mm_set1_epi32(128);
  const __m128i iu = _mm_sub_epi32(full, fu), iv = _mm_sub_epi32(full, fv);
  *left = _mm_or_si128(_mm_mullo_epi16(iu, iv), _mm_slli_epi32(_mm_mullo_epi16(iu, fv), 16));
  *right = _mm_or_si128(_mm_mullo_epi16(fu, iv), _mm_slli_epi32(_mm_mullo_epi16(fu, fv), 16));
}

// Bytes from a pixel's top-left texel to that of the pixel eight further on,
// for the prefetch of the bilinear spans (a hint only, so an address past a
// wrap does no harm). Shifted in 64 bits: a texture one texel wide shifts by 32.
inline std::ptrdiff_t PrefetchDistance(const Kernel& k, std::uint32_t du, std::uint32_t dv) {
  return static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(8 * du)) >>
                                     k.indexShiftU) *
             4 +
         static_cast<std::ptrdiff_t>(static_cast<std::int64_t>(static_cast<std::int32_t>(8 * dv)) >>
                                     k.indexShiftV) *
             k.texPitch;
}

// Bilinear, any orientation: the texel addresses and weights of four pixels
// at a time in 32-bit lanes, then one pair of multiply-adds per pixel.
void LinearSpan(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u, std::uint32_t v,
                std::uint32_t du, std::uint32_t dv) {
  const __m128i low7 = _mm_set1_epi32(127);
  const __m128i wMask = _mm_set1_epi32(static_cast<int>(k.wMask));
  const __m128i hMask = _mm_set1_epi32(static_cast<int>(k.hMask));
  const __m128i shiftI = _mm_cvtsi32_si128(k.indexShiftU),
                shiftJ = _mm_cvtsi32_si128(k.indexShiftV);
  const __m128i shiftFu = _mm_cvtsi32_si128(k.weightShiftU),
                shiftFv = _mm_cvtsi32_si128(k.weightShiftV);
  const __m128i shiftRow = _mm_cvtsi32_si128(k.pitchShift);
  const __m128i shiftSkew = _mm_cvtsi32_si128(k.skewShift);
  const __m128i step4U = _mm_set1_epi32(static_cast<int>(4 * du)),
                step4V = _mm_set1_epi32(static_cast<int>(4 * dv));
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m128i U = _mm_setr_epi32(static_cast<int>(uu), static_cast<int>(uu + du),
                             static_cast<int>(uu + 2 * du), static_cast<int>(uu + 3 * du));
  __m128i V = _mm_setr_epi32(static_cast<int>(vv), static_cast<int>(vv + dv),
                             static_cast<int>(vv + 2 * dv), static_cast<int>(vv + 3 * dv));
  alignas(16) std::int32_t at[4];  // byte offsets of the top-left texels
  const std::ptrdiff_t nextRow = k.texPitch;
  // A turned quad walks the texture across its rows, which defeats the
  // hardware prefetcher; ask for the texels of eight pixels ahead.
  const std::ptrdiff_t ahead = PrefetchDistance(k, du, dv);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  for (int i = 0; i < n; i += 4) {
    const __m128i i0 = _mm_srl_epi32(U, shiftI);
    const __m128i j0 = _mm_srl_epi32(V, shiftJ);
    const __m128i fu = _mm_and_si128(_mm_srl_epi32(U, shiftFu), low7);
    const __m128i fv = _mm_and_si128(_mm_srl_epi32(V, shiftFv), low7);
    _mm_store_si128(
        reinterpret_cast<__m128i*>(at),
        _mm_add_epi32(_mm_add_epi32(_mm_sll_epi32(j0, shiftRow), _mm_sll_epi32(j0, shiftSkew)),
                      _mm_slli_epi32(i0, 2)));
    // Any pixel in the last column or on the last row takes the careful way.
    const bool wrapped = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi32(i0, wMask),
                                                        _mm_cmpeq_epi32(j0, hMask))) != 0;
    const std::uintptr_t soon =
        base + static_cast<std::uintptr_t>(at[0]) + static_cast<std::uintptr_t>(ahead);
    _mm_prefetch(reinterpret_cast<const char*>(soon), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(soon + static_cast<std::uintptr_t>(nextRow)),
                 _MM_HINT_T0);
    __m128i leftWeights, rightWeights;
    PairWeights(fu, fv, &leftWeights, &rightWeights);
    __m128i lo, hi;
    RoundSums(BilinearSums<0>(k, at, nextRow, leftWeights, rightWeights, wrapped),
              BilinearSums<1>(k, at, nextRow, leftWeights, rightWeights, wrapped),
              BilinearSums<2>(k, at, nextRow, leftWeights, rightWeights, wrapped),
              BilinearSums<3>(k, at, nextRow, leftWeights, rightWeights, wrapped), &lo, &hi);
    Store(k, dst + i, Finish(k, lo, hi), std::min(4, n - i));
    U = _mm_add_epi32(U, step4U);
    V = _mm_add_epi32(V, step4V);
  }
}

// Bilinear where u follows x alone and v is the same along the row (a quad
// that is not turned). The filter's sum splits exactly: each texel of the
// row's strip is first weighted down the column into `columns` (16 bits,
// at most 255 x 128), then each pixel takes two neighbouring entries. The
// columns sit at their texel's index, with texel 0 once more after the last,
// so a pixel's entry depends on x alone: the triangle's `across` table holds
// it with the pixel's pair of horizontal weights, worked out once for all rows.
void SeparableSpan(const Kernel& k, std::uint32_t* dst, int n, int x, std::uint32_t v) {
  const std::uint32_t vv = v - k.halfV;
  const std::uint32_t j0 =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(vv) >> k.indexShiftV);
  const std::uint32_t j1 = (j0 + 1) & k.hMask;
  const short fv = static_cast<short>((vv >> k.weightShiftV) & 127);
  const auto* row0 = reinterpret_cast<const std::uint32_t*>(
      k.texels + static_cast<std::ptrdiff_t>(j0) * k.texPitch);
  const auto* row1 = reinterpret_cast<const std::uint32_t*>(
      k.texels + static_cast<std::ptrdiff_t>(j1) * k.texPitch);
  const std::uint32_t* entries = k.acrossEntries + (x - k.t->x0);
  const std::uint32_t* weights = k.acrossWeights + (x - k.t->x0);
  // The texels the run reads: from its first pixel's left texel to one past
  // its last pixel's (u moves forward, by less than a turn per pixel).
  const std::uint32_t first = entries[0] >> 3;
  const std::uint32_t last = entries[n - 1] >> 3;
  const std::uint32_t width = k.wMask + 1;
  const std::uint64_t turns = k.acrossTurns[x - k.t->x0 + n - 1] - k.acrossTurns[x - k.t->x0];
  const std::uint64_t reach = last + turns * width;  // the run may wrap around
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(reach - first + 2, width + 1));
  std::uint16_t* columns = k.columns;
  const __m128i zero = _mm_setzero_si128();
  const __m128i top = _mm_set1_epi16(static_cast<short>(128 - fv)), bottom = _mm_set1_epi16(fv);
  auto down = [&](__m128i p, __m128i q) {  // 8 bytes of each row
    return _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(p, zero), top),
                         _mm_mullo_epi16(_mm_unpacklo_epi8(q, zero), bottom));
  };
  bool zeroDone = false;
  for (std::uint32_t c = 0; c < count;) {
    const std::uint32_t i = (first + c) & k.wMask;
    zeroDone = zeroDone || i == 0;
    if (c + 4 <= count && i + 3 <= k.wMask) {  // four texels side by side
      const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + i));
      const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + i));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 4 * i), down(p, q));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(columns + 4 * i + 8),
                       down(_mm_unpackhi_epi64(p, p), _mm_unpackhi_epi64(q, q)));
      c += 4;
    } else {  // one texel, the row's first after its last
      _mm_storel_epi64(reinterpret_cast<__m128i*>(columns + 4 * i),
                       down(_mm_cvtsi32_si128(static_cast<int>(row0[i])),
                            _mm_cvtsi32_si128(static_cast<int>(row1[i]))));
      c += 1;
    }
  }
  // The right neighbour of the last texel is texel 0.
  if (zeroDone) std::memcpy(columns + 4 * width, columns, 4 * sizeof(std::uint16_t));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(columns);
  // One pixel: entries [left | right] interleaved per channel, times the
  // pair (128-fu, fu) in lane P of `w`.
  auto across = [&](std::uint32_t entry, __m128i w) {
    const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + entry));
    const __m128i pairs = _mm_unpacklo_epi16(e, _mm_unpackhi_epi64(e, e));
    return _mm_madd_epi16(pairs, w);
  };
  for (int i = 0; i < n; i += 4) {
    const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + i));
    __m128i lo, hi;
    RoundSums(across(entries[i], _mm_shuffle_epi32(w, 0x00)),
              across(entries[i + 1], _mm_shuffle_epi32(w, 0x55)),
              across(entries[i + 2], _mm_shuffle_epi32(w, 0xAA)),
              across(entries[i + 3], _mm_shuffle_epi32(w, 0xFF)), &lo, &hi);
    Store(k, dst + i, Finish(k, lo, hi), std::min(4, n - i));
  }
}

// The eight-pixel kernels, for processors with AVX2. Compiled for it alone
// (the rest of the file stays SSE2) and chosen at run time. Same formulas,
// same lane widths, so the same bits.
#define KALETH_AVX2 __attribute__((target("avx2")))

KALETH_AVX2 inline __m256i Finish8(const Kernel& k, __m256i lo16, __m256i hi16) {
  if (k.sh.multiply) {
    const __m256i m = _mm256_broadcastsi128_si256(k.multiplier16);
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i a = _mm256_add_epi16(_mm256_mullo_epi16(lo16, m), bias);
    const __m256i b = _mm256_add_epi16(_mm256_mullo_epi16(hi16, m), bias);
    lo16 = _mm256_srli_epi16(_mm256_add_epi16(a, _mm256_srli_epi16(a, 8)), 8);
    hi16 = _mm256_srli_epi16(_mm256_add_epi16(b, _mm256_srli_epi16(b, 8)), 8);
  }
  const __m256i px = _mm256_packus_epi16(lo16, hi16);
  return _mm256_or_si256(_mm256_and_si256(px, _mm256_broadcastsi128_si256(k.andMask)),
                         _mm256_broadcastsi128_si256(k.orMask));
}

KALETH_AVX2 inline void Store8(const Kernel& k, std::uint32_t* dst, __m256i px, int count) {
  if (k.sh.blend == Blend::AddTwice) px = _mm256_adds_epu8(px, px);
  if (count == 8) {
    if (k.sh.blend != Blend::Replace) {
      px = _mm256_adds_epu8(px, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dst)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), px);
    return;
  }
  alignas(32) std::uint32_t tmp[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(tmp), px);
  for (int i = 0; i < count; ++i) {
    std::uint32_t v = tmp[i];
    if (k.sh.blend != Blend::Replace) {
      v = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_adds_epu8(
          _mm_cvtsi32_si128(static_cast<int>(v)), _mm_cvtsi32_si128(static_cast<int>(dst[i])))));
    }
    dst[i] = v;
  }
}

// DiffuseSpan, eight pixels a step: four channels of two pixels in each
// register, pixels a and a + 4 side by side, so the packs put them in order.
KALETH_AVX2 void DiffuseSpan8(const Kernel& k, std::uint32_t* dst, int n, int x, int y) {
  const TriangleSetup& t = *k.t;
  alignas(16) std::int32_t start[4], step[4];
  for (int c = 0; c < 4; ++c) {
    start[c] = static_cast<std::int32_t>(t.color[c].At(x, y, t.x0, t.y0));
    step[c] = static_cast<std::int32_t>(t.color[c].dx);
  }
  const __m256i s1 =
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(step)));
  const __m256i s2 = _mm256_add_epi32(s1, s1);
  const __m256i s8 = _mm256_slli_epi32(s1, 3);
  // Wrapping adds: every lane of a covered pixel holds its exact value.
  __m256i v0 = _mm256_add_epi32(
      _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(start))),
      _mm256_inserti128_si256(_mm256_setzero_si256(), _mm_slli_epi32(_mm256_castsi256_si128(s1), 2),
                              1));
  const __m256i zero = _mm256_setzero_si256();
  for (int i = 0; i < n; i += 8) {
    const __m256i v1 = _mm256_add_epi32(v0, s1), v2 = _mm256_add_epi32(v0, s2),
                  v3 = _mm256_add_epi32(v1, s2);
    const __m256i lo = _mm256_packs_epi32(_mm256_srai_epi32(v0, 16), _mm256_srai_epi32(v1, 16));
    const __m256i hi = _mm256_packs_epi32(_mm256_srai_epi32(v2, 16), _mm256_srai_epi32(v3, 16));
    // Clamp to bytes first, as the reference does, then work in 16 bits.
    const __m256i bytes = _mm256_packus_epi16(lo, hi);
    const __m256i px =
        k.sh.multiply
            ? Finish8(k, _mm256_unpacklo_epi8(bytes, zero), _mm256_unpackhi_epi8(bytes, zero))
            : _mm256_or_si256(_mm256_and_si256(bytes, _mm256_broadcastsi128_si256(k.andMask)),
                              _mm256_broadcastsi128_si256(k.orMask));
    Store8(k, dst + i, px, std::min(8, n - i));
    v0 = _mm256_add_epi32(v0, s8);
  }
}

// The 2x2 texels of one pixel whose top-left texel is at byte offset `at`:
// [top left, top right, bottom left, bottom right].
template <bool Wrapped>
KALETH_AVX2 inline __m128i Quad(const Kernel& k, std::int32_t at, std::ptrdiff_t nextRow) {
  const std::uint8_t* a0 = k.texels + at;
  const std::uint8_t* a1 = a0 + nextRow;
  if (!Wrapped) {
    const __m128i p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0));
    return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(p), reinterpret_cast<const double*>(a1)));
  }
  // On the last row the row below is row 0; in the last column the right
  // neighbour is texel 0 of the row.
  const std::int32_t column = (at % static_cast<std::int32_t>(k.texPitch)) >> 2;
  const std::int32_t row = at / static_cast<std::int32_t>(k.texPitch);
  if (row == static_cast<std::int32_t>(k.hMask)) a1 = k.texels + 4 * column;
  const std::ptrdiff_t right = column == static_cast<std::int32_t>(k.wMask) ? -4 * column : 4;
  std::int32_t w[4];
  std::memcpy(&w[0], a0, 4);
  std::memcpy(&w[1], a0 + right, 4);
  std::memcpy(&w[2], a1, 4);
  std::memcpy(&w[3], a1 + right, 4);
  return _mm_setr_epi32(w[0], w[1], w[2], w[3]);
}

// The 2x2 texels of pixels a (low half) and b (high half).
template <bool Wrapped>
KALETH_AVX2 inline __m256i Quads(const Kernel& k, std::int32_t a, std::int32_t b,
                                 std::ptrdiff_t nextRow) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(Quad<Wrapped>(k, a, nextRow)),
                                 Quad<Wrapped>(k, b, nextRow), 1);
}

// Sums of pixels a (low half) and a + 4 (high half), 32 bits per channel.
// Each half holds its pixel's 2x2 texels; the byte shuffles put top and
// bottom of one column side by side per channel, widened to 16 bits, and the
// multiply-adds take the weights from lane a of each half.
template <int A>
KALETH_AVX2 inline __m256i Sums8(__m256i texels, __m256i leftWeights, __m256i rightWeights) {
  const __m256i leftOrder =
      _mm256_setr_epi8(0, -1, 8, -1, 1, -1, 9, -1, 2, -1, 10, -1, 3, -1, 11, -1, 0, -1, 8, -1, 1,
                       -1, 9, -1, 2, -1, 10, -1, 3, -1, 11, -1);
  const __m256i rightOrder =
      _mm256_setr_epi8(4, -1, 12, -1, 5, -1, 13, -1, 6, -1, 14, -1, 7, -1, 15, -1, 4, -1, 12, -1, 5,
                       -1, 13, -1, 6, -1, 14, -1, 7, -1, 15, -1);
  const __m256i left = _mm256_madd_epi16(_mm256_shuffle_epi8(texels, leftOrder),
                                         _mm256_shuffle_epi32(leftWeights, A * 0x55));
  const __m256i right = _mm256_madd_epi16(_mm256_shuffle_epi8(texels, rightOrder),
                                          _mm256_shuffle_epi32(rightWeights, A * 0x55));
  const __m256i sum = _mm256_add_epi32(left, right);
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8192)), 14);
}

// LinearSpan, eight pixels a step.
KALETH_AVX2 void LinearSpan8(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u,
                             std::uint32_t v, std::uint32_t du, std::uint32_t dv) {
  const __m256i low7 = _mm256_set1_epi32(127);
  const __m256i wMask = _mm256_set1_epi32(static_cast<int>(k.wMask));
  const __m256i hMask = _mm256_set1_epi32(static_cast<int>(k.hMask));
  const __m128i shiftI = _mm_cvtsi32_si128(k.indexShiftU),
                shiftJ = _mm_cvtsi32_si128(k.indexShiftV);
  const __m128i shiftFu = _mm_cvtsi32_si128(k.weightShiftU),
                shiftFv = _mm_cvtsi32_si128(k.weightShiftV);
  const __m128i shiftRow = _mm_cvtsi32_si128(k.pitchShift);
  const __m128i shiftSkew = _mm_cvtsi32_si128(k.skewShift);
  const __m256i step8U = _mm256_set1_epi32(static_cast<int>(8 * du));
  const __m256i step8V = _mm256_set1_epi32(static_cast<int>(8 * dv));
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m256i U = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(uu)),
                               _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(du))));
  __m256i V = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(vv)),
                               _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(dv))));
  const __m256i full = _mm256_set1_epi32(128);
  alignas(32) std::int32_t at[8];  // byte offsets of the top-left texels
  const std::ptrdiff_t nextRow = k.texPitch;
  // As in LinearSpan: prefetch the texels of the pixel eight ahead.
  const std::ptrdiff_t ahead = PrefetchDistance(k, du, dv);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  for (int i = 0; i < n; i += 8) {
    const __m256i i0 = _mm256_srl_epi32(U, shiftI);
    const __m256i j0 = _mm256_srl_epi32(V, shiftJ);
    const __m256i fu = _mm256_and_si256(_mm256_srl_epi32(U, shiftFu), low7);
    const __m256i fv = _mm256_and_si256(_mm256_srl_epi32(V, shiftFv), low7);
    _mm256_store_si256(reinterpret_cast<__m256i*>(at),
                       _mm256_add_epi32(_mm256_add_epi32(_mm256_sll_epi32(j0, shiftRow),
                                                         _mm256_sll_epi32(j0, shiftSkew)),
                                        _mm256_slli_epi32(i0, 2)));
    const bool wrapped = _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi32(i0, wMask),
                                                              _mm256_cmpeq_epi32(j0, hMask))) != 0;
    const std::uintptr_t soon =
        base + static_cast<std::uintptr_t>(at[0]) + static_cast<std::uintptr_t>(ahead);
    _mm_prefetch(reinterpret_cast<const char*>(soon), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(soon + static_cast<std::uintptr_t>(nextRow)),
                 _MM_HINT_T0);
    // Lane of each pixel: (128-fu)(128-fv) | (128-fu)fv << 16 on the left
    // column, fu(128-fv) | fu fv << 16 on the right; each at most 2^14.
    const __m256i iu = _mm256_sub_epi32(full, fu), iv = _mm256_sub_epi32(full, fv);
    const __m256i leftWeights = _mm256_or_si256(_mm256_mullo_epi16(iu, iv),
                                                _mm256_slli_epi32(_mm256_mullo_epi16(iu, fv), 16));
    const __m256i rightWeights = _mm256_or_si256(_mm256_mullo_epi16(fu, iv),
                                                 _mm256_slli_epi32(_mm256_mullo_epi16(fu, fv), 16));
    __m256i t0, t1, t2, t3;  // pixels 0 and 4, 1 and 5, 2 and 6, 3 and 7
    if (!wrapped) {
      t0 = Quads<false>(k, at[0], at[4], nextRow);
      t1 = Quads<false>(k, at[1], at[5], nextRow);
      t2 = Quads<false>(k, at[2], at[6], nextRow);
      t3 = Quads<false>(k, at[3], at[7], nextRow);
    } else {
      t0 = Quads<true>(k, at[0], at[4], nextRow);
      t1 = Quads<true>(k, at[1], at[5], nextRow);
      t2 = Quads<true>(k, at[2], at[6], nextRow);
      t3 = Quads<true>(k, at[3], at[7], nextRow);
    }
    // [p0 p1 | p4 p5] and [p2 p3 | p6 p7] in 16 bits, packed to bytes in order.
    const __m256i lo = _mm256_packs_epi32(Sums8<0>(t0, leftWeights, rightWeights),
                                          Sums8<1>(t1, leftWeights, rightWeights));
    const __m256i hi = _mm256_packs_epi32(Sums8<2>(t2, leftWeights, rightWeights),
                                          Sums8<3>(t3, leftWeights, rightWeights));
    Store8(k, dst + i, Finish8(k, lo, hi), std::min(8, n - i));
    U = _mm256_add_epi32(U, step8U);
    V = _mm256_add_epi32(V, step8V);
  }
}

// SeparableSpan, four texels a step down the columns and eight pixels a
// step across.
KALETH_AVX2 inline __m256i Down4(const std::uint32_t* row0, const std::uint32_t* row1, __m256i top,
                                 __m256i bottom) {
  const __m256i p = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row0)));
  const __m256i q = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row1)));
  return _mm256_add_epi16(_mm256_mullo_epi16(p, top), _mm256_mullo_epi16(q, bottom));
}

// Pixels a (low half) and a + 4 (high half): the column entries [left |
// right] at their byte offsets interleaved per channel, times the pair
// (128-fu, fu) in lane a of each half of `weights`, rounded.
template <int A>
KALETH_AVX2 inline __m256i Across8(const std::uint8_t* bytes, const std::uint32_t* entries,
                                   __m256i weights) {
  const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1,
                                         8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
  const __m256i e = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + entries[A]))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + entries[A + 4])), 1);
  const __m256i sum =
      _mm256_madd_epi16(_mm256_shuffle_epi8(e, order), _mm256_shuffle_epi32(weights, A * 0x55));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(8192)), 14);
}

KALETH_AVX2 void SeparableSpan8(const Kernel& k, std::uint32_t* dst, int n, int x,
                                std::uint32_t v) {
  const std::uint32_t vv = v - k.halfV;
  const std::uint32_t j0 =
      static_cast<std::uint32_t>(static_cast<std::uint64_t>(vv) >> k.indexShiftV);
  const std::uint32_t j1 = (j0 + 1) & k.hMask;
  const short fv = static_cast<short>((vv >> k.weightShiftV) & 127);
  const auto* row0 = reinterpret_cast<const std::uint32_t*>(
      k.texels + static_cast<std::ptrdiff_t>(j0) * k.texPitch);
  const auto* row1 = reinterpret_cast<const std::uint32_t*>(
      k.texels + static_cast<std::ptrdiff_t>(j1) * k.texPitch);
  const std::uint32_t* entries = k.acrossEntries + (x - k.t->x0);
  const std::uint32_t* weights = k.acrossWeights + (x - k.t->x0);
  const std::uint32_t first = entries[0] >> 3;
  const std::uint32_t last = entries[n - 1] >> 3;
  const std::uint32_t width = k.wMask + 1;
  const std::uint64_t turns = k.acrossTurns[x - k.t->x0 + n - 1] - k.acrossTurns[x - k.t->x0];
  const std::uint64_t reach = last + turns * width;
  const std::uint32_t count =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(reach - first + 2, width + 1));
  std::uint16_t* columns = k.columns;
  const __m256i top = _mm256_set1_epi16(static_cast<short>(128 - fv)),
                bottom = _mm256_set1_epi16(fv);
  bool zeroDone = false;
  for (std::uint32_t c = 0; c < count;) {
    const std::uint32_t i = (first + c) & k.wMask;
    zeroDone = zeroDone || i == 0;
    if (c + 4 <= count && i + 3 <= k.wMask) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(columns + 4 * i),
                          Down4(row0 + i, row1 + i, top, bottom));
      c += 4;
    } else {
      const __m128i p = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(row0[i])));
      const __m128i q = _mm_cvtepu8_epi16(_mm_cvtsi32_si128(static_cast<int>(row1[i])));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(columns + 4 * i),
                       _mm_add_epi16(_mm_mullo_epi16(p, _mm256_castsi256_si128(top)),
                                     _mm_mullo_epi16(q, _mm256_castsi256_si128(bottom))));
      c += 1;
    }
  }
  if (zeroDone) std::memcpy(columns + 4 * width, columns, 4 * sizeof(std::uint16_t));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(columns);
  for (int i = 0; i < n; i += 8) {
    const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights + i));
    const __m256i lo =
        _mm256_packs_epi32(Across8<0>(bytes, entries + i, w), Across8<1>(bytes, entries + i, w));
    const __m256i hi =
        _mm256_packs_epi32(Across8<2>(bytes, entries + i, w), Across8<3>(bytes, entries + i, w));
    Store8(k, dst + i, Finish8(k, lo, hi), std::min(8, n - i));
  }
}

// LinearSpan, sixteen pixels a step, for processors with AVX-512 (F and BW).
// The four texels of every pixel come from four gathers, the wrap folded
// into their offsets, so no shuffle assembles them; the pairs (top left,
// top right) and (bottom left, bottom right) meet their weights in
// multiply-adds. The sum is the reference's, exact in 32 bits, rounded once.
#define KALETH_AVX512 __attribute__((target("avx512f,avx512bw")))
// gcc 12's AVX-512 intrinsics start from an "undefined" register that its
// own uninitialised-use warning then reports; the values are all defined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

KALETH_AVX512 inline __m512i Broadcast16(__m128i lanes) {
  return _mm512_broadcast_i32x4(lanes);
}

// Sums of the pixels at dword P of every 128-bit lane: the byte pairs of
// `top` and `bottom` (top left with top right, bottom left with bottom
// right, per channel) widened to 16 bits, times the weight pairs of lane P.
template <int P>
KALETH_AVX512 inline __m512i Sums16(__m512i top, __m512i bottom, __m512i topWeights,
                                    __m512i bottomWeights) {
  const __m512i sum = _mm512_add_epi32(
      _mm512_madd_epi16(top,
                        _mm512_shuffle_epi32(topWeights, static_cast<_MM_PERM_ENUM>(P * 0x55))),
      _mm512_madd_epi16(bottom,
                        _mm512_shuffle_epi32(bottomWeights, static_cast<_MM_PERM_ENUM>(P * 0x55))));
  return _mm512_srai_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(8192)), 14);
}

KALETH_AVX512 void LinearSpan16(const Kernel& k, std::uint32_t* dst, int n, std::uint32_t u,
                                std::uint32_t v, std::uint32_t du, std::uint32_t dv) {
  const __m512i low7 = _mm512_set1_epi32(127);
  const __m512i full = _mm512_set1_epi32(128);
  const __m512i zero = _mm512_setzero_si512();
  const __m512i wMask = _mm512_set1_epi32(static_cast<int>(k.wMask));
  const __m512i hMask = _mm512_set1_epi32(static_cast<int>(k.hMask));
  const __m512i nextTexel = _mm512_set1_epi32(4);
  const __m512i nextRow = _mm512_set1_epi32(static_cast<int>(k.texPitch));
  const __m128i shiftI = _mm_cvtsi32_si128(k.indexShiftU),
                shiftJ = _mm_cvtsi32_si128(k.indexShiftV);
  const __m128i shiftFu = _mm_cvtsi32_si128(k.weightShiftU),
                shiftFv = _mm_cvtsi32_si128(k.weightShiftV);
  const __m128i shiftRow = _mm_cvtsi32_si128(k.pitchShift);
  const __m128i shiftSkew = _mm_cvtsi32_si128(k.skewShift);
  const __m512i lanes = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  const std::uint32_t uu = u - k.halfU, vv = v - k.halfV;
  __m512i U = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(uu)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(du))));
  __m512i V = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(vv)),
                               _mm512_mullo_epi32(lanes, _mm512_set1_epi32(static_cast<int>(dv))));
  const __m512i step16U = _mm512_set1_epi32(static_cast<int>(16 * du));
  const __m512i step16V = _mm512_set1_epi32(static_cast<int>(16 * dv));
  const __m512i multiplier = Broadcast16(k.multiplier16);
  const __m512i andMask = Broadcast16(k.andMask), orMask = Broadcast16(k.orMask);
  // As in LinearSpan: prefetch the texels of the pixel eight ahead.
  const std::ptrdiff_t ahead = PrefetchDistance(k, du, dv);
  const std::uintptr_t base = reinterpret_cast<std::uintptr_t>(k.texels);
  for (int i = 0; i < n; i += 16) {
    const __m512i i0 = _mm512_srl_epi32(U, shiftI);
    const __m512i j0 = _mm512_srl_epi32(V, shiftJ);
    const __m512i fu = _mm512_and_si512(_mm512_srl_epi32(U, shiftFu), low7);
    const __m512i fv = _mm512_and_si512(_mm512_srl_epi32(V, shiftFv), low7);
    const __m512i rowStart =
        _mm512_add_epi32(_mm512_sll_epi32(j0, shiftRow), _mm512_sll_epi32(j0, shiftSkew));
    const __m512i column = _mm512_slli_epi32(i0, 2);
    const __m512i topLeft = _mm512_add_epi32(rowStart, column);
    // The right neighbour of the last column is texel 0 of the row, the row
    // below the last is row 0.
    const __m512i right =
        _mm512_mask_sub_epi32(nextTexel, _mm512_cmpeq_epi32_mask(i0, wMask), zero, column);
    const __m512i down =
        _mm512_mask_sub_epi32(nextRow, _mm512_cmpeq_epi32_mask(j0, hMask), zero, rowStart);
    const __m512i bottomLeft = _mm512_add_epi32(topLeft, down);
    const std::uintptr_t soon =
        base + static_cast<std::uintptr_t>(_mm_cvtsi128_si32(_mm512_castsi512_si128(topLeft))) +
        static_cast<std::uintptr_t>(ahead);
    _mm_prefetch(reinterpret_cast<const char*>(soon), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(soon + static_cast<std::uintptr_t>(k.texPitch)),
                 _MM_HINT_T0);
    const __m512i t00 = _mm512_i32gather_epi32(topLeft, k.texels, 1);
    const __m512i t10 = _mm512_i32gather_epi32(_mm512_add_epi32(topLeft, right), k.texels, 1);
    const __m512i t01 = _mm512_i32gather_epi32(bottomLeft, k.texels, 1);
    const __m512i t11 = _mm512_i32gather_epi32(_mm512_add_epi32(bottomLeft, right), k.texels, 1);
    // Weight pairs per pixel: (128-fu)(128-fv) | fu(128-fv) << 16 for the top
    // texels, (128-fu)fv | fu fv << 16 for the bottom ones; each at most 2^14.
    const __m512i iu = _mm512_sub_epi32(full, fu), iv = _mm512_sub_epi32(full, fv);
    const __m512i topWeights = _mm512_or_si512(_mm512_mullo_epi16(iu, iv),
                                               _mm512_slli_epi32(_mm512_mullo_epi16(fu, iv), 16));
    const __m512i bottomWeights = _mm512_or_si512(
        _mm512_mullo_epi16(iu, fv), _mm512_slli_epi32(_mm512_mullo_epi16(fu, fv), 16));
    // Per 128-bit lane, pixels 0 and 1 of the lane, then 2 and 3: left and
    // right texel side by side per channel.
    const __m512i top01 = _mm512_unpacklo_epi8(t00, t10), top23 = _mm512_unpackhi_epi8(t00, t10);
    const __m512i bottom01 = _mm512_unpacklo_epi8(t01, t11),
                  bottom23 = _mm512_unpackhi_epi8(t01, t11);
    const __m512i s0 = Sums16<0>(_mm512_unpacklo_epi8(top01, zero),
                                 _mm512_unpacklo_epi8(bottom01, zero), topWeights, bottomWeights);
    const __m512i s1 = Sums16<1>(_mm512_unpackhi_epi8(top01, zero),
                                 _mm512_unpackhi_epi8(bottom01, zero), topWeights, bottomWeights);
    const __m512i s2 = Sums16<2>(_mm512_unpacklo_epi8(top23, zero),
                                 _mm512_unpacklo_epi8(bottom23, zero), topWeights, bottomWeights);
    const __m512i s3 = Sums16<3>(_mm512_unpackhi_epi8(top23, zero),
                                 _mm512_unpackhi_epi8(bottom23, zero), topWeights, bottomWeights);
    __m512i lo = _mm512_packs_epi32(s0, s1), hi = _mm512_packs_epi32(s2, s3);
    if (k.sh.multiply) {
      const __m512i bias = _mm512_set1_epi16(128);
      const __m512i a = _mm512_add_epi16(_mm512_mullo_epi16(lo, multiplier), bias);
      const __m512i b = _mm512_add_epi16(_mm512_mullo_epi16(hi, multiplier), bias);
      lo = _mm512_srli_epi16(_mm512_add_epi16(a, _mm512_srli_epi16(a, 8)), 8);
      hi = _mm512_srli_epi16(_mm512_add_epi16(b, _mm512_srli_epi16(b, 8)), 8);
    }
    __m512i px = _mm512_or_si512(_mm512_and_si512(_mm512_packus_epi16(lo, hi), andMask), orMask);
    // A run's last pixels are loaded and stored under a mask: nothing past
    // its end is touched.
    const int count = std::min(16, n - i);
    const __mmask16 live = static_cast<__mmask16>(count == 16 ? 0xFFFF : (1u << count) - 1);
    if (k.sh.blend == Blend::AddTwice) px = _mm512_adds_epu8(px, px);
    if (k.sh.blend != Blend::Replace)
      px = _mm512_adds_epu8(px, _mm512_maskz_loadu_epi32(live, dst + i));
    _mm512_mask_storeu_epi32(dst + i, live, px);
    U = _mm512_add_epi32(U, step16U);
    V = _mm512_add_epi32(V, step16V);
  }
}
#pragma GCC diagnostic pop

void TextureSpan(const Kernel& k, std::uint32_t* dst, int n, int x, int y) {
  const TriangleSetup& t = *k.t;
  std::uint32_t u = t.u.At(x, y, t.x0, t.y0), v = t.v.At(x, y, t.x0, t.y0);
  const std::uint32_t du = t.u.dx, dv = t.v.dx;
  if (k.linear) {
    if (k.columns != nullptr) {
      return k.avx2 ? SeparableSpan8(k, dst, n, x, v) : SeparableSpan(k, dst, n, x, v);
    }
    if (k.pitchShift >= 0) {
      if (k.avx512) return LinearSpan16(k, dst, n, u, v, du, dv);
      return k.avx2 ? LinearSpan8(k, dst, n, u, v, du, dv) : LinearSpan(k, dst, n, u, v, du, dv);
    }
  }
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < n; i += 4) {
    std::uint32_t texel[4];
    for (int j = 0; j < 4; ++j) {
      // Rows whose pitch is no power of two are rare: the plain sample.
      texel[j] = k.linear ? SampleTexture(k.s->texture, u, v, true) : PointTexel(k, u, v);
      u += du;
      v += dv;
    }
    const __m128i px = _mm_setr_epi32(static_cast<int>(texel[0]), static_cast<int>(texel[1]),
                                      static_cast<int>(texel[2]), static_cast<int>(texel[3]));
    Store(k, dst + i, Finish(k, _mm_unpacklo_epi8(px, zero), _mm_unpackhi_epi8(px, zero)),
          std::min(4, n - i));
  }
}

// Whether every diffuse value over the bounding box fits 32 bits, so the
// kernel can step them in 32-bit lanes.
bool DiffuseFits32(const TriangleSetup& t) {
  for (const Plane64& p : t.color) {
    for (int cx : {t.x0, t.x1 - 1}) {
      for (int cy : {t.y0, t.y1 - 1}) {
        const std::int64_t v = p.At(cx, cy, t.x0, t.y0);
        if (v < -(std::int64_t{1} << 30) || v > (std::int64_t{1} << 30)) return false;
      }
    }
    // Four steps at once must fit too.
    if (p.dx < -(std::int64_t{1} << 28) || p.dx > (std::int64_t{1} << 28)) return false;
  }
  return true;
}

std::atomic<KernelSet> g_kernelCap{KernelSet::Avx512};

}  // namespace

KernelSet SupportedKernels() {
  static const KernelSet supported =
      __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") ? KernelSet::Avx512
      : __builtin_cpu_supports("avx2")                                        ? KernelSet::Avx2
                                                                              : KernelSet::Sse2;
  return supported;
}

void CapKernels(KernelSet widest) {
  g_kernelCap.store(widest, std::memory_order_relaxed);
}

void RasterFast(const DrawState& s, const TriangleSetup& t) {
  Kernel k;
  k.s = &s;
  k.t = &t;
  const KernelSet kernels =
      std::min(SupportedKernels(), g_kernelCap.load(std::memory_order_relaxed));
  k.avx2 = kernels >= KernelSet::Avx2;
  k.avx512 = kernels >= KernelSet::Avx512;
  if (!Classify(s, &k.sh) || (s.repeat != 1 && k.sh.blend != Blend::AddTwice)) {
    return RasterReference(s, t);
  }
  if (k.sh.source == Source::Diffuse && !DiffuseFits32(t)) return RasterReference(s, t);
  if (k.sh.source == Source::Texture) {
    const int kw = Log2Exact(s.texture.width), kh = Log2Exact(s.texture.height);
    // Byte offsets of texels are formed in 32-bit lanes: up to 4096 texels a
    // side with a power-of-two pitch of up to 64 KiB keeps them below 2^28.
    if (kw < 0 || kh < 0 || kw > 12 || kh > 12) return RasterReference(s, t);
    k.texels = reinterpret_cast<const std::uint8_t*>(s.texture.texels);
    k.texPitch = s.texture.pitch;
    k.wMask = static_cast<std::uint32_t>(s.texture.width - 1);
    k.hMask = static_cast<std::uint32_t>(s.texture.height - 1);
    k.halfU = 1u << (31 - kw);
    k.halfV = 1u << (31 - kh);
    k.indexShiftU = 32 - kw;
    k.indexShiftV = 32 - kh;
    k.weightShiftU = 25 - kw;
    k.weightShiftV = 25 - kh;
    k.linear = t.linear;
    SplitPitch(s.texture.pitch, &k.pitchShift, &k.skewShift);
  }
  // u along x only and v along y only, and u moving forward by less than a
  // turn per pixel: every row reads one strip of texels.
  std::vector<std::uint16_t> columns;
  std::vector<std::uint32_t> across;
  if (k.sh.source == Source::Texture && k.linear && t.u.dy == 0 && t.v.dx == 0 &&
      t.u.dx < (1u << 31)) {
    columns.resize(4 * (static_cast<size_t>(s.texture.width) + 2));
    k.columns = columns.data();
    // Eight entries more than pixels: a kernel step reads past the run's end.
    const size_t span = static_cast<size_t>(t.x1 - t.x0) + 8;
    across.assign(3 * span, 0);
    std::uint64_t uu = static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.u.c - k.halfU));
    for (size_t i = 0; i < span - 8; ++i) {
      const std::uint32_t u32 = static_cast<std::uint32_t>(uu);
      const std::uint32_t fu = (u32 >> k.weightShiftU) & 127;
      across[i] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(u32) >> k.indexShiftU) << 3;
      across[span + i] = (128 - fu) | (fu << 16);
      across[2 * span + i] = static_cast<std::uint32_t>(uu >> 32);
      uu += t.u.dx;
    }
    k.acrossEntries = across.data();
    k.acrossWeights = across.data() + span;
    k.acrossTurns = across.data() + 2 * span;
  }
  const Rgba m = Unpack(k.sh.multiplier);
  k.multiplier16 = _mm_setr_epi16(static_cast<short>(m.c[0]), static_cast<short>(m.c[1]),
                                  static_cast<short>(m.c[2]), static_cast<short>(m.c[3]),
                                  static_cast<short>(m.c[0]), static_cast<short>(m.c[1]),
                                  static_cast<short>(m.c[2]), static_cast<short>(m.c[3]));
  k.andMask = _mm_set1_epi32(static_cast<int>(k.sh.andMask));
  k.orMask = _mm_set1_epi32(static_cast<int>(k.sh.orMask));
  k.constant = _mm_set1_epi32(static_cast<int>(k.sh.constant));

  for (int y = t.y0; y < t.y1; ++y) {
    // Cut the row to the pixels where all three edge functions are >= 0.
    std::int64_t lo = t.x0, hi = t.x1;
    for (const Plane64& e : t.edge) {
      const std::int64_t atX0 = e.c + e.dy * (y - t.y0);
      if (e.dx > 0) {
        lo = std::max(lo, t.x0 - FloorDiv(atX0, e.dx));  // x0 + ceil(-atX0 / dx)
      } else if (e.dx < 0) {
        hi = std::min(hi, t.x0 + FloorDiv(atX0, -e.dx) + 1);
      } else if (atX0 < 0) {
        hi = lo;
      }
    }
    if (lo >= hi) continue;
    if (s.coverage != nullptr) s.coverage->Add(y, static_cast<int>(lo), static_cast<int>(hi));
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(s.target.pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * s.target.pitch);
    const int x = static_cast<int>(lo), n = static_cast<int>(hi - lo);
    switch (k.sh.source) {
      case Source::Constant:
        ConstantSpan(k, row + x, n);
        break;
      case Source::Diffuse:
        if (k.avx2) {
          DiffuseSpan8(k, row + x, n, x, y);
        } else {
          DiffuseSpan(k, row + x, n, x, y);
        }
        break;
      case Source::Texture:
        TextureSpan(k, row + x, n, x, y);
        break;
      case Source::Unsupported:
        break;
    }
  }
}

}  // namespace raster::detail
