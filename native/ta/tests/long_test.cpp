// The long sweeps of the correctly rounded kernels (label long, not part of CI): 10^8 inputs per kernel
// on the fast path, 10^7 through the forced fallback and the 1000 of 10^7 inputs closest to a midpoint,
// sharded so that ctest -j spreads them.
#include <gtest/gtest.h>

#include <cstdio>
#include <tuple>

#include "cr.h"
#include "cr_sweep.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

constexpr int kShards = 20;

class CrLongSweep : public ::testing::TestWithParam<std::tuple<int, int>> {};

TEST_P(CrLongSweep, NoMisroundedResult) {
  auto [kernel, shard] = GetParam();
  CrKernel k = static_cast<CrKernel>(kernel);
  reset_cr_fallback_counts();
  const int64_t n = 100000000 / kShards;
  EXPECT_EQ(cr_sweep(k, n, 0x5eed0000ULL + static_cast<uint64_t>(kernel * 1000 + shard)), 0);
  std::printf("%s shard %d: %lld inputs, fallback rate %.3g\n", cr_name(k), shard, static_cast<long long>(n),
              static_cast<double>(cr_fallback_count(k)) / static_cast<double>(n));
  force_cr_fallback(true);
  EXPECT_EQ(cr_sweep(k, n / 10, 0xfa11ULL + static_cast<uint64_t>(kernel * 1000 + shard)), 0);
  force_cr_fallback(false);
  std::vector<double> xs = near_midpoint_inputs(k, 10000000 / kShards, 1000 / kShards, 0x3d0ULL + shard);
  int wrong = 0;
  for (double x : xs) wrong += !same_result(cr_call(k, x), cr_reference(k, x));
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(Kernels, CrLongSweep,
                         ::testing::Combine(::testing::Range(0, static_cast<int>(kCrKernelCount)),
                                            ::testing::Range(0, kShards)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& i) {
                           return std::string(cr_name(static_cast<CrKernel>(std::get<0>(i.param)))) + "_" +
                                  std::to_string(std::get<1>(i.param));
                         });

}  // namespace
