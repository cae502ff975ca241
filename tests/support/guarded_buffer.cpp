/*
 * Reserves whole pages from an anonymous mapping, makes the page after them inaccessible and
 * places the requested bytes flush against it; moves hand the mapping over and empty the source,
 * and Release unmaps whatever is held.
 */
#include "tests/support/guarded_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <new>
#include <utility>

namespace test_support {

GuardedBuffer::GuardedBuffer(std::size_t size, std::uint8_t fill) : size_(size) {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // Rounds up to whole pages: with 4096-byte pages a size of 100 gives 4096 usable bytes and an
  // 8192-byte mapping.
  const std::size_t usable = (size + page - 1) / page * page;
  mappingSize_ = usable + page;
  mapping_ =
      mmap(nullptr, mappingSize_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapping_ == MAP_FAILED) {
    mapping_ = nullptr;
    throw std::bad_alloc();
  }
  std::uint8_t* base = static_cast<std::uint8_t*>(mapping_);
  if (mprotect(base + usable, page, PROT_NONE) != 0) {
    munmap(mapping_, mappingSize_);
    mapping_ = nullptr;
    throw std::bad_alloc();
  }
  // The data starts usable - size bytes in, so its last byte touches the guard page; for size 100
  // that is offset 3996.
  data_ = base + (usable - size);
  std::memset(data_, fill, size);
}

GuardedBuffer::~GuardedBuffer() {
  Release();
}

GuardedBuffer::GuardedBuffer(GuardedBuffer&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      mappingSize_(std::exchange(other.mappingSize_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)) {}

GuardedBuffer& GuardedBuffer::operator=(GuardedBuffer&& other) noexcept {
  if (this != &other) {
    Release();
    mapping_ = std::exchange(other.mapping_, nullptr);
    mappingSize_ = std::exchange(other.mappingSize_, 0);
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

// Leaves the object empty, so a second call, or the destructor of a moved-from buffer, unmaps
// nothing.
void GuardedBuffer::Release() {
  if (mapping_) munmap(mapping_, mappingSize_);
  mapping_ = nullptr;
  data_ = nullptr;
  size_ = 0;
}

}  // namespace test_support
