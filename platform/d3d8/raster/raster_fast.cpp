// Fast spans. Each row of a triangle is cut to the run of covered pixels by
// solving the three edge functions for x (exact integer division, so the run
// is exactly the set of pixels the reference loop would accept), and the run
// is shaded by the widest kernel the processor runs (raster_kernels.h), which
// steps the same integer planes. Every formula is the reference one
// (raster_internal.h) in lanes that hold every intermediate exactly (the
// bilinear sums, the modulate), so results are identical. What the kernels do
// not cover falls back to the reference loop.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "platform/d3d8/raster/raster_kernels.h"

namespace raster::detail {
namespace {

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

bool Classify(const DrawState& s, const DrawOptions& o, Shading* out) {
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
      sh.blend = o.repeat == 2 ? Blend::AddTwice : Blend::Add;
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

void TextureSpan(const Kernel& k, std::uint32_t* dst, int n, int x, int y) {
  const TriangleSetup& t = *k.t;
  std::uint32_t u = t.u.At(x, y, t.x0, t.y0), v = t.v.At(x, y, t.x0, t.y0);
  const std::uint32_t du = t.u.dx, dv = t.v.dx;
  if (k.linear) {
    if (k.columns != nullptr) {
      if (k.acrossRows != nullptr) return AcrossRowsSpan16(k, dst, n, x, v);
      if (k.avx512) return SeparableSpan16(k, dst, n, x, v);
      return k.avx2 ? SeparableSpan8(k, dst, n, x, v) : SeparableSpan(k, dst, n, x, v);
    }
    if (k.pitchShift >= 0) {
      if (k.avx512) return LinearSpan16(k, dst, n, u, v, du, dv);
      return k.avx2 ? LinearSpan8(k, dst, n, u, v, du, dv) : LinearSpan(k, dst, n, u, v, du, dv);
    }
  }
  SampledSpan(k, dst, n, u, v, du, dv);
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

void RasterFast(const DrawState& s, const DrawOptions& o, const TriangleSetup& t) {
  Kernel k;
  k.s = &s;
  k.t = &t;
  const KernelSet kernels =
      std::min(SupportedKernels(), g_kernelCap.load(std::memory_order_relaxed));
  k.avx2 = kernels >= KernelSet::Avx2;
  k.avx512 = kernels >= KernelSet::Avx512;
  if (!Classify(s, o, &k.sh) || (o.repeat != 1 && k.sh.blend != Blend::AddTwice)) {
    return RasterReference(s, o, t);
  }
  if (k.sh.source == Source::Diffuse && !DiffuseFits32(t)) return RasterReference(s, o, t);
  if (k.sh.source == Source::Texture) {
    const int kw = Log2Exact(s.texture.width), kh = Log2Exact(s.texture.height);
    // Byte offsets of texels are formed in 32-bit lanes: up to 4096 texels a
    // side with a power-of-two pitch of up to 64 KiB keeps them below 2^28.
    if (kw < 0 || kh < 0 || kw > 12 || kh > 12) return RasterReference(s, o, t);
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
  std::vector<std::uint16_t> acrossRowWords;
  AcrossRows acrossRows;
  std::vector<AcrossRows::Group> acrossGroups;
  if (k.sh.source == Source::Texture && k.linear && t.u.dy == 0 && t.v.dx == 0 &&
      t.u.dx < (1u << 31)) {
    // Room for a window of kColumnWindow entries read from any column's.
    columns.resize(4 * (static_cast<size_t>(s.texture.width) + 2 + kColumnWindow));
    k.columns = columns.data();
    // Entries past the last pixel: a kernel step reads past the run's end.
    const size_t span = static_cast<size_t>(t.x1 - t.x0) + kAcrossSlack;
    across.assign(3 * span, 0);
    std::uint64_t uu = static_cast<std::uint64_t>(static_cast<std::uint32_t>(t.u.c - k.halfU));
    for (size_t i = 0; i + kAcrossSlack < span; ++i) {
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
    // At most one texel a pixel across: the rows are worth weighing once.
    if (k.avx512 && std::uint64_t{t.u.dx} * static_cast<std::uint64_t>(s.texture.width) <=
                        (std::uint64_t{1} << 32)) {
      const size_t groups = (span + 15) / 16 + 1;
      acrossRowWords.resize(2 * 64 * groups);
      acrossRows.words[0] = acrossRowWords.data();
      acrossRows.words[1] = acrossRowWords.data() + 64 * groups;
      acrossGroups.resize(groups);
      acrossRows.groups = acrossGroups.data();
      k.acrossRows = &acrossRows;
    }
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
    if (o.coverage != nullptr) o.coverage->Add(y, static_cast<int>(lo), static_cast<int>(hi));
    auto* row = reinterpret_cast<std::uint32_t*>(reinterpret_cast<std::uint8_t*>(s.target.pixels) +
                                                 static_cast<std::ptrdiff_t>(y) * s.target.pitch);
    const int x = static_cast<int>(lo), n = static_cast<int>(hi - lo);
    switch (k.sh.source) {
      case Source::Constant:
        ConstantSpan(k, row + x, n);
        break;
      case Source::Diffuse:
        if (k.avx512) {
          DiffuseSpan16(k, row + x, n, x, y);
        } else if (k.avx2) {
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
