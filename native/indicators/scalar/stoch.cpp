// Kind 9: the slow stochastic oscillator (RSI and MACD are lane-group recurrences).
#include "scalar/common.h"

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
  DD* raw = scratch<DD>(job, nbar);
  DD* slowk = scratch<DD>(job, nbar);
  if (rings == nullptr || raw == nullptr || slowk == nullptr) {
    xfree(rings), xfree(raw), xfree(slowk);
    return;
  }
  const DD r2 = dd_quot(1.0, static_cast<double>(w2));
  const DD r3 = dd_quot(1.0, static_cast<double>(w3));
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
    for (int64_t t = 0; t < nbar; ++t) {
      hi.push(H, t, w1);
      lo.push(L, t, w1);
      double v0 = quiet_nan(), v1 = quiet_nan();
      if (t >= w1 - 1) {
        const int64_t hh = H[hi.front()], ll = L[lo.front()];
        const int64_t range = hh - ll;
        const int64_t num = 100 * (C[t] - ll);
        DD k{0.0, 0.0};
        if (range != 0) {
          constexpr int64_t k53 = int64_t{1} << 53;
          if (range < k53 && num < k53 && -num < k53) {
            const double rd = static_cast<double>(range), nd = static_cast<double>(num);
            const double q = nd / rd;
            const double e = std::fma(-q, rd, nd);
            k = fast_two_sum(q, e / rd);
          } else {
            k = dd_div(dd_from_int128(num), dd_from_int128(range));
          }
        }
        raw[t] = k;
      }
      if (t >= w1 + w2 - 2) {
        DD sum = raw[t - w2 + 1];
        for (int64_t j = t - w2 + 2; j <= t; ++j) sum = dd_add(sum, raw[j]);
        slowk[t] = dd_mul(sum, r2);
      }
      if (t >= w1 + w2 + w3 - 3) {
        DD sum = slowk[t - w3 + 1];
        for (int64_t j = t - w3 + 2; j <= t; ++j) sum = dd_add(sum, slowk[j]);
        v0 = dd_round(slowk[t]);
        v1 = dd_round(dd_mul(sum, r3));
      }
      if (o0) o0[t] = v0;
      if (o1) o1[t] = v1;
    }
  }
  xfree(rings), xfree(raw), xfree(slowk);
}

}  // namespace tn::ind
