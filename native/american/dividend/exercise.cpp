/*
 * Answers three questions for one option of a batch: exercise or hold, what it is worth, and which
 * volatility matches a price. Each entry point first sets its outputs to NaN, then gathers the
 * dividends and checks the numbers, so an early return leaves the no-answer marks in place. The
 * decision builds one lattice from the coming date onward and reads it at several log spots; the
 * value and the bisection go through dividend_american_value instead.
 */
#include "exercise.h"

#include <vector>

#include "core_math.h"
#include "lattice.h"
#include "nan.h"

namespace tn::dividend {
namespace {

constexpr double kInf = __builtin_inf();
constexpr double kBump = 0.002;
// Distance between the bumped spots per unit of spot: at S = 100 they are about 99.8002 and
// 100.2002, 0.4000003 apart. It must change together with kBump.
constexpr double kDeltaDivisor = 0.004000002666667224;  // e^0.002 - e^-0.002 in doubles

bool finite(double x) noexcept {
  return x - x == 0.0;
}
bool positive(double x) noexcept {
  return x > 0.0 && x < kInf;
}

// The option's entries in schedule order; false when any time or amount is not finite.
bool gather(const ExerciseInputs& in, int64_t i, std::vector<CashDividend>& list) {
  list.clear();
  if (in.div_offsets == nullptr) return true;
  for (int64_t j = in.div_offsets[i]; j < in.div_offsets[i + 1]; ++j) {
    CashDividend d{in.div_t[j], in.div_amount[j]};
    if (!finite(d.t) || !finite(d.amount)) return false;
    list.push_back(d);
  }
  return true;
}

// American value at one volatility; NaN when the lattice is not evaluable.
double american_value(const ExerciseInputs& in, int64_t i, const std::vector<CashDividend>& list,
                      double sigma) {
  double v = quiet_nan();
  if (!dividend_american_value(in.is_call[i], list, in.steps, &v, nullptr, in.S[i], in.K[i], sigma, in.r[i],
                               in.T[i]))
    return quiet_nan();
  return v;
}

}  // namespace

void exercise_decision_one(const ExerciseInputs& in, int64_t i, double* out5, int32_t* should) {
  for (int k = 0; k < 5; ++k) out5[k] = quiet_nan();
  *should = -1;
  std::vector<CashDividend> list;
  if (!gather(in, i, list)) return;
  const double S = in.S[i], K = in.K[i], sigma = in.sigma[i], r = in.r[i], T = in.T[i], h = in.h[i];
  if (!(positive(S) && positive(K) && positive(sigma) && positive(T) && finite(r) && finite(h) && h >= 0.0))
    return;
  const double y = core_log(S);
  double exercise, hold, boundary, value, delta;

  if (in.is_call[i] == 0) {
    if (!(h < T)) return;
    double B = 0.0;
    std::vector<CashDividend> rest;
    for (const CashDividend& d : list) {
      // Cash paid up to the horizon is summed into B, and later cash up to T is re-timed from the
      // horizon. With h = 0.1, T = 0.5 and dividends of 1.0 at 0.05 and 0.5 at 0.3, B is 1.0, rest
      // holds 0.5 at 0.2, and the lattice spans 0.4.
      if (d.t <= h) {
        B = B + d.amount;
      } else if (d.t <= T) {
        rest.push_back({d.t - h, d.amount});
      }
    }
    DividendLattice L;
    if (!dividend_lattice_build(L, 0, rest, in.steps, core_log(nanmax(S - B, 1e-6)), K, sigma, r, T - h))
      return;
    auto held = [&](double x) noexcept { return dividend_lattice_value(L, x, r, sigma, h, B); };
    const double v_down = nanmax(held(y + -kBump), K - core_exp(y + -kBump));
    hold = held(y);
    exercise = K - core_exp(y);
    value = nanmax(hold, exercise);
    const double v_up = nanmax(held(y + kBump), K - core_exp(y + kBump));
    delta = (v_up - v_down) / (S * kDeltaDivisor);
    boundary = quiet_nan();
  } else {
    if (in.d_ovn == nullptr || list.empty()) return;
    const double ovn = in.d_ovn[i];
    if (!(finite(ovn) && ovn >= 0.0)) return;
    // The first entry is taken as the next ex-date without sorting, so a call's schedule must be
    // in time order.
    const double t1 = list[0].t, D1 = list[0].amount;
    if (!(t1 < T)) return;
    std::vector<CashDividend> rest;
    for (size_t k = 1; k < list.size(); ++k)
      if (list[k].t <= T) rest.push_back({list[k].t - t1, list[k].amount});
    DividendLattice L;
    if (!dividend_lattice_build(L, 1, rest, in.steps, core_log(nanmax(S - D1, 1e-6)), K, sigma, r, T - t1))
      return;
    auto held = [&](double x) noexcept { return dividend_lattice_value(L, x, r, sigma, ovn, D1); };
    auto gain = [&](double x) noexcept { return (core_exp(x) - K) - held(x); };

    // Boundary scan around today's log spot: 241 points, the first upward crossing of zero.
    const double b = nanmax((7.0 * sigma) * __builtin_sqrt(nanmax(h, 1e-8)), 0.15);
    double x_prev = y - b;
    double g_prev = gain(x_prev);
    // Stands when no crossing is found: minus infinity if exercise already wins at the lowest
    // scanned spot, plus infinity if the gain stays negative throughout.
    boundary = g_prev >= 0.0 ? -kInf : kInf;
    bool crossed = false;
    for (int n = 1; n <= 240; ++n) {
      const double x_n = y + b * (static_cast<double>(n) * 0.008333333333333333 + -1.0);
      const double g_n = gain(x_n);
      if (!crossed && g_prev < 0.0 && g_n >= 0.0) {
        // Linear interpolation between the two points: gains of -0.2 and 0.3 put the root 0.4 of
        // the way along the step. The signs just tested keep the divisor above zero.
        const double xs = x_prev - (x_n - x_prev) * (g_prev / (g_n - g_prev));
        boundary = core_exp(xs);
        crossed = true;
      }
      x_prev = x_n;
      g_prev = g_n;
    }

    double v_down, v_up;
    if (h <= 1e-8) {
      v_down = nanmax(held(y + -kBump), core_exp(y + -kBump) - K);
      hold = held(y);
      value = nanmax(hold, core_exp(y) - K);
      v_up = nanmax(held(y + kBump), core_exp(y + kBump) - K);
    } else {
      // The horizon grid: the value with the right to exercise at h, read back to today by quadrature.
      constexpr int kHorizonNodes = 481;
      DividendLattice H;
      H.log_prices.resize(kHorizonNodes);
      H.values.resize(kHorizonNodes);
      // Nodes run from 1.5 widths below y to 1.5 above, with node 240 at y; the added 0.01 keeps
      // the grid from collapsing at a short horizon.
      const double width = (7.0 * sigma) * __builtin_sqrt(h) + 0.01;
      for (int I = 0; I < kHorizonNodes; ++I) {
        const double g = y + width * (static_cast<double>(I) * 0.00625 + -1.5);
        H.log_prices[I] = g;
        H.values[I] = nanmax(held(g), core_exp(g) - K);
      }
      // The cash drop is 0.0 here because held has already been given D1 at each node.
      v_down = dividend_lattice_value(H, y + -kBump, r, sigma, h, 0.0);
      value = dividend_lattice_value(H, y, r, sigma, h, 0.0);
      v_up = dividend_lattice_value(H, y + kBump, r, sigma, h, 0.0);
      hold = held(y);
    }
    delta = (v_up - v_down) / (S * kDeltaDivisor);
    exercise = S - K;
  }

  // A failed evaluation is no answer, not a "do not exercise".
  if (hold != hold || exercise != exercise) return;
  // Reached only with both sides known. Boundary, value or delta can still be NaN, as the boundary
  // is for a put, and a tie between exercise and hold gives should 0.
  out5[0] = exercise;
  out5[1] = hold;
  out5[2] = canon_nan(boundary);
  out5[3] = canon_nan(value);
  out5[4] = canon_nan(delta);
  *should = exercise > hold ? 1 : 0;
}

void exercise_value_one(const ExerciseInputs& in, int64_t i, double* value, double* delta) {
  *value = quiet_nan();
  if (delta != nullptr) *delta = quiet_nan();
  std::vector<CashDividend> list;
  if (!gather(in, i, list)) return;
  const double S = in.S[i], K = in.K[i], sigma = in.sigma[i], r = in.r[i], T = in.T[i];
  if (!(positive(S) && positive(K) && positive(sigma) && positive(T) && finite(r))) return;
  double v = quiet_nan(), d = quiet_nan();
  if (!dividend_american_value(in.is_call[i], list, in.steps, &v, delta != nullptr ? &d : nullptr, S, K,
                               sigma, r, T))
    return;
  *value = canon_nan(v);
  if (delta != nullptr) *delta = canon_nan(d);
}

void exercise_iv_one(const ExerciseInputs& in, int64_t i, double* sigma) {
  *sigma = quiet_nan();
  std::vector<CashDividend> list;
  if (!gather(in, i, list)) return;
  const double S = in.S[i], K = in.K[i], r = in.r[i], T = in.T[i], price = in.price[i];
  if (!(positive(S) && positive(K) && positive(T) && finite(r) && finite(price))) return;
  // Halving starts at 1.505; if that is worth more than the price, the next try is 0.7575. After
  // 20 steps the bracket is about 2.9e-6 wide.
  double lo = 0.01, hi = 3.0, v_least = quiet_nan();
  for (int32_t k = 0; k < in.iters; ++k) {
    const double mid = (lo + hi) * 0.5;
    const double v = american_value(in, i, list, mid);
    if (v != v) return;
    // The negated test also accepts the first value, when v_least is still NaN.
    if (!(v_least <= v)) v_least = v;
    if (v > price) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  double v_floor = american_value(in, i, list, 0.01);
  // A floor the lattice cannot evaluate (too little volatility for the drift of one step) lies below every
  // value the bisection evaluated, since the value rises with the volatility: the least one stands in.
  if (v_floor != v_floor) v_floor = v_least;
  if (v_floor != v_floor || price <= v_floor + 1e-9) return;
  // hi stays at 3.0 when no midpoint was worth more than the price, so the top itself must be
  // priced before answering. The negated comparison below also turns a NaN top into no answer.
  if (hi == 3.0) {
    // Never above the price inside the bracket: a price beyond the value at volatility 3 has no answer here.
    const double v_top = american_value(in, i, list, 3.0);
    if (!(price <= v_top)) return;
  }
  *sigma = (lo + hi) * 0.5;
}

}  // namespace tn::dividend
