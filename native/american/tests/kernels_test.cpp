// The slot-1 and slot-2 kernels of both rows: row and lane independence, the two rows' equal bits, the
// batch driver, the implied-volatility iteration, the per-thread workspaces and their failures.
#include "lattice/kernels.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "frame.h"
#include "kernel_table.h"
#include "lattice/pass.h"
#include "lattice/workspace.h"
#include "records.h"

namespace {

using tn::AmArgs;
using tn::lattice::lattice_batch;

// Compares representations, not values: a NaN matches a NaN with the same bits, while +0 and −0
// differ. The size test comes first, so memcmp never reads past the shorter vector.
bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
}
// Stricter than std::isnan: a NaN with the sign bit set or with any other payload fails, so the
// tests pin the exact bits the kernels write for a failed row.
bool is_quiet_nan(double x) {
  return std::bit_cast<uint64_t>(x) == 0x7ff8000000000000ULL;
}

// A batch of rows with their own outputs.
struct Batch {
  std::vector<double> S, K, T, r, q, sigma, target, sigma_out, price_out, greeks;
  std::vector<int32_t> is_call;
  int32_t steps = 120, richardson = 0, smoothing = 1, order = 2, max_evals = 0;

  void add(bool call, double s, double k, double t, double rr, double qq, double v) {
    S.push_back(s);
    K.push_back(k);
    T.push_back(t);
    r.push_back(rr);
    q.push_back(qq);
    sigma.push_back(v);
    is_call.push_back(call ? 1 : 0);
  }
  int64_t n() const { return static_cast<int64_t>(S.size()); }
  // Resets every output to −1, so an untouched element can be told from a written one; results
  // must be copied with outputs() before the next call. The returned struct points into this
  // batch's vectors and holds copies of steps, order and the other settings, so call args() again
  // after changing a setting or adding rows. Its last member, the failure flag, starts as null.
  AmArgs args(bool iv, bool greeks_wanted = true) {
    const int64_t m = n();
    sigma_out.assign(m, -1.0);
    price_out.assign(m, -1.0);
    greeks.assign(3 * m, -1.0);
    // Targets of the right length survive repeated calls. A vector of another length is replaced
    // by zeros, so tests that push targets by hand push one for each added row.
    if (target.size() != static_cast<size_t>(m)) target.assign(m, 0.0);
    return AmArgs{S.data(),
                  K.data(),
                  T.data(),
                  r.data(),
                  q.data(),
                  iv ? target.data() : nullptr,
                  iv ? nullptr : sigma.data(),
                  is_call.data(),
                  iv ? sigma_out.data() : nullptr,
                  greeks_wanted ? greeks.data() : nullptr,
                  iv ? nullptr : price_out.data(),
                  m,
                  steps,
                  richardson,
                  smoothing,
                  order,
                  max_evals,
                  nullptr};
  }
  // The result holds n prices or volatilities, then the three Greek rows of n each. Element n + j
  // is therefore row j of the first Greek row, and 2n + j of the second.
  std::vector<double> outputs(bool iv) const {
    std::vector<double> o = iv ? sigma_out : price_out;
    o.insert(o.end(), greeks.begin(), greeks.end());
    return o;
  }
};

// Different σ, T and drift (hence bands), invalid rows in between.
Batch mixed() {
  // Rows 4 and 5 are the invalid ones, and other tests rely on those indices. Rows 0 and 7 have
  // equal inputs but sit in different groups of four.
  Batch b;
  b.add(false, 100, 100, 1, .05, 0, .2);
  b.add(true, 100, 90, .3, .01, .04, .45);
  b.add(false, 100, 120, 2, .08, 0, .1);  // large drift: a wider band
  b.add(true, 50, 55, .1, .02, .0, .9);
  b.add(false, NAN, 100, 1, .05, 0, .2);    // invalid
  b.add(false, 100, 100, 1, .05, 0, -0.2);  // invalid σ
  b.add(true, 100, 100, 1.5, .0, .03, .3);
  b.add(false, 100, 100, 1, .05, 0, .2);
  return b;
}

// Targets: the price kernel's prices at the drawn σ, the invalid rows kept invalid.
void set_targets(Batch& b) {
  // No Greek rows are requested, so this run writes prices alone. The assertion returns from this
  // helper and not from the calling test.
  AmArgs a = b.args(false, false);
  ASSERT_TRUE(lattice_batch(&tn::kRowScalar, false, a, 1));
  b.target = b.price_out;
  // Row 4 of mixed() prices to NaN; a finite target leaves its NaN input as the reason the row is
  // invalid. These writes need a batch of at least six rows.
  b.target[4] = 5.0;
  // A volatility run is not given sigma, so the negative σ of row 5 cannot invalidate it there; a
  // NaN target does.
  b.target[5] = NAN;
  b.target[5] = std::nan("");
}

TEST(LatticeKernels, PriceRowsLanesAndBothRows) {
  for (int32_t rich : {0, 1}) {
    // The counts cover less than one group of four, exactly one, one plus a remainder of one to
    // three, and two.
    for (int64_t count : {1, 4, 5, 6, 7, 8}) {
      Batch b = mixed();
      b.richardson = rich;
      // Shortening the inputs changes n(), and with it the distance between Greek rows: with count
      // 5, the second Greek row starts at greeks[5].
      b.S.resize(count);
      b.K.resize(count);
      b.T.resize(count);
      b.r.resize(count);
      b.q.resize(count);
      b.sigma.resize(count);
      b.is_call.resize(count);
      AmArgs a = b.args(false);
      tn::lattice::tree_price_block_neon(a, 0, count);
      const std::vector<double> neon = b.outputs(false);
      a = b.args(false);
      tn::lattice::tree_price_block_scalar(a, 0, count);
      const std::vector<double> scalar = b.outputs(false);
      EXPECT_TRUE(same_bits(neon, scalar)) << "count " << count << " richardson " << rich;
      for (int64_t j = 0; j < count; ++j) {
        // Fresh fills make sure that the compared values come from this one-row call and are not
        // left over from the full run. A row priced alone must match its bits from the full run,
        // so neighbours must not influence it.
        a = b.args(false);
        tn::lattice::tree_price_block_neon(a, j, 1);
        EXPECT_EQ(std::bit_cast<uint64_t>(b.price_out[j]), std::bit_cast<uint64_t>(neon[j])) << j;
        EXPECT_EQ(std::bit_cast<uint64_t>(b.greeks[count + j]), std::bit_cast<uint64_t>(neon[2 * count + j]))
            << j;
      }
      // An invalid row must give NaN in its price and in the first two Greek rows. Counts of 4 and
      // below do not reach these rows.
      for (int64_t j : {4, 5})
        if (j < count) {
          EXPECT_TRUE(is_quiet_nan(neon[j]) && is_quiet_nan(neon[count + j]) &&
                      is_quiet_nan(neon[2 * count + j]));
        }
      // The third Greek row is never written by slot 2.
      for (int64_t j = 0; j < count; ++j) EXPECT_EQ(b.greeks[2 * count + j], -1.0);
    }
  }
}

TEST(LatticeKernels, ImpliedVolatilityRowsLanesAndBothRows) {
  for (int32_t order : {2, 3, 4}) {
    for (int64_t count : {1, 4, 5, 6, 7, 8}) {
      Batch b = mixed();
      b.order = order;
      set_targets(b);
      AmArgs a = b.args(true);
      // The batch keeps all eight rows here and only the range passed in shrinks. Rows from count
      // onwards stay at −1 in both runs, so the comparison also catches a kernel that writes past
      // its range.
      tn::lattice::tree_iv_block_neon(a, 0, count);
      const std::vector<double> neon = b.outputs(true);
      a = b.args(true);
      tn::lattice::tree_iv_block_scalar(a, 0, count);
      const std::vector<double> scalar = b.outputs(true);
      EXPECT_TRUE(same_bits(neon, scalar)) << "order " << order << " count " << count;
      for (int64_t j = 0; j < count; ++j) {
        // The targets persist through this call because their length still matches the batch; only
        // the outputs are reset.
        a = b.args(true);
        tn::lattice::tree_iv_block_neon(a, j, 1);
        EXPECT_EQ(std::bit_cast<uint64_t>(b.sigma_out[j]), std::bit_cast<uint64_t>(neon[j]))
            << order << " " << j;
      }
      if (count > 5) {
        EXPECT_TRUE(is_quiet_nan(neon[4]));
        EXPECT_TRUE(is_quiet_nan(neon[5]));
      }
    }
  }
}

TEST(LatticeKernels, BatchGivesTheSameBitsForAnyThreadCount) {
  Batch b;
  // 37 rows are nine groups of four and one row over. The inputs drift with i, so a row computed
  // from the wrong index would change bits: σ runs from 0.1 to 0.82 and the third input from 0.1
  // to 2.62.
  for (int i = 0; i < 37; ++i)
    b.add(i % 2 == 0, 80 + i, 100, 0.1 + 0.07 * i, 0.01 * (i % 5), 0.01 * (i % 3), 0.1 + 0.02 * i);
  for (const tn::KernelTable* table : {&tn::kRowNeon2x2, &tn::kRowScalar}) {
    for (bool iv : {false, true}) {
      // This also overwrites the targets of rows 4 and 5, so the batch carries one NaN row
      // although its inputs are valid.
      if (iv) set_targets(b);
      // The one-thread run becomes the reference for the later thread counts. It is declared
      // inside both loops, so each table and each mode is compared with itself.
      std::vector<double> first;
      for (int32_t threads : {1, 3, 0}) {
        AmArgs a = b.args(iv);
        ASSERT_TRUE(lattice_batch(table, iv, a, threads));
        if (first.empty()) {
          first = b.outputs(iv);
        } else {
          EXPECT_TRUE(same_bits(first, b.outputs(iv)))
              << table->name << " iv " << iv << " threads " << threads;
        }
      }
    }
  }
  // The table's slots are the kernels.
  EXPECT_EQ(tn::kRowNeon2x2.tree_price, &tn::lattice::tree_price_block_neon);
  EXPECT_EQ(tn::kRowScalar.tree_iv, &tn::lattice::tree_iv_block_scalar);
}

TEST(LatticeKernels, TinyVolatilitiesStayInBounds) {
  // The band reaches its cap; the outputs are whatever the arithmetic gives, without a fault.
  Batch b;
  // The four tiny values fill one group of four and the ordinary 0.2 falls into the remainder. The
  // square of 1e-300 underflows to zero, while that of 1e-12 is still representable.
  for (double v : {1e-12, 1e-300, 1e-12, 1e-300, 0.2}) b.add(false, 100, 100, 1, .05, 0, v);
  b.steps = 400;
  AmArgs a = b.args(false);
  tn::lattice::tree_price_block_neon(a, 0, b.n());
  a = b.args(false);
  tn::lattice::tree_price_block_scalar(a, 0, b.n());
  EXPECT_TRUE(std::isfinite(b.price_out[4]));
}

TEST(LatticeKernels, StepsOutOfRangeGiveNaN) {
  for (int32_t steps : {0, -5, 100001}) {
    Batch b = mixed();
    b.steps = steps;
    AmArgs a = b.args(false);
    tn::lattice::tree_price_block_neon(a, 0, 3);
    // With eight rows, greeks[8 + 2] is row 2 of the second Greek row. Rows 0 to 2 have valid
    // inputs, so the NaN can come only from the step count.
    EXPECT_TRUE(is_quiet_nan(b.price_out[0]) && is_quiet_nan(b.greeks[1]) && is_quiet_nan(b.greeks[8 + 2]));
    a = b.args(true);
    tn::lattice::tree_iv_block_scalar(a, 0, 3);
    // Index 16 + 2 lies in the third Greek row, which the volatility kernels do fill, unlike the
    // price kernels.
    EXPECT_TRUE(is_quiet_nan(b.sigma_out[2]) && is_quiet_nan(b.greeks[16 + 2]));
  }
  Batch b = mixed();
  // One step together with richardson is refused as well, although the row itself is valid.
  b.steps = 1;
  b.richardson = 1;
  AmArgs a = b.args(false);
  tn::lattice::tree_price_block_scalar(a, 0, 2);
  EXPECT_TRUE(is_quiet_nan(b.price_out[1]));
}

// ---- the implied-volatility iteration (σ₀ given through the hook) ----------------------------------

struct Solve {
  double sigma, vega, volga, ultima;
  // Counted for the whole group of L lanes, so every lane of a group carries the same number.
  int32_t evals;
};

// Runs the solver directly with the caller's starting values, in groups of L rows; a remainder
// smaller than L is skipped, so callers use row counts divisible by L. W is the compile-time
// counterpart of the order: 2, 3 or 4. The batch's own outputs stay filled afterwards and may be
// read by the caller.
template <int L, int W>
std::vector<Solve> solve(Batch& b, const std::vector<double>& s0, bool greeks = true) {
  AmArgs a = b.args(true, greeks);
  std::vector<Solve> out;
  for (int64_t j = 0; j + L <= b.n(); j += L) {
    int32_t evals = -1;
    EXPECT_TRUE((tn::lattice::tree_iv_solve<L, W>(a, j, s0.data() + j, &evals)));
    for (int l = 0; l < L; ++l)
      out.push_back(
          {b.sigma_out[j + l], b.greeks[j + l], b.greeks[b.n() + j + l], b.greeks[2 * b.n() + j + l], evals});
  }
  return out;
}

// Price at σ on the grid fixed at σ0: the first evaluation of a solve with σ0 = σ… so build it with a
// one-evaluation budget and read the Greek rows' companion: simpler, a price-kernel call at σ0 is the
// grid at σ0 only when σ = σ0, so prices at other σ come from the width-2 solve's evaluation.
double fixed_grid_price(double S, double K, double T, double r, double q, bool call, double sigma,
                        double sigma0, int32_t steps) {
  tn::lattice::PassIn<1> in{S, K, T, r, q, sigma, sigma0, call ? 1.0 : -1.0};
  // The scratch is two rows of E values back to back plus one payoff row of E. All three are sized
  // from the largest band for this step count, so they suffice whatever σ and σ0 are.
  const size_t E = 2 * static_cast<size_t>(tn::lattice::tree_max_band(steps)) + 3;
  std::vector<double> rows(2 * E), payoff(E);
  return tn::lattice::lattice_eval<1, 1>(in, steps, false, true, true, rows.data(), payoff.data()).root[0];
}

TEST(LatticeIv, SolvesFixedGridTargets) {
  Batch b;
  std::vector<double> s0, truth;
  for (bool call : {false, true})
    for (double K : {80.0, 100.0, 125.0})
      for (double T : {0.1, 1.0, 3.0})
        for (double f : {0.5, 0.9, 1.3, 1.6}) {
          // The factors place the true σ between 0.15 and 0.48, inside the range from 0.3σ0 to
          // 1.7σ0, which is 0.09 to 0.51 here.
          const double sigma0 = 0.3;
          b.add(call, 100, K, T, 0.04, 0.02, 0);
          s0.push_back(sigma0);
          truth.push_back(f * sigma0);
          // Pushed together with its row, so args() finds a matching length and keeps the targets.
          // The loops give 72 rows, a multiple of the four lanes used below.
          b.target.push_back(fixed_grid_price(100, K, T, 0.04, 0.02, call, f * sigma0, sigma0, b.steps));
        }
  // Relative tolerances for orders 2, 3 and 4, widened by half in the check. For order 2 and a
  // true σ of 0.15 the allowed error is 1e-8 · 0.15 · 1.5 = 2.25e-9.
  const double tol[] = {1e-8, 2e-6, 3e-5};
  for (int order : {2, 3, 4}) {
    b.order = order;
    // The width is a template argument, so the runtime order has to select one of three
    // instantiations.
    const std::vector<Solve> got = order == 2   ? solve<4, 2>(b, s0)
                                   : order == 3 ? solve<4, 3>(b, s0)
                                                : solve<4, 4>(b, s0);
    for (size_t j = 0; j < got.size(); ++j) {
      // A target at the intrinsic value (exercised at the root) is met by a whole range of σ.
      const double intrinsic = std::max(b.is_call[j] != 0 ? b.S[j] - b.K[j] : b.K[j] - b.S[j], 0.0);
      // The limit scales with the strike: at 100, targets within 1e-4 of intrinsic are skipped,
      // since σ cannot be recovered from them.
      if (b.target[j] - intrinsic < 1e-6 * b.K[j]) continue;
      // Exercised at the root at σ0: P′ = 0 there, and the Halley and Householder steps are not a number.
      const double at_start =
          fixed_grid_price(b.S[j], b.K[j], b.T[j], b.r[j], b.q[j], b.is_call[j] != 0, s0[j], s0[j], b.steps);
      if (order > 2 && at_start - intrinsic < 1e-12 * b.K[j]) continue;
      EXPECT_NEAR(got[j].sigma, truth[j], tol[order - 2] * truth[j] * 1.5)
          << "order " << order << " row " << j;
    }
  }
}

TEST(LatticeIv, IterationEdges) {
  Batch b;
  b.add(false, 100, 100, 1, .05, 0, 0);
  b.add(true, 100, 100, .5, .02, .03, 0);
  b.add(false, 100, 100, 2, .03, 0, 0);
  b.add(true, 100, 100, 1, .05, .01, 0);
  const std::vector<double> s0 = {0.25, 0.3, 0.2, 0.35};
  for (int64_t j = 0; j < 4; ++j)
    b.target.push_back(
        fixed_grid_price(b.S[j], b.K[j], b.T[j], b.r[j], b.q[j], b.is_call[j] != 0, s0[j], s0[j], b.steps));

  // A target equal to the price at σ0: σ0 after one evaluation.
  for (const Solve& s : solve<1, 3>(b, s0)) EXPECT_EQ(s.evals, 1);
  // Exact equality: a start that already meets its target comes back unchanged, without a last
  // correction being added.
  for (int64_t j = 0; j < 4; ++j) EXPECT_EQ(b.sigma_out[j], s0[j]);

  // Far above the price at 1.7σ0: midpoints towards hi; order 4 stops on the 14th evaluation.
  Batch up = b;
  for (int64_t j = 0; j < 4; ++j) up.target[j] = b.target[j] * 3 + 20;
  for (int order : {2, 3, 4}) {
    up.order = order;
    const auto got = order == 2   ? solve<1, 2>(up, s0)
                     : order == 3 ? solve<1, 3>(up, s0)
                                  : solve<1, 4>(up, s0);
    for (int64_t j = 0; j < 4; ++j) {
      if (order == 4) {
        // Each midpoint halves the distance to 1.7σ0, which starts at 0.7σ0, so after 14 halvings
        // 0.7σ0/16384 is left. For σ0 = 0.2 the result is about 0.3399915. The 14th evaluation
        // still happens before the 14th halving, so the returned σ is the point stepped to and not
        // the last one evaluated.
        EXPECT_NEAR(got[j].sigma, (1.7 - 0.7 / 16384) * s0[j], 1e-14) << j;
        EXPECT_EQ(got[j].evals, 14);
      } else {
        EXPECT_TRUE(is_quiet_nan(got[j].sigma)) << order << " " << j;
        // The default budget is used up: after 16 halvings the step is still 0.7σ0/65536, about
        // 1e-5 of σ0, which orders 2 and 3 do not accept as converged.
        EXPECT_EQ(got[j].evals, 16);
      }
    }
  }
  // Far below the price at 0.3σ0 (every step points below lo): NaN for every order.
  Batch down = b;
  // Half the price at 0.25σ0, a volatility already below the lower end of 0.3σ0, so no σ within
  // the range reaches the target.
  for (int64_t j = 0; j < 4; ++j)
    down.target[j] = 0.5 * fixed_grid_price(b.S[j], b.K[j], b.T[j], b.r[j], b.q[j], b.is_call[j] != 0,
                                            0.25 * s0[j], s0[j], b.steps);
  for (int order : {2, 3, 4}) {
    down.order = order;
    const auto got = order == 2   ? solve<1, 2>(down, s0)
                     : order == 3 ? solve<1, 3>(down, s0)
                                  : solve<1, 4>(down, s0);
    for (const Solve& s : got) EXPECT_TRUE(is_quiet_nan(s.sigma)) << order;
  }

  // Budgets: 0 and −3 act as 16; 1 gives NaN unless the first step converges.
  Batch off = b;
  // Five percent above the price at σ0: reachable within the range, but not on the first
  // evaluation.
  for (int64_t j = 0; j < 4; ++j) off.target[j] = b.target[j] * 1.05;
  off.max_evals = 16;
  const auto ref = solve<1, 2>(off, s0);
  for (int32_t budget : {0, -3}) {
    off.max_evals = budget;
    const auto got = solve<1, 2>(off, s0);
    for (int j = 0; j < 4; ++j)
      EXPECT_EQ(std::bit_cast<uint64_t>(got[j].sigma), std::bit_cast<uint64_t>(ref[j].sigma));
  }
  off.max_evals = 1;
  for (const Solve& s : solve<1, 2>(off, s0)) EXPECT_TRUE(is_quiet_nan(s.sigma));
  // These targets are the prices at σ0, so a single evaluation is enough.
  b.max_evals = 1;
  for (const Solve& s : solve<1, 2>(b, s0)) EXPECT_FALSE(std::isnan(s.sigma));

  // Greek rows: beyond the variant's order NaN; from the last evaluation also when σ is NaN.
  for (const Solve& s : solve<1, 2>(down, s0)) {
    // The batch's order is still 4 from the loop above; the width of 2 given to solve decides
    // which Greek rows are filled.
    EXPECT_TRUE(is_quiet_nan(s.sigma));
    EXPECT_TRUE(std::isfinite(s.vega)) << "vega of the last evaluation";
    EXPECT_TRUE(is_quiet_nan(s.volga));
    EXPECT_TRUE(is_quiet_nan(s.ultima));
  }
  // Orders other than 3 and 4 are Newton's.
  Batch near = b;
  near.target = off.target;
  // The copy inherited the budget of 1 set on b above, which would turn these rows into NaN.
  near.max_evals = 0;
  for (int32_t order : {2, 0, 7}) {
    near.order = order;
    AmArgs a = near.args(true);
    // Goes through the block kernel rather than solve, since the choice of variant from the
    // runtime order is what is tested. The kernel also picks its own starting σ here.
    tn::lattice::tree_iv_block_scalar(a, 0, 4);
    for (int64_t j = 0; j < 4; ++j) {
      EXPECT_TRUE(std::isfinite(near.sigma_out[j])) << order;
      EXPECT_TRUE(std::isfinite(near.greeks[j]));
      EXPECT_TRUE(is_quiet_nan(near.greeks[4 + j]));
      EXPECT_TRUE(is_quiet_nan(near.greeks[8 + j]));
    }
  }
  up.order = 3;
  const auto halley = solve<1, 3>(up, s0);
  for (const Solve& s : halley) {
    // σ itself is NaN for these targets at order 3, yet the second Greek row keeps the value from
    // the last evaluation.
    EXPECT_TRUE(std::isfinite(s.volga));
    EXPECT_TRUE(is_quiet_nan(s.ultima));
  }
  // Without Greek rows only σ is written.
  AmArgs a = b.args(true, false);
  tn::lattice::tree_iv_block_neon(a, 0, 4);
  // The vector was still filled with −1 although the kernel received a null pointer for it, so all
  // twelve values must be unchanged.
  for (double g : b.greeks) EXPECT_EQ(g, -1.0);
}

TEST(LatticeIv, FourLanesConvergingAtDifferentEvaluations) {
  Batch b;
  b.add(false, 100, 100, 1, .05, 0, 0);
  b.add(true, 100, 95, .5, .02, .03, 0);
  b.add(false, 100, 110, 2, .03, 0, 0);
  b.add(true, 100, 100, 1, .05, .01, 0);
  const std::vector<double> s0 = {0.25, 0.3, 0.2, 0.35};
  // True σ as a multiple of σ0. Lane 0 starts on its solution and finishes first; the others need
  // further evaluations.
  const double f[] = {1.0, 1.02, 0.6, 1.5};
  for (int64_t j = 0; j < 4; ++j)
    b.target.push_back(fixed_grid_price(b.S[j], b.K[j], b.T[j], b.r[j], b.q[j], b.is_call[j] != 0,
                                        f[j] * s0[j], s0[j], b.steps));
  for (int order : {2, 4}) {
    b.order = order;
    const auto four = order == 2 ? solve<4, 2>(b, s0) : solve<4, 4>(b, s0);
    const auto one = order == 2 ? solve<1, 2>(b, s0) : solve<1, 4>(b, s0);
    int32_t most = 0;
    bool differ = false;
    for (int j = 0; j < 4; ++j) {
      // A converged lane must keep its σ while the group goes on for the others. Bits are compared
      // because NaN never equals NaN as a double, which matters for the third Greek row at order
      // 2.
      EXPECT_EQ(std::bit_cast<uint64_t>(four[j].sigma), std::bit_cast<uint64_t>(one[j].sigma))
          << order << " " << j;
      // The Greeks must likewise come from the lane's own last evaluation and not from a later one
      // of the group.
      EXPECT_EQ(std::bit_cast<uint64_t>(four[j].vega), std::bit_cast<uint64_t>(one[j].vega))
          << order << " " << j;
      EXPECT_EQ(std::bit_cast<uint64_t>(four[j].ultima), std::bit_cast<uint64_t>(one[j].ultima))
          << order << " " << j;
      most = std::max(most, one[j].evals);
      differ = differ || one[j].evals != one[0].evals;
    }
    // Guards the test itself: if all lanes needed equally many evaluations, nothing above would
    // exercise a lane waiting for others.
    EXPECT_TRUE(differ);
    // A group runs until its slowest lane is done, so its count is the largest of the single-lane
    // counts.
    EXPECT_EQ(four[0].evals, most);
  }
}

// ---- workspaces --------------------------------------------------------------------------------------

TEST(LatticeWorkspace, SizedOncePerStepCount) {
  // Workspaces belong to a thread, so a new one starts with none and the first call has to
  // allocate, whatever earlier tests did on the main thread.
  std::thread t([] {
    Batch b = mixed();
    AmArgs a = b.args(false);
    tn::lattice::tree_price_block_neon(a, 0, 2);
    const int64_t after_first = tn::lattice::testing::workspace_allocations();
    a = b.args(false);
    // Other rows at the same step count, and then an empty range, must reuse the buffers already
    // there.
    tn::lattice::tree_price_block_neon(a, 2, 3);
    tn::lattice::tree_price_block_neon(a, 0, 0);
    EXPECT_EQ(tn::lattice::testing::workspace_allocations(), after_first);

    // A new step count re-allocates all six, zero-filled.
    b.steps = 300;
    // Built after the step count changed, because the struct carries a copy of it. The empty range
    // still sizes the workspace but runs no row, so the buffers can be inspected as allocated.
    AmArgs empty = b.args(false);
    tn::lattice::tree_price_block_neon(empty, 0, 0);
    EXPECT_EQ(tn::lattice::testing::workspace_allocations(), after_first + 6);
    tn::lattice::TreeWorkspace* ws = tn::lattice::tree_workspace_in_slot(
        tn::lattice::tree_variant_slot(tn::lattice::TreeVariant::kNeonPrice));
    EXPECT_EQ(ws->steps, 300);
    EXPECT_EQ(ws->width, 3);
    // Arguments are steps, width and lanes. Entry 4 is the byte size of lane_rows, divided by 8
    // below to count doubles.
    const auto sizes = tn::lattice::tree_workspace_sizes(300, 3, 4);
    bool zero = true;
    for (int64_t i = 0; i < sizes.bytes[4] / 8; ++i) zero = zero && ws->lane_rows[i] == 0.0;
    EXPECT_TRUE(zero);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(ws->lane_rows) % 64, 0u);

    // The order-3 and order-4 variants keep holders of their own.
    b.order = 3;
    // Empty ranges again: they create the holders for orders 3 and 4 without solving anything.
    AmArgs iv3 = b.args(true);
    tn::lattice::tree_iv_block_neon(iv3, 0, 0);
    b.order = 4;
    AmArgs iv4 = b.args(true);
    tn::lattice::tree_iv_block_neon(iv4, 0, 0);
    using tn::lattice::TreeVariant;
    auto* h3 = tn::lattice::tree_workspace_in_slot(tn::lattice::tree_variant_slot(TreeVariant::kNeonIv3));
    auto* h4 = tn::lattice::tree_workspace_in_slot(tn::lattice::tree_variant_slot(TreeVariant::kNeonIv4));
    EXPECT_NE(h3, h4);
    EXPECT_EQ(h3->width, 3);
    EXPECT_EQ(h4->width, 4);
  });
  t.join();
}

TEST(LatticeWorkspace, FreedAtThreadExit) {
  // Taken before the thread starts and compared after the join, so only a workspace the thread
  // left behind can raise the count.
  const int64_t before = tn::lattice::testing::live_workspaces();
  std::thread t([] {
    Batch b = mixed();
    AmArgs a = b.args(false);
    // The scalar price call and the empty volatility call use different variants, so the thread
    // owns two workspaces to release at its exit.
    tn::lattice::tree_price_block_scalar(a, 0, 1);
    a = b.args(true);
    tn::lattice::tree_iv_block_neon(a, 0, 0);
  });
  t.join();
  EXPECT_EQ(tn::lattice::testing::live_workspaces(), before);
}

TEST(LatticeWorkspace, AllocationFailureGivesNaNRows) {
  for (int k = 0; k < 7; ++k) {  // the holder itself, then each of the six buffers
    // Each k needs a new thread: a workspace left by an earlier round would already have its
    // buffers, and nothing would be allocated to fail.
    std::thread t([k] {
      Batch b = mixed();
      std::atomic<int32_t> failed{0};
      AmArgs a = b.args(false);
      a.failed = &failed;
      // Lets k allocations succeed and fails after that: k = 0 hits the holder, k = 6 the sixth
      // buffer. Passing −1 switches the failures off again.
      tn::testing::fail_allocations_after(k);
      tn::lattice::tree_price_block_neon(a, 0, 5);
      tn::testing::fail_allocations_after(-1);
      EXPECT_EQ(failed.load(), 1) << k;
      // Rows 0 to 3 have valid inputs, so their NaN is due to the failed allocation.
      for (int64_t j = 0; j < 5; ++j) EXPECT_TRUE(is_quiet_nan(b.price_out[j]) && is_quiet_nan(b.greeks[j]));
      // The next call retries and succeeds.
      failed = 0;
      // A partly built workspace must not pass for a complete one, or this call would run on
      // missing buffers. The flag pointer is set again because args() clears it.
      a = b.args(false);
      a.failed = &failed;
      tn::lattice::tree_price_block_neon(a, 0, 5);
      EXPECT_EQ(failed.load(), 0);
      EXPECT_TRUE(std::isfinite(b.price_out[0]));
      // Through the batch driver the failure is its result.
      tn::testing::fail_allocations_after(0);
      // A step count and a variant this thread has not used yet, so the driver's run has to
      // allocate and meets the failure.
      b.steps = 130 + k;
      a = b.args(true);
      const bool ok = lattice_batch(&tn::kRowScalar, true, a, 1);
      tn::testing::fail_allocations_after(-1);
      EXPECT_FALSE(ok);
      EXPECT_TRUE(is_quiet_nan(b.sigma_out[0]));
    });
    t.join();
  }
}

// With a null failure flag the kernel cannot report the error to its caller, so it must end the
// process with this message. The statement runs in a child process, so neither the abort nor the
// armed failure affects later tests.
TEST(LatticeWorkspaceDeathTest, NoFlagAborts) {
  EXPECT_DEATH(
      {
        std::thread t([] {
          Batch b = mixed();
          AmArgs a = b.args(false);
          // The holder is allocated and the first buffer fails.
          tn::testing::fail_allocations_after(1);
          tn::lattice::tree_price_block_neon(a, 0, 1);
        });
        t.join();
      },
      "tarnwick: cannot allocate lattice workspace");
}

}  // namespace
