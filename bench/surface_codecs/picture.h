// Picture-like test images for the surface benchmarks.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "surface/pixel_format.h"

// A picture-like A8R8G8B8 image: smooth gradients, soft discs, edges and a
// little grain, so the encoders see the blocks they would in real textures.
struct ArgbImage {
  UINT width, height;
  std::vector<std::uint32_t> pixels;

  // `variant` moves the waves, the disc and the grain, so several pictures
  // of one size differ.
  ArgbImage(UINT w, UINT h, unsigned variant = 0)
      : width(w), height(h), pixels(static_cast<std::size_t>(w) * h) {
    std::uint32_t state = 2024 + variant;
    const float shift = 0.37f * static_cast<float>(variant);
    for (UINT y = 0; y < h; ++y)
      for (UINT x = 0; x < w; ++x) {
        state = state * 1664525u + 1013904223u;
        const float fx = static_cast<float>(x) / static_cast<float>(w),
                    fy = static_cast<float>(y) / static_cast<float>(h);
        const float wave = 0.5f + 0.5f * std::sin(fx * 9.0f + fy * 4.0f + shift);
        const float disc = std::hypot(fx - 0.6f + 0.05f * shift, fy - 0.4f) < 0.2f ? 1.0f : 0.0f;
        const float grain = static_cast<float>(state >> 28) / 255.0f;
        auto byte = [](float v) {
          return static_cast<std::uint32_t>(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f);
        };
        const std::uint32_t r = byte(0.2f + 0.6f * fy + 0.2f * disc + grain);
        const std::uint32_t g = byte(0.3f + 0.5f * wave * (1 - disc) + grain);
        const std::uint32_t b = byte(0.8f - 0.5f * fx + grain);
        const std::uint32_t a = byte(1.0f - 0.8f * fx * fy);
        pixels[static_cast<std::size_t>(y) * w + x] = a << 24 | r << 16 | g << 8 | b;
      }
  }

  ImageDesc Desc() {
    ImageDesc d;
    d.bits = pixels.data();
    d.format = D3DFMT_A8R8G8B8;
    d.rowPitch = static_cast<LONG>(width * 4);
    d.extent = d.box = {0, 0, static_cast<LONG>(width), static_cast<LONG>(height), 0, 1};
    return d;
  }

  // The image cut into 4x4 blocks, 16 pixels each, in block order.
  std::vector<std::uint32_t> Blocks(bool opaque) const {
    std::vector<std::uint32_t> blocks;
    blocks.reserve(pixels.size());
    for (UINT by = 0; by < height; by += 4)
      for (UINT bx = 0; bx < width; bx += 4)
        for (UINT i = 0; i < 16; ++i)
          blocks.push_back(pixels[(by + i / 4) * width + bx + i % 4] | (opaque ? 0xFF000000u : 0u));
    return blocks;
  }
};
