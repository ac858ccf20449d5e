// The lane rows "neon2x2" and "neon1x4" against the row "scalar": the lane double-double operations bit for
// bit against the shared core, then the row matrix of every lane-group kind (the six recurrences, the
// sixteen route kinds) and of the moments and per-series kinds, which finish in lane width, over symbol
// counts, bar counts, windows, scales, tick regimes, threads and switches, the overflow flag of one symbol at
// every lane position, and allocation failures on every row. The independent oracles live in recurrences_test.cpp and
// route_test.cpp; this file proves that grouping and vector width never change a bit.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <bit>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "common/dd_lanes.h"
#include "frame.h"
#include "ind_test_util.h"
#include "kernel.h"
#include "route.h"
#include "tarnwick.h"
#include "thread_pool.h"

namespace tn::ind::testing {
namespace {

// A signalling NaN with a payload bit set. It compares unequal to itself, so an untouched element
// can only be found by its bits, and it must differ from kNaNBits, the one NaN pattern the outputs
// may hold.
constexpr double kSentinel = std::bit_cast<double>(uint64_t{0x7ff4000000000001ULL});

// ---- lane double-double operations -------------------------------------------------------------------------

// A double-double with a random exponent and sign, a normalised low part, and now and then a zero.
DD random_dd(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> u(0.5, 1.0);
  // e runs from -60 to 59, so |hi| lies between 2^-61 and 2^59 and x and y can be far apart in
  // size, which makes the low parts round in different ways.
  const int e = static_cast<int>(rng() % 120) - 60;
  const double hi = std::ldexp(u(rng), e) * ((rng() & 1) != 0 ? -1.0 : 1.0);
  if (rng() % 17 == 0) return {0.0, 0.0};
  if (rng() % 19 == 0) return {hi, 0.0};
  // u - 0.75 lies in [-0.25, 0.25), so |lo| is at most |hi| * 2^-56, under half a unit in the last
  // place of hi. fast_two_sum needs the larger term first, and here it leaves hi unchanged.
  const double lo = hi * 0x1p-54 * (u(rng) - 0.75);
  const DD s = fast_two_sum(hi, lo);
  return s;
}

template <int W>
void check_ops(std::mt19937_64& rng) {
  // 4096 divides by 1, 2 and 4, so each width gets exactly 4096 operand pairs in 4096 / W rounds
  // with no partial vector.
  constexpr int kN = 4096;
  for (int n = 0; n < kN; n += W) {
    DD x[W], y[W];
    double d[W];
    for (int j = 0; j < W; ++j) {
      x[j] = random_dd(rng), y[j] = random_dd(rng);
      // y is the divisor of div and div_recip, so a drawn zero becomes 3. A zero x stays, which
      // keeps 0 / y and 0 + y among the cases.
      if (y[j].hi == 0) y[j] = {3.0, 0.0};
      d[j] = random_dd(rng).hi;
    }
    ddv::DDV<W> X{}, Y{};
    lane::Vec<W> D;
    // The lanes are loaded from the same arrays the scalar closures read later, so lane j and
    // op.scalar(j) work on identical operands.
    for (int j = 0; j < W; ++j) {
      lane::set(X.hi, j, x[j].hi), lane::set(X.lo, j, x[j].lo);
      lane::set(Y.hi, j, y[j].hi), lane::set(Y.lo, j, y[j].lo);
      lane::set(D, j, d[j]);
    }
    // The lane result is computed once, while the table is built; the scalar side is a closure
    // called per lane in the check below. The closures hold x, y and d by reference, so the table
    // must not outlive this round.
    struct Op {
      const char* name;
      ddv::DDV<W> lanes;
      std::function<DD(int)> scalar;
    };
    const Op ops[] = {
        {"add", ddv::add<W>(X, Y), [&](int j) { return dd_add(x[j], y[j]); }},
        {"add_d", ddv::add_d<W>(X, D), [&](int j) { return dd_add_d(x[j], d[j]); }},
        {"mul", ddv::mul<W>(X, Y), [&](int j) { return dd_mul(x[j], y[j]); }},
        {"mul_d", ddv::mul_d<W>(X, D), [&](int j) { return dd_mul_d(x[j], d[j]); }},
        {"sub", ddv::sub<W>(X, Y), [&](int j) { return dd_sub(x[j], y[j]); }},
        {"div", ddv::div<W>(X, Y), [&](int j) { return dd_div(x[j], y[j]); }},
        {"div_recip", ddv::div_recip<W>(X, Y), [&](int j) { return dd_div_recip(x[j], y[j]); }},
    };
    // The smoothing step with the weights of an EMA of 1 to 65536 bars and of MACDFIX.
    const double take = (n / W) % 3 == 0 ? 3.0 : 2.0;
    // For an EMA of n bars the weight is 2 / (n + 1), so whole is n + 1: n = 14 gives 2 / 15, and
    // the smallest draw, 2, gives weight 1. One round in three, starting with the first, takes 3 /
    // 20 instead and draws nothing from rng.
    const double whole = take == 3.0 ? 20.0 : static_cast<double>(2 + rng() % 65536);
    const DdSmoothing sw = dd_smoothing(take, whole);
    const ddv::DDV<W> sm = ddv::smooth<W>(X, Y, ddv::splat<W>(sw));
    const lane::Vec<W> pr = ddv::price<W>(X, Y);
    for (int j = 0; j < W; ++j) {
      for (const Op& op : ops) {
        const DD want = op.scalar(j);
        // hi and lo are compared separately: two pairs with the same sum but a different split
        // would still fail, because later steps would carry the difference on.
        ASSERT_TRUE(same_bits(lane::get(op.lanes.hi, j), want.hi) && same_bits(lane::get(op.lanes.lo, j), want.lo))
            << op.name << " W " << W << " lane " << j;
      }
      ASSERT_TRUE(same_bits(lane::get(pr, j), dd_price(x[j], y[j]))) << "price W " << W;
      const DD want = dd_smooth(x[j], y[j], sw);
      ASSERT_TRUE(same_bits(lane::get(sm.hi, j), want.hi) && same_bits(lane::get(sm.lo, j), want.lo))
          << "smooth W " << W;
    }
  }
}

TEST(LaneDoubleDouble, EveryOperationEqualsTheSharedCore) {
  // One generator with a fixed seed runs through the three widths, so failures repeat from run to
  // run, while each width sees different operands. Reordering the calls changes the operands of
  // each.
  std::mt19937_64 rng(33);
  check_ops<1>(rng);
  check_ops<2>(rng);
  check_ops<4>(rng);
}

// ---- the row matrix --------------------------------------------------------------------------------------------

struct Setting {
  // The field order is part of the interface: ThreadsTilesAndSwitchesChangeNoBit fills a Setting
  // by position as nsym, nbar, scale, w, threads, regime. The other tests start from these
  // defaults and change single fields.
  int64_t nsym = 17, nbar = 257, scale = 100;
  int32_t w = 14, threads = 3;
  Regime regime = kWalk;
  std::string label() const {
    return "nsym " + std::to_string(nsym) + " nbar " + std::to_string(nbar) + " w " + std::to_string(w) + " scale " +
           std::to_string(scale) + " regime " + std::to_string(regime) + " threads " + std::to_string(threads);
  }
};

// One lane-group kind through its entry: status, outputs written into out (nout planes of nsym x nbar).
struct LaneKind {
  // The name is more than a label: the allocation test derives the expected error text from it, so
  // renaming a moments kind or dropping the "route " prefix breaks that test.
  std::string name;
  int nout;
  // run_into passes null for the planes at or past nout, so a closure may only use the first nout
  // pointers.
  std::function<int32_t(const Setting&, const Cols&, double* const out[3])> run;
};

int64_t route_window(int32_t kind, int32_t w) {
  // With w = 14 these kinds get 30, kind 44 gets 14 and the rest 0. w is widened before the
  // doubling so a large window can't overflow int32.
  if (kind == 45 || kind == 48 || kind == 49) return 2 * int64_t{w} + 2;
  return kind == 44 ? w : 0;
}

std::vector<LaneKind> lane_kinds() {
  // Captured by value in the closures, which outlive this function inside std::function. Each
  // closure builds its own IndShape on the stack, valid for the length of the call.
  auto sh = [](const Setting& s) { return shape(s.nsym, s.nbar, s.scale, s.threads); };
  // The first six entries must keep this order: the allocation test pairs them by index with its
  // table of error texts. New kinds go after them.
  std::vector<LaneKind> k = {
      {"ema", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_ema(&a, p.c.data(), s.w, o[0]); }},
      {"rsi", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_rsi(&a, p.c.data(), s.w, o[0]); }},
      {"macd", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_macd(&a, p.c.data(), s.w, s.w + 12, 9, o[0], o[1], o[2]); }},
      {"atr", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_atr(&a, p.h.data(), p.l.data(), p.c.data(), s.w, o[0]); }},
      {"adx", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_adx(&a, p.h.data(), p.l.data(), p.c.data(), s.w, o[0], o[1], o[2]); }},
      {"keltner", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_keltner(&a, p.h.data(), p.l.data(), p.c.data(), s.w, 10, 2.0, o[0], o[1], o[2]); }},

      // The moments block finishes four (two) bars at a time on the lane rows.
      {"rolling_var", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_rolling_var(&a, p.c.data(), s.w, s.w > 1 ? 1 : 0, o[0], o[1], o[2]); }},
      {"bbands", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_bbands(&a, p.c.data(), s.w, 2.0, 1.5, o[0], o[1], o[2]); }},
      {"zscore", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_zscore(&a, p.c.data(), s.w, o[0]); }},
  };
  for (int32_t kind = kRouteFirst; kind <= kRouteLast; ++kind) {
    // nout must match the number of planes the kind writes: too small and the extra output pointer
    // is null, too large and the untouched plane still holds the sentinel and fails
    // expect_rows_agree.
    const int nout = kind == 52 || kind == 54 || kind == 55 ? 3 : 1;
    k.push_back({"route " + std::to_string(kind), nout, [kind](const Setting& s, const Cols& p, double* const o[3]) {
                   // Fresh parameter arrays for each call, with values that the lines below
                   // override for single kinds. Slots a kind has no override for keep w, zeros and
                   // dp[1] = 1.
                   int32_t ip[4] = {s.w, 0, 0, 0};
                   double dp[4] = {0, 1, 0, 0};
                   if (kind == 42) dp[0] = 7, dp[1] = 10;
                   if (kind == 55) ip[1] = 10, dp[0] = 2;
                   // With w = 14 kind 54 gets 14, 26 and 9, the same three numbers the macd entry
                   // passes. Adding 12 keeps the second window longer than the first at any w
                   // tested.
                   if (kind == 50 || kind == 51 || kind == 54) ip[1] = s.w + 12;
                   if (kind == 54) ip[2] = 9;
                   return ind_run_ta_route(kind, s.nsym, s.nbar, s.scale, s.threads, p.h.data(), p.l.data(),
                                           p.c.data(), ip, dp, o, route_window(kind, s.w));
                 }});
  }
  return k;
}

// The per-series kinds, which finish four (two) bars at a time on the lane rows. Volume is the bar's spread,
// the second series its high; the real-valued kinds read the close in thousandths.
std::vector<LaneKind> series_kinds() {
  // Some closures in this list build input vectors inside the run, unlike those of lane_kinds. The
  // allocation test, which counts failures within a run, goes over lane_kinds only.
  auto sh = [](const Setting& s) { return shape(s.nsym, s.nbar, s.scale, s.threads); };
  // The returned vector is a temporary of the call expression, so its data() pointer stays valid
  // until the indicator returns and no longer.
  auto vol = [](const Cols& p) {
    std::vector<int64_t> v(p.c.size());
    for (size_t i = 0; i < v.size(); ++i) v[i] = p.h[i] - p.l[i];
    return v;
  };
  auto real = [](const Cols& p, bool positive) {
    std::vector<double> v(p.c.size());
    for (size_t i = 0; i < v.size(); ++i) {
      const double c = static_cast<double>(p.c[i]) * 1e-3;
      // A close of 10000 ticks becomes 10.0, or 0.01 in the positive form. The absolute value
      // removes the sign, but a zero close stays zero.
      v[i] = positive ? std::fabs(c) * 1e-3 : c;
    }
    return v;
  };
  auto sessions = [](int64_t nbar) {
    std::vector<int32_t> v(static_cast<size_t>(nbar));
    // Session ids step every 50 bars: 257 bars give ids 0 to 5, the last with only the 7 bars from
    // 250 on. Zero bars give an empty vector.
    for (int64_t t = 0; t < nbar; ++t) v[static_cast<size_t>(t)] = static_cast<int32_t>(t / 50);
    return v;
  };
  return {
      {"sma", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_sma(&a, p.c.data(), s.w, o[0]); }},
      {"wma", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_wma(&a, p.c.data(), s.w, o[0]); }},
      {"stoch", 2, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_stoch(&a, p.h.data(), p.l.data(), p.c.data(), s.w, 3, 3, o[0], o[1]); }},
      {"donchian", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_donchian(&a, p.h.data(), p.l.data(), s.w, o[0], o[1], o[2]); }},
      {"obv", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_obv(&a, p.c.data(), vol(p).data(), o[0]); }},
      {"vwap rolling", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_vwap(&a, nullptr, p.h.data(), p.l.data(), p.c.data(), vol(p).data(), nullptr,
                                   static_cast<uint32_t>(s.w), o[0]); }},
      {"vwap sessions", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_vwap(&a, p.c.data(), nullptr, nullptr, nullptr, vol(p).data(),
                                   sessions(s.nbar).data(), 0, o[0]); }},
      {"twap", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_twap(&a, p.c.data(), sessions(s.nbar).data(), o[0]); }},
      {"correl", 2, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_correl(&a, p.c.data(), p.h.data(), 0, s.w > 1 ? s.w : 2, o[0], o[1]); }},
      {"rv_close", 1, [=](const Setting& s, const Cols& p, double* const o[3]) {
         const IndShape a = sh(s);
         return tn_indicators_rv_close(&a, p.c.data(), s.w, 252.0, o[0]); }},
      {"har", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         return tn_indicators_har(s.nsym, s.nbar, real(p, true).data(), o[0], o[1], o[2]); }},
      // Sessions of about 20 bars; the rest of each plane (nsym x nsess used) is zeroed.
      {"realized", 3, [=](const Setting& s, const Cols& p, double* const o[3]) {
         // Plane 2 has to hold two blocks of nsym x ns values, which needs nbar >= 2 * ns. With ns
         // at least 1, a single bar is too few, so the planes are zeroed to pass the unwritten
         // check.
         if (s.nbar < 2) {  // no room for one session of each output
           for (int k = 0; k < 3; ++k) std::fill_n(o[k], s.nsym * s.nbar, 0.0);
           return 0;
         }
         const IndShape a = sh(s);
         // 257 bars give 12 sessions; fewer than 20 bars still give one.
         const int64_t ns = s.nbar / 20 > 0 ? s.nbar / 20 : 1;
         std::vector<int64_t> off(static_cast<size_t>(ns + 1));
         // Multiplying before dividing spreads the remainder over the sessions: 257 bars in 12
         // sessions start at 0, 21, 42, 64 and so on, and the last offset is exactly nbar.
         for (int64_t i = 0; i <= ns; ++i) off[static_cast<size_t>(i)] = i * s.nbar / ns;
         // The low stands in for the open, which keeps the open inside the range of its bar.
         const std::vector<int64_t> open(p.l.begin(), p.l.end());
         const int32_t st = tn_indicators_realized(&a, open.data(), p.h.data(), p.l.data(), p.c.data(), ns,
                                                   off.data(), o[0], o[1], o[2], nullptr);
         // The entry has four outputs but there are only three planes, so a second call asks for
         // the fourth alone and puts it in plane 2 directly behind the nsym x ns values of the
         // third.
         const int32_t st2 = tn_indicators_realized(&a, open.data(), p.h.data(), p.l.data(), p.c.data(), ns,
                                                    off.data(), nullptr, nullptr, nullptr, o[2] + s.nsym * ns);
         for (int k = 0; k < 3; ++k) {
           // Plane 2 carries two outputs, hence twice the length. For 17 symbols and 12 sessions
           // that is 408 of 4369 elements; the remainder would otherwise keep the sentinel and be
           // reported as unwritten.
           const int64_t used = k == 2 ? 2 * s.nsym * ns : s.nsym * ns;
           for (int64_t i = used; i < s.nsym * s.nbar; ++i) o[k][i] = 0.0;
         }
         // Both calls have run by now; the first nonzero status wins, so a failure in either one
         // reaches the caller.
         return st != 0 ? st : st2; }},
      {"iv_rank", 2, [=](const Setting& s, const Cols& p, double* const o[3]) {
         return tn_indicators_iv_rank(s.nsym, s.nbar, real(p, false).data(), s.w, o[0], o[1]); }},
  };
}

// Every kind of the row matrix.
std::vector<LaneKind> matrix_kinds() {
  std::vector<LaneKind> k = lane_kinds();
  const std::vector<LaneKind> more = series_kinds();
  k.insert(k.end(), more.begin(), more.end());
  return k;
}

struct Result {
  // The content of out is compared only when status is 0.
  int32_t status;
  std::vector<double> out;
};

// Runs into r.out, which holds 3 x nsym x nbar + 1 doubles (allocated by the caller: no allocation here).
void run_into(const LaneKind& k, const IndKernel* row, const Setting& s, const Cols& p, Result& r) {
  const size_t n = static_cast<size_t>(s.nsym * s.nbar);
  // The planes lie back to back, n doubles apart. The one extra double keeps the pointers non-null
  // when nbar is 0 and sits right behind the third plane, where a write past the end shows up in
  // the memcmp.
  double* const o[3] = {r.out.data(), k.nout > 1 ? r.out.data() + n : nullptr,
                        k.nout > 2 ? r.out.data() + 2 * n : nullptr};
  // The row is chosen outside the call's arguments, so it is set just before the run and released
  // just after; left in place it would carry over into later runs.
  force_row(row);
  r.status = k.run(s, p, o);
  force_row(nullptr);
}

Result run_row(const LaneKind& k, const IndKernel* row, const Setting& s, const Cols& p) {
  // Three planes are allocated whatever nout is, and filled afresh for each run. Planes a kind
  // doesn't use must therefore come back still full of sentinels.
  Result r{0, std::vector<double>(3 * static_cast<size_t>(s.nsym * s.nbar) + 1, kSentinel)};
  run_into(k, row, s, p, r);
  return r;
}

const IndKernel* const kLaneRows[2] = {ind_get_neon2x2(), ind_get_neon1x4()};

// Every lane row gives the scalar row's status and, on success, its bytes; the scalar row writes every
// element of every output it was given, with the canonical NaN only.
void expect_rows_agree(const LaneKind& k, const Setting& s, const Cols& p, const std::string& what) {
  // An ASSERT in this void helper returns from the helper only, so after a mismatch the calling
  // test goes on with its next setting.
  const Result base = run_row(k, ind_get_scalar(), s, p);
  const size_t n = static_cast<size_t>(s.nsym * s.nbar);
  if (base.status == 0) {
    // The loop stops after nout planes, since the unused ones rightly still hold the sentinel.
    for (size_t i = 0; i < n * static_cast<size_t>(k.nout); ++i) {
      ASSERT_FALSE(same_bits(base.out[i], kSentinel)) << k.name << " " << what << " unwritten index " << i;
      // Only a NaN differs from itself. Its bits must be the canonical ones, because the memcmp
      // below would treat two different NaNs as a mismatch.
      if (base.out[i] != base.out[i]) {
        ASSERT_TRUE(same_bits(base.out[i], std::bit_cast<double>(kNaNBits)));
      }
    }
  }
  for (const IndKernel* row : kLaneRows) {
    const Result r = run_row(k, row, s, p);
    ASSERT_EQ(r.status, base.status) << k.name << " " << row->name << " " << what;
    // After a failed call the statuses must agree, but the partly written outputs are not
    // compared.
    if (base.status != 0) continue;
    // The whole buffer is compared, unused planes and last double included. As the scalar outputs
    // hold no sentinel, an element that a lane row leaves unwritten also shows up as a difference.
    ASSERT_EQ(std::memcmp(r.out.data(), base.out.data(), r.out.size() * sizeof(double)), 0)
        << k.name << " " << row->name << " " << what;
  }
}

TEST(LaneRows, EveryDimensionGivesTheScalarRowsBits) {
#ifdef TN_SANITIZED
  const std::vector<int64_t> nsyms = {1, 9, 17};
  const std::vector<int32_t> windows = {1, 2, 14, 65};
#else
  const std::vector<int64_t> nsyms = {1, 2, 5, 8, 9, 15, 16, 17, 33};
  const std::vector<int32_t> windows = {1, 2, 3, 14, 63, 64, 65, 1000};
#endif
  for (const LaneKind& k : matrix_kinds()) {
    SCOPED_TRACE(k.name);
    // Each loop below changes one dimension from this base instead of crossing them all, so a
    // failure points at the dimension that caused it and the run time stays a sum, not a product.
    const Setting base;
    for (int64_t nsym : nsyms) {
      Setting s = base;
      s.nsym = nsym;
      expect_rows_agree(k, s, panel(kWalk, s.nsym, s.nbar, 7 + nsym), s.label());
    }
    // 13, 14 and 28 are one bar short of the default window, exactly the window and twice the
    // window. Zero bars leave the outputs empty, so just the status and the untouched buffer are
    // compared.
    for (int64_t nbar : {int64_t{0}, int64_t{1}, int64_t{13}, int64_t{14}, int64_t{28}, int64_t{255}, int64_t{256},
                         int64_t{1025}}) {
      Setting s = base;
      s.nbar = nbar;
      expect_rows_agree(k, s, panel(kWalk, s.nsym, s.nbar, 11), s.label());
    }
    for (int32_t w : windows) {
      Setting s = base;
      s.w = w;
      // At least 2w + 40 bars, so even the 2w + 2 of route_window fits: w = 1000 gives 2040 bars
      // against 2002. Windows up to 65 stay at 257.
      s.nbar = 2 * int64_t{w} + 40 > 257 ? 2 * int64_t{w} + 40 : 257;
      expect_rows_agree(k, s, panel(kWalk, s.nsym, s.nbar, 13), s.label());
    }
    // The last scale, 2^31, no longer fits in int32.
    for (int64_t scale : {int64_t{1}, int64_t{3}, int64_t{100}, int64_t{1} << 31}) {
      Setting s = base;
      s.scale = scale;
      expect_rows_agree(k, s, panel(kWalk, s.nsym, s.nbar, 17), s.label());
    }
    for (int r = 0; r < kRegimes; ++r) {
      Setting s = base;
      s.regime = static_cast<Regime>(r);
      expect_rows_agree(k, s, panel(s.regime, s.nsym, s.nbar, 19), s.label());
    }
  }
}

TEST(LaneRows, ThreadsTilesAndSwitchesChangeNoBit) {
  const Setting base{33, 700, 100, 14, 1, kWalk};
  const Cols p = panel(kWalk, base.nsym, base.nbar, 23);
  for (const LaneKind& k : matrix_kinds()) {
    SCOPED_TRACE(k.name);
    // The reference is taken on one thread before a switch is set, so each later run is measured
    // against the same plain scalar result.
    const Result want = run_row(k, ind_get_scalar(), base, p);
    ASSERT_EQ(want.status, 0);
    auto same = [&](const std::string& what) {
      // The scalar row is in the list too, since threads and switches could alter it as well. Each
      // call of this lambda makes nine runs; the seven switch settings below make 63 per kind.
      for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
        for (int32_t threads : {1, 3, 8}) {
          Setting s = base;
          s.threads = threads;
          const Result r = run_row(k, row, s, p);
          ASSERT_EQ(r.status, 0);
          ASSERT_EQ(std::memcmp(r.out.data(), want.out.data(), r.out.size() * sizeof(double)), 0)
              << row->name << " threads " << threads << " " << what;
        }
      }
    };
    // Tiles from far below to well above the 700 bars, so rows are cut into many pieces as well as
    // not at all.
    for (int32_t tile : {16, 96, 256, 2048}) {
      set_switches(nullptr, tile, 1, 0, 0);
      same("tile " + std::to_string(tile));
    }
    set_switches(nullptr, 1024, 0, 0, 0);
    same("TN_IND_FIN 0");
    set_switches(nullptr, 1024, 1, 1, 0);
    same("TN_IND_PF 1");
    set_switches(nullptr, 1024, 1, 0, 1);
    same("TN_IND_NT 1");
    // Reset before the next kind; otherwise its reference run would start with the last switches
    // still on.
    reset_switches();
  }
}

// One symbol alone equals the same symbol at every lane position among random neighbours, and one symbol
// with a tick of 2^46 flags the call wherever it sits.
TEST(LaneRows, LanePositionAndOneOverflowingSymbol) {
  const int64_t nbar = 300;
  const Cols target = panel(kWalk, 1, nbar, 29);
  for (const LaneKind& k : lane_kinds()) {
    SCOPED_TRACE(k.name);
    Setting one;
    one.nsym = 1, one.nbar = nbar, one.threads = 1;
    const Result alone = run_row(k, ind_get_scalar(), one, target);
    ASSERT_EQ(alone.status, 0);
    for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4()}) {
      // First a symbol count that is a multiple of the row's lanes, then one more, so that at pos
      // == lanes the target is the symbol left over.
      const int64_t lanes = int64_t{row->lanes} * 4;
      for (int64_t nsym : {lanes, lanes + 1}) {
        for (int64_t pos = 0; pos < nsym; ++pos) {
          // The seed moves with the position, so the neighbours differ each time and a value
          // leaking across lanes can't hide behind identical data.
          Cols p = panel(kWalk, nsym, nbar, 31 + static_cast<uint64_t>(pos));
          // Columns are stored symbol after symbol, so symbol pos starts at pos * nbar. All three
          // columns are replaced together to keep each bar consistent.
          std::copy(target.h.begin(), target.h.end(), p.h.begin() + pos * nbar);
          std::copy(target.l.begin(), target.l.end(), p.l.begin() + pos * nbar);
          std::copy(target.c.begin(), target.c.end(), p.c.begin() + pos * nbar);
          Setting s = one;
          s.nsym = nsym;
          const Result r = run_row(k, row, s, p);
          ASSERT_EQ(r.status, 0);
          const size_t n = static_cast<size_t>(nsym * nbar);
          for (int o = 0; o < k.nout; ++o) {
            // The planes are nsym * nbar apart in r but nbar apart in alone. For output 1,
            // position 2 and 8 symbols, 300 doubles from index 3000 are compared with those from
            // index 300.
            ASSERT_EQ(std::memcmp(r.out.data() + o * n + pos * nbar, alone.out.data() + o * nbar, nbar * sizeof(double)),
                      0)
                << row->name << " nsym " << nsym << " position " << pos << " output " << o;
          }
        }
        // 2^46 in a bar of the symbol at lane 3: every row refuses the call.
        Cols p = panel(kWalk, nsym, nbar, 37);
        // Symbol 3, bar 100, which is index 1000. High, low and close get the same value so that
        // the bar stays well ordered and its size is the only thing wrong.
        const size_t bad = static_cast<size_t>(3 * nbar + 100);
        p.c[bad] = p.h[bad] = p.l[bad] = int64_t{1} << 46;
        Setting s = one;
        s.nsym = nsym;
        for (const IndKernel* r : {row, ind_get_scalar()}) {
          EXPECT_EQ(run_row(k, r, s, p).status, -2) << r->name << " nsym " << nsym;
        }
      }
    }
  }
}

// Every allocation of one call fails in turn, on every row: -4 with the kind's text, then success.
TEST(LaneRows, EveryAllocationFailureGivesMinus4OnEveryRow) {
  Setting s;
  s.nsym = 19, s.nbar = 120, s.threads = 1;
  const Cols p = panel(kWalk, s.nsym, s.nbar, 41);
  // Matched by index with the first six kinds. The macd text has no "ind_" prefix, so these texts
  // can't all be built from the names.
  const char* texts[6] = {"ind_ema: out of memory", "ind_rsi: out of memory", "macd: out of memory",
                          "ind_atr: out of memory", "ind_adx: out of memory", "ind_keltner: out of memory"};
  const std::vector<LaneKind> kinds = lane_kinds();
  for (size_t i = 0; i < kinds.size(); ++i) {
    const LaneKind& k = kinds[i];
    // Routes share one text; the moments kinds use their name, so "bbands" expects "ind_bbands:
    // out of memory".
    const std::string text = i < 6                             ? std::string(texts[i])
                             : k.name.rfind("route ", 0) == 0 ? std::string("ta: out of memory")
                                                              : "ind_" + k.name + ": out of memory";
    for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
      SCOPED_TRACE(k.name + " " + row->name);
      ASSERT_EQ(run_row(k, row, s, p).status, 0);  // the per-thread cell exists before failures are injected
      int failures = 0;
      bool done = false;
      // This buffer is allocated before failures are switched on and reused by run_into, so the
      // failures hit the indicator and not the test's own storage.
      Result r = run_row(k, row, s, p);
      // Each round moves the failing allocation one further. The first round that succeeds means
      // the call finished before reaching it, so all its allocations have been tried.
      for (int64_t n = 0; n < 64 && !done; ++n) {
        tn::testing::fail_allocations_after(n);
        run_into(k, row, s, p, r);
        // Switched off before anything else happens, because the assertions and the std::string
        // below allocate too.
        tn::testing::fail_allocations_after(-1);
        if (r.status == 0) {
          done = true;
        } else {
          ++failures;
          ASSERT_EQ(r.status, -4);
          ASSERT_EQ(std::string(tn_last_error()), text);
        }
      }
      // A kind that still fails after 64 rounds leaves done false. At least one failure is also
      // required, or the loop would pass without an injected failure ever reaching the call.
      EXPECT_TRUE(done);
      EXPECT_GE(failures, 1);
    }
  }
}

// Non-temporal stores into rows that start only 8-byte aligned (odd nbar, an output array offset by one
// double) give the bits of plain stores, on every row.
TEST(LaneRows, NonTemporalStoresIntoMisalignedRows) {
  // Rows of 257 doubles are 2056 bytes long, 8 more than a multiple of 16, so successive rows
  // alternate between 16-byte aligned and not.
  Setting s;
  s.nsym = 11, s.nbar = 257, s.threads = 3;
  const Cols p = panel(kWalk, s.nsym, s.nbar, 43);
  const std::vector<LaneKind> kinds = matrix_kinds();
  for (const LaneKind& k : kinds) {
    const Result want = run_row(k, ind_get_scalar(), s, p);
    ASSERT_EQ(want.status, 0);
    set_switches(nullptr, 96, 1, 0, 1);
    for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
      const size_t n = static_cast<size_t>(s.nsym * s.nbar);
      // Room for the offset of one double in front, the three planes and one spare double behind.
      std::vector<double> buf(3 * n + 2, kSentinel);
      double* const o[3] = {buf.data() + 1, k.nout > 1 ? buf.data() + 1 + n : nullptr,
                            k.nout > 2 ? buf.data() + 1 + 2 * n : nullptr};
      force_row(row);
      ASSERT_EQ(k.run(s, p, o), 0);
      force_row(nullptr);
      // Compares from index 1 of buf with index 0 of want, and only the nout planes that the kind
      // writes.
      ASSERT_EQ(std::memcmp(buf.data() + 1, want.out.data(), static_cast<size_t>(k.nout) * n * sizeof(double)), 0)
          << k.name << " " << row->name;
    }
    reset_switches();
  }
}

// Pool workers run with round-to-nearest and without flush-to-zero or denormals-are-zero: double-double
// low parts are routinely subnormal-adjacent.
TEST(LaneRows, PoolWorkersKeepTheIeeeEnvironment) {
  // All ones marks a slot whose task hasn't run. The upper 16 bits of MXCSR are reserved and read
  // as zero, so a real reading can't equal it.
  std::vector<uint32_t> csr(64, 0xffffffffu);
  // Each task writes only the slot of its own index, so the workers share the vector without a
  // lock.
  auto task = [&](int64_t b) noexcept { csr[static_cast<size_t>(b)] = _mm_getcsr(); };
  tn::parallel_for(tn::thread_pool(), 64, 0, task);
  for (uint32_t c : csr) {
    ASSERT_NE(c, 0xffffffffu);
    // Only the mode bits are tested, not the sticky exception flags: a worker that has already
    // rounded something reads 0x1fa0 instead of the default 0x1f80, and both pass.
    EXPECT_EQ(c & 0x8040u, 0u) << std::hex << c;   // FTZ (bit 15), DAZ (bit 6)
    EXPECT_EQ(c & 0x6000u, 0u) << std::hex << c;   // rounding control: to nearest
  }
}

}  // namespace
}  // namespace tn::ind::testing
