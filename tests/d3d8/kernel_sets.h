// The fast path's kernel sets (four pixels a step with SSE2, eight with
// AVX2, sixteen with AVX-512), for the tests that hold each of them to the
// reference loop.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/d3d8/raster/raster_internal.h"

namespace d3d8_testing {

using raster::detail::KernelSet;

// Picks the set for the life of a test; the processor's best set again after.
class KernelSetScope {
 public:
  explicit KernelSetScope(KernelSet set) { raster::detail::CapKernels(set); }
  ~KernelSetScope() { raster::detail::CapKernels(KernelSet::Avx512); }
  KernelSetScope(const KernelSetScope&) = delete;
  KernelSetScope& operator=(const KernelSetScope&) = delete;
};

inline std::string KernelSetName(KernelSet set) {
  switch (set) {
    case KernelSet::Sse2:
      return "Sse2";
    case KernelSet::Avx2:
      return "Avx2";
    case KernelSet::Avx512:
      return "Avx512";
  }
  return "?";
}

inline std::string KernelSetTestName(const ::testing::TestParamInfo<KernelSet>& info) {
  return KernelSetName(info.param);
}

// Every set, for INSTANTIATE_TEST_SUITE_P; the ones this processor lacks skip.
inline auto AllKernelSets() {
  return ::testing::Values(KernelSet::Sse2, KernelSet::Avx2, KernelSet::Avx512);
}

}  // namespace d3d8_testing

// Skips a test's run of a kernel set this processor lacks.
#define KALETH_SKIP_UNSUPPORTED_KERNELS(set)                                \
  if ((set) > raster::detail::SupportedKernels()) {                         \
    GTEST_SKIP() << "no " << ::d3d8_testing::KernelSetName(set) << " here"; \
  }
