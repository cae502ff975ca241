/*
 * Checks that a TruncationScope sets the rounding mode to toward-zero while it lives, then
 * restores whatever mode was in effect when it was made.
 */
#include "surface/truncation_scope.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace {

TEST(TruncationScopeTest, TruncatesInsideAndRestoresTheCallersMode) {
  ASSERT_EQ(std::fegetround(), FE_TONEAREST);
  volatile float value = -2.7f;  // kept out of constant folding
  {
    TruncationScope scope;
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    EXPECT_EQ(std::lrint(value), -2);
    EXPECT_EQ(std::lrint(-value), 2);
  }
  EXPECT_EQ(std::fegetround(), FE_TONEAREST);
  EXPECT_EQ(std::lrint(value), -3);

  // A non-default starting mode shows the scope restores the saved mode, not round-to-nearest.
  std::fesetround(FE_UPWARD);
  { TruncationScope scope; }
  EXPECT_EQ(std::fegetround(), FE_UPWARD);
  std::fesetround(FE_TONEAREST);
}

}  // namespace
