// The technical-analysis route kinds 40-55 through ind_run_ta_route: the worked values of their
// definitions bit for bit, an MPFR evaluation of every kind's recurrence, invariance over tiles, blocks,
// lanes, threads and rows, the tick bounds, the parameter guard and allocation failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame.h"
#include "ind_test_util.h"
#include "job.h"
#include "kernel.h"
#include "route.h"
#include "route_ref.h"
#include "tarnwick.h"

namespace tn::ind::testing {
namespace {

// Built from its bit pattern because undefined bars are compared bit for bit; a NaN with another
// payload does not count as a match.
constexpr double kNaN = std::bit_cast<double>(kNaNBits);

// Three parallel columns of equal length, stored symbol after symbol: bar t of symbol s sits at s
// * nbar + t.
struct Cols {
  std::vector<int64_t> h, l, c;
};

// A panel of bars: close a random walk, high and low around it.
Cols bars(int64_t nsym, int64_t nbar, int64_t level, int64_t step, uint64_t seed) {
  Cols p;
  p.c = walk(nsym, nbar, level, step, seed);
  std::mt19937_64 rng(seed ^ 0x9e37);
  p.h.resize(p.c.size());
  p.l.resize(p.c.size());
  // Offsets run from 0 to step, so low <= close <= high holds for every bar. With step 0 the three
  // columns are equal.
  for (size_t i = 0; i < p.c.size(); ++i) {
    const int64_t a = static_cast<int64_t>(rng() % static_cast<uint64_t>(step + 1));
    const int64_t b = static_cast<int64_t>(rng() % static_cast<uint64_t>(step + 1));
    p.h[i] = p.c[i] + a;
    p.l[i] = p.c[i] - b;
  }
  return p;
}

// Must agree with nout in route_reference, since the comparison loops index the reference by this
// count.
int nouts(int32_t kind) { return (kind == 52 || kind == 54 || kind == 55) ? 3 : 1; }
bool reads_hl(int32_t kind) { return (kind >= 45 && kind <= 49) || kind == 55; }
// Kinds whose output is a percentage. The price scale cancels out of them, and their error
// allowance is based on 100 instead of on the largest tick.
bool is_ratio(int32_t kind) { return kind == 43 || kind == 44 || kind == 45 || kind == 48 || kind == 49 || kind == 51; }
// The factor handed to the call for its |ticks| x window bound; 0 means the kind has no such
// bound. The widening to 64 bits comes before the doubling, so a large period cannot overflow.
int64_t window_of(int32_t kind, int32_t w) {
  if (kind == 45 || kind == 48 || kind == 49) return 2 * int64_t{w} + 2;
  return kind == 44 ? w : 0;
}

// The parameters in the layout the call takes: ip holds w, p1, p2 and a spare, and dp holds a
// factor as the quotient dp[0] / dp[1].
struct Call {
  int32_t kind;
  int32_t ip[4];
  double dp[4];
};

// Runs one call; outputs pre-filled with a sentinel pattern.
int32_t run_route(const Call& c, const Cols& p, int64_t nsym, int64_t nbar, int64_t scale, int32_t threads,
                  std::vector<double> out[3], bool null_12 = false) {
  double* outs[3] = {nullptr, nullptr, nullptr};
  for (int o = 0; o < 3; ++o) {
    // All three buffers are filled, including those not passed on, so a test can tell an untouched
    // buffer from a written one.
    out[o].assign(static_cast<size_t>(nsym * nbar), -1234.5);
    if (o < nouts(c.kind) && !(null_12 && o > 0)) outs[o] = out[o].data();
  }
  // Kinds that do not read high and low get null pointers for them, so an unexpected read cannot
  // pass unnoticed on valid data.
  const bool hl = reads_hl(c.kind);
  return ind_run_ta_route(c.kind, nsym, nbar, scale, threads, hl ? p.h.data() : nullptr, hl ? p.l.data() : nullptr,
                          p.c.data(), c.ip, c.dp, outs, window_of(c.kind, c.ip[0]));
}

// Runs one symbol with the same series as high, low and close and returns the first output alone.
// A failed call is recorded as a test failure, but the buffer is still returned.
std::vector<double> single(int32_t kind, std::vector<int64_t> x, int32_t w, int64_t scale = 1, int32_t p1 = 0,
                           double d0 = 0, double d1 = 1) {
  Cols p;
  p.c = x;
  p.h = x;
  p.l = x;
  Call c{kind, {w, p1, 0, 0}, {d0, d1, 0, 0}};
  std::vector<double> out[3];
  EXPECT_EQ(run_route(c, p, 1, static_cast<int64_t>(x.size()), scale, 1, out), 0) << tn_last_error();
  return out[0];
}

TEST(RouteWorkedValues, CascadesOscillatorsAndChannels) {
  // At bar 3 the first stage holds 3.5 / 9 = 0.3889 and the second 2.3333 / 3 + 0.3889 * 2 / 3 =
  // 1.0370, so the result is 2 * 0.3889 - 1.0370 = -0.2593.
  expect_bits(single(40, {7, 0, 0, 0, 0, 0}, 2),
              {kNaN, kNaN, 0.0, -0.25925925925925924, -0.1728395061728395, -0.08641975308641975}, "DEMA");
  expect_bits(single(41, {7, 0, 0, 0, 0, 0, 0}, 2),
              {kNaN, kNaN, kNaN, -0.25925925925925924, -0.05761316872427984, 0.009602194787379973,
               0.019204389574759947},
              "TEMA");
  // At w = 1 the cascade passes its input through, so these are plain percentage changes: 99 to
  // 120 is 21.21. The last bar follows a 0 and takes the zero rule instead of dividing.
  expect_bits(single(43, {100, 110, 99, 99, 120, 0, 5}, 1),
              {kNaN, 10.0, -10.0, 0.0, 21.21212121212121, -100.0, 0.0}, "TRIX");
  // The first two differences, +2 and -1, seed the averages at 1 and 0.5, so bar 2 gives 100 * 0.5
  // / 1.5 = 33.33. At bar 3 a rise of 4 makes them 2.5 and 0.25, giving 81.82. A flat bar halves
  // both and leaves the ratio alone.
  expect_bits(single(44, {10, 12, 11, 15, 15, 14}, 2),
              {kNaN, kNaN, 33.333333333333336, 81.81818181818181, 81.81818181818181, 5.2631578947368425}, "CMO");
  // RMA w = 2: alpha = beta = 0.5 exactly.
  expect_bits(single(53, {3, 6, 10, 0}, 2), {kNaN, 4.5, 7.25, 3.625}, "RMA");
  // KC w = 3, p1 = 4, multiplier 2 on every bar (12, 6, 9).
  Cols kc;
  // The middle is 27 / 3 = 9. The true range is 12 - 6 = 6 on each bar from 1 on, so the band is 2
  // * 6 = 12 and the channel runs from -3 to 21. It starts at bar max(3 - 1, 4) = 4.
  kc.h.assign(7, 12), kc.l.assign(7, 6), kc.c.assign(7, 9);
  for (int64_t scale : {1, 100}) {
    std::vector<double> out[3];
    ASSERT_EQ(run_route({55, {3, 4, 0, 0}, {2, 1, 0, 0}}, kc, 1, 7, scale, 1, out), 0);
    const double d = static_cast<double>(scale);
    const double m = scale == 1 ? 9.0 : 0.09, up = scale == 1 ? 21.0 : 0.21, lo = scale == 1 ? -3.0 : -0.03;
    (void)d;
    expect_bits(out[0], {kNaN, kNaN, kNaN, kNaN, up, up, up}, "KC upper");
    expect_bits(out[1], {kNaN, kNaN, kNaN, kNaN, m, m, m}, "KC middle");
    expect_bits(out[2], {kNaN, kNaN, kNaN, kNaN, lo, lo, lo}, "KC lower");
  }
}

TEST(RouteWorkedValues, DegenerateParametersAndZeroRules) {
  const std::vector<int64_t> x = {5, -3, 8, 8, 120, 7, 0, 44};
  std::vector<double> ticks(x.begin(), x.end());
  // Period 1 reproduces the input; T3 with factor 0 is e3 (here the input again).
  expect_bits(single(40, x, 1), ticks, "DEMA w=1");
  expect_bits(single(41, x, 1), ticks, "TEMA w=1");
  expect_bits(single(42, x, 1, 1, 0, 0.7, 1), ticks, "T3 w=1");
  expect_bits(single(42, x, 1, 1, 0, 0.0, 1), ticks, "T3 factor 0");
  // Equal periods: APO, PPO and MACDEXT are +0 once defined.
  for (int32_t kind : {50, 51}) {
    std::vector<double> o = single(kind, x, 3, 1, 3);
    // Two averages with equal periods are identical, so their difference is exactly zero. The bit
    // comparison also rejects -0.0, which == would accept.
    for (size_t t = 2; t < o.size(); ++t) EXPECT_TRUE(same_bits(o[t], 0.0)) << kind << " bar " << t;
  }
  // PPO with a zero slow average.
  std::vector<double> ppo = single(51, {0, 0, 0, 0, 5}, 2, 1, 3);
  // Bar 2 is the first defined bar. Both averages are 0 there, so an unguarded division would be 0
  // / 0 and give NaN.
  EXPECT_TRUE(same_bits(ppo[2], 0.0));
  // CMO: rising 100, falling -100, flat +0.
  std::vector<int64_t> up(20), down(20), flat(20, 7);
  for (int i = 0; i < 20; ++i) up[i] = i * 3, down[i] = -i;
  // With no falls the down average is exactly 0, so the ratio is exactly 1 and plain equality can
  // be used. The flat series has both averages at 0 and takes the zero rule.
  EXPECT_EQ(single(44, up, 14)[14], 100.0);
  EXPECT_EQ(single(44, down, 14)[19], -100.0);
  EXPECT_TRUE(same_bits(single(44, flat, 14)[15], 0.0));
  // Flat high/low/close: DM +0 from w - 1, DX +0 from w, ADXR +0 from 3w - 2; NATR close 0 gives +0.
  Cols f;
  f.h.assign(30, 10), f.l.assign(30, 10), f.c.assign(30, 10);
  // first is the first bar that must be +0; the bars before it must be the NaN pattern.
  struct Z0 {
    int32_t kind, first;
  };
  for (Z0 z : {Z0{46, 4}, Z0{47, 4}, Z0{48, 5}, Z0{49, 13}}) {
    std::vector<double> out[3];
    ASSERT_EQ(run_route({z.kind, {5, 0, 0, 0}, {0, 1, 0, 0}}, f, 1, 30, 1, 1, out), 0);
    for (int t = 0; t < 30; ++t) {
      EXPECT_TRUE(same_bits(out[0][t], t < z.first ? kNaN : 0.0)) << z.kind << " bar " << t;
    }
  }
  Cols zc = bars(1, 40, 0, 0, 1);
  // The range is 8 on every bar while the close is 0, so this is a nonzero average over a zero
  // divisor, not 0 / 0.
  zc.h.assign(40, 4), zc.l.assign(40, -4), zc.c.assign(40, 0);
  std::vector<double> out[3];
  ASSERT_EQ(run_route({45, {3, 0, 0, 0}, {0, 1, 0, 0}}, zc, 1, 40, 1, 1, out), 0);
  EXPECT_TRUE(same_bits(out[0][10], 0.0));
  // Equal rises of highs and lows: DX 100.
  Cols r;
  // High and low both rise by 2 per bar, so all movement is upward, the downward sum stays 0 and
  // the quotient is exactly 1.
  for (int t = 0; t < 30; ++t) r.h.push_back(100 + 2 * t), r.l.push_back(90 + 2 * t), r.c.push_back(95 + 2 * t);
  ASSERT_EQ(run_route({48, {4, 0, 0, 0}, {0, 1, 0, 0}}, r, 1, 30, 1, 1, out), 0);
  for (int t = 4; t < 30; ++t) EXPECT_EQ(out[0][t], 100.0) << t;
  // MACDFIX w = 9: first defined at bar 33; w = 1: histogram +0 from bar 25.
  std::vector<int64_t> wk = walk(1, 60, 1000, 30, 5);
  Cols m;
  m.c = wk, m.h = wk, m.l = wk;
  ASSERT_EQ(run_route({52, {9, 0, 0, 0}, {0, 1, 0, 0}}, m, 1, 60, 1, 1, out), 0);
  // The MACD line is ready at bar 25 and the signal needs w - 1 = 8 bars more. All three outputs
  // wait for the signal.
  EXPECT_TRUE(std::isnan(out[0][32]) && !std::isnan(out[0][33]));
  // A signal of period 1 equals the MACD line itself, so the difference is exactly +0.
  ASSERT_EQ(run_route({52, {1, 0, 0, 0}, {0, 1, 0, 0}}, m, 1, 60, 1, 1, out), 0);
  EXPECT_TRUE(std::isnan(out[2][24]));
  for (int t = 25; t < 60; ++t) EXPECT_TRUE(same_bits(out[2][t], 0.0)) << t;
}

// First defined bar of each kind in closed form, worked out apart from the recurrences. A cascade
// of m stages gives m * (w - 1), and a kind that needs a previous bar adds one. For kind 54 the
// slower period and the signal period each give their length minus one. An unknown kind gives -1.
int32_t first_bar(int32_t kind, int32_t w, int32_t p1, int32_t p2) {
  switch (kind) {
    case 40: return 2 * w - 2;
    case 41: return 3 * w - 3;
    case 42: return 6 * w - 6;
    case 43: return 3 * w - 2;
    case 53: return w - 1;
    case 44: case 45: case 48: return w;
    case 46: case 47: return w == 1 ? 1 : w - 1;
    case 49: return 3 * w - 2;
    case 50: case 51: return std::max(w, p1) - 1;
    case 52: return w + 24;
    case 54: return std::max(w, p1) + p2 - 2;
    case 55: return std::max(w - 1, p1);
    default: return -1;
  }
}

// Valid parameters for any kind at period w. The further periods differ from w so that mixing them
// up shows, and the factor of kind 42 is passed as 7 / 10 because 0.7 has no exact double.
Call default_call(int32_t kind, int32_t w) {
  Call c{kind, {w, 0, 0, 0}, {0, 1, 0, 0}};
  if (kind == 42) c.dp[0] = 7, c.dp[1] = 10;
  if (kind == 50 || kind == 51) c.ip[1] = w + 3;
  if (kind == 54) c.ip[1] = w + 4, c.ip[2] = 3;
  if (kind == 55) c.ip[1] = w + 1, c.dp[0] = 2;
  return c;
}

bool allows(int32_t kind, int32_t w) {
  // DX and ADXR are routed from period 2; every other kind is well defined from 1.
  return !((kind == 48 || kind == 49) && w < 2);
}

TEST(RouteFirstBars, EveryKindAtPeriods1_2_5_30) {
  const Cols p = bars(1, 300, 100000, 50, 11);
  for (int32_t kind = 40; kind <= 55; ++kind) {
    for (int32_t w : {1, 2, 5, 30}) {
      if (!allows(kind, w)) continue;
      const Call c = default_call(kind, w);
      std::vector<double> out[3];
      ASSERT_EQ(run_route(c, p, 1, 300, 1, 1, out), 0);
      const int32_t f = first_bar(kind, w, c.ip[1], c.ip[2]);
      for (int o = 0; o < nouts(kind); ++o) {
        // Undefined bars must carry the exact NaN pattern up to the bar before f, and bar f must
        // hold a value. Together the two checks fix the start from both sides.
        for (int t = 0; t < std::min(f, 300); ++t) {
          ASSERT_TRUE(same_bits(out[o][t], kNaN)) << kind << " w " << w << " bar " << t;
        }
        if (f < 300) {
          ASSERT_FALSE(std::isnan(out[o][f])) << kind << " w " << w << " at " << f;
        }
      }
    }
  }
}

// |got - want| <= ulp(want) + K 2^-80.
void expect_close(double got, const Real& want, double k, const std::string& what) {
  // An undefined bar must match in bits, not merely be some NaN. An assertion here returns from
  // this helper alone, so a caller's loop goes on to the next bar.
  if (is_nan(want)) {
    ASSERT_TRUE(same_bits(got, kNaN)) << what << " got " << got;
    return;
  }
  const double wd = want.to_double();
  // The gap from |want| to the next double above it. For want = 0 that is the smallest subnormal,
  // and the k term then carries the whole tolerance.
  const double ulp = std::nextafter(std::fabs(wd), INFINITY) - std::fabs(wd);
  // The subtraction is done in MPFR and rounded afterwards; in double the low bits of want would
  // be lost before the comparison.
  const double err = std::fabs((rr(got) - want).to_double());
  ASSERT_LE(err, ulp + k * 0x1p-80) << what << " got " << got << " want " << wd;
}

// Largest absolute tick in one symbol's row, counting high and low only if hl is set. It predicts
// whether the call is refused and also sizes the error allowance.
uint64_t row_max(const RefInput& in, int64_t n, bool hl) {
  uint64_t m = 0;
  for (int64_t t = 0; t < n; ++t) {
    m = std::max<uint64_t>(m, static_cast<uint64_t>(std::abs(in.c[t])));
    if (hl) m = std::max<uint64_t>({m, static_cast<uint64_t>(std::abs(in.h[t])), static_cast<uint64_t>(std::abs(in.l[t]))});
  }
  return m;
}

void check_reference(const Call& c, const Cols& p, int64_t nsym, int64_t nbar, int64_t scale, const std::string& tag) {
  std::vector<double> out[3];
  // The largest tick over all symbols, because one symbol over the bound makes the whole call
  // fail.
  uint64_t mall = 0;
  for (int64_t s = 0; s < nsym; ++s) {
    const size_t r = static_cast<size_t>(s * nbar);
    mall = std::max(mall, row_max({p.h.data() + r, p.l.data() + r, p.c.data() + r, nbar}, nbar, reads_hl(c.kind)));
  }
  const int64_t win = window_of(c.kind, c.ip[0]);
  // Past the bound the right answer is a refusal, not a value. A tick of 2^44 with kind 45 at w =
  // 255 gives 2^44 * 512 = 2^53, which is refused.
  if (win > 0 && static_cast<double>(mall) * static_cast<double>(win) >= 0x1p53) {
    ASSERT_EQ(run_route(c, p, nsym, nbar, scale, 0, out), -2) << tag;
    return;
  }
  ASSERT_EQ(run_route(c, p, nsym, nbar, scale, 0, out), 0) << tag << " " << tn_last_error();
  for (int64_t s = 0; s < nsym; ++s) {
    const size_t r = static_cast<size_t>(s * nbar);
    const RefInput in{p.h.data() + r, p.l.data() + r, p.c.data() + r, nbar};
    uint64_t m = row_max(in, nbar, reads_hl(c.kind));
    // The size of the inputs in output units. A difference of averages can cancel to nearly zero,
    // and its error then follows the inputs rather than the small result.
    const double k = is_ratio(c.kind) ? 100.0 : static_cast<double>(m) / static_cast<double>(scale);
    const auto want = route_reference(c.kind, in, c.ip, c.dp, scale);
    for (int o = 0; o < nouts(c.kind); ++o) {
      for (int64_t t = 0; t < nbar; ++t) {
        expect_close(out[o][r + t], want[o][t], k, tag + " sym " + std::to_string(s) + " out " +
                                                       std::to_string(o) + " bar " + std::to_string(t));
      }
    }
  }
}

TEST(RouteReference, EveryKindWithinOneUlpOfMpfr) {
  // The seed also selects the data: panels with seed 2 or 4 have their ticks overwritten below, so
  // changing a seed here changes which shape is tested.
  struct P {
    int64_t level, step, scale;
    uint64_t seed;
  };
  const P panels[] = {{100000, 300, 100, 1}, {0, 1000, 1, 2}, {5, 0, 1, 3}, {0, 0, 1, 4}};
  const int64_t nsym = 3, nbar = 700;
  for (const P& pp : panels) {
    Cols p = bars(nsym, nbar, pp.level, pp.step, pp.seed);
    if (pp.seed == 2) {  // wide uniform ticks below 2^45
      std::mt19937_64 rng(99);
      for (size_t i = 0; i < p.c.size(); ++i) {
        // The shift leaves 45 bits, so closes lie in [-2^44, 2^44). High and low move away by less
        // than 2^43, which keeps every tick under the limit of 2^46.
        p.c[i] = static_cast<int64_t>(rng() >> 19) - (int64_t{1} << 44);
        p.h[i] = p.c[i] + static_cast<int64_t>(rng() >> 21);
        p.l[i] = p.c[i] - static_cast<int64_t>(rng() >> 21);
      }
    }
    if (pp.seed == 4) {  // alternating
      // The close is assigned first because high and low are taken from it. Opposite neighbours
      // make the seed of a w = 2 average exactly 0, which drives the zero rules and heavy
      // cancellation.
      for (size_t i = 0; i < p.c.size(); ++i) p.c[i] = (i % 2) ? 1000 : -1000, p.h[i] = p.c[i] + 5, p.l[i] = p.c[i] - 5;
    }
    for (int32_t kind = 40; kind <= 55; ++kind) {
      for (int32_t w : {1, 2, 3, 14, 30, 255}) {
        if (!allows(kind, w)) continue;
        // Their first bars would be 1524 and 763, beyond the 700 bars. Kinds 41 and 43 also start
        // too late at w = 255 but stay in, and there the whole output must be undefined.
        if ((kind == 42 || kind == 49) && w == 255) continue;  // longer than the panel
        Call c = default_call(kind, w);
        check_reference(c, p, nsym, nbar, pp.scale,
                        "kind " + std::to_string(kind) + " w " + std::to_string(w) + " seed " + std::to_string(pp.seed));
      }
    }
  }
}

TEST(RouteReference, LongPeriodOnOneLongSymbol) {
#ifdef TN_SANITIZED
  const int64_t nbar = 40000;
  const int32_t w = 5000;
#else
  // nbar has to exceed 6w - 6, the first bar of kind 42, or that kind would be compared on
  // undefined bars alone. Here that is 599994 of 700000; the smaller pair has 29994 of 40000.
  const int64_t nbar = 700000;
  const int32_t w = 100000;
#endif
  const Cols p = bars(1, nbar, 1000000, 1000, 77);
  for (int32_t kind : {40, 41, 42, 43, 53, 55}) {
    const Call c = default_call(kind, w);
    std::vector<double> out[3];
    ASSERT_EQ(run_route(c, p, 1, nbar, 100, 0, out), 0);
    const RefInput in{p.h.data(), p.l.data(), p.c.data(), nbar};
    const auto want = route_reference(kind, in, c.ip, c.dp, 100);
    const double k = is_ratio(kind) ? 100.0 : static_cast<double>(row_max(in, nbar, true)) / 100.0;
    // Takes one bar in seven. The recurrence carries earlier error forward, so a drift would still
    // show in the sampled bars.
    for (int64_t t = 0; t < nbar; t += 7) {
      expect_close(out[0][t], want[0][t], k, "kind " + std::to_string(kind) + " bar " + std::to_string(t));
    }
  }
}

// Runs every kind through a job on a given row, for the invariance checks.
std::vector<double> all_outputs(const Call& c, const Cols& p, int64_t nsym, int64_t nbar, int32_t threads) {
  std::vector<double> out[3];
  EXPECT_EQ(run_route(c, p, nsym, nbar, 100, threads, out), 0);
  std::vector<double> all;
  // Joins the outputs end to end, so output o of symbol s starts at (o * nsym + s) * nbar. The
  // block comparison below relies on this layout.
  for (int o = 0; o < nouts(c.kind); ++o) all.insert(all.end(), out[o].begin(), out[o].end());
  return all;
}

// Compares bytes, because NaN is unequal to itself under == and the undefined bars would then
// fail. It also tells -0.0 from +0.0.
void expect_same(const std::vector<double>& a, const std::vector<double>& b, const std::string& what) {
  ASSERT_EQ(a.size(), b.size()) << what;
  ASSERT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(double)), 0) << what;
}

TEST(RouteInvariance, TilesThreadsBlocksLanesAndRows) {
  const int64_t nsym = 11, nbar = 5000;
  const Cols p = bars(nsym, nbar, 500000, 400, 21);
  for (int32_t kind = 40; kind <= 55; ++kind) {
    const Call c = default_call(kind, kind == 42 ? 5 : 14);
    SCOPED_TRACE(kind);
    const std::vector<double> base = all_outputs(c, p, nsym, nbar, 1);
    for (int32_t tile : {16, 2048}) {
      // The setting has to be undone before the next comparison. A failed assertion in expect_same
      // leaves only that helper, so reset_switches is still reached.
      tn::ind::testing::set_switches(nullptr, tile, 1, 0, 0);
      expect_same(all_outputs(c, p, nsym, nbar, 1), base, "tile " + std::to_string(tile));
      tn::ind::testing::reset_switches();
    }
    for (int32_t th : {3, 8}) expect_same(all_outputs(c, p, nsym, nbar, th), base, "threads " + std::to_string(th));
    // Every symbol alone (lane 0 of a block of one), and at every lane of shorter and shifted blocks.
    for (int64_t first : {0, 1, 2, 3, 5}) {
      for (int64_t count : {1, 2, 3, 4}) {
        if (first + count > nsym) continue;
        Cols q;
        // Cuts out whole symbols, so a given symbol lands in another lane from run to run while
        // its bars stay the same.
        const size_t a = static_cast<size_t>(first * nbar), b = static_cast<size_t>((first + count) * nbar);
        q.h.assign(p.h.begin() + a, p.h.begin() + b);
        q.l.assign(p.l.begin() + a, p.l.begin() + b);
        q.c.assign(p.c.begin() + a, p.c.begin() + b);
        std::vector<double> out[3];
        ASSERT_EQ(run_route(c, q, count, nbar, 100, 1, out), 0);
        for (int o = 0; o < nouts(kind); ++o) {
          // The reference slice starts at symbol first of output o. It is contiguous because
          // symbols are stored one after another, so count symbols compare in one step.
          ASSERT_EQ(std::memcmp(out[o].data(), base.data() + o * nsym * nbar + first * nbar,
                                static_cast<size_t>(count * nbar) * sizeof(double)),
                    0)
              << "first " << first << " count " << count << " out " << o;
        }
      }
    }
    // The three rows (blocks of 16, 8 and 4 symbols).
    for (const IndKernel* row : {ind_get_neon2x2(), ind_get_neon1x4(), ind_get_scalar()}) {
      // With 11 symbols no row's blocks come out even: 16 is part filled, 8 leaves 3 over, and 4
      // leaves 3 after two blocks. Passing nullptr afterwards lifts the override.
      tn::ind::testing::force_row(row);
      expect_same(all_outputs(c, p, nsym, nbar, 3), base, row->name);
      tn::ind::testing::force_row(nullptr);
    }
    // NULL out1 and out2 leave out0 unchanged.
    if (nouts(kind) == 3) {
      std::vector<double> out[3];
      ASSERT_EQ(run_route(c, p, nsym, nbar, 100, 1, out, true), 0);
      ASSERT_EQ(std::memcmp(out[0].data(), base.data(), out[0].size() * sizeof(double)), 0);
      for (double v : out[1]) ASSERT_EQ(v, -1234.5);
    }
  }
  // Swapped periods.
  for (int32_t kind : {50, 51, 54}) {
    // The shorter period is taken as the fast one whichever comes first, so the order must not
    // change a bit.
    Call a{kind, {12, 26, 9, 0}, {0, 1, 0, 0}}, b{kind, {26, 12, 9, 0}, {0, 1, 0, 0}};
    expect_same(all_outputs(a, p, nsym, nbar, 0), all_outputs(b, p, nsym, nbar, 0), "swapped");
  }
}

TEST(RouteBounds, TickAndWindowBoundsFlagTheCall) {
  const int64_t nbar = 50;
  for (int32_t kind = 40; kind <= 55; ++kind) {
    const Call c = default_call(kind, 3);
    // A tick of 2^46 in each column the kind reads.
    const bool no_close = kind == 46 || kind == 47;  // the directional movement reads high and low only
    // Column 0 is close, 1 high and 2 low. Single-input kinds test the close alone.
    for (int col = no_close ? 1 : 0; col < (reads_hl(kind) ? 3 : 1); ++col) {
      Cols p = bars(2, nbar, 1000, 10, 3);
      std::vector<int64_t>& v = col == 0 ? p.c : col == 1 ? p.h : p.l;
      // This is bar 17 of the second symbol, so one bad tick there must fail the call for both.
      // The bound is strict: 2^46 itself is already too large.
      v[nbar + 17] = int64_t{1} << 46;
      std::vector<double> out[3];
      EXPECT_EQ(run_route(c, p, 2, nbar, 1, 0, out), -2) << kind << " col " << col;
      EXPECT_STREQ(tn_last_error(),
                   "ta: |ticks| must be below 2^46 (and |ticks| x window below 2^53 for this recurrence)");
    }
  }
  // CMO w = 1000 with a largest tick of 2^44 flags; DEMA does not (window 0).
  Cols p = bars(1, 3000, 0, 5, 4);
  p.c[100] = int64_t{1} << 44;
  std::vector<double> out[3];
  // 1000 * 2^44 is above 2^53, though the tick alone is under 2^46. Without a window factor the
  // same tick passes.
  EXPECT_EQ(run_route({44, {1000, 0, 0, 0}, {0, 1, 0, 0}}, p, 1, 3000, 1, 0, out), -2);
  EXPECT_EQ(run_route({40, {1000, 0, 0, 0}, {0, 1, 0, 0}}, p, 1, 3000, 1, 0, out), 0);
  // NATR, DX, ADXR at the 2w + 2 boundary: w = 127 gives 256, so a largest tick of 2^45 flags, 2^45 - 1 not.
  for (int32_t kind : {45, 48, 49}) {
    // 2^45 * 256 is exactly 2^53 and must be refused; one tick less falls just short and must
    // pass. These two values pin the comparison as strict.
    for (int64_t m : {int64_t{1} << 45, (int64_t{1} << 45) - 1}) {
      Cols q = bars(1, 300, 0, 3, 8);
      q.h[20] = m;
      std::vector<double> o[3];
      EXPECT_EQ(run_route({kind, {127, 0, 0, 0}, {0, 1, 0, 0}}, q, 1, 300, 1, 0, o), m == (int64_t{1} << 45) ? -2 : 0)
          << kind << " m " << m;
    }
  }
}

TEST(RouteGuard, BadParametersAreRefused) {
  const Cols p = bars(1, 20, 100, 3, 1);
  std::vector<double> o(20);
  double* outs[3] = {o.data(), nullptr, nullptr};
  struct G {
    int32_t kind;
    int32_t ip[4];
    double dp[4];
    // null_x drops the close column, and null_hl drops high and low together.
    bool null_x, null_hl;
  };
  const double inf = INFINITY;
  // Each row breaks one condition: a kind outside 40 to 55, a period below 1, a needed second or
  // third period left at 0, a missing input column, or a factor whose parts are not finite or
  // whose divisor is not positive.
  const G bad[] = {
      {39, {3, 0, 0, 0}, {0, 1, 0, 0}, false, false},  {56, {3, 0, 0, 0}, {0, 1, 0, 0}, false, false},
      {40, {0, 0, 0, 0}, {0, 1, 0, 0}, false, false},  {49, {-1, 0, 0, 0}, {0, 1, 0, 0}, false, false},
      {50, {3, 0, 0, 0}, {0, 1, 0, 0}, false, false},  {51, {3, 0, 0, 0}, {0, 1, 0, 0}, false, false},
      {54, {3, 5, 0, 0}, {0, 1, 0, 0}, false, false},  {55, {3, 0, 0, 0}, {2, 1, 0, 0}, false, false},
      {40, {3, 0, 0, 0}, {0, 1, 0, 0}, true, false},   {45, {3, 0, 0, 0}, {0, 1, 0, 0}, false, true},
      {48, {3, 0, 0, 0}, {0, 1, 0, 0}, false, true},   {55, {3, 2, 0, 0}, {2, 1, 0, 0}, false, true},
      {42, {3, 0, 0, 0}, {inf, 1, 0, 0}, false, false}, {42, {3, 0, 0, 0}, {0.7, 0, 0, 0}, false, false},
      {55, {3, 2, 0, 0}, {2, NAN, 0, 0}, false, false}, {55, {3, 2, 0, 0}, {NAN, 1, 0, 0}, false, false},
      {42, {3, 0, 0, 0}, {7, -10, 0, 0}, false, false},
  };
  for (const G& g : bad) {
    EXPECT_EQ(ind_run_ta_route(g.kind, 1, 20, 1, 1, g.null_hl ? nullptr : p.h.data(), g.null_hl ? nullptr : p.l.data(),
                               g.null_x ? nullptr : p.c.data(), g.ip, g.dp, outs, 0),
              -2)
        << g.kind;
    EXPECT_STREQ(tn_last_error(), "ta: bad route parameters");
  }
  // nbar = 0 and all outputs NULL succeed, writing nothing; the error text is left alone on success.
  double* none[3] = {nullptr, nullptr, nullptr};
  // One parameter set that is valid for all the kinds, so the loop can vary the kind alone.
  const int32_t ip[4] = {3, 5, 2, 0};
  const double dp[4] = {2, 1, 0, 0};
  for (int32_t kind = 40; kind <= 55; ++kind) {
    EXPECT_EQ(ind_run_ta_route(kind, 1, 0, 1, 1, p.h.data(), p.l.data(), p.c.data(), ip, dp, outs, 0), 0);
    EXPECT_EQ(ind_run_ta_route(kind, 1, 20, 1, 1, p.h.data(), p.l.data(), p.c.data(), ip, dp, none, 0), 0);
  }
  EXPECT_STREQ(tn_last_error(), "ta: bad route parameters");
}

TEST(RouteMemory, EveryAllocationFailureGivesMinus4) {
  const Cols p = bars(5, 100, 1000, 10, 9);
  for (int32_t kind = 40; kind <= 55; ++kind) {
    const Call c = default_call(kind, 4);
    // 500 is 5 symbols times 100 bars.
    std::vector<double> o0(500), o1(500), o2(500);
    double* outs[3] = {o0.data(), o1.data(), o2.data()};
    // Once unhindered first, so that the pool and the thread's cells exist before failures are injected.
    ASSERT_EQ(ind_run_ta_route(kind, 5, 100, 1, 1, p.h.data(), p.l.data(), p.c.data(), c.ip, c.dp, outs, 0), 0);
    bool done = false;
    int failures = 0;
    // k is raised until a call gets through, so each allocation of the call is made to fail in
    // turn and failures ends up as their number. The limit of 12 ends the loop if no call
    // succeeds, and done then reports it.
    for (int64_t k = 0; k < 12 && !done; ++k) {
      tn::testing::fail_allocations_after(k);
      const int32_t rc = ind_run_ta_route(kind, 5, 100, 1, 1, p.h.data(), p.l.data(), p.c.data(), c.ip, c.dp, outs,
                                          window_of(kind, 4));
      // Switched off right after the call, before the checks, so that allocations made by the test
      // framework are not hit.
      tn::testing::fail_allocations_after(-1);
      if (rc == 0) {
        done = true;
      } else {
        ++failures;
        EXPECT_EQ(rc, -4) << kind << " k " << k;
        EXPECT_STREQ(tn_last_error(), "ta: out of memory");
      }
    }
    EXPECT_TRUE(done) << kind;
    // Tile buffer and state at least; the integer twin and ADXR's ring add one each.
    EXPECT_GE(failures, kind == 49 ? 4 : 2) << kind;
  }
}

}  // namespace
}  // namespace tn::ind::testing
