/*
 * Prices options on a lattice, or inverts its price to a volatility, for a range of rows at a
 * time. A row group is loaded into L lanes and passed to lattice_eval, whose root holds the price
 * and its Taylor coefficients in volatility. Pricing needs one such pass; the solver repeats it,
 * taking steps of second, third or fourth order inside a bracket. Each range first sizes its
 * thread's workspace, which the passes then use as scratch. lattice_batch splits a batch into
 * blocks for the thread pool and gathers allocation failures through a shared flag.
 */
#include "kernels.h"

#include <atomic>
#include <new>

#include "frame.h"
#include "lane.h"
#include "nan.h"
#include "pass.h"
#include "thread_pool.h"
#include "workspace.h"

namespace tn::lattice {
namespace {

using namespace tn::lane;

// Infinity minus itself is NaN, so the comparison rejects infinities as well as NaN.
bool finite(double x) noexcept {
  return x - x == 0.0;
}
bool positive(double x) noexcept {
  return x > 0.0 && finite(x);
}

// Without Richardson extrapolation one step is enough; with it the least is two.
bool steps_ok(const AmArgs& a) noexcept {
  return a.steps >= 1 && a.steps <= kMaxSteps && !(a.richardson != 0 && a.steps < 2);
}

// Every output of rows first .. first+count−1 becomes NaN (the Greek rows when present: `rows` of them).
void nan_rows(const AmArgs& a, int64_t first, int64_t count, bool iv) noexcept {
  double* main = iv ? a.sigma_out : a.price_out;
  const int rows = iv ? 3 : 2;
  for (int64_t j = first; j < first + count; ++j) {
    main[j] = quiet_nan();
    // Greek rows are spaced by the count of the whole batch, not of this range: with a.count 100,
    // row 7 has its second Greek at 107.
    if (a.greeks_out != nullptr)
      for (int g = 0; g < rows; ++g) a.greeks_out[g * a.count + j] = quiet_nan();
  }
}

// A caller that supplies no failure flag cannot be told of the failure, so that case goes to
// fatal. Otherwise the rows become NaN and the flag is raised for the caller to read.
void workspace_failed(const AmArgs& a, int64_t first, int64_t count, bool iv) noexcept {
  if (a.failed == nullptr) fatal("tarnwick: cannot allocate lattice workspace");
  if (count > 0) nan_rows(a, first, count, iv);
  a.failed->store(1, std::memory_order_relaxed);
}

// The thread's holder of a variant, sized; NULL (rows NaN, flag set) when it cannot be allocated.
TreeWorkspace* sized_workspace(const AmArgs& a, int64_t first, int64_t count, bool iv, TreeVariant v,
                               int32_t width, int32_t lanes) noexcept {
  TreeWorkspace* ws = tree_workspace_in_slot(tree_variant_slot(v));
  if (ws == nullptr || !tree_workspace_size(ws, a.steps, width, lanes)) {
    workspace_failed(a, first, count, iv);
    return nullptr;
  }
  return ws;
}

// Inputs of a group; an invalid lane carries placeholders whose results are discarded.
template <int L>
struct Group {
  PassIn<L> in;
  bool valid[L];
  Vec<L> target;
};

// Invalid rows still occupy a lane, so they get ordinary numbers and their results are dropped by
// `valid`. When solving, the target price need only be finite, while a volatility given for
// pricing must be positive.
template <int L>
Group<L> load_group(const AmArgs& a, int64_t row, bool iv) noexcept {
  Group<L> g;
  for (int l = 0; l < L; ++l) {
    const int64_t j = row + l;
    const double S = a.S[j], K = a.K[j], T = a.T[j], r = a.r[j], q = a.q[j];
    const double v = iv ? a.target[j] : a.sigma[j];
    const bool ok =
        positive(S) && positive(K) && positive(T) && finite(r) && finite(q) && (iv ? finite(v) : positive(v));
    g.valid[l] = ok;
    set(g.in.S, l, ok ? S : 100.0);
    set(g.in.K, l, ok ? K : 100.0);
    set(g.in.T, l, ok ? T : 1.0);
    set(g.in.r, l, ok ? r : 0.0);
    set(g.in.q, l, ok ? q : 0.0);
    set(g.in.sigma, l, iv ? 0.2 : (ok ? v : 0.2));
    set(g.in.theta, l, a.is_call[j] != 0 ? 1.0 : -1.0);
    set(g.target, l, iv && ok ? v : 0.0);
  }
  // Pricing keeps the two volatilities equal; solve_group later sets them separately.
  g.in.sigma_grid = g.in.sigma;
  return g;
}

template <int L>
void price_group(const AmArgs& a, int64_t row, double* rows, double* payoff) noexcept {
  const Group<L> g = load_group<L>(a, row, false);
  const PassOut<L, 3> out =
      lattice_eval<L, 3>(g.in, a.steps, a.richardson != 0, a.smoothing != 0, true, rows, payoff);
  // The root holds Taylor coefficients, so the second derivative is 2! times the third entry: a
  // coefficient of 1.5 gives a volga of 3.
  const Vec<L> volga = broadcast<L>(2.0) * out.root[2];
  for (int l = 0; l < L; ++l) {
    const int64_t j = row + l;
    const bool ok = g.valid[l];
    a.price_out[j] = ok ? canon_nan(get(out.root[0], l)) : quiet_nan();
    if (a.greeks_out != nullptr) {
      a.greeks_out[j] = ok ? canon_nan(get(out.root[1], l)) : quiet_nan();
      a.greeks_out[a.count + j] = ok ? canon_nan(get(volga, l)) : quiet_nan();
    }
  }
}

// Relative tolerance on the last step. The step is still applied after it passes, so a higher
// order can stop earlier: up to a constant, 1e-8 squared, 2e-6 cubed and 3e-5 to the fourth are
// all about 1e-16 or less.
constexpr double tolerance(int W) noexcept {
  return W == 4 ? 3e-5 : (W == 3 ? 2e-6 : 1e-8);
}

// Runs all L lanes until each has converged or the evaluation budget is spent. W is the number of
// coefficients per pass and so picks the step: 2 Newton, 3 Halley, 4 Householder.
template <int L, int W>
void solve_group(const AmArgs& a, int64_t row, const double* sigma0, int32_t* evals, double* start_rows,
                 double* start_payoff, double* rows, double* payoff) noexcept {
  Group<L> g = load_group<L>(a, row, true);
  Vec<L> s0;
  Mask<L> done = broadcast_mask<L>(false);
  for (int l = 0; l < L; ++l) {
    double v = 0.2;
    if (g.valid[l])
      v = sigma0 != nullptr ? sigma0[l] : tree_iv_start_sigma(a, row + l, start_rows, start_payoff);
    set(s0, l, v);
    // Invalid lanes count as finished from the start, so they cannot prolong the loop.
    if (!g.valid[l]) set(done, l, int64_t{-1});
  }
  const Vec<L> tol = broadcast<L>(tolerance(W));
  const Vec<L> half = broadcast<L>(0.5);
  const int32_t budget = a.max_evals < 1 ? 16 : a.max_evals;
  // The grid volatility stays at the starting value through every pass; only g.in.sigma moves.
  g.in.sigma_grid = s0;
  Vec<L> sigma = s0;
  // The bracket comes from the start alone and its ends are not priced: a start of 0.2 gives 0.06
  // to 0.34.
  Vec<L> lo = broadcast<L>(0.3) * s0, hi = broadcast<L>(1.7) * s0;
  // A lane that never meets the tolerance within the budget keeps this NaN.
  Vec<L> result = broadcast<L>(quiet_nan());
  Vec<L> d1 = result, d2 = result, d3 = result;
  int32_t k = 1;
  for (;;) {
    g.in.sigma = sigma;
    const PassOut<L, W> out =
        lattice_eval<L, W>(g.in, a.steps, a.richardson != 0, a.smoothing != 0, true, rows, payoff);
    // Lanes finish at different passes but are evaluated together, so this mask keeps later passes
    // from changing a finished lane's result, derivatives or bracket.
    const Mask<L> active = mask_not(done);
    const Vec<L> P = out.root[0], P1 = out.root[1];
    d1 = select(active, P1, d1);
    Vec<L> F = broadcast<L>(0.0), G = broadcast<L>(0.0);
    if constexpr (W > 2) {
      const Vec<L> P2 = broadcast<L>(2.0) * out.root[2];
      d2 = select(active, P2, d2);
      F = P2 / P1;
    }
    if constexpr (W > 3) {
      const Vec<L> P3 = broadcast<L>(6.0) * out.root[3];
      d3 = select(active, P3, d3);
      G = P3 / P1;
    }
    // The price is taken to rise with volatility: a price above the target makes sigma the upper
    // end, any other the lower end.
    const Mask<L> above = gt(P, g.target);
    hi = select(mask_and(active, above), sigma, hi);
    lo = select(mask_andnot(active, above), sigma, lo);
    // The Newton step, which the higher orders correct for curvature. With h = 0.1, F = 2 and G =
    // 6, Halley gives 0.1 / 1.1 and Householder 0.11 / 1.21, both about 0.0909.
    const Vec<L> h = (g.target - P) / P1;
    Vec<L> delta = h;
    if constexpr (W == 3) delta = h / (broadcast<L>(1.0) + (h * half) * F);
    if constexpr (W == 4)
      delta = (h * (broadcast<L>(1.0) + (h * half) * F)) /
              (broadcast<L>(1.0) + h * (F + (h / broadcast<L>(6.0)) * G));
    const Vec<L> cand = sigma + delta;
    const Mask<L> inside = mask_and(lt(lo, cand), lt(cand, hi));
    // Sigma has just become an end of the bracket, so a step of almost zero can land on or past
    // that end. Such a candidate is kept; only a wide step that leaves the bracket is replaced by
    // the midpoint. Without this test an exact hit, with delta 0, would be thrown away to the
    // middle.
    const Mask<L> wide = gt(abs(delta), tol * sigma);
    const Vec<L> next = select(inside, cand, select(wide, (lo + hi) * half, cand));
    // The test uses the move really made, so a bisection move can also end the search.
    const Mask<L> met = mask_and(active, le(abs(next - sigma), tol * next));
    result = select(met, next, result);
    done = mask_or(done, met);
    if (all(done) || k == budget) break;
    ++k;
    sigma = select(met, sigma, next);
  }
  // This is the number of passes for the whole group, set by its slowest lane.
  if (evals != nullptr) *evals = k;
  const double nan = quiet_nan();
  for (int l = 0; l < L; ++l) {
    const int64_t j = row + l;
    const bool ok = g.valid[l];
    a.sigma_out[j] = ok ? canon_nan(get(result, l)) : nan;
    // The derivatives belong to the last volatility evaluated, one accepted step before the one
    // returned. Orders whose W does not supply the second or third derivative leave that row NaN.
    if (a.greeks_out != nullptr) {
      a.greeks_out[j] = ok ? canon_nan(get(d1, l)) : nan;
      a.greeks_out[a.count + j] = ok && W > 2 ? canon_nan(get(d2, l)) : nan;
      a.greeks_out[2 * a.count + j] = ok && W > 3 ? canon_nan(get(d3, l)) : nan;
    }
  }
}

constexpr TreeVariant iv_variant(int L, int W) noexcept {
  if (L == 4)
    return W == 4 ? TreeVariant::kNeonIv4 : (W == 3 ? TreeVariant::kNeonIv3 : TreeVariant::kNeonIv2);
  return W == 4 ? TreeVariant::kScalarIv4 : (W == 3 ? TreeVariant::kScalarIv3 : TreeVariant::kScalarIv2);
}

// L = 4: groups of four, then the one-lane tail; L = 1: every row on one lane.
template <int L, int W>
void tree_iv_run(const AmArgs& a, int64_t first, int64_t count) noexcept {
  // A bad step count gives NaN rows but does not raise the failure flag, which is kept for
  // allocation failures.
  if (!steps_ok(a)) {
    if (count > 0) nan_rows(a, first, count, true);
    return;
  }
  TreeWorkspace* ws = sized_workspace(a, first, count, true, iv_variant(L, W), W, L);
  if (ws == nullptr) return;
  int64_t j = first;
  const int64_t end = first + count;
  if constexpr (L == 4)
    for (; j + 4 <= end; j += 4)
      solve_group<4, W>(a, j, nullptr, nullptr, ws->start_rows, ws->start_payoff, ws->lane_rows,
                        ws->lane_payoff);
  // The tail uses the one-lane buffers: with ten rows and L = 4, the last two are solved singly.
  for (; j < end; ++j)
    solve_group<1, W>(a, j, nullptr, nullptr, ws->start_rows, ws->start_payoff, ws->one_rows, ws->one_payoff);
}

template <int L>
void tree_iv_dispatch(const AmArgs& a, int64_t first, int64_t count) noexcept {
  // Any order other than 3 or 4 runs Newton.
  if (a.order == 3) {
    tree_iv_run<L, 3>(a, first, count);
  } else if (a.order == 4) {
    tree_iv_run<L, 4>(a, first, count);
  } else {
    tree_iv_run<L, 2>(a, first, count);
  }
}

}  // namespace

template <int L>
void tree_price_block(const AmArgs& a, int64_t first, int64_t count) noexcept {
  if (!steps_ok(a)) {
    if (count > 0) nan_rows(a, first, count, false);
    return;
  }
  // Width 3 covers the price and the two coefficients that price_group reads.
  constexpr TreeVariant v = L == 4 ? TreeVariant::kNeonPrice : TreeVariant::kScalarPrice;
  TreeWorkspace* ws = sized_workspace(a, first, count, false, v, 3, L);
  if (ws == nullptr) return;
  int64_t j = first;
  const int64_t end = first + count;
  if constexpr (L == 4)
    for (; j + 4 <= end; j += 4) price_group<4>(a, j, ws->lane_rows, ws->lane_payoff);
  for (; j < end; ++j) price_group<1>(a, j, ws->one_rows, ws->one_payoff);
}

// The template body is in this source file, so these instantiations let other translation units
// link to it.
template void tree_price_block<1>(const AmArgs&, int64_t, int64_t) noexcept;
template void tree_price_block<4>(const AmArgs&, int64_t, int64_t) noexcept;

void tree_price_block_neon(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_price_block<4>(a, first, count);
}
void tree_price_block_scalar(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_price_block<1>(a, first, count);
}

void tree_iv_block_neon(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_dispatch<4>(a, first, count);
}
void tree_iv_block_scalar(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_dispatch<1>(a, first, count);
}
// These six fix the order by name and ignore a.order, unlike the two block functions above.
void tree_iv_newton_neon(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_run<4, 2>(a, first, count);
}
void tree_iv_halley_neon(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_run<4, 3>(a, first, count);
}
void tree_iv_householder_neon(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_run<4, 4>(a, first, count);
}
void tree_iv_newton_scalar(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_run<1, 2>(a, first, count);
}
void tree_iv_halley_scalar(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_run<1, 3>(a, first, count);
}
void tree_iv_householder_scalar(const AmArgs& a, int64_t first, int64_t count) noexcept {
  tree_iv_run<1, 4>(a, first, count);
}

// Solves exactly L rows from `row`, so the arrays must hold that many. A non-null sigma0 is
// indexed by lane, not by row. With a bad step count it returns true, leaves NaN rows and does not
// write evals.
template <int L, int W>
bool tree_iv_solve(const AmArgs& a, int64_t row, const double* sigma0, int32_t* evals) noexcept {
  if (!steps_ok(a)) {
    nan_rows(a, row, L, true);
    return true;
  }
  std::atomic<int32_t> failed{0};
  // The copy carries its own flag, so an allocation failure comes back as false instead of
  // reaching fatal or the caller's flag.
  AmArgs local = a;
  local.failed = &failed;
  TreeWorkspace* ws = sized_workspace(local, row, L, true, iv_variant(L, W), W, L);
  if (ws == nullptr) return false;
  double* rows = L == 4 ? ws->lane_rows : ws->one_rows;
  double* payoff = L == 4 ? ws->lane_payoff : ws->one_payoff;
  solve_group<L, W>(a, row, sigma0, evals, ws->start_rows, ws->start_payoff, rows, payoff);
  return true;
}

template bool tree_iv_solve<1, 2>(const AmArgs&, int64_t, const double*, int32_t*) noexcept;
template bool tree_iv_solve<1, 3>(const AmArgs&, int64_t, const double*, int32_t*) noexcept;
template bool tree_iv_solve<1, 4>(const AmArgs&, int64_t, const double*, int32_t*) noexcept;
template bool tree_iv_solve<4, 2>(const AmArgs&, int64_t, const double*, int32_t*) noexcept;
template bool tree_iv_solve<4, 3>(const AmArgs&, int64_t, const double*, int32_t*) noexcept;
template bool tree_iv_solve<4, 4>(const AmArgs&, int64_t, const double*, int32_t*) noexcept;

bool lattice_batch(const KernelTable* table, bool iv, const AmArgs& args, int32_t threads) noexcept {
  if (args.count <= 0) return true;
  std::atomic<int32_t> failed{0};
  AmArgs a = args;
  a.failed = &failed;
  // A solving block is one lane group and a pricing block is four, as a solve may take many passes
  // per group: four lanes give blocks of 4 and 16 rows.
  const int64_t block = iv ? table->lanes : 4 * static_cast<int64_t>(table->lanes);
  // Rounds up so that a short last block is included: 37 rows in blocks of 16 make three, the last
  // with 5 rows.
  const int64_t nblocks = (a.count + block - 1) / block;
  void (*kernel)(const AmArgs&, int64_t, int64_t) = iv ? table->tree_iv : table->tree_price;
  ThreadPool* pool = nullptr;
  // The function is noexcept, so a bad_alloc that escaped here would terminate the process.
  try {
    pool = &thread_pool();
  } catch (const std::bad_alloc&) {
    nan_rows(a, 0, a.count, iv);
    return false;
  }
  parallel_for(*pool, nblocks, threads, [&](int64_t b) noexcept {
    const int64_t first = b * block;
    kernel(a, first, a.count - first < block ? a.count - first : block);
  });
  return failed.load(std::memory_order_relaxed) == 0;
}

}  // namespace tn::lattice
