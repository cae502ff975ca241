// The fast path's two kernel sets (eight pixels a step with AVX2, four with
// SSE2), for the tests that hold each of them to the reference loop.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "platform/d3d8/raster/raster_internal.h"

namespace d3d8_testing {

enum class KernelSet { Avx2, Sse2 };

// Picks the set for the life of a test; the processor's best set again after.
class KernelSetScope {
 public:
  explicit KernelSetScope(KernelSet set) {
    raster::detail::ForceSse2Kernels(set == KernelSet::Sse2);
  }
  ~KernelSetScope() { raster::detail::ForceSse2Kernels(false); }
  KernelSetScope(const KernelSetScope&) = delete;
  KernelSetScope& operator=(const KernelSetScope&) = delete;
};

inline void PrintTo(KernelSet set, std::ostream* out) {
  *out << (set == KernelSet::Avx2 ? "Avx2" : "Sse2");
}

inline std::string KernelSetName(const ::testing::TestParamInfo<KernelSet>& info) {
  return info.param == KernelSet::Avx2 ? "Avx2" : "Sse2";
}

}  // namespace d3d8_testing

// Skips a test's AVX2 run on a processor without AVX2.
#define KALETH_SKIP_UNSUPPORTED_KERNELS(set)                                          \
  if ((set) == ::d3d8_testing::KernelSet::Avx2 && !raster::detail::Avx2Supported()) { \
    GTEST_SKIP() << "no AVX2 on this processor";                                      \
  }
