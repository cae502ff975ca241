/*
 * Sets the rounding mode to round toward zero for a scope's lifetime, then restores the mode that
 * was in force before.
 */
#include "surface/truncation_scope.h"

#include <cfenv>

TruncationScope::TruncationScope() : savedMode_(std::fegetround()) {
  std::fesetround(FE_TOWARDZERO);
}

TruncationScope::~TruncationScope() {
  std::fesetround(savedMode_);
}
