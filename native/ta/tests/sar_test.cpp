// SAR and SAREXT against an exact rational model of their rules (GMP), rounded once by MPFR: exact outputs
// where the stop stays a 128-bit fraction, within one ulp where wide accelerations or a huge maximum push
// it into double-double; the worked edges and the cross-route identity.
#include <gmpxx.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <string>
#include <vector>

#include "catalogue.h"
#include "oracle.h"
#include "panels.h"
#include "route_check.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// Replays the stop rules bar by bar in exact rationals and compares the catalogue's results with
// them. reading() turns parameters into fractions, sar_model() carries the stop, the extreme point
// and the acceleration from bar to bar, and rounded() converts only the finished value of a bar,
// so no rounding error feeds the next one. Other tests check hand-worked series, the raw
// create/update/free slots and the agreement of all routes.
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;

// canonicalize() is required, since GMP's rational arithmetic and comparisons expect a fraction in
// lowest terms.
mpq_class reading(double v) {
  int64_t m = 0, d = 1;
  EXPECT_TRUE(ta_exact_reading(v, &m, &d)) << v;
  mpq_class q(mpz_class(std::to_string(m)), mpz_class(std::to_string(d)));
  q.canonicalize();
  return q;
}

// The one rounding happens in mpfr_set_q, to nearest at a double's 53 bits. GMP's own conversion
// to double truncates instead.
double rounded(const mpq_class& q) {
  mpfr_t r;
  mpfr_init2(r, 53);
  mpfr_set_q(r, q.get_mpq_t(), MPFR_RNDN);
  double d = mpfr_get_d(r, MPFR_RNDN);
  mpfr_clear(r);
  return d;
}

// params as SAREXT's eight (SAR: start 0, offset 0, both sides (a, a, max)).
std::vector<double> sar_model(const std::vector<int64_t>& hi, const std::vector<int64_t>& lo, int64_t scale,
                              const std::vector<double>& p, bool extended) {
  mpq_class start = reading(p[0]), offset = reading(p[1]);
  // Index 0 holds the long side and index 1 the short side, for the initial acceleration, its step
  // and its maximum.
  mpq_class init[2] = {reading(p[2]), reading(p[5])}, step[2] = {reading(p[3]), reading(p[6])},
            mx[2] = {reading(p[4]), reading(p[7])};
  std::vector<double> out(hi.size(), NAN);
  mpq_class sar, af;
  // ph and pl are the previous bar's high and low, p2h and p2l those of the bar before it. Prices
  // and stop stay in ticks until the output.
  int64_t ep = 0, ph = hi[0], pl = lo[0], p2h = hi[0], p2l = lo[0];
  int dir = 0;
  auto mn = [&](int64_t v) {
    if (sar > v) sar = v;
  };
  auto mxf = [&](int64_t v) {
    if (sar < v) sar = v;
  };
  for (size_t b = 1; b < hi.size(); ++b) {
    int64_t h = hi[b], l = lo[b];
    if (dir == 0) {
      if (extended && start != 0) {
        dir = start < 0 ? -1 : 1;
      } else {
        // Short only if the low fell, and by more than the high rose; a tie goes long. Lows 10 to
        // 8 with highs 12 to 14 give 2 against 2, hence long.
        int64_t down = lo[0] - l, up = h - hi[0];
        dir = down > 0 && down > up ? -1 : 1;
      }
      sar = dir > 0 ? lo[0] : hi[0];
      ep = dir > 0 ? h : l;
      af = init[dir > 0 ? 0 : 1];
      // The start value is a price, so it is scaled to ticks; its sign has already chosen the
      // side.
      if (extended && start != 0) sar = abs(start) * scale;
      // Both history levels take bar 1, so bar 0 never limits the stop at bar 2.
      ph = p2h = h;
      pl = p2l = l;
    } else {
      // Uses the extreme and acceleration left by the previous bar, then keeps the stop outside
      // the ranges of the two bars before this one.
      sar = sar + af * (mpq_class(ep) - sar);
      if (dir < 0) {
        mxf(ph), mxf(p2h);
      } else {
        mn(pl), mn(p2l);
      }
    }
    mpq_class value;
    // Touching the stop is enough to reverse, and bar 1 is tested too. Lows 10 to 9 with highs 12
    // to 14 start long with the stop at 10, which 9 breaks, so that bar already turns short with
    // its stop at 14.
    if (dir < 0 && h >= sar) {
      sar = ep;
      mn(pl), mn(l);
      // The offset comes after the limits, so it can push the stop further out: 200 with offset
      // 0.01 becomes 198.
      if (extended) sar = sar * (1 - offset);
      dir = 1;
      value = sar;
      ep = h;
      af = init[0];
    } else if (dir > 0 && l <= sar) {
      sar = ep;
      mxf(ph), mxf(h);
      if (extended) sar = sar * (1 + offset);
      dir = -1;
      value = sar;
      ep = l;
      af = init[1];
    } else {
      value = sar;
      if (dir < 0 && l < ep) {
        ep = l;
        // A new extreme affects only the next bar's stop. The explicit mpq_class gives both
        // branches one type, as af + step[1] is an expression template.
        af = af + step[1] > mx[1] ? mx[1] : mpq_class(af + step[1]);
      } else if (dir > 0 && h > ep) {
        ep = h;
        af = af + step[0] > mx[0] ? mx[0] : mpq_class(af + step[0]);
      }
    }
    mpq_class shown = value / scale;
    // SAREXT marks short bars by a negative sign, using the direction after any reversal on this
    // bar.
    if (extended && dir < 0) shown = -shown;
    out[b] = rounded(shown);
    // The older pair must be saved before ph and pl are overwritten.
    p2h = ph, p2l = pl, ph = h, pl = l;
  }
  return out;
}

// One ulp is the gap from |want| to the next larger double. A NaN on either side makes the
// comparison false.
bool within_ulp(double got, double want) {
  double ulp = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
  return std::fabs(got - want) <= ulp;
}

struct SarCase {
  const char* name;
  std::vector<double> params;
  bool exact;  // the stop stays a 128-bit fraction
};

TEST(TaSar, OutputsFollowTheExactModel) {
  const SarCase cases[] = {
      {"SAR", {0.02, 0.2}, true},
      {"SAR", {0.01, 0.1}, true},
      {"SAR", {std::ldexp(1.0, -60), 0.01}, false},  // B beyond 64 bits
      {"SAR", {0.02, 1e15}, false},                  // products beyond 128 bits
      {"SAREXT", {0, 0, 0.02, 0.02, 0.2, 0.03, 0.01, 0.3}, true},
      {"SAREXT", {-100, 0.01, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2}, true},
      {"SAREXT", {250.5, 0.05, 0.02, 0.04, 0.25, 0.01, 0.01, 0.1}, true},
  };
  for (int64_t base : {int64_t{10000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(1, 400, 0x5a5 + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31, int64_t{1} << 52}) {
      for (const SarCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.params[0]) + " scale " + std::to_string(scale));
        bool ext = std::string(c.name) == "SAREXT";
        std::vector<double> full = ext ? c.params
                                       : std::vector<double>{0, 0, c.params[0], c.params[0], c.params[1],
                                                             c.params[0], c.params[0], c.params[1]};
        auto want = sar_model(p.high, p.low, scale, full, ext);
        auto got = ta_call_panel(c.name, p, scale, c.params);
        // Bar 0 has no stop. It is compared by bits, because NaN is unequal to itself, and the
        // loop starts at bar 1.
        EXPECT_EQ(bits_of(got[0][0]), kQuiet);
        for (int64_t b = 1; b < p.nbar; ++b) {
          if (c.exact) {
            ASSERT_EQ(got[0][b], want[b]) << "bar " << b;
          } else {
            ASSERT_TRUE(within_ulp(got[0][b], want[b])) << "bar " << b << " got " << got[0][b] << " want " << want[b];
          }
        }
      }
    }
  }
}

TEST(TaSar, WorkedEdges) {
  // SAREXT with startvalue -100 starts short at 100 and reports negative values until it reverses.
  TaPanel p = make_panel(1, 6, 3);
  p.high = {90, 89, 88, 87, 86, 85};
  p.low = {80, 79, 78, 77, 76, 75};
  auto e = ta_call_panel("SAREXT", p, 1, {-100, 0, 0.02, 0.02, 0.2, 0.02, 0.02, 0.2});
  EXPECT_EQ(e[0][1], -100.0);
  for (int b = 2; b < 6; ++b) EXPECT_LT(e[0][b], 0.0) << b;
  // A steadily rising series never reverses; the stop trails below the lows.
  TaPanel up = make_panel(1, 30, 4);
  for (int b = 0; b < 30; ++b) up.high[b] = 100 + 3 * b, up.low[b] = 98 + 3 * b;
  auto s = ta_call_panel("SAR", up, 1, {0.02, 0.2});
  // Bar 1 starts at bar 0's low, 98; bar 2 then moves to 98 + 0.02 * (103 - 98) = 98.1.
  EXPECT_EQ(s[0][1], 98.0);
  for (int b = 2; b < 30; ++b) {
    EXPECT_LE(s[0][b], double(up.low[b])) << b;
    EXPECT_GT(s[0][b], s[0][b - 1]) << b;
  }
  // The raw slot gives NaN on bar 0 and the first stop at bar 1.
  const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find("SAR"));
  double params[2] = {0.02, 0.2};
  TaParams tp;
  ASSERT_EQ(ta_parse_params(def, params, 2, &tp), 0);
  void* st = def->slots.create(&tp, 1);
  TaRow row{};
  double out[4];
  row.high = 10, row.low = 8;
  def->slots.update(st, &row, out);
  EXPECT_EQ(bits_of(out[0]), kQuiet);
  row.high = 11, row.low = 9;
  def->slots.update(st, &row, out);
  EXPECT_EQ(out[0], 8.0);
  def->slots.free(st);
}

TEST(TaSar, EveryRouteGivesTheSameBytes) {
  TaPanel panel = make_panel(3, 200, 0x5a4, 60000);
  for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 52}) {
    expect_routes_agree("SAR", {0.02, 0.2}, panel, scale);
    // The model test holds this huge maximum only to one ulp, but the routes must still match each
    // other byte for byte.
    expect_routes_agree("SAR", {0.02, 1e15}, panel, scale);
    expect_routes_agree("SAREXT", {-30, 0.01, 0.02, 0.02, 0.2, 0.03, 0.01, 0.3}, panel, scale);
  }
}

}  // namespace
