// The fuzzer's bytes, taken from the front as the harness needs them. When
// they run out every value reads as 0, so each input, however short, is one
// complete case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return size_ > 0 ? (--size_, *data_++) : 0; }
  std::uint32_t Word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return value;
  }
  // A value from 0 to `count` - 1.
  unsigned Below(unsigned count) { return count == 0 ? 0 : Byte() % count; }
  bool Flag() { return (Byte() & 1) != 0; }
  float Float() {
    const std::uint32_t bits = Word();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  // Fills `out` with what is left, repeating it; with nothing left, with a
  // fixed pattern that the harness still checks against.
  void FillRest(std::uint8_t* out, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i)
      out[i] = size_ > 0 ? data_[i % size_] : static_cast<std::uint8_t>(i * 29 + 7);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};
