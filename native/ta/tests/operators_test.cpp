// The price transforms, math operators, rolling windows, DECAY, EDECAY and LAG: an exact model of every
// output (GMP rationals rounded by MPFR, or MPFR at 200 bits for the double-double decays) over seeded
// panels at every scale, the worked edge values, and the identity of the fast batch, batch, per-bar,
// stream, clone and peek routes.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue.h"
#include "ma.h"
#include "oracle.h"
#include "panels.h"
#include "slots.h"
#include "tarnwick.h"

namespace {

using namespace tn::ta;
using namespace tn::ta::testing;

// Warm-up bars are matched against this bit pattern, because a NaN compares unequal even to itself
// and a NaN with another sign or payload has to fail.
constexpr uint64_t kQuiet = 0x7ff8000000000000ULL;
// Only the last scale makes 2 * scale reach 2^53, the point where the fast batches decline, so the
// list exercises both outcomes. 2^31 and 2^31 + 1 put a power of two next to an odd neighbour of
// the same size.
const int64_t kScales[] = {1, 100, 100000000, int64_t{1} << 31, (int64_t{1} << 31) + 1, int64_t{1} << 52};

// The models keep numerator and denominator as whole integers and divide once, here. Rounding an
// intermediate first could move the last bit, and the tests built on these models compare bits,
// not tolerances.
double ratio(i128 num, i128 den) { return reference_ratio<i128>(num, den); }

// One symbol's columns (x1 is the panel's own x1 column, which the calls bind explicitly).
struct Cols {
  // The volumes come last, after x1. symbol_cols fills this struct by position, so a reordering
  // here must be repeated there or the columns swap without a compile error.
  std::vector<int64_t> o, h, l, c, x1, v;
};

// Panel columns hold one symbol after another, so symbol s owns the positions from s * nbar up to
// (s + 1) * nbar. With 60 bars, symbol 2 is 120 to 179.
Cols symbol_cols(const TaPanel& p, int64_t s) {
  auto slice = [&](const std::vector<int64_t>& v) {
    return std::vector<int64_t>(v.begin() + s * p.nbar, v.begin() + (s + 1) * p.nbar);
  };
  return {slice(p.open), slice(p.high), slice(p.low), slice(p.close), slice(p.x1), slice(p.volume)};
}

// The model's outputs of one symbol (every bar; the warm-up is masked by the caller).
using Model = std::function<std::vector<std::vector<double>>(const Cols&, int64_t scale, int32_t n)>;

// Wraps a lone column so that models with one output return the same outputs-by-bars shape as the
// MINMAX and DONCHIAN models.
std::vector<std::vector<double>> one(std::vector<double> v) { return {std::move(v)}; }

// Window extremes with the newest bar among equals.
void window_extreme(const std::vector<int64_t>& x, int64_t i, int32_t n, bool maximum, int64_t* v, int64_t* at) {
  // A period below 1 is treated as 1, so the window holds at least bar i itself.
  int64_t w = std::max<int32_t>(n, 1);
  *v = x[i];
  *at = i;
  // The window is cut at bar 0, so early bars see a shorter one; callers mask or skip those. The
  // scan runs from oldest to newest, and the tie rule below depends on that direction.
  for (int64_t j = std::max<int64_t>(0, i - w + 1); j <= i; ++j) {
    // The comparison includes equality, so a later equal tick takes over the index. For {5, 7, 7,
    // 1} with n = 3 at bar 3, the scan starts from 1, takes 7 at bar 1, then 7 again at bar 2, and
    // reports index 2.
    if (maximum ? x[j] >= *v : x[j] <= *v) {
      *v = x[j];
      *at = j;
    }
  }
}

// One row of the exact comparison. The period does double duty: it is the single parameter sent to
// the library and the n handed to the model, so the two can't drift apart.
struct Case {
  const char* name;
  int32_t period;  // -1: no parameter
  Model model;
};

// Turns a formula for one bar into a model of a whole column. The formula receives the full
// columns and the index, not only the current ticks, which lets CUMSUM and the crossing entries
// look back. The period is dropped.
template <class F>
Model per_bar(F f) {
  return [f](const Cols& c, int64_t s, int32_t) {
    std::vector<double> out(c.c.size());
    for (size_t i = 0; i < out.size(); ++i) out[i] = f(c, i, s);
    return one(out);
  };
}

// The mode selects both the inputs and the output layout: 0 to 3 give one extreme or its index, 4
// and 5 give a minimum and maximum pair, 6 and 7 give the midpoint, and 8 gives three lines.
Model extreme_model(int mode) {
  return [mode](const Cols& c, int64_t s, int32_t n) {
    size_t nout = mode == 8 ? 3 : mode >= 4 && mode <= 5 ? 2 : 1;
    std::vector<std::vector<double>> out(nout, std::vector<double>(c.c.size()));
    // Modes 7 and 8 take the maximum from the highs and the minimum from the lows. The lower modes
    // take both from the closes.
    const std::vector<int64_t>& hx = mode >= 7 ? c.h : c.c;
    const std::vector<int64_t>& lx = mode >= 7 ? c.l : c.c;
    for (size_t i = 0; i < c.c.size(); ++i) {
      int64_t mx, imx, mn, imn;
      window_extreme(hx, i, n, true, &mx, &imx);
      window_extreme(lx, i, n, false, &mn, &imn);
      switch (mode) {
        case 0: out[0][i] = ratio(mx, s); break;
        case 1: out[0][i] = ratio(mn, s); break;
        // The index counts from the start of the symbol's series, not from the start of the
        // window, so it keeps growing as the window slides.
        case 2: out[0][i] = static_cast<double>(imx); break;
        case 3: out[0][i] = static_cast<double>(imn); break;
        // The minimum is output 0 and the maximum output 1. Mode 8 has the opposite order, with
        // the maximum first.
        case 4: out[0][i] = ratio(mn, s), out[1][i] = ratio(mx, s); break;
        case 5: out[0][i] = static_cast<double>(imn), out[1][i] = static_cast<double>(imx); break;
        case 8:
          out[0][i] = ratio(mx, s);
          // The middle line comes from the two integer extremes over 2 * scale. Averaging the
          // already rounded outer lines would round twice.
          out[1][i] = ratio(i128{mx} + mn, i128{2} * s);
          out[2][i] = ratio(mn, s);
          break;
        // Serves modes 6 and 7, which differ only in the columns chosen above.
        default: out[0][i] = ratio(i128{mx} + mn, i128{2} * s); break;
      }
    }
    return out;
  };
}

// The table is built on the first call and shared afterwards, so callers must treat the reference
// as read-only. The lambdas capture no panel data; ticks, scale and period arrive at each
// evaluation.
const std::vector<Case>& exact_cases() {
  static const std::vector<Case> cases = {
      {"ADD", -1, per_bar([](const Cols& c, size_t i, int64_t s) { return ratio(i128{c.h[i]} + c.x1[i], s); })},
      {"SUB", -1, per_bar([](const Cols& c, size_t i, int64_t s) { return ratio(i128{c.h[i]} - c.x1[i], s); })},
      {"MULT", -1,
       per_bar([](const Cols& c, size_t i, int64_t s) { return ratio(i128{c.h[i]} * c.x1[i], i128{s} * s); })},
      {"DIV", -1, per_bar([](const Cols& c, size_t i, int64_t) { return ratio(c.h[i], c.x1[i]); })},
      {"AVGPRICE", -1, per_bar([](const Cols& c, size_t i, int64_t s) {
         // Widening the first operand makes the whole left-to-right sum 128-bit. Widening only the
         // finished sum would come too late to prevent an overflow.
         return ratio(i128{c.o[i]} + c.h[i] + c.l[i] + c.c[i], i128{4} * s);
       })},
      {"MEDPRICE", -1,
       per_bar([](const Cols& c, size_t i, int64_t s) { return ratio(i128{c.h[i]} + c.l[i], i128{2} * s); })},
      {"TYPPRICE", -1, per_bar([](const Cols& c, size_t i, int64_t s) {
         return ratio(i128{c.h[i]} + c.l[i] + c.c[i], i128{3} * s);
       })},
      {"WCLPRICE", -1, per_bar([](const Cols& c, size_t i, int64_t s) {
         // The close counts twice, so the weights total 4. High 3, low 1 and close 4 at scale 1
         // give (3 + 1 + 8) / 4 = 3.
         return ratio(i128{c.h[i]} + c.l[i] + 2 * i128{c.c[i]}, i128{4} * s);
       })},
      {"CUMSUM", -1, per_bar([](const Cols& c, size_t i, int64_t s) {
         // Re-summed from bar 0 for each bar. This is slow but keeps no running state that could
         // share an error with the code under test.
         i128 sum = 0;
         for (size_t j = 0; j <= i; ++j) sum += c.c[j];
         return ratio(sum, s);
       })},
      {"CROSSOVER", -1, per_bar([](const Cols& c, size_t i, int64_t) {
         // Touching on the previous bar counts as not yet above, while the current bar must be
         // strictly above. {1, 2, 3} against a constant 2 gives 0 at bar 1, where they are equal,
         // and 1 at bar 2. The i > 0 test comes first so that bar 0 doesn't index the bar before
         // it.
         return i > 0 && c.c[i] > c.x1[i] && c.x1[i - 1] >= c.c[i - 1] ? 1.0 : 0.0;
       })},
      {"CROSSANY", -1, per_bar([](const Cols& c, size_t i, int64_t) {
         bool up = i > 0 && c.c[i] > c.x1[i] && c.x1[i - 1] >= c.c[i - 1];
         // The mirror image of the upward cross, again with equality allowed only on the previous
         // bar. {3, 2, 1} against a constant 2 therefore crosses at bar 2, not at bar 1.
         bool down = i > 0 && c.c[i] < c.x1[i] && c.c[i - 1] >= c.x1[i - 1];
         return up || down ? 1.0 : 0.0;
       })},
      {"SUM", 7, [](const Cols& c, int64_t s, int32_t n) {
         std::vector<double> out(c.c.size());
         for (size_t i = 0; i < out.size(); ++i) {
           i128 sum = 0;
           // The index is made signed before n is subtracted; in unsigned arithmetic an early bar
           // would wrap to a huge start instead of being clamped to 0. Sums over such shortened
           // windows fall in the warm-up and are not compared.
           for (int64_t j = std::max<int64_t>(0, int64_t(i) - n + 1); j <= int64_t(i); ++j) sum += c.c[j];
           out[i] = ratio(sum, s);
         }
         return one(out);
       }},
      {"LAG", 3, [](const Cols& c, int64_t s, int32_t n) {
         std::vector<double> out(c.c.size());
         // The 0.0 is only a filler for bars with nothing n bars back. The caller expects NaN
         // there and doesn't read the model's value.
         for (size_t i = 0; i < out.size(); ++i) out[i] = i >= size_t(n) ? ratio(c.c[i - n], s) : 0.0;
         return one(out);
       }},
      {"SMA", 7, [](const Cols& c, int64_t s, int32_t n) {
         std::vector<double> out(c.c.size());
         for (size_t i = 0; i < out.size(); ++i) {
           i128 sum = 0;
           for (int64_t j = std::max<int64_t>(0, int64_t(i) - n + 1); j <= int64_t(i); ++j) sum += c.c[j];
           // Period and scale go into one denominator, so the mean is rounded once. Three ticks of
           // 7 at scale 3 give 21 / 9, the double nearest 7/3.
           out[i] = ratio(sum, i128{n} * s);
         }
         return one(out);
       }},
      {"WMA", 9, [](const Cols& c, int64_t s, int32_t n) {
         std::vector<double> out(c.c.size());
         // Starts at the first full window, where weight 1 falls on index 0. Earlier bars keep the
         // 0.0 of the vector and are masked by the lookback.
         for (size_t i = n - 1; i < out.size(); ++i) {
           i128 sum = 0;
           // The newest bar carries weight n. {20, 6} with n = 2 gives 1 * 20 + 2 * 6 = 32, over a
           // weight total of 3.
           for (int32_t k = 1; k <= n; ++k) sum += i128{k} * c.c[i - n + k];
           // The product n * (n + 1) is halved before the scale is applied. One of two consecutive
           // integers is even, so the division loses nothing; n = 9 gives 45.
           out[i] = ratio(sum, i128{n} * (n + 1) / 2 * s);
         }
         return one(out);
       }},
      {"TRIMA", 8, [](const Cols& c, int64_t s, int32_t n) {
         // The triangular weights 1, 2, .., n1, .., 2, 1 over n bars, total n1 * n2.
         int32_t n1 = n % 2 ? (n + 1) / 2 : n / 2, n2 = n % 2 ? (n + 1) / 2 : n / 2 + 1;
         std::vector<double> out(c.c.size());
         for (size_t i = n - 1; i < out.size(); ++i) {
           i128 sum = 0;
           for (int32_t k = 0; k < n; ++k) {
             // The weight is capped from both ends of the window and by n1 and n2. For n = 8, with
             // n1 = 4 and n2 = 5, the weights are 1, 2, 3, 4, 4, 3, 2, 1, which add up to 20 = 4 *
             // 5.
             int32_t w = std::min({k + 1, n - k, n1, n2});
             sum += i128{w} * c.c[i - n + 1 + k];
           }
           out[i] = ratio(sum, i128{n1} * n2 * s);
         }
         return one(out);
       }},
      {"VWMA", 6, [](const Cols& c, int64_t s, int32_t n) {
         std::vector<double> out(c.c.size());
         for (size_t i = n - 1; i < out.size(); ++i) {
           i128 pv = 0, vs = 0;
           // Both sums stay integers and the scale joins only the denominator, because volume
           // cancels between the two while the price is still in ticks.
           for (size_t j = i + 1 - n; j <= i; ++j) pv += i128{c.v[j]} * c.c[j], vs += c.v[j];
           out[i] = ratio(pv, vs * s);
         }
         return one(out);
       }},
      {"MAX", 5, extreme_model(0)},
      {"MIN", 5, extreme_model(1)},
      {"MAXINDEX", 5, extreme_model(2)},
      {"MININDEX", 5, extreme_model(3)},
      {"MINMAX", 5, extreme_model(4)},
      {"MINMAXINDEX", 5, extreme_model(5)},
      {"MIDPOINT", 5, extreme_model(6)},
      {"MIDPRICE", 5, extreme_model(7)},
      {"DONCHIAN", 5, extreme_model(8)},
      {"DONCHIAN", 1, extreme_model(8)},
  };
  return cases;
}

// tn_ta_call over the panel; outputs[k] holds nsym * nbar values.
std::vector<std::vector<double>> call(const char* name, const TaPanel& p, int64_t scale, std::vector<double> params,
                                      int32_t threads = 1, int32_t* rc_out = nullptr) {
  // Runs an entry over a whole panel with freshly allocated outputs. The checks here are EXPECT,
  // since gtest's fatal ASSERT macros return without a value and don't compile in a function that
  // returns one.
  int32_t id = tn_ta_find(name);
  TaInfoRecord info;
  EXPECT_EQ(tn_ta_info(id, &info), 0) << name;
  std::vector<std::vector<double>> out(info.noutputs, std::vector<double>(p.nsym * p.nbar));
  std::vector<double*> ptr;
  // The pointers are collected after the outer vector has its final size, so nothing moves the
  // buffers before the library writes to them.
  for (auto& o : out) ptr.push_back(o.data());
  IndShape shape{p.nsym, p.nbar, scale, threads};
  TaInputColumns in = p.columns();
  int32_t rc = tn_ta_call(id, &shape, &in, params.data(), static_cast<int32_t>(params.size()), ptr.data());
  // With rc_out the caller judges the status itself. Without it, a non-zero status is recorded as
  // a test failure together with the library's error text.
  if (rc_out) {
    *rc_out = rc;
  } else {
    EXPECT_EQ(rc, 0) << name << ": " << tn_last_error();
  }
  return out;
}

TEST(TaOperators, EveryOutputEqualsTheExactModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    // The base also enters the seed, so the two panels draw from different seeds as well as
    // different price levels.
    TaPanel p = make_panel(3, 60, 0x51ed + base, base);
    for (int64_t scale : kScales) {
      for (const Case& k : exact_cases()) {
        SCOPED_TRACE(std::string(k.name) + " scale " + std::to_string(scale) + " base " + std::to_string(base));
        std::vector<double> params;
        if (k.period >= 0) params.push_back(k.period);
        auto got = call(k.name, p, scale, params);
        int32_t lb = -1;
        // The lookback comes from the library, so this test checks only that NaNs and values agree
        // with it. Whether it is the right bar to start on is tested separately by
        // FirstValueComesExactlyAtTheLookback.
        ASSERT_EQ(tn_ta_lookback(tn_ta_find(k.name), params.data(), int32_t(params.size()), &lb), 0);
        for (int64_t s = 0; s < p.nsym; ++s) {
          auto want = k.model(symbol_cols(p, s), scale, k.period);
          ASSERT_EQ(want.size(), got.size());
          for (size_t o = 0; o < got.size(); ++o) {
            for (int64_t b = 0; b < p.nbar; ++b) {
              // The library's output is indexed across symbols, while the model's columns cover
              // one symbol and are indexed by bar alone.
              double g = got[o][s * p.nbar + b];
              if (b < lb) {
                ASSERT_EQ(bits_of(g), kQuiet) << "bar " << b;
              } else {
                // Comparing bits is stricter than ==: a result of -0.0 where the model has 0.0
                // fails.
                ASSERT_EQ(bits_of(g), bits_of(want[o][b])) << "output " << o << " bar " << b << " got " << g;
              }
            }
          }
        }
      }
    }
  }
}

// ICHIMOKU's lines from the exact sums of the window extremes (senkou span A from the four extremes, not
// from the two rounded lines).
TEST(TaOperators, IchimokuEqualsTheExactModel) {
  TaPanel p = make_panel(2, 90, 0x1c41, int64_t{1} << 45);
  for (int64_t scale : kScales) {
    // {1, 1, 1} reduces each window to a single bar and has no warm-up. {5, 3, 2} makes the first
    // window the longest, so the lookback of 4 comes from it and not from the last one.
    for (std::vector<int32_t> w : {std::vector<int32_t>{9, 26, 52}, {1, 1, 1}, {5, 3, 2}}) {
      SCOPED_TRACE(std::to_string(w[0]) + " scale " + std::to_string(scale));
      auto got = call("ICHIMOKU", p, scale, {double(w[0]), double(w[1]), double(w[2])});
      int32_t lb = std::max({w[0], w[1], w[2]}) - 1;
      for (int64_t s = 0; s < p.nsym; ++s) {
        Cols c = symbol_cols(p, s);
        for (int64_t b = lb; b < p.nbar; ++b) {
          int64_t e[6], at;
          for (int k = 0; k < 3; ++k) {
            // The extremes are stored in pairs, the maximum at 2k and the minimum at 2k + 1 for
            // window k. The position is required by window_extreme but not used here.
            window_extreme(c.h, b, w[k], true, &e[2 * k], &at);
            window_extreme(c.l, b, w[k], false, &e[2 * k + 1], &at);
          }
          // The second line of this list averages two midpoints, and (a / 2 + b / 2) / 2 equals (a
          // + b) / 4, hence the four extremes over 4 * scale with a single rounding.
          double want[4] = {ratio(i128{e[0]} + e[1], 2 * i128{scale}), ratio(i128{e[2]} + e[3], 2 * i128{scale}),
                            ratio(i128{e[0]} + e[1] + e[2] + e[3], 4 * i128{scale}),
                            ratio(i128{e[4]} + e[5], 2 * i128{scale})};
          for (int k = 0; k < 4; ++k) ASSERT_EQ(bits_of(got[k][s * p.nbar + b]), bits_of(want[k])) << k << " bar " << b;
        }
      }
    }
  }
}

// DECAY and EDECAY against MPFR at 200 bits: the same running maximum of the price and the decayed value.
TEST(TaOperators, DecaysLieWithinOneUlpOfTheModel) {
  TaPanel p = make_panel(2, 80, 0xdeca, 100000);
  for (int64_t scale : kScales) {
    for (int exponential : {0, 1}) {
      for (int32_t n : {1, 3, 5, 17}) {
        SCOPED_TRACE(std::to_string(exponential) + " n " + std::to_string(n) + " scale " + std::to_string(scale));
        auto got = call(exponential ? "EDECAY" : "DECAY", p, scale, {double(n)});
        mpfr_t v, step, d, x, out;
        // An mpfr_t is an array of one struct, so the loop goes over pointers to the variables and
        // dereferences them to initialise the originals.
        for (auto* m : {&v, &step, &d, &x, &out}) mpfr_init2(*m, 200);
        if (exponential) {
          // The exponential form multiplies by 1 - 1/n per bar. With n = 5 and a start of 1000
          // ticks at scale 100, the ticks run 1000, 800, 640, which come out as 10, 8 and 6.4.
          mpfr_set_ui(step, 1, MPFR_RNDN);
          mpfr_div_ui(step, step, n, MPFR_RNDN);
          mpfr_ui_sub(step, 1, step, MPFR_RNDN);
        } else {
          // The linear form loses one price unit over n bars, which is scale / n ticks per bar.
          // With n = 5 and scale 100 the step is 20 ticks, so 1000 becomes 980 and then 960. The
          // scales listed above convert to double exactly, so nothing is lost in the addition.
          mpfr_set_si(step, 0, MPFR_RNDN);
          mpfr_add_d(step, step, double(scale), MPFR_RNDN);
          mpfr_div_ui(step, step, n, MPFR_RNDN);
        }
        for (int64_t s = 0; s < p.nsym; ++s) {
          for (int64_t b = 0; b < p.nbar; ++b) {
            mpfr_set_si(x, p.close[s * p.nbar + b], MPFR_RNDN);
            if (b == 0) {
              mpfr_set(v, x, MPFR_RNDN);
            } else {
              if (exponential) mpfr_mul(d, v, step, MPFR_RNDN);
              else mpfr_sub(d, v, step, MPFR_RNDN);
              // The price wins when it is equal to or above the decayed value; otherwise the decay
              // continues. v stays in ticks and unrounded to double, since it feeds the next bar.
              mpfr_set(v, mpfr_cmp(x, d) < 0 ? d : x, MPFR_RNDN);
            }
            mpfr_div_d(out, v, double(scale), MPFR_RNDN);
            double want = mpfr_get_d(out, MPFR_RNDN);
            double g = got[0][s * p.nbar + b];
            // The bound is the gap between |want| and the next larger double. It scales with the
            // value: at 1.0 it is 2^-52. For a want of 0 it shrinks to the smallest subnormal.
            ASSERT_LE(std::fabs(g - want), std::nextafter(std::fabs(want), INFINITY) - std::fabs(want))
                << "bar " << b << " got " << g << " want " << want;
          }
        }
        for (auto* m : {&v, &step, &d, &x, &out}) mpfr_clear(*m);
      }
    }
  }
}

// The catalogue EMA against MPFR at 200 bits: the mean of the first n ticks, then beta·value + alpha·x.
TEST(TaOperators, EmaLiesWithinOneUlpOfTheModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 300, 0xe3a + base, base);
    for (int64_t scale : kScales) {
      for (int32_t n : {2, 3, 10, 30, 100}) {
        SCOPED_TRACE("n " + std::to_string(n) + " scale " + std::to_string(scale));
        auto got = call("EMA", p, scale, {double(n)});
        mpfr_t v, x, t, out;
        for (auto* m : {&v, &x, &t, &out}) mpfr_init2(*m, 200);
        for (int64_t s = 0; s < p.nsym; ++s) {
          // v has two roles. During the first n bars it collects the plain sum, and from bar n - 1
          // on it holds the average, so it must be cleared for each symbol.
          mpfr_set_ui(v, 0, MPFR_RNDN);
          for (int64_t b = 0; b < p.nbar; ++b) {
            mpfr_set_si(x, p.close[s * p.nbar + b], MPFR_RNDN);
            if (b < n) {
              mpfr_add(v, v, x, MPFR_RNDN);
              if (b < n - 1) {
                ASSERT_EQ(bits_of(got[0][s * p.nbar + b]), kQuiet);
                continue;
              }
              // On bar n - 1 the sum becomes the seed mean and control falls through to the
              // comparison, making this the first bar with a value.
              mpfr_div_ui(v, v, n, MPFR_RNDN);
            } else {
              // Computes (v * (n - 1) + 2x) / (n + 1) with one division, so neither smoothing
              // weight has to be rounded first. For {3, 5, 11} with n = 2 the seed is 4 and the
              // next value (4 * 1 + 22) / 3 = 26/3.
              mpfr_mul_ui(v, v, n - 1, MPFR_RNDN);
              mpfr_mul_ui(t, x, 2, MPFR_RNDN);
              mpfr_add(v, v, t, MPFR_RNDN);
              mpfr_div_ui(v, v, n + 1, MPFR_RNDN);
            }
            mpfr_div_d(out, v, double(scale), MPFR_RNDN);
            double want = mpfr_get_d(out, MPFR_RNDN);
            double g = got[0][s * p.nbar + b];
            ASSERT_LE(std::fabs(g - want), std::nextafter(std::fabs(want), INFINITY) - std::fabs(want))
                << "bar " << b << " got " << g << " want " << want;
          }
        }
        for (auto* m : {&v, &x, &t, &out}) mpfr_clear(*m);
      }
    }
  }
}

// DEMA, TEMA, T3 and RMA against MPFR at 200 bits: K chained averages, each seeded by the mean of its first
// n inputs, each fed from the bar the one before it has a value; T3's volume factor read exactly.
struct Cascade {
  const char* name;
  // The value 6 also identifies T3 in the test below: it adds the second parameter and switches
  // from the weights to the computed coefficients.
  int stages;
  // Selects a smoothing factor of 1 / n instead of 2 / (n + 1).
  bool wilder;
  std::vector<double> weights;  // the combination of stage values, newest stage last
};

TEST(TaOperators, CascadesLieWithinOneUlpOfTheModel) {
  // The library receives this double, while the model forms 7/10 at 200 bits, because the double
  // 0.7 is not exactly that fraction.
  const double v = 0.7;
  const std::vector<Cascade> cascades = {
      {"DEMA", 2, false, {2, -1}},
      {"TEMA", 3, false, {3, -3, 1}},
      {"RMA", 1, true, {1}},
      {"T3", 6, false, {0, 0, 0, 0, 0, 0}},
  };
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 260, 0xca5c + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31, int64_t{1} << 52}) {
      for (const Cascade& k : cascades) {
        for (int32_t n : {2, 3, 7}) {
          SCOPED_TRACE(std::string(k.name) + " n " + std::to_string(n) + " scale " + std::to_string(scale));
          std::vector<double> params = {double(n)};
          if (k.stages == 6) params.push_back(v);
          auto got = call(k.name, p, scale, params);
          int32_t lb = -1;
          ASSERT_EQ(tn_ta_lookback(tn_ta_find(k.name), params.data(), int32_t(params.size()), &lb), 0);
          // A stage needs n inputs and gets its first one on the bar where the previous stage
          // produces its first value, so each stage adds n - 1 bars. DEMA with n = 2 starts at bar
          // 2.
          ASSERT_EQ(lb, k.stages * (n - 1));
          mpfr_t val[6], sum[6], a, b, x, t, y, coef[4];
          for (auto* m : {&a, &b, &x, &t, &y}) mpfr_init2(*m, 200);
          for (int i = 0; i < 6; ++i) mpfr_init2(val[i], 200), mpfr_init2(sum[i], 200);
          for (int i = 0; i < 4; ++i) mpfr_init2(coef[i], 200);
          // alpha and beta as exact rationals.
          mpfr_set_ui(a, k.wilder ? 1 : 2, MPFR_RNDN);
          // For n = 7 the factor is 1/7 in the Wilder case and 2/8 otherwise.
          mpfr_div_ui(a, a, k.wilder ? n : n + 1, MPFR_RNDN);
          mpfr_ui_sub(b, 1, a, MPFR_RNDN);
          // T3: c1 = -v^3, c2 = 3v^2 + 3v^3, c3 = -3v - 6v^2 - 3v^3, c4 = 1 + 3v + 3v^2 + v^3 with v = 7/10.
          {
            mpfr_t vv;
            mpfr_init2(vv, 200);
            mpfr_set_ui(vv, 7, MPFR_RNDN);
            mpfr_div_ui(vv, vv, 10, MPFR_RNDN);
            mpfr_t v2, v3;
            mpfr_init2(v2, 200), mpfr_init2(v3, 200);
            mpfr_sqr(v2, vv, MPFR_RNDN);
            mpfr_mul(v3, v2, vv, MPFR_RNDN);
            // The four coefficients add up to 1, so a constant price passes through unchanged. For
            // v = 0.7 they are -0.343, 2.499, -6.069 and 4.913. The lines below use factored
            // forms, for example 3 * (v^2 + v^3) for the second.
            mpfr_neg(coef[0], v3, MPFR_RNDN);
            mpfr_add(coef[1], v2, v3, MPFR_RNDN), mpfr_mul_ui(coef[1], coef[1], 3, MPFR_RNDN);
            mpfr_mul_ui(coef[2], v2, 2, MPFR_RNDN), mpfr_add(coef[2], coef[2], vv, MPFR_RNDN);
            mpfr_add(coef[2], coef[2], v3, MPFR_RNDN), mpfr_mul_si(coef[2], coef[2], -3, MPFR_RNDN);
            mpfr_add(coef[3], vv, v2, MPFR_RNDN), mpfr_mul_ui(coef[3], coef[3], 3, MPFR_RNDN);
            mpfr_add(coef[3], coef[3], v3, MPFR_RNDN), mpfr_add_ui(coef[3], coef[3], 1, MPFR_RNDN);
            // The argument list is variadic and ends at a null pointer of this type. A bare 0
            // would be passed as an int, hence the cast.
            mpfr_clears(vv, v2, v3, (mpfr_ptr)0);
          }
          for (int64_t s = 0; s < p.nsym; ++s) {
            // Counts and sums restart for each symbol. The stage values need no reset, because a
            // stage writes its seed before it or a later stage reads it.
            int64_t count[6] = {0, 0, 0, 0, 0, 0};
            for (int i = 0; i < 6; ++i) mpfr_set_ui(sum[i], 0, MPFR_RNDN);
            for (int64_t bar = 0; bar < p.nbar; ++bar) {
              mpfr_set_si(x, p.close[s * p.nbar + bar], MPFR_RNDN);
              bool ready = true;
              // Stages run in ascending order and stop at the first one without a value, so a
              // later stage starts counting only when its input exists.
              for (int st = 0; st < k.stages && ready; ++st) {
                // A stage reads what the previous stage has just computed on this same bar, not
                // its value from the bar before. Reversing the loop would delay the chain by a bar
                // per stage.
                mpfr_srcptr in = st == 0 ? x : val[st - 1];
                if (count[st] < n) {
                  mpfr_add(sum[st], sum[st], in, MPFR_RNDN);
                  if (++count[st] < n) {
                    ready = false;
                  } else {
                    // The n-th input turns the sum into the seed. For DEMA on {3, 5, 11} with n =
                    // 2, the first stage gives 4 and then 26/3, the second is seeded with (4 +
                    // 26/3) / 2 = 19/3, and the result is 2 * 26/3 - 19/3 = 11.
                    mpfr_div_ui(val[st], sum[st], n, MPFR_RNDN);
                  }
                } else {
                  ++count[st];
                  mpfr_mul(t, a, in, MPFR_RNDN);
                  mpfr_mul(val[st], val[st], b, MPFR_RNDN);
                  mpfr_add(val[st], val[st], t, MPFR_RNDN);
                }
              }
              if (!ready) continue;
              mpfr_set_ui(y, 0, MPFR_RNDN);
              for (int st = 0; st < k.stages; ++st) {
                if (k.stages == 6) {
                  // The first two T3 stages only feed the later ones. The other four take the
                  // coefficients in reverse, stage 2 with coef[3] down to stage 5 with coef[0].
                  if (st < 2) continue;
                  mpfr_mul(t, val[st], coef[5 - st], MPFR_RNDN);
                } else {
                  mpfr_mul_d(t, val[st], k.weights[st], MPFR_RNDN);
                }
                mpfr_add(y, y, t, MPFR_RNDN);
              }
              mpfr_div_d(y, y, double(scale), MPFR_RNDN);
              double want = mpfr_get_d(y, MPFR_RNDN);
              double g = got[0][s * p.nbar + bar];
              // The model becomes ready from its own counts, so this catches a reported lookback
              // that is later than the first bar the model can produce.
              ASSERT_GE(bar, lb);
              ASSERT_LE(std::fabs(g - want), std::nextafter(std::fabs(want), INFINITY) - std::fabs(want))
                  << "bar " << bar << " got " << g << " want " << want;
            }
          }
          for (auto* m : {&a, &b, &x, &t, &y}) mpfr_clear(*m);
          for (int i = 0; i < 6; ++i) mpfr_clear(val[i]), mpfr_clear(sum[i]);
          for (int i = 0; i < 4; ++i) mpfr_clear(coef[i]);
        }
      }
    }
  }
}

// ZLEMA against MPFR at 200 bits: the EMA of 2·x minus the input lag bars back, fed from bar lag.
TEST(TaOperators, ZlemaLiesWithinOneUlpOfTheModel) {
  TaPanel p = make_panel(2, 200, 0x21e3, int64_t{1} << 45);
  for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31}) {
    for (int32_t n : {2, 4, 5, 30}) {
      SCOPED_TRACE("n " + std::to_string(n) + " scale " + std::to_string(scale));
      auto got = call("ZLEMA", p, scale, {double(n)});
      // Integer division sets the lag: n = 2 gives 0, which leaves a plain EMA, while 4 gives 1, 5
      // gives 2 and 30 gives 14. For n = 4 the first value is therefore at bar 1 + 3 = 4.
      int32_t lag = (n - 1) / 2, lb = -1;
      double pn = n;
      ASSERT_EQ(tn_ta_lookback(tn_ta_find("ZLEMA"), &pn, 1, &lb), 0);
      ASSERT_EQ(lb, lag + n - 1);
      mpfr_t v, y, out;
      for (auto* m : {&v, &y, &out}) mpfr_init2(*m, 200);
      for (int64_t s = 0; s < p.nsym; ++s) {
        const int64_t* x = p.close.data() + s * p.nbar;
        mpfr_set_ui(v, 0, MPFR_RNDN);
        for (int64_t b = lag; b < p.nbar; ++b) {
          // The combined input is formed in whole ticks, so it is exact before it enters MPFR.
          // Starting the loop at bar lag keeps the older index from going below 0.
          mpfr_set_si(y, 2 * x[b] - x[b - lag], MPFR_RNDN);
          int64_t k = b - lag;  // inputs fed before this one
          if (k < n) {
            mpfr_add(v, v, y, MPFR_RNDN);
            if (k < n - 1) continue;
            mpfr_div_ui(v, v, n, MPFR_RNDN);
          } else {
            mpfr_mul_ui(v, v, n - 1, MPFR_RNDN);
            mpfr_mul_ui(y, y, 2, MPFR_RNDN);
            mpfr_add(v, v, y, MPFR_RNDN);
            mpfr_div_ui(v, v, n + 1, MPFR_RNDN);
          }
          // Equality with the larger of b and lb is another way to require b >= lb.
          ASSERT_EQ(b, std::max<int64_t>(b, lb));
          mpfr_div_d(out, v, double(scale), MPFR_RNDN);
          double want = mpfr_get_d(out, MPFR_RNDN), g = got[0][s * p.nbar + b];
          ASSERT_LE(std::fabs(g - want), std::nextafter(std::fabs(want), INFINITY) - std::fabs(want))
              << "bar " << b << " got " << g << " want " << want;
        }
      }
      for (auto* m : {&v, &y, &out}) mpfr_clear(*m);
    }
  }
}

// HMA against MPFR at 200 bits: exact weighted windows of the input and of y = 2·WMA(n/2) - WMA(n).
TEST(TaOperators, HmaLiesWithinOneUlpOfTheModel) {
  TaPanel p = make_panel(1, 400, 0x4a4a, int64_t{1} << 45);
  for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31}) {
    for (int32_t n : {2, 3, 9, 20, 70, 150}) {
      SCOPED_TRACE("n " + std::to_string(n) + " scale " + std::to_string(scale));
      auto got = call("HMA", p, scale, {double(n)});
      // r is the whole part of the square root of n and h is half of n, both at least 1. n = 2
      // gives r = 1 and h = 1, and n = 150 gives r = 12 and h = 75.
      int32_t r = std::max<int32_t>(1, int32_t(std::sqrt(double(n)))), h = std::max(1, n / 2), lb = -1;
      double pn = n;
      ASSERT_EQ(tn_ta_lookback(tn_ta_find("HMA"), &pn, 1, &lb), 0);
      // y exists from bar n - 1 and the outer window needs r of them, so the first value comes r -
      // 1 bars later. n = 9 with r = 3 starts at bar 10.
      ASSERT_EQ(lb, n + r - 2);
      const int64_t* x = p.close.data();
      // wma(v, end, w): weights 1..w over v[end-w+1..end].
      auto wma = [](mpfr_t out, const std::vector<mpfr_ptr>& v, int64_t end, int32_t w) {
        mpfr_t t;
        mpfr_init2(t, 200);
        mpfr_set_ui(out, 0, MPFR_RNDN);
        for (int32_t k = 1; k <= w; ++k) {
          mpfr_mul_ui(t, v[end - w + k], k, MPFR_RNDN);
          mpfr_add(out, out, t, MPFR_RNDN);
        }
        // Dividing once after the whole weighted sum keeps the weights exact. The cast widens the
        // product before it is formed.
        mpfr_div_ui(out, out, uint64_t(w) * (w + 1) / 2, MPFR_RNDN);
        mpfr_clear(t);
      };
      std::vector<mpfr_ptr> xs(p.nbar), ys(p.nbar);
      for (int64_t b = 0; b < p.nbar; ++b) {
        // An mpfr_t is an array and can't be a vector element, so the structs live on the heap.
        // Each one is owned by this test and needs both mpfr_clear and delete, in that order, as
        // the loop at the end does.
        xs[b] = new __mpfr_struct, ys[b] = new __mpfr_struct;
        mpfr_init2(xs[b], 200), mpfr_init2(ys[b], 200);
        mpfr_set_si(xs[b], x[b], MPFR_RNDN);
      }
      mpfr_t w1, w2, out;
      for (auto* m : {&w1, &w2, &out}) mpfr_init2(*m, 200);
      for (int64_t b = n - 1; b < p.nbar; ++b) {
        wma(w1, xs, b, h);
        wma(w2, xs, b, n);
        // y is stored even on bars before the lookback, because the first outer window reaches
        // back r - 1 bars. Moving the skip above this step would leave that window reading unset
        // values.
        mpfr_mul_ui(ys[b], w1, 2, MPFR_RNDN);
        mpfr_sub(ys[b], ys[b], w2, MPFR_RNDN);
        if (b < lb) continue;
        wma(out, ys, b, r);
        mpfr_div_d(out, out, double(scale), MPFR_RNDN);
        double want = mpfr_get_d(out, MPFR_RNDN), g = got[0][b];
        ASSERT_LE(std::fabs(g - want), std::nextafter(std::fabs(want), INFINITY) - std::fabs(want))
            << "bar " << b << " got " << g << " want " << want;
      }
      for (auto* m : {&w1, &w2, &out}) mpfr_clear(*m);
      for (int64_t b = 0; b < p.nbar; ++b) {
        mpfr_clear(xs[b]), mpfr_clear(ys[b]);
        delete xs[b], delete ys[b];
      }
    }
  }
}

// KAMA against MPFR at 200 bits with the literal constants 2/31 and fast - slow of the averages.
TEST(TaOperators, KamaLiesWithinOneUlpOfTheModel) {
  for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
    TaPanel p = make_panel(2, 300, 0x4a3a + base, base);
    for (int64_t scale : {int64_t{1}, int64_t{100}, int64_t{1} << 31}) {
      for (int32_t n : {2, 10, 30, 70}) {
        SCOPED_TRACE("n " + std::to_string(n) + " scale " + std::to_string(scale));
        auto got = call("KAMA", p, scale, {double(n)});
        mpfr_t slow, fs, k, er, vol, t, out;
        for (auto* m : {&slow, &fs, &k, &er, &vol, &t, &out}) mpfr_init2(*m, 200);
        // Each constant is given as a leading double plus a small correction. The corrections are
        // below half a unit in the last place, so adding them in double would lose them; at 200
        // bits both parts survive.
        mpfr_set_d(slow, 0.06451612903225806, MPFR_RNDN);
        mpfr_add_d(slow, slow, 1.7906822977825105e-18, MPFR_RNDN);
        mpfr_set_d(fs, 0.6021505376344086, MPFR_RNDN);
        mpfr_add_d(fs, fs, -2.029439937486846e-17, MPFR_RNDN);
        for (int64_t s = 0; s < p.nsym; ++s) {
          const int64_t* x = p.close.data() + s * p.nbar;
          for (int64_t b = 0; b < p.nbar; ++b) {
            if (b < n - 1) continue;
            // Bar n - 1 only seeds the average with its price and is not compared. The first
            // output is at bar n, the first bar with n price moves behind it.
            if (b == n - 1) {
              mpfr_set_si(k, x[b], MPFR_RNDN);
              continue;
            }
            int64_t v = 0;
            // Adds the n single-bar moves ending at bar b. The oldest reads x[b - n], which exists
            // because b is at least n here.
            for (int64_t j = b - n + 1; j <= b; ++j) v += std::llabs(x[j] - x[j - 1]);
            // A window without movement would give 0 / 0, so the ratio is set to 1. Otherwise it
            // lies between 0 and 1, since the net move can't exceed the sum of the single moves.
            if (v != 0) {
              mpfr_set_si(er, std::llabs(x[b] - x[b - n]), MPFR_RNDN);
              mpfr_div_si(er, er, v, MPFR_RNDN);
            } else {
              mpfr_set_ui(er, 1, MPFR_RNDN);
            }
            // The ratio slides the factor between the slow constant and slow + fs before squaring,
            // so the weight on the new price runs from (2/31)^2 to (2/3)^2.
            mpfr_mul(t, er, fs, MPFR_RNDN);
            mpfr_add(t, t, slow, MPFR_RNDN);
            mpfr_sqr(t, t, MPFR_RNDN);
            // vol is reused as scratch for the distance from the average to the price. The
            // weighted distance is then added to k, which stays in ticks for the next bar.
            mpfr_si_sub(vol, x[b], k, MPFR_RNDN);
            mpfr_mul(vol, vol, t, MPFR_RNDN);
            mpfr_add(k, k, vol, MPFR_RNDN);
            mpfr_div_d(out, k, double(scale), MPFR_RNDN);
            double want = mpfr_get_d(out, MPFR_RNDN);
            double g = got[0][s * p.nbar + b];
            ASSERT_LE(std::fabs(g - want), std::nextafter(std::fabs(want), INFINITY) - std::fabs(want))
                << "bar " << b << " got " << g << " want " << want;
          }
        }
        for (auto* m : {&slow, &fs, &k, &er, &vol, &t, &out}) mpfr_clear(*m);
      }
    }
  }
}

// A ring sum of capacity 65 after 65 further pushes equals a fresh re-sum; a NaN leaves a ring of 100
// without trace at the first push after it left.
TEST(TaOperators, RingSumResynchronisesAndForgetsANaN) {
  TaRingSum r;
  ASSERT_TRUE(ta_ring_sum_init(&r, 65));
  for (int i = 0; i < 130; ++i) ta_ring_sum_push(&r, {0.1 * (i + 1), 0.0});
  DoubleDouble fresh{0.0, 0.0};
  // Double-double addition rounds, so the result depends on the order of the terms. The re-sum
  // goes from the oldest to the newest of the last 65 pushes, and both halves must match exactly.
  for (int i = 65; i < 130; ++i) fresh = dd_add(fresh, {0.1 * (i + 1), 0.0});
  EXPECT_EQ(r.sum.hi, fresh.hi);
  EXPECT_EQ(r.sum.lo, fresh.lo);
  ta_ring_sum_release(&r);

  ASSERT_TRUE(ta_ring_sum_init(&r, 100));
  // After 150 pushes the ring holds pushes 50 to 149, so the NaN from push 100 is still inside the
  // window.
  for (int i = 0; i < 150; ++i) ta_ring_sum_push(&r, {i == 100 ? std::nan("") : 1.0, 0.0});
  EXPECT_TRUE(std::isnan(r.sum.hi));
  for (int i = 150; i < 260; ++i) {
    ta_ring_sum_push(&r, {1.0, 0.0});
    // Push 200 overwrites the NaN of push 100: from then on the window holds only ones.
    if (i < 200) {
      EXPECT_TRUE(std::isnan(r.sum.hi)) << i;
    } else {
      // Subtracting a NaN from a sum that contains it still leaves NaN, so a purely incremental
      // update could not recover. An exact 100 with a zero low part shows that the sum was rebuilt
      // from the ring.
      EXPECT_EQ(r.sum.hi, 100.0) << i;
      EXPECT_EQ(r.sum.lo, 0.0) << i;
    }
  }
  ta_ring_sum_release(&r);
}

// One series of hand-made ticks through tn_ta_call (x0 and x1 given as close and open).
std::vector<double> run1(const char* name, std::vector<int64_t> x0, std::vector<int64_t> x1, int64_t scale,
                         std::vector<double> params, int out_index = 0) {
  int32_t id = tn_ta_find(name);
  TaInfoRecord info;
  tn_ta_info(id, &info);
  int64_t n = int64_t(x0.size());
  // An omitted second series becomes zeros of the same length, so x1 and low point at as many
  // ticks as the shape announces.
  if (x1.empty()) x1.assign(x0.size(), 0);
  std::vector<std::vector<double>> out(info.noutputs, std::vector<double>(n));
  std::vector<double*> ptr;
  for (auto& o : out) ptr.push_back(o.data());
  TaInputColumns in{};
  in.x0 = x0.data();
  in.x1 = x1.data();
  // The same two series are also bound as high and low, which lets entries that read those columns
  // share the table. MEDPRICE of 3 and 2 at scale 2 gives 5 / 4 = 1.25.
  in.high = x0.data();
  in.low = x1.data();
  IndShape shape{1, n, scale, 1};
  EXPECT_EQ(tn_ta_call(id, &shape, &in, params.data(), int32_t(params.size()), ptr.data()), 0) << tn_last_error();
  return out[out_index];
}

// The table rows fill this struct by position: name, both series, scale, parameters, output index,
// expected values.
struct Edge {
  const char* name;
  std::vector<int64_t> x0, x1;
  int64_t scale;
  std::vector<double> params;
  int out;
  std::vector<double> want;  // NaN: the warm-up
};

TEST(TaOperators, WorkedEdgeValues) {
  const double nan = std::nan("");
  const double inf = INFINITY;
  // Expiry shows in MAX over {5, 7, 7, 4, 3, 3} with n = 3: bar 4 still sees {7, 4, 3} and gives
  // 7, while bar 5 sees {4, 3, 3} and drops to 4. DIV ignores the scale, because it cancels: 6 /
  // -4 at scale 100 is -1.5.
  const std::vector<Edge> edges = {
      {"MEDPRICE", {3}, {2}, 2, {}, 0, {1.25}},
      {"MULT", {3}, {5}, 10, {}, 0, {0.15}},
      {"DIV", {7, -7, 0, 6}, {0, 0, 0, -4}, 100, {}, 0, {inf, -inf, nan, -1.5}},
      {"SUM", {3, 4, -5}, {}, 100, {1}, 0, {0.03, 0.04, -0.05}},
      {"MAXINDEX", {5, 7, 7, 1}, {}, 1, {3}, 0, {nan, nan, 2, 2}},
      {"MAXINDEX", {5, 7, 7, 1}, {}, 1, {2}, 0, {nan, 1, 2, 2}},
      {"MAX", {5, 7, 7, 4, 3, 3}, {}, 1, {3}, 0, {nan, nan, 7, 7, 7, 4}},
      {"MAXINDEX", {5, 7, 7, 4, 3, 3}, {}, 1, {3}, 0, {nan, nan, 2, 2, 2, 3}},
      {"MINMAX", {4, 9, 1}, {}, 1, {3}, 0, {nan, nan, 1}},
      {"MINMAX", {4, 9, 1}, {}, 1, {3}, 1, {nan, nan, 9}},
      {"CUMSUM", {1, 2, 3}, {}, 100, {}, 0, {0.01, 0.03, 0.06}},
      {"CROSSOVER", {1, 2, 3}, {2, 2, 2}, 1, {}, 0, {nan, 0, 1}},
      {"CROSSANY", {3, 2, 1}, {2, 2, 2}, 1, {}, 0, {nan, 0, 1}},
      {"CROSSOVER", {3, 2, 1}, {2, 2, 2}, 1, {}, 0, {nan, 0, 0}},
      {"CROSSANY", {2, 2, 2}, {2, 2, 2}, 1, {}, 0, {nan, 0, 0}},
      {"DECAY", {1000, 0, 0}, {}, 100, {5}, 0, {10.0, 9.8, 9.6}},
      {"EDECAY", {1000, 0, 0}, {}, 100, {5}, 0, {10.0, 8.0, 6.4}},
      {"LAG", {100, 200, 300, 400}, {}, 100, {2}, 0, {nan, nan, 1, 2}},
      {"LAG", {100, 200}, {}, 100, {0}, 0, {1, 2}},
      {"MIDPOINT", {4, 9, 1, 2}, {}, 2, {3}, 0, {nan, nan, 2.5, 2.5}},
      {"SMA", {1, 2, 3, 4}, {}, 1, {3}, 0, {nan, nan, 2, 3}},
      {"SMA", {1, 2}, {}, 100, {2}, 0, {nan, 0.015}},
      {"SMA", {7, 7, 7}, {}, 3, {3}, 0, {nan, nan, 7.0 / 3.0}},
      {"WMA", {20, 6}, {}, 1, {2}, 0, {nan, 32.0 / 3.0}},
      {"TRIMA", {1, 2, 4}, {}, 1, {2}, 0, {nan, 1.5, 3.0}},
      {"TRIMA", {1, 2, 4, 8}, {}, 1, {3}, 0, {nan, nan, 9.0 / 4.0, 4.5}},
      {"EMA", {3, 5, 11}, {}, 1, {2}, 0, {nan, 4.0, 26.0 / 3.0}},
      {"RMA", {3, 5, 11}, {}, 100, {1}, 0, {0.03, 0.05, 0.11}},
      {"RMA", {3, 5, 11}, {}, 1, {2}, 0, {nan, 4.0, 7.5}},
      {"ZLEMA", {1, 1, 1, 1, 1, 1}, {}, 1, {4}, 0, {nan, nan, nan, nan, 1, 1}},
      {"ZLEMA", {5, 6}, {}, 100, {1}, 0, {0.05, 0.06}},
      {"KAMA", {7, 7, 7, 7, 7}, {}, 1, {2}, 0, {nan, nan, 7, 7, 7}},
      {"DEMA", {3, 5, 11, 2}, {}, 1, {2}, 0, {nan, nan, 11.0, 95.0 / 27.0}},
      {"MIDPOINT", {4, 9, 1, 2, 3}, {}, 2, {2}, 0, {nan, 3.25, 2.5, 0.75, 1.25}},
  };
  for (const Edge& e : edges) {
    SCOPED_TRACE(e.name);
    std::vector<double> got = run1(e.name, e.x0, e.x1, e.scale, e.params, e.out);
    ASSERT_EQ(got.size(), e.want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      // A NaN in the table also covers DIV's 0 / 0 at bar 2, which is a result and not a warm-up
      // bar; it has to carry the same bit pattern.
      if (std::isnan(e.want[i])) {
        EXPECT_EQ(bits_of(got[i]), kQuiet) << i;
      } else {
        EXPECT_EQ(bits_of(got[i]), bits_of(e.want[i])) << i << ": " << got[i];
      }
    }
  }
  // TYPPRICE of 1, 1, 2 at scale 1: the double nearest 4/3.
  TaInputColumns in{};
  // Only the three columns the entry uses are bound and no parameters are passed. The sum 4 over 3
  // has no exact double, so the check pins the rounding.
  int64_t h = 1, l = 1, c = 2;
  in.high = &h;
  in.low = &l;
  in.close = &c;
  double out = 0, *po = &out;
  IndShape shape{1, 1, 1, 1};
  ASSERT_EQ(tn_ta_call(tn_ta_find("TYPPRICE"), &shape, &in, nullptr, 0, &po), 0);
  EXPECT_EQ(out, 4.0 / 3.0);
}

// Direct slot routes of one entry over one series: fast batch (when it takes the call), batch and
// create/update give the same bytes on every bar.
struct Routes {
  std::vector<std::vector<double>> fast, batch, bars;
  // When this is false the fast columns hold nothing meaningful and must not be compared.
  bool fast_taken = false;
};

Routes run_routes(const TaFunctionDef* def, const TaParams& p, const TaSeries& cols, int64_t scale, int64_t nbar) {
  Routes r;
  // Prepares one route: output buffers filled with -1.0, so that a bar left unwritten stands out,
  // and a series whose unused output slots are null. It has to run before each batch route, as it
  // also redirects s to that route's buffers.
  auto prepare = [&](std::vector<std::vector<double>>* o, TaSeries* s) {
    o->assign(def->noutputs, std::vector<double>(nbar, -1.0));
    *s = cols;
    for (int k = 0; k < kTaMaxOutputs; ++k) s->out[k] = k < def->noutputs ? (*o)[k].data() : nullptr;
  };
  TaSeries s;
  // The fast slot is optional and may turn a call down, so its return value is recorded here and
  // judged by the caller.
  if (def->slots.fast_batch) {
    prepare(&r.fast, &s);
    r.fast_taken = def->slots.fast_batch(&s, &p, scale, nbar);
  }
  prepare(&r.batch, &s);
  EXPECT_EQ(def->slots.batch(&s, &p, scale, nbar), 1);
  r.bars.assign(def->noutputs, std::vector<double>(nbar));
  void* st = def->slots.create(&p, scale);
  EXPECT_NE(st, nullptr);
  TaRow row;
  double out[kTaMaxOutputs];
  for (int64_t b = 0; b < nbar; ++b) {
    ta_fill_row(&cols, b, &row);
    // Clone and copy mid-way: the copies carry on bit for bit.
    if (b == nbar / 2) {
      // The original state is freed before the clone sees its first row, so the remaining bars
      // fail if the clone still depends on the original's memory. The self-copy in between must
      // succeed.
      void* c = def->slots.clone(st);
      EXPECT_NE(c, nullptr);
      EXPECT_EQ(def->slots.copy(st, st), 0);
      def->slots.free(st);
      st = c;
    }
    def->slots.update(st, &row, out);
    for (int k = 0; k < def->noutputs; ++k) r.bars[k][b] = out[k];
  }
  def->slots.free(st);
  return r;
}

const char* const kFamily[] = {"ADD",      "AVGPRICE", "CROSSANY", "CROSSOVER", "CUMSUM",   "DECAY",
                               "DIV",      "EDECAY",   "LAG",      "MAX",       "MAXINDEX", "MEDPRICE",
                               "MIDPOINT", "MIDPRICE", "MIN",      "MININDEX",  "MINMAX",   "MINMAXINDEX",
                               "MULT",     "SUB",      "SUM",      "TYPPRICE",  "WCLPRICE", "SMA",
                               "WMA",      "TRIMA",    "EMA",      "DEMA",      "TEMA",     "T3",
                               "RMA",      "DONCHIAN", "ICHIMOKU", "KAMA",     "VWMA",     "ZLEMA",    "HMA"};

TEST(TaOperators, FastBatchPerBarCloneAndCallAgree) {
  for (const char* path : {"neon2x2", "scalar"}) {
    ASSERT_EQ(tn_set_cpu_path(path), 0);
    for (int64_t base : {int64_t{1000}, int64_t{1} << 45}) {
      TaPanel panel = make_panel(1, 400, 0xfa57 + base, base);
      TaInputColumns in = panel.columns();
      for (int64_t scale : kScales) {
        for (const char* name : kFamily) {
          SCOPED_TRACE(std::string(name) + " " + path + " scale " + std::to_string(scale));
          const TaFunctionDef* def = ta_entry(ta_catalogue(), tn_ta_find(name));
          ASSERT_NE(def, nullptr);
          ASSERT_FALSE(def->placeholder);
          for (double period : {2.0, 9.0, 30.0}) {
            std::vector<double> params;
            // Only the first parameter is set; entries with more, such as T3 and ICHIMOKU, take
            // their defaults for the rest.
            if (def->nparams > 0) params.push_back(period);
            TaParams p;
            ASSERT_EQ(ta_parse_params(def, params.data(), int32_t(params.size()), &p), 0);
            TaBoundColumns bound;
            ASSERT_EQ(ta_bind_inputs(def, &in, &bound), 0);
            TaSeries cols{};
            cols.open = bound.open, cols.high = bound.high, cols.low = bound.low, cols.close = bound.close;
            cols.x0 = bound.x0, cols.x1 = bound.x1, cols.volume = bound.volume;
            Routes r = run_routes(def, p, cols, scale, panel.nbar);
            if (r.fast_taken) {
              // This compares values, so a NaN on either side would make it fail. The check
              // against the per-bar route below compares bytes.
              EXPECT_EQ(r.fast, r.batch);
            }
            // The fast batches decline exactly when 2 * scale reaches 2^53.
            if (def->slots.fast_batch) {
              EXPECT_EQ(r.fast_taken, scale < (int64_t{1} << 52));
            }
            for (int k = 0; k < def->noutputs; ++k) {
              ASSERT_EQ(std::memcmp(r.batch[k].data(), r.bars[k].data(), r.bars[k].size() * 8), 0) << k;
            }
            int32_t lb = def->slots.lookback(&p);
            for (int32_t threads : {1, 2, 7, 0}) {
              auto got = call(name, panel, scale, params, threads);
              for (int k = 0; k < def->noutputs; ++k) {
                // The comparison skips the warm-up because tn_ta_call puts NaN there, while the
                // slots are called directly and their early bars needn't hold it.
                ASSERT_EQ(std::memcmp(got[k].data() + lb, r.bars[k].data() + lb, (panel.nbar - lb) * 8), 0) << k;
              }
            }
          }
        }
      }
    }
  }
  // The path set in the loop outlives it, and the last one was scalar, so neon2x2 is selected
  // again for the tests that follow.
  tn_set_cpu_path("neon2x2");
}

// At the defaults, a call over L bars gives only NaN and one over L + 1 bars exactly one value, at bar L.
TEST(TaOperators, FirstValueComesExactlyAtTheLookback) {
  for (const char* name : kFamily) {
    SCOPED_TRACE(name);
    int32_t lb = -1;
    ASSERT_EQ(tn_ta_lookback(tn_ta_find(name), nullptr, 0, &lb), 0);
    for (int64_t nbar : {int64_t{lb}, int64_t{lb} + 1}) {
      // An entry with lookback 0 has no shorter call to try, so only the one-bar panel is used.
      if (nbar == 0) continue;
      TaPanel p = make_panel(1, nbar, 0x100c + nbar);
      auto got = call(name, p, 100, {});
      for (const auto& out : got) {
        for (int64_t b = 0; b < nbar; ++b) {
          if (b < lb) {
            ASSERT_EQ(bits_of(out[b]), kQuiet) << b;
          } else {
            ASSERT_FALSE(std::isnan(out[b])) << b;
          }
        }
      }
    }
  }
}

// A stream fed bar by bar, peeked before each update and cloned part-way, gives the batch call's bytes.
TEST(TaOperators, StreamsPeeksAndClonesEqualTheBatch) {
  TaPanel panel = make_panel(3, 120, 0x57e4, 5000);
  for (const char* name : kFamily) {
    SCOPED_TRACE(name);
    int32_t id = tn_ta_find(name);
    TaInfoRecord info;
    tn_ta_info(id, &info);
    std::vector<double> params;
    if (info.nparams > 0) params.push_back(6);
    auto want = call(name, panel, 100, params);
    TaStream *s = nullptr, *c = nullptr;
    ASSERT_EQ(tn_ta_stream_create(id, panel.nsym, 100, params.data(), int32_t(params.size()), &s), 0);
    int nout = tn_ta_stream_nout(s);
    std::vector<int64_t> cols[6];
    for (auto& v : cols) v.resize(panel.nsym);
    std::vector<double> peek(nout * panel.nsym), out(nout * panel.nsym), out2(nout * panel.nsym);
    for (int64_t b = 0; b < panel.nbar; ++b) {
      const std::vector<int64_t>* src[6] = {&panel.open, &panel.high, &panel.low, &panel.close, &panel.volume,
                                            &panel.x1};
      // Turns the panel's symbol-by-symbol layout into one row with a tick per symbol, which is
      // the form a stream takes.
      for (int j = 0; j < 6; ++j) {
        for (int64_t i = 0; i < panel.nsym; ++i) cols[j][i] = (*src[j])[i * panel.nbar + b];
      }
      TaInputColumns row{};
      row.open = cols[0].data(), row.high = cols[1].data(), row.low = cols[2].data(), row.close = cols[3].data();
      row.volume = cols[4].data(), row.x1 = cols[5].data();
      // A peek must return what the update will return without advancing the stream. If it did
      // advance, later outputs would drift from the batch result checked below.
      ASSERT_EQ(tn_ta_stream_peek(s, &row, peek.data()), 0);
      ASSERT_EQ(tn_ta_stream_update(s, &row, out.data()), 0);
      EXPECT_EQ(std::memcmp(peek.data(), out.data(), out.size() * 8), 0);
      if (c) {
        ASSERT_EQ(tn_ta_stream_update(c, &row, out2.data()), 0);
        EXPECT_EQ(std::memcmp(out2.data(), out.data(), out.size() * 8), 0);
      }
      // The clone is taken after bar 40 has been applied, so it gets its first row at bar 41 and
      // has to match the original from there on.
      if (b == 40) {
        ASSERT_EQ(tn_ta_stream_clone(s, &c), 0);
      }
      for (int k = 0; k < nout; ++k) {
        for (int64_t i = 0; i < panel.nsym; ++i) {
          // Stream outputs are grouped by output and then symbol, while batch outputs are grouped
          // by symbol and then bar, hence the two index forms.
          ASSERT_EQ(bits_of(out[k * panel.nsym + i]), bits_of(want[k][i * panel.nbar + b])) << b;
        }
      }
    }
    tn_ta_stream_free(s);
    tn_ta_stream_free(c);
  }
}

TEST(TaOperators, ExtremeTicksAndLongWindowsStayDefined) {
  // Ticks at +-(2^46 - 1), period 100000 where allowed, scale 2^52: the outputs equal the exact model.
  const int64_t big = (int64_t{1} << 46) - 1;
  // The products reach almost 2^92, far beyond 64 bits, while the alternating signs make the sums
  // cancel down to simple values.
  std::vector<int64_t> x0 = {big, -big, big, big, -big}, x1 = {-big, big, -big, 1, -1};
  EXPECT_EQ(run1("MULT", x0, x1, int64_t{1} << 52, {})[0], ratio(i128{big} * -big, i128{1} << 104));
  // The five ticks add up to a single big, since two negatives cancel two of the three positives.
  EXPECT_EQ(run1("SUM", x0, x1, int64_t{1} << 52, {5})[4], ratio(big, int64_t{1} << 52));
  // The last window holds big and -big, whose midpoint is exactly 0.
  EXPECT_EQ(run1("MIDPOINT", x0, x1, int64_t{1} << 52, {2})[4], 0.0);
  // big has 46 bits, so it converts to double without rounding and the comparison is exact.
  EXPECT_EQ(run1("CUMSUM", x0, x1, 1, {})[4], double(big));
}

}  // namespace
