// The drivers: classification, group order, the batch runners on a fake kernel table, the floors and the
// one-option entry.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <mutex>
#include <numeric>
#include <set>
#include <vector>

#include "drivers.h"
#include "kernels.h"

namespace {

namespace D = tn::american;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(AmClassify, EdgeCases) {
  // In these cases a hard option gets group 3 + accuracy, and any other gets its accuracy, except
  // that a small |r − q| gives group 6 at accuracies 0 and 2. The carry test depends on the side:
  // with σ = 0.25 the limit 4σ² is 0.25, reached by r − q for a put and by q − r for a call.
  struct Case {
    int32_t call, accuracy;
    double sigma, r, q, T;
    int32_t group;
  } cases[] = {
      {0, 0, 0.2, 0.03, 0.0, 0.75, 3},  // σ ≤ 0.2, T ≥ 0.75, |r − q| ≥ 0.03: hard, bounds inclusive
      {0, 0, 0.2000001, 0.03, 0.0, 0.75, 0},  // just above: its carry 0.03 is below 4σ²
      {0, 1, 0.2, 0.03, 0.0, 0.75, 4},       {0, 2, 0.2, 0.03, 0.0, 0.75, 5},
      {1, 0, 0.25, 0.0, 0.25, 0.5, 3},  // a call with q − r = 4σ² exactly is hard
      {0, 0, 0.25, 0.0, 0.25, 0.5, 0},  // the put with the same numbers is not
      {0, 0, 0.25, 0.25, 0.0, 0.5, 3},  // a put with r − q = 4σ² is
      {0, 0, 0.3, 0.03, 0.025, 1, 6},        {0, 2, 0.3, 0.03, 0.025, 1, 6},
      {0, 1, 0.3, 0.03, 0.025, 1, 1},  // accuracy 1 never gives group 6
      {0, 1, 0.3, 0.03, 0.03, 1, 1},         {0, 2, 0.3, 0.05, 0.0, 1, 2},
      {0, 0, kNaN, 0.05, 0.0, 1, 0},  // a NaN σ is never hard through the carry test
      {0, 2, 0.3, kNaN, 0.0, 1, 2},   // a NaN rate leaves the group equal to the accuracy
      {0, 0, 0.3, 0.05, kNaN, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(D::alo_group_classify(c.call, c.accuracy, c.sigma, c.r, c.q, c.T), c.group)
        << c.call << " " << c.accuracy << " " << c.sigma << " " << c.r << " " << c.q;
  // The true call cases are put cases with the two rates swapped: (1, −0.03, −0.01) mirrors (0,
  // −0.01, −0.03). A NaN rate must answer false.
  EXPECT_TRUE(D::lattice_regime(0, -0.01, -0.03));
  EXPECT_TRUE(D::lattice_regime(0, 0.0, -0.02));
  EXPECT_FALSE(D::lattice_regime(0, -0.01, 0.0));
  EXPECT_TRUE(D::lattice_regime(1, -0.03, -0.01));
  EXPECT_TRUE(D::lattice_regime(1, -0.02, 0.0));
  EXPECT_FALSE(D::lattice_regime(1, 0.0, 0.02));
  EXPECT_FALSE(D::lattice_regime(0, kNaN, -0.1));
}

// The keys apply in the order T, q, r, σ, and equal keys fall back to the index, so 0 precedes 5
// although the list starts with 5. A raw NaN would break the strict ordering that std::sort
// requires; taken as infinity, it sends row 1 (NaN T) last, row 2 (NaN q) before it, and row 4
// (NaN σ) behind the rows that tie with it on T, q and r.
TEST(AmClassify, GroupOrderTreatsNaNAsInfinity) {
  const double T[] = {1, kNaN, 1, 0.5, 1, 1};
  const double q[] = {0.0, 0.0, kNaN, 0.0, 0.0, 0.0};
  const double r[] = {0.05, 0.05, 0.05, 0.05, 0.05, 0.05};
  const double s[] = {0.3, 0.2, 0.2, 0.2, kNaN, 0.3};
  std::vector<int64_t> list = {5, 4, 3, 2, 1, 0};
  D::alo_sort_group(list, T, q, r, s);
  EXPECT_EQ(list, (std::vector<int64_t>{3, 0, 5, 4, 2, 1}));
}

// A fake kernel table whose kernels record the rows and blocks they are given.
struct Seen {
  // The batch runners may call a kernel from several threads, so the mutex guards both vectors.
  // The record is global and outlives a test: clear a vector before the run whose contents are
  // checked.
  std::mutex m;
  std::vector<int64_t> rows;
  std::vector<int64_t> blocks;  // block sizes
} seen;

void fake_alo(const tn::AloArgs& a, int64_t first, int64_t count) {
  std::lock_guard<std::mutex> lock(seen.m);
  seen.blocks.push_back(count);
  for (int64_t p = first; p < first + count; ++p) {
    // A block covers positions in the index list, not rows; a null index means that position and
    // row are the same.
    const int64_t row = a.index != nullptr ? a.index[p] : p;
    seen.rows.push_back(row);
    a.out[row] = 1000.0 + row;
  }
}
// Unlike the ALO fake, this one has no index: it reads and writes by position j in arrays already
// gathered by the driver. The spot is therefore the one clue to the original row. Greeks are
// stored by column with stride a.count, and three columns are written whatever number the caller
// asked for.
void fake_tree(const tn::AmArgs& a, int64_t first, int64_t count) noexcept {
  std::lock_guard<std::mutex> lock(seen.m);
  seen.blocks.push_back(count);
  for (int64_t j = first; j < first + count; ++j) {
    seen.rows.push_back(static_cast<int64_t>(a.S[j]));  // the tests store the option index as the spot
    double* out = a.sigma_out != nullptr ? a.sigma_out : a.price_out;
    out[j] = 2000.0 + a.S[j];
    if (a.greeks_out != nullptr)
      for (int k = 0; k < 3; ++k) a.greeks_out[k * a.count + j] = 100.0 * (k + 1) + a.S[j];
  }
}
// The initialiser is positional, so the order of the slots matters. The Floors test fills the last
// slot with a one-value kernel and the slot before it with a nine-value kernel.
tn::KernelTable fake_table(int32_t lanes) {
  return tn::KernelTable{"fake", lanes, nullptr, fake_tree, fake_tree, fake_alo, fake_alo, fake_alo};
}

TEST(AmBatch, AloBatchRunsEveryRowOnceInBlocks) {
  for (int64_t block : {int64_t{64}, int64_t{8}}) {
    const int64_t n = 203;
    std::vector<double> out(n, 0.0);
    std::vector<int64_t> index(n);
    // Filling through reverse iterators gives n − 1 down to 0, so position and row differ and a
    // driver that ignored the index would not go unnoticed in the kernel's view of the rows.
    std::iota(index.rbegin(), index.rend(), int64_t{0});
    tn::AloArgs a{};
    a.index = index.data();
    a.out = out.data();
    seen.rows.clear();
    seen.blocks.clear();
    D::alo_batch(fake_alo, a, n, 0, block);
    // A multiset keeps duplicates, so a count of 1 rules out both a missed and a repeated row.
    std::multiset<int64_t> rows(seen.rows.begin(), seen.rows.end());
    EXPECT_EQ(rows.size(), static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) EXPECT_EQ(rows.count(i), 1u);
    for (int64_t b : seen.blocks) EXPECT_LE(b, block);
    // The block count is n / block rounded up: 203 rows give 4 blocks of up to 64, the last with
    // 11, or 26 blocks of up to 8, the last with 3.
    EXPECT_EQ(static_cast<int64_t>(seen.blocks.size()), (n + block - 1) / block);
    seen.rows.clear();
    // An empty batch must not reach the kernel at all.
    D::alo_batch(fake_alo, a, 0, 0, block);
    EXPECT_TRUE(seen.rows.empty());
  }
}

TEST(AmBatch, TreeSubsetGathersAndScatters) {
  const int64_t N = 40;
  std::vector<double> S(N), K(N, 100), T(N, 1), r(N, 0.05), q(N, 0.0), sig(N, 0.2);
  std::vector<int32_t> call(N, 0);
  for (int64_t i = 0; i < N; ++i) S[i] = static_cast<double>(i);
  // The list is deliberately out of order and sparse, so gathering and scattering by list entry
  // cannot be mistaken for copying a prefix or a sorted range.
  const std::vector<int64_t> list = {31, 2, 17, 5, 39, 8, 11};
  for (int32_t lanes : {1, 4}) {
    for (bool iv : {true, false}) {
      for (int32_t ngreeks : {2, 3}) {
        const tn::KernelTable table = fake_table(lanes);
        std::vector<double> dst(N, -1.0), greeks(3 * N, -1.0);
        tn::AmArgs tmpl{};
        tmpl.count = N;
        tmpl.steps = 500;
        seen.rows.clear();
        seen.blocks.clear();
        // The iv flag decides which pointers are set: the input array goes in as the target or as
        // σ, and dst is the σ output or the price output. The unused ones are null, and fake_tree
        // picks its output by that.
        ASSERT_TRUE(D::tree_subset(&table, list, S.data(), K.data(), T.data(), r.data(), q.data(),
                                   iv ? sig.data() : nullptr, iv ? nullptr : sig.data(), call.data(),
                                   iv ? dst.data() : nullptr, greeks.data(), ngreeks,
                                   iv ? nullptr : dst.data(), tmpl, iv, 0));
        EXPECT_EQ(seen.rows.size(), list.size());
        // Implied volatility runs at most one vector of options per block, pricing up to four:
        // with 4 lanes the limits are 4 and 16.
        const int64_t block = iv ? lanes : 4 * lanes;
        for (int64_t b : seen.blocks) EXPECT_LE(b, block);
        // The value −1 marks untouched cells, so unlisted rows must keep it. The destination
        // columns have stride N, not the length of the list. With ngreeks = 2 the third column
        // also stays at −1, although the kernel produced it.
        for (int64_t i = 0; i < N; ++i) {
          const bool listed = std::find(list.begin(), list.end(), i) != list.end();
          EXPECT_EQ(dst[i], listed ? 2000.0 + i : -1.0);
          EXPECT_EQ(greeks[i], listed ? 100.0 + i : -1.0);
          EXPECT_EQ(greeks[N + i], listed ? 200.0 + i : -1.0);
          EXPECT_EQ(greeks[2 * N + i], listed && ngreeks != 2 ? 300.0 + i : -1.0);
        }
      }
    }
  }
}

// Method 1 sends every option to the lattice, a NaN one too; the floors at intrinsic value.
TEST(AmBatch, PriceRunRoutesAndFloors) {
  const tn::KernelTable table = fake_table(4);
  const int64_t n = 5;
  std::vector<double> S = {0, 1, 2, 3, 4}, K(n, 100), T(n, 1), r(n, 0.05), q(n, 0.0),
                      sig = {0.2, kNaN, 0.3, 0.2, 0.2};
  std::vector<int32_t> call(n, 0);
  // The caller's buffer has two columns while fake_tree writes three, so the run has to receive
  // the kernel's greeks in a buffer of its own.
  std::vector<double> price(n), greeks(2 * n);
  tn::AmArgs tmpl{};
  tmpl.steps = 500;
  seen.rows.clear();
  ASSERT_TRUE(D::price_american_run(&table, nullptr, n, S.data(), K.data(), T.data(), r.data(), q.data(),
                                    sig.data(), call.data(), price.data(), greeks.data(), 1, 0, tmpl, 0));
  EXPECT_EQ(seen.rows.size(), static_cast<size_t>(n));
  // The fake lattice prices at 2000 + S, far above intrinsic; nothing is floored.
  for (int64_t i = 0; i < n; ++i) EXPECT_EQ(price[i], 2000.0 + i);
}

// Kernels that return a value just below intrinsic, or slightly negative: the floors.
void below_intrinsic(const tn::AloArgs& a, int64_t first, int64_t count) {
  for (int64_t p = first; p < first + count; ++p) {
    const int64_t row = a.index != nullptr ? a.index[p] : p;
    // w is the exercise value: a call at S = 150, K = 100 has w = 50 and returns 49.999999. At w =
    // 0 or below the result is −1e-9.
    const double w = a.is_call[row] != 0 ? a.S[row] - a.K[row] : a.K[row] - a.S[row];
    const double v = w > 0 ? w - 1e-6 : -1e-9;
    a.out[row] = v;
  }
}
void below_intrinsic9(const tn::AloArgs& a, int64_t first, int64_t count) {
  for (int64_t p = first; p < first + count; ++p) {
    const int64_t row = a.index != nullptr ? a.index[p] : p;
    const double w = a.is_call[row] != 0 ? a.S[row] - a.K[row] : a.K[row] - a.S[row];
    // The derivatives are all non-zero (0.5 + k), so a zero in the driver's output proves that the
    // driver replaced it. The nine values of a row are adjacent, with the price first.
    for (int k = 0; k < 9; ++k) a.out[9 * row + k] = 0.5 + k;
    a.out[9 * row] = w > 0 ? w - 1e-6 : -1e-9;
  }
}

TEST(AmBatch, Floors) {
  const tn::KernelTable table{"floor",   4,       nullptr,          fake_tree,
                              fake_tree, nullptr, below_intrinsic9, below_intrinsic};
  const int64_t n = 3;
  // One row for each situation: a call 50 in the money, a call 10 out of the money and a put
  // exactly at the money, whose floor is 0.
  std::vector<double> S = {150, 90, 100}, K = {100, 100, 100}, T(n, 1), r(n, 0.05), q(n, 0.0), sig(n, 0.3);
  std::vector<int32_t> call = {1, 1, 0};
  std::vector<double> price(n), greeks(2 * n);
  tn::AmArgs tmpl{};
  tmpl.steps = 500;
  ASSERT_TRUE(D::price_american_run(&table, nullptr, n, S.data(), K.data(), T.data(), r.data(), q.data(),
                                    sig.data(), call.data(), price.data(), nullptr, 0, 0, tmpl, 0));
  EXPECT_EQ(price[0], 50.0);  // a deep in-the-money call below S − K
  EXPECT_EQ(price[1], 0.0);   // out of the money, slightly negative
  EXPECT_EQ(price[2], 0.0);
  ASSERT_TRUE(D::price_american_run(&table, nullptr, n, S.data(), K.data(), T.data(), r.data(), q.data(),
                                    sig.data(), call.data(), price.data(), greeks.data(), 0, 0, tmpl, 0));
  EXPECT_EQ(price[0], 50.0);
  // The two greeks are stored by column, so greeks[0] and greeks[n] belong to row 0 and greeks[1]
  // to row 1.
  EXPECT_EQ(greeks[0], 0.0);
  EXPECT_EQ(greeks[n], 0.0);
  EXPECT_EQ(greeks[1], 0.0);
  std::vector<double> nine(9 * n);
  std::vector<int64_t> all = {0, 1, 2};
  ASSERT_TRUE(D::greeks_american_alo_run(&table, all, n, S.data(), K.data(), T.data(), r.data(), q.data(),
                                         sig.data(), call.data(), 0, nine.data(), tmpl, 0));
  // A floored call is worth S − K, so its S-derivative is 1 and the others are 0. The
  // out-of-the-money row is floored at the constant 0, so its nine values vanish.
  const double want_call[9] = {50, 1, 0, 0, 0, 0, 0, 0, 0};
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(nine[k], want_call[k]);
    EXPECT_EQ(nine[9 + k], 0.0);
  }
}

// This goes through the entry for one option, with no fake table. Exact equality is a fair demand
// because groups 9 and −1 must run the same computation as group 0.
TEST(AmBatch, OneOptionOutsideTheGroupsRunsGroupZero) {
  double g0[9], g9[9], gm[9];
  D::alo_one_option(0, 0, g0, 100, 100, 1, 0.05, 0.0, 0.25);
  D::alo_one_option(0, 9, g9, 100, 100, 1, 0.05, 0.0, 0.25);
  D::alo_one_option(0, -1, gm, 100, 100, 1, 0.05, 0.0, 0.25);
  for (int k = 0; k < 9; ++k) {
    EXPECT_EQ(g9[k], g0[k]);
    EXPECT_EQ(gm[k], g0[k]);
  }
}

// A null record and an all-zero record agree wherever zero means "use the default". Smoothing is
// the exception: null gives 1, while an explicit 0 is kept as a real choice.
TEST(AmOptions, RecordNormalisation) {
  D::AmericanOptions a, b;
  ASSERT_EQ(D::american_options_parse(nullptr, 7, "op", a), 0);
  const tn_american_opts zeros{};
  ASSERT_EQ(D::american_options_parse(&zeros, 7, "op", b), 0);
  EXPECT_EQ(a.tmpl.steps, 500);
  EXPECT_EQ(b.tmpl.steps, 500);
  EXPECT_EQ(a.tmpl.smoothing, 1);
  EXPECT_EQ(b.tmpl.smoothing, 0);
  EXPECT_EQ(a.tmpl.order, 2);
  EXPECT_EQ(b.tmpl.order, 2);
  // One raw field feeds two budgets with different defaults: a raw value of 0 becomes 12 for ALO
  // and 16 for the lattice, while a positive value such as 5 goes to both.
  EXPECT_EQ(a.alo_budget, 12);
  EXPECT_EQ(b.alo_budget, 12);
  EXPECT_EQ(a.tmpl.max_evals, 16);
  EXPECT_EQ(b.tmpl.max_evals, 16);
  EXPECT_EQ(a.raw_max_evals, 0);
  EXPECT_EQ(b.raw_max_evals, 0);
  EXPECT_EQ(a.tmpl.count, 7);
  tn_american_opts o{};
  // An order outside the accepted values is replaced by 2 and the parse still returns 0.
  for (int32_t order : {5, 1, -3}) {
    o.order = order;
    ASSERT_EQ(D::american_options_parse(&o, 1, "op", a), 0);
    EXPECT_EQ(a.tmpl.order, 2);
  }
  o = {};
  // An alo_start of 2 becomes 0, not 1, and a negative max_evals becomes a raw 0, the same as
  // leaving it unset.
  o.alo_start = 2;
  o.max_evals = -4;
  ASSERT_EQ(D::american_options_parse(&o, 1, "op", a), 0);
  EXPECT_EQ(a.alo_start, 0);
  EXPECT_EQ(a.raw_max_evals, 0);
  o.alo_start = 1;
  o.max_evals = 5;
  ASSERT_EQ(D::american_options_parse(&o, 1, "op", a), 0);
  EXPECT_EQ(a.alo_start, 1);
  EXPECT_EQ(a.alo_budget, 5);
  EXPECT_EQ(a.tmpl.max_evals, 5);
}

}  // namespace
