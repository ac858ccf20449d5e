// Kinds 7 to 9: Wilder's RSI, the MACD block and the slow stochastic oscillator.
#include "scalar/common.h"

namespace tn::ind {

void rsi_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  for (int64_t g = first; g < end; g += 4) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const DD A = dd_quot(static_cast<double>(w - 1), static_cast<double>(w));
    const DD B = dd_quot(1.0, static_cast<double>(w));
    const int64_t gend = g + 4 < end ? g + 4 : end;
    for (int64_t s = g; s < gend; ++s) {
      const int64_t* x = job.x + s * nbar;
      double* out = job.out0 + s * nbar;
      gm.raise(row_maxabs(x, nbar));
      double prev = 0.0, sg = 0.0, sl = 0.0;
      DD G{0.0, 0.0}, L{0.0, 0.0};
      for (int64_t t = 0; t < nbar; ++t) {
        const double xd = static_cast<double>(x[t]);
        if (t == 0) {
          prev = xd;
          out[t] = quiet_nan();
          continue;
        }
        const double d = xd - prev;
        prev = xd;
        const double gain = d > 0 ? d : 0.0;
        const double loss = -d > 0 ? -d : 0.0;
        if (t < w) {
          sg += gain;
          sl += loss;
          out[t] = quiet_nan();
          continue;
        }
        if (t == w) {
          sg += gain;
          sl += loss;
          G = dd_quot(sg, static_cast<double>(w));
          L = dd_quot(sl, static_cast<double>(w));
        } else {
          G = dd_add(dd_mul(A, G), dd_mul_d(B, gain));
          L = dd_add(dd_mul(A, L), dd_mul_d(B, loss));
        }
        const DD num = dd_mul_d(G, 100.0);
        const DD den = dd_add(G, L);
        out[t] = den.hi == 0 ? 0.0 : dd_div_recip(num, den).hi;
      }
    }
    gm.finish();
  }
}

void ind_macd_block(const Job* jp, int64_t first, int64_t end) noexcept {
  const Job& job = *jp;
  const int64_t nbar = job.nbar;
  if (end - first <= 0) return;
  const DD inv_scale = dd_quot(1.0, static_cast<double>(job.scale));
  const int64_t f = job.w < job.p1 ? job.w : job.p1;
  const int64_t sl = job.w < job.p1 ? job.p1 : job.w;
  const int64_t gl = job.p2;
  for (int64_t q = first; q < end; q += 4) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    auto coef_a = [](int64_t n) { return dd_quot(2.0, static_cast<double>(n + 1)); };
    auto coef_b = [](int64_t n) { return dd_quot(static_cast<double>(n - 1), static_cast<double>(n + 1)); };
    const DD af = coef_a(f), bf = coef_b(f), as = coef_a(sl), bs = coef_b(sl), ag = coef_a(gl), bg = coef_b(gl);
    const int64_t qend = q + 4 < end ? q + 4 : end;
    for (int64_t s = q; s < qend; ++s) {
      const int64_t* x = job.x + s * nbar;
      double* o0 = row_of(job.out0, s, nbar);
      double* o1 = row_of(job.out1, s, nbar);
      double* o2 = row_of(job.out2, s, nbar);
      gm.raise(row_maxabs(x, nbar));
      double slow_seed = 0.0, fast_seed = 0.0;
      DD S{0, 0}, F{0, 0}, sig_seed{0, 0}, G{0, 0};
      for (int64_t j = 0; j < nbar; ++j) {
        const double xd = static_cast<double>(x[j]);
        if (j < sl - 1) {
          slow_seed += xd;
          if (j >= sl - f) fast_seed += xd;
        } else if (j == sl - 1) {
          slow_seed += xd;
          fast_seed += xd;
          S = dd_quot(slow_seed, static_cast<double>(sl));
          F = dd_quot(fast_seed, static_cast<double>(f));
        } else {
          S = dd_add(dd_mul(bs, S), dd_mul_d(as, xd));
          F = dd_add(dd_mul(bf, F), dd_mul_d(af, xd));
        }
        bool ready = false;
        DD M{0, 0};
        if (j >= sl - 1) {
          M = dd_sub(F, S);
          if (j < sl + gl - 2) {
            sig_seed = dd_add(sig_seed, M);
          } else if (j == sl + gl - 2) {
            sig_seed = dd_add(sig_seed, M);
            G = dd_div(sig_seed, dd_of(static_cast<double>(gl)));
            ready = true;
          } else {
            G = dd_add(dd_mul(bg, G), dd_mul(ag, M));
            ready = true;
          }
        }
        if (!ready) {
          if (o0) o0[j] = quiet_nan();
          if (o1) o1[j] = quiet_nan();
          if (o2) o2[j] = quiet_nan();
          continue;
        }
        const DD H = dd_sub(M, G);
        if (o0) o0[j] = dd_price(M, inv_scale);
        if (o1) o1[j] = dd_price(G, inv_scale);
        if (o2) o2[j] = dd_price(H, inv_scale);
      }
    }
    gm.finish();
  }
}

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
