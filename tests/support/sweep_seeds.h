#pragma once

// Seeded sweeps: a test walks a range of seeds and names the seed of a failing case. To rerun
// that one case alone, set KALETH_TEST_SEED and filter to the test:
//
//   KALETH_TEST_SEED=123 build/tests/d3d8/d3d8_raster_tests --gtest_filter='*Random*'

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace test_support {

// The seeds first..last, or only the one KALETH_TEST_SEED names.
inline std::vector<std::uint32_t> SweepSeeds(std::uint32_t first, std::uint32_t last) {
  if (const char* chosen = std::getenv("KALETH_TEST_SEED"); chosen && *chosen)
    return {static_cast<std::uint32_t>(std::strtoul(chosen, nullptr, 0))};
  std::vector<std::uint32_t> seeds;
  for (std::uint64_t seed = first; seed <= last; ++seed)
    seeds.push_back(static_cast<std::uint32_t>(seed));
  return seeds;
}

}  // namespace test_support
