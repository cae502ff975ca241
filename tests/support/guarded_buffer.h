#pragma once

// Test buffers whose last byte sits right before a page that may not be touched, so that a read
// or a write one byte past the end faults at once instead of landing in slack. Use one for every
// image a test hands to the code under test, sized exactly as its descriptor covers
// (pitch * (rows - 1) + bytes of the last row, or pitch * rows).

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace test_support {

class GuardedBuffer {
 public:
  // `size` bytes, filled with `fill`. The end of the buffer is page-aligned, so its start is
  // aligned as far as `size` is: keep `size` a multiple of 4 (or 16) where the code under test
  // reads whole words.
  explicit GuardedBuffer(std::size_t size, std::uint8_t fill = 0);
  ~GuardedBuffer();
  GuardedBuffer(GuardedBuffer&& other) noexcept;
  GuardedBuffer& operator=(GuardedBuffer&& other) noexcept;
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::uint8_t& operator[](std::size_t i) { return data_[i]; }
  const std::uint8_t& operator[](std::size_t i) const { return data_[i]; }
  std::uint8_t* begin() { return data_; }
  std::uint8_t* end() { return data_ + size_; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }

 private:
  void Release();

  void* mapping_ = nullptr;
  std::size_t mappingSize_ = 0;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace test_support
