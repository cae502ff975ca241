// Round trip of a photograph-like image through the DXT formats. The image is
// built here so the test needs no data file: a sky gradient, a soft sun,
// textured hills with a hard skyline, a building with sharp edges and fine
// grain, and a smooth alpha ramp, the mix of smooth areas, edges and noise
// that block encoders meet in real pictures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "surface/convert_image.h"
#include "tests/surface/image_fixture.h"

namespace {

constexpr UINT kSize = 256;

float Lattice(int x, int y, std::uint32_t seed) {
  std::uint32_t h = static_cast<std::uint32_t>(x) * 374761393u +
                    static_cast<std::uint32_t>(y) * 668265263u + seed;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}

// Smoothly interpolated lattice noise, 0 to 1.
float ValueNoise(float x, float y, std::uint32_t seed) {
  const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y));
  float fx = x - static_cast<float>(xi), fy = y - static_cast<float>(yi);
  fx = fx * fx * (3 - 2 * fx);
  fy = fy * fy * (3 - 2 * fy);
  const float top =
      Lattice(xi, yi, seed) + (Lattice(xi + 1, yi, seed) - Lattice(xi, yi, seed)) * fx;
  const float bottom =
      Lattice(xi, yi + 1, seed) + (Lattice(xi + 1, yi + 1, seed) - Lattice(xi, yi + 1, seed)) * fx;
  return top + (bottom - top) * fy;
}

float Fractal(float x, float y, std::uint32_t seed) {
  return 0.5f * ValueNoise(x / 32, y / 32, seed) + 0.3f * ValueNoise(x / 8, y / 8, seed + 1) +
         0.2f * ValueNoise(x / 2, y / 2, seed + 2);
}

DWORD PhotoPixel(UINT ux, UINT uy) {
  const float x = static_cast<float>(ux), y = static_cast<float>(uy);
  const float skyline = 150 + 25 * std::sin(x / 40) + 12 * Fractal(x, 0, 7);
  float r, g, b;
  if (y < skyline) {
    const float t = y / skyline;
    r = 0.35f + 0.45f * t;
    g = 0.55f + 0.3f * t;
    b = 0.95f - 0.2f * t;
    const float sun = std::hypot(x - 190, y - 60) / 22;
    const float glow = std::clamp(1.4f - sun, 0.0f, 1.0f);
    r += (1 - r) * glow;
    g += (0.95f - g) * glow;
    b += (0.7f - b) * glow * 0.8f;
  } else {
    const float n = Fractal(x, y, 11);
    r = 0.18f + 0.25f * n;
    g = 0.35f + 0.35f * n;
    b = 0.12f + 0.15f * n;
  }
  if (x >= 40 && x < 96 && y >= 100 && y < 210) {  // a building with windows
    const bool window = (static_cast<int>(x) % 12) > 6 && (static_cast<int>(y) % 16) > 8;
    const float grain = 0.08f * Lattice(static_cast<int>(x), static_cast<int>(y), 3);
    r = window ? 0.95f : 0.55f + grain;
    g = window ? 0.85f : 0.5f + grain;
    b = window ? 0.4f : 0.48f + grain;
  }
  auto byte = [](float v) { return static_cast<DWORD>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
  const float alpha = std::clamp(1.2f - std::hypot(x - 128, y - 128) / 160, 0.0f, 1.0f);
  return byte(alpha) << 24 | byte(r) << 16 | byte(g) << 8 | byte(b);
}

double Psnr(double squaredError, double samples) {
  return 10.0 * std::log10(255.0 * 255.0 / (squaredError / samples));
}

TEST(DxtRoundTrip, PhotographLikeImageKeepsItsQuality) {
  struct Case {
    DWORD format;
    const char* name;
    UINT blockBytes;
    // Floors a few dB under what the encoder reaches (38.9 dB RGB); an encoder
    // that merely mixes up its index order already falls to 32.8 dB.
    double rgbFloor, alphaFloor;  // alphaFloor 0: alpha not compared
  } cases[] = {
      {D3DFMT_DXT1, "DXT1", 8, 36.0, 0.0},
      {D3DFMT_DXT3, "DXT3", 16, 36.0, 30.0},
      {D3DFMT_DXT5, "DXT5", 16, 36.0, 45.0},
  };
  for (const Case& c : cases) {
    // DXT1 keeps one bit of alpha; its colour is measured on an opaque copy.
    TestImage photo(D3DFMT_A8R8G8B8, 4, kSize, kSize);
    photo.Fill([&](UINT x, UINT y, UINT) {
      return PhotoPixel(x, y) | (c.format == D3DFMT_DXT1 ? 0xFF000000u : 0u);
    });
    SCOPED_TRACE(c.name);
    const UINT blocks = kSize / 4;
    std::vector<BYTE> compressed(static_cast<std::size_t>(blocks) * blocks * c.blockBytes, kJunk);
    ImageDesc dxt;
    dxt.bits = compressed.data();
    dxt.format = c.format;
    dxt.rowPitch = static_cast<LONG>(blocks * c.blockBytes);
    dxt.extent = dxt.box = {0, 0, kSize, kSize, 0, 1};
    ASSERT_EQ(S_OK, ConvertImage(dxt, photo.Desc(), FILTER_NONE));
    TestImage back(D3DFMT_A8R8G8B8, 4, kSize, kSize);
    ImageDesc out = back.Desc();
    ASSERT_EQ(S_OK, ConvertImage(out, dxt, FILTER_NONE));

    double rgbError = 0, alphaError = 0;
    for (UINT y = 0; y < kSize; ++y)
      for (UINT x = 0; x < kSize; ++x) {
        const DWORD a = photo.Get(x, y), b = back.Get(x, y);
        for (int shift = 0; shift < 32; shift += 8) {
          const double d =
              static_cast<double>((a >> shift) & 0xFF) - static_cast<double>((b >> shift) & 0xFF);
          (shift == 24 ? alphaError : rgbError) += d * d;
        }
      }
    const double rgbPsnr = Psnr(rgbError, 3.0 * kSize * kSize);
    const double alphaPsnr = alphaError == 0 ? 99.0 : Psnr(alphaError, 1.0 * kSize * kSize);
    std::printf(
        "%s round trip of a %ux%u photograph-like image: RGB PSNR %.2f dB, alpha PSNR %.2f dB\n",
        c.name, kSize, kSize, rgbPsnr, alphaPsnr);
    EXPECT_GE(rgbPsnr, c.rgbFloor);
    if (c.alphaFloor > 0) {
      EXPECT_GE(alphaPsnr, c.alphaFloor);
    }
  }
}

}  // namespace
