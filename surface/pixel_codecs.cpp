// The 22 per-pixel codecs and the factory. Each format is a small layout
// (storage width plus field positions, all compile-time) plugged into one
// row-loop template, so every format gets its own loop with its constants
// built in and costs one virtual call per row. The rules are written down in
// README.md next to this file.
#include <cstdint>
#include <cstring>
#include <new>

#include "surface/simd.h"
#if KALETH_SURFACE_SSE2
#include <emmintrin.h>
#endif

#include "surface/cached_codec.h"
#include "surface/pixel_codec.h"

namespace {

// A field of a pixel word: width in bits and position of its lowest bit. A
// width of 0 means the format has no such field.
struct Field {
  unsigned bits = 0;
  unsigned shift = 0;
};

template <Field F>
constexpr DWORD kFieldMax = F.bits == 0 ? 0u : (F.bits == 32 ? 0xFFFFFFFFu : (1u << F.bits) - 1u);

// NaN goes to `low` as well, so a cast never sees a value it cannot represent.
inline float ClampToField(float value, float low, float high) {
  return value >= low ? (value <= high ? value : high) : low;
}

template <Field F>
inline float ReadUnsigned(DWORD word) {
  return static_cast<float>((word >> F.shift) & kFieldMax<F>) * UnsignedFieldScale(F.bits);
}

// trunc(v * (2^n - 1) + bias), clamped to the field so that a value outside
// 0..1 never spills into the neighbouring field.
template <Field F>
inline DWORD WriteUnsigned(float value, float bias) {
  const float scaled = value * static_cast<float>(kFieldMax<F>) + bias;
  return static_cast<DWORD>(ClampToField(scaled, 0.0f, static_cast<float>(kFieldMax<F>)))
         << F.shift;
}

template <Field F>
inline float ReadSigned(DWORD word) {
  // Move the field to the top of the word, then shift back arithmetically to
  // extend its sign.
  const auto top = static_cast<std::int32_t>(word << (32 - F.shift - F.bits));
  return static_cast<float>(top >> (32 - F.bits)) * (1.0f / static_cast<float>(1u << (F.bits - 1)));
}

// trunc(v * 2^(n-1) + bias) clamped to the field's two's-complement range,
// then masked to its width so that it does not reach the fields above it.
template <Field F>
inline DWORD WriteSigned(float value, float bias) {
  constexpr float kHalf = static_cast<float>(1u << (F.bits - 1));
  const float scaled = ClampToField(value * kHalf + bias, -kHalf, kHalf - 1.0f);
  return (static_cast<DWORD>(static_cast<std::int32_t>(scaled)) & kFieldMax<F>) << F.shift;
}

// Little-endian pixel words of 1, 2, 3 or 4 bytes.
template <unsigned kBytes>
struct Storage {
  static constexpr unsigned kBytesPerPixel = kBytes;
  static DWORD Load(const BYTE* p) {
    DWORD word = 0;
    if constexpr (kBytes == 1) {
      word = p[0];
    } else if constexpr (kBytes == 2) {
      word = static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8;
    } else if constexpr (kBytes == 3) {
      word =
          static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16;
    } else {
      std::memcpy(&word, p, 4);
    }
    return word;
  }
  static void Store(BYTE* p, DWORD word) {
    if constexpr (kBytes == 4) {
      std::memcpy(p, &word, 4);
    } else {
      for (unsigned i = 0; i < kBytes; ++i) p[i] = static_cast<BYTE>(word >> (8 * i));
    }
  }
};

#if KALETH_SURFACE_SSE2
// Four pixels at a time, one channel per register. These do exactly the
// float operations of ReadUnsigned / WriteUnsigned (convert, multiply, add,
// clamp, truncate), so their results are bit-identical to the scalar loops.
template <unsigned kBytes>
inline __m128i LoadFourPixels(const BYTE* p) {
  const __m128i zero = _mm_setzero_si128();
  if constexpr (kBytes == 4) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  } else if constexpr (kBytes == 2) {
    return _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), zero);
  } else {
    int packed;
    std::memcpy(&packed, p, 4);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(packed), zero), zero);
  }
}

// Each lane holds a pixel word that fits the storage width.
template <unsigned kBytes>
inline void StoreFourPixels(BYTE* p, __m128i words) {
  if constexpr (kBytes == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), words);
  } else if constexpr (kBytes == 2) {
    // Gather the low halves of the four lanes.
    __m128i t = _mm_shufflelo_epi16(words, _MM_SHUFFLE(3, 1, 2, 0));
    t = _mm_shufflehi_epi16(t, _MM_SHUFFLE(3, 1, 2, 0));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_shuffle_epi32(t, _MM_SHUFFLE(3, 1, 2, 0)));
  } else {
    const __m128i halves = _mm_packs_epi32(words, words);  // values below 256: no saturation
    const int packed = _mm_cvtsi128_si32(_mm_packus_epi16(halves, halves));
    std::memcpy(p, &packed, 4);
  }
}

template <Field F>
inline __m128 ReadUnsignedFour(__m128i words) {
  if constexpr (F.bits == 0) {
    return _mm_set1_ps(1.0f);
  } else {
    const __m128i field = _mm_and_si128(_mm_srli_epi32(words, F.shift),
                                        _mm_set1_epi32(static_cast<int>(kFieldMax<F>)));
    return _mm_mul_ps(_mm_cvtepi32_ps(field), _mm_set1_ps(UnsignedFieldScale(F.bits)));
  }
}

// max(x, 0) gives 0 for NaN like ClampToField does.
template <Field F>
inline __m128i WriteUnsignedFour(__m128 values, __m128 biases) {
  if constexpr (F.bits == 0) {
    return _mm_setzero_si128();
  } else {
    const __m128 fieldMax = _mm_set1_ps(static_cast<float>(kFieldMax<F>));
    const __m128 scaled = _mm_add_ps(_mm_mul_ps(values, fieldMax), biases);
    const __m128 clamped = _mm_min_ps(_mm_max_ps(scaled, _mm_setzero_ps()), fieldMax);
    return _mm_slli_epi32(_mm_cvttps_epi32(clamped), F.shift);
  }
}
#endif

// Colour and alpha fields; a missing colour field reads as 1.0 (A8 is white),
// a missing alpha as 1.0; missing fields and X bits are written as 0.
template <unsigned kBytes, Field A, Field R, Field G, Field B>
struct RgbLayout {
  using Pixels = Storage<kBytes>;
  static constexpr DWORD kKind = CODEC_KIND_COLOR;
  static Color4 Read(DWORD w, const PixelCodec&) {
    Color4 c{1.0f, 1.0f, 1.0f, 1.0f};
    if constexpr (R.bits != 0) c.r = ReadUnsigned<R>(w);
    if constexpr (G.bits != 0) c.g = ReadUnsigned<G>(w);
    if constexpr (B.bits != 0) c.b = ReadUnsigned<B>(w);
    if constexpr (A.bits != 0) c.a = ReadUnsigned<A>(w);
    return c;
  }
  static DWORD Write(const Color4& c, float bias, const PixelCodec&) {
    DWORD word = 0;
    if constexpr (A.bits != 0) word |= WriteUnsigned<A>(c.a, bias);
    if constexpr (R.bits != 0) word |= WriteUnsigned<R>(c.r, bias);
    if constexpr (G.bits != 0) word |= WriteUnsigned<G>(c.g, bias);
    if constexpr (B.bits != 0) word |= WriteUnsigned<B>(c.b, bias);
    return word;
  }

#if KALETH_SURFACE_SSE2
  // Whole groups of four pixels from the row's start; each returns how many
  // pixels it did, and the one-pixel loop finishes the tail.
  static constexpr bool kHasWideRead = kBytes != 3;
  static constexpr bool kHasWideWrite = kBytes != 3;
  static UINT ReadWide(const BYTE* p, Color4* out, UINT width) {
    UINT x = 0;
    for (; x + 4 <= width; x += 4, p += 4 * kBytes) {
      const __m128i words = LoadFourPixels<kBytes>(p);
      __m128 r = ReadUnsignedFour<R>(words), g = ReadUnsignedFour<G>(words);
      __m128 b = ReadUnsignedFour<B>(words), a = ReadUnsignedFour<A>(words);
      _MM_TRANSPOSE4_PS(r, g, b, a);  // now one pixel per register
      _mm_storeu_ps(&out[x].r, r);
      _mm_storeu_ps(&out[x + 1].r, g);
      _mm_storeu_ps(&out[x + 2].r, b);
      _mm_storeu_ps(&out[x + 3].r, a);
    }
    return x;
  }
  // `biases` are the row's four pattern entries for x % 4 = 0 to 3.
  static UINT WriteWide(const Color4* in, BYTE* p, UINT width, const float* biases,
                        const PixelCodec&) {
    const __m128 bias = _mm_loadu_ps(biases);
    UINT x = 0;
    for (; x + 4 <= width; x += 4, p += 4 * kBytes) {
      __m128 r = _mm_loadu_ps(&in[x].r), g = _mm_loadu_ps(&in[x + 1].r);
      __m128 b = _mm_loadu_ps(&in[x + 2].r), a = _mm_loadu_ps(&in[x + 3].r);
      _MM_TRANSPOSE4_PS(r, g, b, a);  // now one channel per register
      const __m128i words =
          _mm_or_si128(_mm_or_si128(WriteUnsignedFour<R>(r, bias), WriteUnsignedFour<G>(g, bias)),
                       _mm_or_si128(WriteUnsignedFour<B>(b, bias), WriteUnsignedFour<A>(a, bias)));
      StoreFourPixels<kBytes>(p, words);
    }
    return x;
  }
#endif
};

// Luma with the BT.709 weights, added in this order.
inline float Luma(const Color4& c) {
  return c.r * 0.2125f + c.b * 0.0721f + c.g * 0.7154f;
}

template <unsigned kBytes, Field A, Field L>
struct LuminanceLayout {
  using Pixels = Storage<kBytes>;
  static constexpr DWORD kKind = CODEC_KIND_COLOR;
  static Color4 Read(DWORD w, const PixelCodec&) {
    const float l = ReadUnsigned<L>(w);
    Color4 c{l, l, l, 1.0f};
    if constexpr (A.bits != 0) c.a = ReadUnsigned<A>(w);
    return c;
  }
  static DWORD Write(const Color4& c, float bias, const PixelCodec&) {
    DWORD word = WriteUnsigned<L>(Luma(c), bias);
    if constexpr (A.bits != 0) word |= WriteUnsigned<A>(c.a, bias);
    return word;
  }
};

// The palette index is the low byte. With an alpha byte above it the search
// looks at colour only and the alpha is stored like any 8-bit field;
// without one the search includes alpha and no bias applies.
template <unsigned kBytes, Field A>
struct PaletteLayout {
  using Pixels = Storage<kBytes>;
  static constexpr DWORD kKind = CODEC_KIND_PALETTE;
  static Color4 Read(DWORD w, const PixelCodec& codec) {
    Color4 c = codec.palette[w & 0xFF];
    if constexpr (A.bits != 0) c.a = ReadUnsigned<A>(w);
    return c;
  }
  static DWORD Write(const Color4& c, float bias, const PixelCodec& codec) {
    // Plain scan; a later entry wins only when strictly nearer, so the lowest
    // index wins ties.
    float best = 3.40282347e38f;
    DWORD bestIndex = 0;
    for (DWORD i = 0; i < 256; ++i) {
      const Color4& e = codec.palette[i];
      const float dr = c.r - e.r, dg = c.g - e.g, db = c.b - e.b;
      float distance;
      if constexpr (A.bits != 0) {
        distance = db * db + dg * dg + dr * dr;
      } else {
        const float da = c.a - e.a;
        distance = da * da + db * db + dg * dg + dr * dr;
      }
      if (distance < best) {
        best = distance;
        bestIndex = i;
      }
    }
    DWORD word = bestIndex;
    if constexpr (A.bits != 0) word |= WriteUnsigned<A>(c.a, bias);
    return word;
  }

#if KALETH_SURFACE_SSE2
  // The same scan, four entries per step: the distances are formed with the
  // same float operations in the same order, each lane keeps the first of
  // its own nearest entries, and the lanes are merged so that the lowest
  // distance and then the lowest index wins, which is what the plain scan
  // finds.
  static constexpr bool kHasWideRead = false;
  static constexpr bool kHasWideWrite = true;
  static UINT WriteWide(const Color4* in, BYTE* p, UINT width, const float* biases,
                        const PixelCodec& codec) {
    alignas(16) float red[256], green[256], blue[256], alpha[256];
    for (int i = 0; i < 256; ++i) {
      red[i] = codec.palette[i].r;
      green[i] = codec.palette[i].g;
      blue[i] = codec.palette[i].b;
      alpha[i] = codec.palette[i].a;
    }
    const __m128i four = _mm_set1_epi32(4);
    for (UINT x = 0; x < width; ++x, p += kBytes) {
      const Color4& c = in[x];
      const __m128 r = _mm_set1_ps(c.r), g = _mm_set1_ps(c.g), b = _mm_set1_ps(c.b),
                   a = _mm_set1_ps(c.a);
      __m128 best = _mm_set1_ps(3.40282347e38f);
      __m128i bestIndex = _mm_setzero_si128();
      __m128i index = _mm_setr_epi32(0, 1, 2, 3);
      for (int i = 0; i < 256; i += 4, index = _mm_add_epi32(index, four)) {
        const __m128 dr = _mm_sub_ps(r, _mm_load_ps(red + i));
        const __m128 dg = _mm_sub_ps(g, _mm_load_ps(green + i));
        const __m128 db = _mm_sub_ps(b, _mm_load_ps(blue + i));
        __m128 distance;
        if constexpr (A.bits != 0) {
          distance =
              _mm_add_ps(_mm_add_ps(_mm_mul_ps(db, db), _mm_mul_ps(dg, dg)), _mm_mul_ps(dr, dr));
        } else {
          const __m128 da = _mm_sub_ps(a, _mm_load_ps(alpha + i));
          distance = _mm_add_ps(
              _mm_add_ps(_mm_add_ps(_mm_mul_ps(da, da), _mm_mul_ps(db, db)), _mm_mul_ps(dg, dg)),
              _mm_mul_ps(dr, dr));
        }
        const __m128 nearer = _mm_cmplt_ps(distance, best);
        const __m128i nearerBits = _mm_castps_si128(nearer);
        best = _mm_or_ps(_mm_and_ps(nearer, distance), _mm_andnot_ps(nearer, best));
        bestIndex =
            _mm_or_si128(_mm_and_si128(nearerBits, index), _mm_andnot_si128(nearerBits, bestIndex));
      }
      alignas(16) float laneBest[4];
      alignas(16) std::int32_t laneIndex[4];
      _mm_store_ps(laneBest, best);
      _mm_store_si128(reinterpret_cast<__m128i*>(laneIndex), bestIndex);
      float found = laneBest[0];
      std::int32_t foundIndex = laneIndex[0];
      for (int lane = 1; lane < 4; ++lane) {
        if (laneBest[lane] < found || (laneBest[lane] == found && laneIndex[lane] < foundIndex)) {
          found = laneBest[lane];
          foundIndex = laneIndex[lane];
        }
      }
      DWORD word = static_cast<DWORD>(foundIndex);
      if constexpr (A.bits != 0) word |= WriteUnsigned<A>(c.a, biases[x & 3]);
      Pixels::Store(p, word);
    }
    return width;
  }
#endif
};

// Signed U, V, W, Q in r, g, b, a; an unsigned luminance field goes to a.
// Absent W reads 0.0, absent Q and L read a = 1.0.
template <unsigned kBytes, Field U, Field V, Field W, Field Q, Field L>
struct SignedLayout {
  using Pixels = Storage<kBytes>;
  static constexpr DWORD kKind = CODEC_KIND_SIGNED;
  static Color4 Read(DWORD w, const PixelCodec&) {
    float b = 0.0f, a = 1.0f;
    if constexpr (W.bits != 0) b = ReadSigned<W>(w);
    if constexpr (Q.bits != 0) a = ReadSigned<Q>(w);
    if constexpr (L.bits != 0) a = ReadUnsigned<L>(w);
    return {ReadSigned<U>(w), ReadSigned<V>(w), b, a};
  }
  static DWORD Write(const Color4& c, float bias, const PixelCodec&) {
    DWORD word = WriteSigned<U>(c.r, bias) | WriteSigned<V>(c.g, bias);
    if constexpr (W.bits != 0) word |= WriteSigned<W>(c.b, bias);
    if constexpr (Q.bits != 0) word |= WriteSigned<Q>(c.a, bias);
    if constexpr (L.bits != 0) word |= WriteUnsigned<L>(c.a, bias);
    return word;
  }
};

template <typename Layout>
concept HasWideRead = requires {
  requires Layout::kHasWideRead;
};
template <typename Layout>
concept HasWideWrite = requires {
  requires Layout::kHasWideWrite;
};

// kWide: use the layout's SSE2 row loops where it has them. The reference
// codecs (kWide false) go one pixel at a time.
template <typename Layout, bool kWide>
class PerPixelCodec final : public PixelCodec {
  using Pixels = typename Layout::Pixels;
  static constexpr bool kUseWideRead = kWide && HasWideRead<Layout>;
  static constexpr bool kUseWideWrite = kWide && HasWideWrite<Layout>;

 public:
  explicit PerPixelCodec(const ImageDesc& desc)
      : PixelCodec(desc, Pixels::kBytesPerPixel * 8, Layout::kKind) {}

  void ReadRow(UINT y, UINT z, Color4* out) override {
    const BYTE* p = RowAddress(y, z);
    UINT x = 0;
    if constexpr (kUseWideRead) {
      x = Layout::ReadWide(p, out, width);
      p += x * Pixels::kBytesPerPixel;
    }
    for (; x < width; ++x, p += Pixels::kBytesPerPixel)
      out[x] = Layout::Read(Pixels::Load(p), *this);
    if constexpr (Layout::kKind != CODEC_KIND_SIGNED) {
      if (colorKeyEnabled) ApplyColorKey(out);
    }
  }

  void WriteRow(UINT y, UINT z, const Color4* in) override {
    BYTE* p = RowAddress(y, z);
    // Row y % 4 of the pattern, started (z % 4) columns further on; each row
    // of the table holds its four values twice, so x % 4 never wraps.
    const float* biases = ditherTable + (y & 3) * 8 + (z & 3);
    UINT x = 0;
    if constexpr (kUseWideWrite) {
      x = Layout::WriteWide(in, p, width, biases, *this);
      p += x * Pixels::kBytesPerPixel;
    }
    for (; x < width; ++x, p += Pixels::kBytesPerPixel) {
      Pixels::Store(p, Layout::Write(in[x], biases[x & 3], *this));
    }
  }
};

using CodecMaker = PixelCodec* (*)(const ImageDesc&);

template <typename Layout, bool kWide>
PixelCodec* Make(const ImageDesc& desc) {
  return new (std::nothrow) PerPixelCodec<Layout, kWide>(desc);
}

constexpr Field kNone{};

struct CodecRow {
  DWORD format;
  CodecMaker make;
  CodecMaker makeReference;
};

template <DWORD kFormat, typename Layout>
constexpr CodecRow Row() {
  return {kFormat, Make<Layout, true>, Make<Layout, false>};
}

// Fields are Field{bits, lowest bit}, spelled out: a bare braced list is not
// a template argument every compiler takes. RgbLayout<bytes, A, R, G, B>,
// LuminanceLayout<bytes, A, L>, PaletteLayout<bytes, A> (index in the low
// byte), SignedLayout<bytes, U, V, W, Q, L>.
// clang-format off
constexpr CodecRow kPerPixelCodecs[] = {
    Row<D3DFMT_R8G8B8,     RgbLayout<3, kNone, Field{8, 16}, Field{8, 8}, Field{8, 0}>>(),  // bytes B, G, R
    Row<D3DFMT_A8R8G8B8,   RgbLayout<4, Field{8, 24}, Field{8, 16}, Field{8, 8}, Field{8, 0}>>(),
    Row<D3DFMT_X8R8G8B8,   RgbLayout<4, kNone, Field{8, 16}, Field{8, 8}, Field{8, 0}>>(),
    Row<D3DFMT_R5G6B5,     RgbLayout<2, kNone, Field{5, 11}, Field{6, 5}, Field{5, 0}>>(),
    Row<D3DFMT_X1R5G5B5,   RgbLayout<2, kNone, Field{5, 10}, Field{5, 5}, Field{5, 0}>>(),
    Row<D3DFMT_A1R5G5B5,   RgbLayout<2, Field{1, 15}, Field{5, 10}, Field{5, 5}, Field{5, 0}>>(),
    Row<D3DFMT_A4R4G4B4,   RgbLayout<2, Field{4, 12}, Field{4, 8}, Field{4, 4}, Field{4, 0}>>(),
    Row<D3DFMT_X4R4G4B4,   RgbLayout<2, kNone, Field{4, 8}, Field{4, 4}, Field{4, 0}>>(),
    Row<D3DFMT_R3G3B2,     RgbLayout<1, kNone, Field{3, 5}, Field{3, 2}, Field{2, 0}>>(),
    Row<D3DFMT_A8R3G3B2,   RgbLayout<2, Field{8, 8}, Field{3, 5}, Field{3, 2}, Field{2, 0}>>(),
    Row<D3DFMT_A8,         RgbLayout<1, Field{8, 0}, kNone, kNone, kNone>>(),
    Row<D3DFMT_L8,         LuminanceLayout<1, kNone, Field{8, 0}>>(),
    Row<D3DFMT_A8L8,       LuminanceLayout<2, Field{8, 8}, Field{8, 0}>>(),
    Row<D3DFMT_A4L4,       LuminanceLayout<1, Field{4, 4}, Field{4, 0}>>(),
    Row<D3DFMT_P8,         PaletteLayout<1, kNone>>(),
    Row<D3DFMT_A8P8,       PaletteLayout<2, Field{8, 8}>>(),
    Row<D3DFMT_V8U8,       SignedLayout<2, Field{8, 0}, Field{8, 8}, kNone, kNone, kNone>>(),
    Row<D3DFMT_L6V5U5,     SignedLayout<2, Field{5, 0}, Field{5, 5}, kNone, kNone, Field{6, 10}>>(),
    Row<D3DFMT_X8L8V8U8,   SignedLayout<4, Field{8, 0}, Field{8, 8}, kNone, kNone, Field{8, 16}>>(),
    Row<D3DFMT_Q8W8V8U8,   SignedLayout<4, Field{8, 0}, Field{8, 8}, Field{8, 16}, Field{8, 24}, kNone>>(),
    Row<D3DFMT_V16U16,     SignedLayout<4, Field{16, 0}, Field{16, 16}, kNone, kNone, kNone>>(),
    Row<D3DFMT_W11V11U10,  SignedLayout<4, Field{10, 0}, Field{11, 10}, Field{11, 21}, kNone, kNone>>(),
};
// clang-format on
static_assert(sizeof(kPerPixelCodecs) / sizeof(kPerPixelCodecs[0]) == 22);

}  // namespace

std::unique_ptr<PixelCodec> CreateReferencePixelCodec(const ImageDesc& desc) {
  for (const CodecRow& row : kPerPixelCodecs) {
    if (row.format == desc.format) return std::unique_ptr<PixelCodec>(row.makeReference(desc));
  }
  return nullptr;
}

std::unique_ptr<PixelCodec> CreatePixelCodec(const ImageDesc& desc) {
  for (const CodecRow& row : kPerPixelCodecs) {
    if (row.format == desc.format) return std::unique_ptr<PixelCodec>(row.make(desc));
  }
  if (IsGroupedFormat(desc.format)) return std::unique_ptr<PixelCodec>(CreateCachedCodec(desc));
  return nullptr;
}
