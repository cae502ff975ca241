// Images in memory for the surface tests: a little padding after every row
// (so the row pitch is not the row's size), every byte pre-filled with junk,
// so bytes written outside a box, or never written inside it, show up, and
// the last row ending against a guard page, so a read or write past the
// image faults at once.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "surface/pixel_format.h"
#include "tests/support/guarded_buffer.h"

constexpr BYTE kJunk = 0xCD;

// A guarded buffer that the tests can copy out, compare and refill like the
// vector of bytes it stands for.
class GuardedBytes : public test_support::GuardedBuffer {
 public:
  using GuardedBuffer::GuardedBuffer;
  GuardedBytes(const GuardedBytes& other) : GuardedBuffer(other.size()) {
    std::copy(other.begin(), other.end(), begin());
  }
  GuardedBytes& operator=(const GuardedBytes& other) {
    if (this != &other) {
      if (size() != other.size()) GuardedBuffer::operator=(GuardedBuffer(other.size()));
      std::copy(other.begin(), other.end(), begin());
    }
    return *this;
  }
  operator std::vector<BYTE>() const { return std::vector<BYTE>(begin(), end()); }
  // Same size only.
  GuardedBytes& operator=(const std::vector<BYTE>& bytes) {
    std::copy(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size()), begin());
    return *this;
  }
  friend bool operator==(const GuardedBytes& a, const std::vector<BYTE>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const std::vector<BYTE>& a, const GuardedBytes& b) { return b == a; }
  friend bool operator==(const GuardedBytes& a, const GuardedBytes& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
};

struct TestImage {
  DWORD format;
  UINT bytesPerPixel;
  UINT width, height, depth;
  LONG rowPitch, slicePitch;
  GuardedBytes memory;
  std::vector<PALETTEENTRY> palette;  // empty: no palette pointer
  DWORD colorKey = 0;

  TestImage(DWORD imageFormat, UINT pixelBytes, UINT w, UINT h, UINT d = 1, BYTE fill = kJunk)
      : format(imageFormat),
        bytesPerPixel(pixelBytes),
        width(w),
        height(h),
        depth(d),
        rowPitch(static_cast<LONG>(w * pixelBytes + 8)),
        slicePitch(static_cast<LONG>((w * pixelBytes + 8) * h)),
        // Exactly the image: the padding after the very last row is left out.
        memory(static_cast<std::size_t>(slicePitch) * (d - 1) +
                   static_cast<std::size_t>(rowPitch) * (h - 1) + w * pixelBytes,
               fill) {}

  // The whole image as the box.
  ImageDesc Desc() {
    ImageDesc desc;
    desc.bits = memory.data();
    desc.format = format;
    desc.rowPitch = rowPitch;
    desc.slicePitch = slicePitch;
    desc.extent = {
        0, 0, static_cast<LONG>(width), static_cast<LONG>(height), 0, static_cast<LONG>(depth)};
    desc.box = desc.extent;
    desc.colorKey = colorKey;
    desc.palette = palette.empty() ? nullptr : palette.data();
    return desc;
  }

  BYTE* At(UINT x, UINT y, UINT z = 0) {
    return memory.data() + static_cast<std::size_t>(z) * slicePitch +
           static_cast<std::size_t>(y) * rowPitch + static_cast<std::size_t>(x) * bytesPerPixel;
  }

  DWORD Get(UINT x, UINT y, UINT z = 0) {
    DWORD word = 0;
    std::memcpy(&word, At(x, y, z), bytesPerPixel);
    return word;
  }

  void Set(UINT x, UINT y, DWORD word, UINT z = 0) {
    std::memcpy(At(x, y, z), &word, bytesPerPixel);
  }

  // Every pixel from a function of its position.
  template <typename F>
  void Fill(F value) {
    for (UINT z = 0; z < depth; ++z)
      for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) Set(x, y, value(x, y, z), z);
  }
};

// A small deterministic generator, so a failing sweep reruns the same way.
struct TestRandom {
  std::uint32_t state;
  explicit TestRandom(std::uint32_t seed) : state(seed) {}
  std::uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
};
