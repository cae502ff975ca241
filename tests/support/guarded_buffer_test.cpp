/*
 * Checks that a buffer holds exactly its size filled as asked, and that writing one byte past its
 * end kills the process.
 */
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>

namespace {

TEST(GuardedBuffer, HoldsExactlyItsSizeWithTheFill) {
  // With 4096-byte pages, 4096 fills one page exactly and 4097 spills into a second.
  for (std::size_t size : {1u, 7u, 4096u, 4097u}) {
    test_support::GuardedBuffer buffer(size, 0xA5);
    ASSERT_EQ(buffer.size(), size);
    for (std::uint8_t b : buffer) ASSERT_EQ(b, 0xA5);
    buffer[size - 1] = 1;  // the last byte is writable
  }
}

TEST(GuardedBufferDeathTest, OneBytePastTheEndFaults) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test_support::GuardedBuffer buffer(100);
  volatile std::uint8_t* past = buffer.data() + buffer.size();
  EXPECT_DEATH(*past = 1, "");
}

}  // namespace
