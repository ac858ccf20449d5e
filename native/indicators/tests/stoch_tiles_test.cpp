// The stochastic oscillator over rows many tiles long: the batch kernel works tile by tile with block
// extremes and carries its windows' tails across tiles; its stream keeps monotonic queues and rings bar by
// bar. Both must give the same bits on every row, for short, long and tile-sized windows, on walks and on
// rows whose window extremes come from far back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ind_test_util.h"
#include "kernel.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

struct Row {
  std::vector<int64_t> h, l, c;
};

// A walk, or a saw whose extremes sit at the start of each window (the long backward and forward scans).
Row row(int64_t nbar, bool saw, uint64_t seed) {
  Row r;
  r.c = walk(1, nbar, 400000, 300, seed);
  if (saw) {
    for (int64_t t = 0; t < nbar; ++t)
      r.c[static_cast<size_t>(t)] = 400000 + 1000 * (t % 6007) - 7 * (t % 13);
  }
  r.h.resize(r.c.size()), r.l.resize(r.c.size());
  for (size_t i = 0; i < r.c.size(); ++i) {
    r.h[i] = r.c[i] + static_cast<int64_t>(i % 11), r.l[i] = r.c[i] - static_cast<int64_t>(i % 7);
  }
  return r;
}

TEST(StochTiles, TheBatchOverManyTilesEqualsTheStream) {
  const int32_t windows[][3] = {{14, 3, 3},      {1, 1, 1},          {4097, 1, 1},
                                {1, 4096, 4096}, {5000, 1500, 1200}, {3, 64, 9}};
  for (bool saw : {false, true}) {
    const Row r = row(13000, saw, 41);
    const int64_t n = static_cast<int64_t>(r.c.size());
    for (const auto& w : windows) {
      IndStream* st = nullptr;
      ASSERT_EQ(tn_indicators_stream_create(9, 1, 100, w, 3, nullptr, 0, &st), 0) << tn_last_error();
      std::vector<double> want_k(static_cast<size_t>(n)), want_d(static_cast<size_t>(n));
      for (int64_t t = 0; t < n; ++t) {
        double out[2];
        ASSERT_EQ(
            tn_indicators_stream_update(st, nullptr, &r.h[t], &r.l[t], &r.c[t], nullptr, nullptr, 0, out), 0);
        want_k[static_cast<size_t>(t)] = out[0], want_d[static_cast<size_t>(t)] = out[1];
      }
      tn_indicators_stream_free(st);
      for (const IndKernel* kernel : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
        force_row(kernel);
        std::vector<double> k(static_cast<size_t>(n)), d(static_cast<size_t>(n));
        const IndShape s = shape(1, n, 100, 1);
        EXPECT_EQ(
            tn_indicators_stoch(&s, r.h.data(), r.l.data(), r.c.data(), w[0], w[1], w[2], k.data(), d.data()),
            0);
        force_row(nullptr);
        const std::string what = std::string(kernel->name) + " windows " + std::to_string(w[0]) + " " +
                                 std::to_string(w[1]) + " " + std::to_string(w[2]) + (saw ? " saw" : " walk");
        expect_bits(k, want_k, what + " slow %K");
        expect_bits(d, want_d, what + " slow %D");
      }
    }
  }
}

}  // namespace
}  // namespace tn::ind::testing
