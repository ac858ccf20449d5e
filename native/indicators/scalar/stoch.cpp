// Kind 9: the slow stochastic oscillator (RSI and MACD are lane-group recurrences).
#include "scalar/common.h"
#include "scalar/finish.h"

namespace tn::ind {

namespace {

// A rolling maximum (or minimum) over the last w values: indices in a ring of w entries.
struct Extreme {
  int64_t* idx;
  int64_t cap, head = 0, size = 0;
  bool is_max;
  void reset() { head = size = 0; }
  void push(const int64_t* v, int64_t t, int64_t w) {
    while (size > 0 && idx[head] <= t - w) {
      head = head + 1 == cap ? 0 : head + 1;
      --size;
    }
    while (size > 0) {
      const int64_t back = idx[(head + size - 1) % cap];
      if (is_max ? v[back] <= v[t] : v[back] >= v[t]) {
        --size;
      } else {
        break;
      }
    }
    idx[(head + size) % cap] = t;
    ++size;
  }
  int64_t front() const { return idx[head]; }
};

}  // namespace

void stoch_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w1 = job.w, w2 = job.p1, w3 = job.p2;
  int64_t* rings = scratch<int64_t>(job, 2 * w1);
  // Six planes of a row: the raw %K and the slow %K as high and low parts, and the fast quotient's operands.
  double* planes = scratch<double>(job, 6 * nbar);
  if (rings == nullptr || planes == nullptr) {
    xfree(rings), xfree(planes);
    return;
  }
  double* rh = planes;
  double* rl = planes + nbar;
  double* kh = planes + 2 * nbar;
  double* kl = planes + 3 * nbar;
  double* nd = planes + 4 * nbar;
  double* rd = planes + 5 * nbar;
  const DD r2 = dd_quot(1.0, static_cast<double>(w2));
  const DD r3 = dd_quot(1.0, static_cast<double>(w3));
  const int32_t width = finishing_width();
  for (int64_t s = first; s < end; ++s) {
    const int64_t* H = job.high + s * nbar;
    const int64_t* L = job.low + s * nbar;
    const int64_t* C = job.x + s * nbar;
    if (job.recurrence != 0 && job.overflow != nullptr &&
        (row_maxabs(H, nbar) >= kTick46 || row_maxabs(L, nbar) >= kTick46 || row_maxabs(C, nbar) >= kTick46)) {
      raise_flag(job.overflow);
      continue;
    }
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    Extreme hi{rings, w1, 0, 0, true};
    Extreme lo{rings + w1, w1, 0, 0, false};
    // The window extremes bar by bar; a raw %K that is not one exact quotient is stored at once, its
    // divisor marked NaN.
    for (int64_t t = 0; t < nbar; ++t) {
      hi.push(H, t, w1);
      lo.push(L, t, w1);
      if (t < w1 - 1) continue;
      const int64_t hh = H[hi.front()], ll = L[lo.front()];
      const int64_t range = hh - ll;
      const int64_t num = 100 * (C[t] - ll);
      constexpr int64_t k53 = int64_t{1} << 53;
      nd[t] = 0.0, rd[t] = quiet_nan();
      if (range == 0) {
        rh[t] = 0.0, rl[t] = 0.0;
      } else if (range < k53 && num < k53 && -num < k53) {
        nd[t] = static_cast<double>(num), rd[t] = static_cast<double>(range);
      } else {
        const DD k = dd_div(dd_from_int128(num), dd_from_int128(range));
        rh[t] = k.hi, rl[t] = k.lo;
      }
    }
    // The quotients, the two window means and the outputs, each in the row's finishing width.
    for_width(width, w1 - 1, nbar, [&]<int F>(int64_t t) noexcept {
      using V = lane::Vec<F>;
      const V n = lane::loadu<F>(nd + t), r = lane::loadu<F>(rd + t);
      const V q = n / r;
      const V e = lane::fma(-q, r, n);
      const ddv::DDV<F> k = ddv::fast_two_sum<F>(q, e / r);
      const lane::Mask<F> kept = lane::is_nan(r);
      lane::storeu<F>(rh + t, lane::select(kept, lane::loadu<F>(rh + t), k.hi));
      lane::storeu<F>(rl + t, lane::select(kept, lane::loadu<F>(rl + t), k.lo));
    });
    for_width(width, w1 + w2 - 2, nbar, [&]<int F>(int64_t t) noexcept {
      ddv::DDV<F> sum = ddv::load<F>(rh + t - w2 + 1, rl + t - w2 + 1);
      for (int64_t j = t - w2 + 2; j <= t; ++j) sum = ddv::add<F>(sum, ddv::load<F>(rh + j, rl + j));
      ddv::store<F>(kh + t, kl + t, ddv::mul<F>(sum, ddv::splat<F>(r2)));
    });
    const int64_t lead = w1 + w2 + w3 - 3 < nbar ? w1 + w2 + w3 - 3 : nbar;
    for (int64_t t = 0; t < lead; ++t) {
      if (o0) o0[t] = quiet_nan();
      if (o1) o1[t] = quiet_nan();
    }
    for_width(width, lead, nbar, [&]<int F>(int64_t t) noexcept {
      ddv::DDV<F> sum = ddv::load<F>(kh + t - w3 + 1, kl + t - w3 + 1);
      for (int64_t j = t - w3 + 2; j <= t; ++j) sum = ddv::add<F>(sum, ddv::load<F>(kh + j, kl + j));
      if (o0) lane::storeu<F>(o0 + t, lane::loadu<F>(kh + t) + lane::loadu<F>(kl + t));
      const ddv::DDV<F> m = ddv::mul<F>(sum, ddv::splat<F>(r3));
      if (o1) lane::storeu<F>(o1 + t, m.hi + m.lo);
    });
  }
  xfree(rings), xfree(planes);
}

}  // namespace tn::ind
