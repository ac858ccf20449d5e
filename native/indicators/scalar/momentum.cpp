// Kinds 7 to 9: Wilder's RSI, the MACD block and the slow stochastic oscillator.
#include "scalar/common.h"

namespace tn::ind {

// The four symbols of a group as lanes (a short group repeats its last symbol, which then writes the same
// values twice), so that their double-double chains overlap.
struct Lanes {
  const int64_t* x[4];
  double* o[3][4];
  Lanes(const Job& job, int64_t g, int64_t end, GroupMax& gm) noexcept {
    // Index of the group's last real symbol, which caps the lanes: g = 8 and end = 10 give last =
    // 9 and lanes 8, 9, 9, 9.
    const int64_t last = (g + 4 < end ? g + 4 : end) - 1;
    for (int k = 0; k < 4; ++k) {
      const int64_t s = g + k < last ? g + k : last;
      x[k] = job.x + s * job.nbar;
      o[0][k] = row_of(job.out0, s, job.nbar);
      o[1][k] = row_of(job.out1, s, job.nbar);
      o[2][k] = row_of(job.out2, s, job.nbar);
      gm.raise(row_maxabs(x[k], job.nbar));
    }
  }
};

// Seeds the average gain and loss with the plain means of the first w changes (bars 1 to w), then
// smooths each as A * old + B * new, with A = (w - 1) / w and B = 1 / w. The first value therefore
// lands on bar w, and a row with nbar <= w is all NaN. State is kept per lane, and the lane loop
// sits inside the bar loop so that the four chains advance together.
void rsi_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  for (int64_t g = first; g < end; g += 4) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const DD A = dd_quot(static_cast<double>(w - 1), static_cast<double>(w));
    const DD B = dd_quot(1.0, static_cast<double>(w));
    const Lanes ln(job, g, end, gm);
    double prev[4] = {}, sg[4] = {}, sl[4] = {};
    DD G[4] = {}, L[4] = {};
    for (int64_t t = 0; t < nbar; ++t) {
      for (int k = 0; k < 4; ++k) {
        double* out = ln.o[0][k];
        const double xd = static_cast<double>(ln.x[k][t]);
        // Bar 0 has no earlier price to differ from, so it only sets prev.
        if (t == 0) {
          prev[k] = xd;
          out[t] = quiet_nan();
          continue;
        }
        const double d = xd - prev[k];
        prev[k] = xd;
        const double gain = d > 0 ? d : 0.0;
        const double loss = -d > 0 ? -d : 0.0;
        if (t < w) {
          sg[k] += gain;
          sl[k] += loss;
          out[t] = quiet_nan();
          continue;
        }
        if (t == w) {
          sg[k] += gain;
          sl[k] += loss;
          // The seed sums are plain doubles; double-double starts with this division, since from
          // here on each bar's rounding is carried into the next.
          G[k] = dd_quot(sg[k], static_cast<double>(w));
          L[k] = dd_quot(sl[k], static_cast<double>(w));
        } else {
          G[k] = dd_add(dd_mul(A, G[k]), dd_mul_d(B, gain));
          L[k] = dd_add(dd_mul(A, L[k]), dd_mul_d(B, loss));
        }
        // 100 * G / (G + L) equals the textbook 100 - 100 / (1 + G / L) but needs no special case
        // for L = 0, where it gives 100. With G = 3 and L = 1 it is 300 / 4 = 75. Only a window
        // with neither gain nor loss has a zero denominator, and that yields 0.
        const DD num = dd_mul_d(G[k], 100.0);
        const DD den = dd_add(G[k], L[k]);
        out[t] = den.hi == 0 ? 0.0 : dd_div_recip(num, den).hi;
      }
    }
    gm.finish();
  }
}

// Runs a fast and a slow exponential average per lane, takes their difference M, and averages M
// again into the signal G. Both price averages are first defined at bar sl - 1 and the signal at
// bar sl + gl - 2: lengths 12, 26 and 9 give bars 25 and 33.
void ind_macd_block(const Job* jp, int64_t first, int64_t end) noexcept {
  const Job& job = *jp;
  const int64_t nbar = job.nbar;
  if (end - first <= 0) return;
  const DD inv_scale = dd_quot(1.0, static_cast<double>(job.scale));
  // The shorter of the two lengths is always the fast one, whichever order the job gives them in;
  // the seeding below relies on f <= sl.
  const int64_t f = job.w < job.p1 ? job.w : job.p1;
  const int64_t sl = job.w < job.p1 ? job.p1 : job.w;
  const int64_t gl = job.p2;
  for (int64_t q = first; q < end; q += 4) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    // The weights 2 / (n + 1) and (n - 1) / (n + 1) sum to one; n = 9 gives 0.2 and 0.8.
    auto coef_a = [](int64_t n) { return dd_quot(2.0, static_cast<double>(n + 1)); };
    auto coef_b = [](int64_t n) { return dd_quot(static_cast<double>(n - 1), static_cast<double>(n + 1)); };
    const DD af = coef_a(f), bf = coef_b(f), as = coef_a(sl), bs = coef_b(sl), ag = coef_a(gl), bg = coef_b(gl);
    const Lanes ln(job, q, end, gm);
    double slow_seed[4] = {}, fast_seed[4] = {};
    DD S[4] = {}, F[4] = {}, sig_seed[4] = {}, G[4] = {};
    for (int64_t j = 0; j < nbar; ++j) {
      for (int k = 0; k < 4; ++k) {
        double* o0 = ln.o[0][k];
        double* o1 = ln.o[1][k];
        double* o2 = ln.o[2][k];
        const double xd = static_cast<double>(ln.x[k][j]);
        if (j < sl - 1) {
          slow_seed[k] += xd;
          // The fast seed takes only the last f bars of the slow seed's window, so both averages
          // start on the same bar. With sl = 26 and f = 12 these are bars 14 to 25, the last one
          // added in the branch below.
          if (j >= sl - f) fast_seed[k] += xd;
        } else if (j == sl - 1) {
          slow_seed[k] += xd;
          fast_seed[k] += xd;
          S[k] = dd_quot(slow_seed[k], static_cast<double>(sl));
          F[k] = dd_quot(fast_seed[k], static_cast<double>(f));
        } else {
          S[k] = dd_add(dd_mul(bs, S[k]), dd_mul_d(as, xd));
          F[k] = dd_add(dd_mul(bf, F[k]), dd_mul_d(af, xd));
        }
        bool ready = false;
        DD M{0, 0};
        if (j >= sl - 1) {
          M = dd_sub(F[k], S[k]);
          if (j < sl + gl - 2) {
            sig_seed[k] = dd_add(sig_seed[k], M);
          } else if (j == sl + gl - 2) {
            // This is the gl-th difference, so the seed is the mean of exactly gl values. With gl
            // = 1 this branch is met at bar sl - 1 and the signal starts equal to M.
            sig_seed[k] = dd_add(sig_seed[k], M);
            G[k] = dd_div(sig_seed[k], dd_of(static_cast<double>(gl)));
            ready = true;
          } else {
            G[k] = dd_add(dd_mul(bg, G[k]), dd_mul(ag, M));
            ready = true;
          }
        }
        // M exists from bar sl - 1, yet all three outputs stay NaN until the signal does, so they
        // share one warm-up.
        if (!ready) {
          if (o0) o0[j] = quiet_nan();
          if (o1) o1[j] = quiet_nan();
          if (o2) o2[j] = quiet_nan();
          continue;
        }
        // The histogram is subtracted in double-double tick units, before M and G are rounded to
        // prices, so it doesn't inherit their output rounding.
        const DD H = dd_sub(M, G[k]);
        if (o0) o0[j] = dd_price(M, inv_scale);
        if (o1) o1[j] = dd_price(G[k], inv_scale);
        if (o2) o2[j] = dd_price(H, inv_scale);
      }
    }
    gm.finish();
  }
}

namespace {

// A rolling maximum (or minimum) over the last w values: indices in a ring of w entries.
struct Extreme {
  // Borrowed storage: the struct neither allocates nor frees it, and it must hold cap entries.
  int64_t* idx;
  int64_t cap, head = 0, size = 0;
  bool is_max;
  void reset() { head = size = 0; }
  void push(const int64_t* v, int64_t t, int64_t w) {
    // Dropping expired indices before the append keeps at most w - 1 of them, so with cap = w the
    // ring can't overrun. For w = 3 at t = 5, index 2 goes and index 3 stays.
    while (size > 0 && idx[head] <= t - w) {
      head = head + 1 == cap ? 0 : head + 1;
      --size;
    }
    while (size > 0) {
      const int64_t back = idx[(head + size - 1) % cap];
      // Ties are dropped too: the newer of two equal values stays in the window longer, so the
      // older can never be needed again.
      if (is_max ? v[back] <= v[t] : v[back] >= v[t]) {
        --size;
      } else {
        break;
      }
    }
    idx[(head + size) % cap] = t;
    ++size;
  }
  // Valid only after a push, which leaves at least the current bar in the ring.
  int64_t front() const { return idx[head]; }
};

}  // namespace

// Three stages per bar: the raw position of the close within the w1-bar range, its w2-bar mean
// (slowk), and the w3-bar mean of that. With 14, 3 and 3 they begin at bars 13, 15 and 17. The raw
// and slowk buffers are shared by all rows, which works because each stage reads only entries
// already written for the current row.
void stoch_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w1 = job.w, w2 = job.p1, w3 = job.p2;
  // One allocation serves both rings: the maximum uses the first w1 entries, the minimum the rest.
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
        // Scaling by 100 happens in integers, ahead of the only division: close 115 in a range of
        // 100 to 120 gives 1500 / 20 = 75.
        const int64_t num = 100 * (C[t] - ll);
        // Stays zero when the window is flat, which avoids dividing by a zero range.
        DD k{0.0, 0.0};
        if (range != 0) {
          constexpr int64_t k53 = int64_t{1} << 53;
          // Below 2^53 both operands convert to double exactly, so the fused remainder e is that
          // of the true quotient, and e / rd supplies the low part of k.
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
        // Summed afresh for every bar instead of adding and removing terms, so rounding errors
        // don't build up along the row.
        for (int64_t j = t - w2 + 2; j <= t; ++j) sum = dd_add(sum, raw[j]);
        slowk[t] = dd_mul(sum, r2);
      }
      // slowk is ready w3 - 1 bars earlier, but it is held back so that both outputs begin
      // together.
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
