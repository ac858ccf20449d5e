// Kinds 10 to 13: average true range, the directional system, Keltner channels (Wilder recurrences in
// double-double) and Donchian channels (rolling extremes as exact ratios).
#include "scalar/common.h"

namespace tn::ind {
namespace {

// The bar's true range; 0 at bar 0. Rows whose ticks break the bound (the call then fails) give 0
// everywhere instead of overflowing.
struct Bars {
  // Borrowed pointers to one symbol's high, low and close ticks, nbar entries each; the rows
  // belong to the job. The methods test sane before any subtraction, so rows beyond the bound
  // never reach the arithmetic.
  const int64_t* h;
  const int64_t* l;
  const int64_t* c;
  bool sane;
  int64_t tr(int64_t t) const noexcept {
    if (t == 0 || !sane) return 0;
    // The range is the largest of high minus low and the distances of high and low from the
    // previous close, so a gap counts. With previous close 98, high 105 and low 101 the three are
    // 4, 7 and 3, and the result is 7.
    const int64_t p = c[t - 1];
    const int64_t d = h[t] - l[t];
    const int64_t a = h[t] >= p ? h[t] - p : p - h[t];
    const int64_t b = l[t] >= p ? l[t] - p : p - l[t];
    const int64_t m = d > a ? d : a;
    return m > b ? m : b;
  }
  void dm(int64_t t, int64_t* plus, int64_t* minus) const noexcept {
    *plus = *minus = 0;
    if (t == 0 || !sane) return;
    const int64_t up = h[t] - h[t - 1];
    const int64_t dn = l[t - 1] - l[t];
    // At most one side is non-zero: the larger move wins, and equal moves give 0 to both. If the
    // high rises 100 to 103 and the low falls 95 to 94, up is 3 and dn is 1, so only plus is set,
    // to 3.
    if (up > dn && up > 0) *plus = up;
    if (dn > up && dn > 0) *minus = dn;
  }
};

Bars bars_of(const Job& job, int64_t s, GroupMax& gm) noexcept {
  const int64_t n = job.nbar;
  Bars b{job.high + s * n, job.low + s * n, job.x + s * n, true};
  uint64_t m = row_maxabs(b.h, n);
  const uint64_t ml = row_maxabs(b.l, n), mc = row_maxabs(b.c, n);
  m = ml > m ? ml : m;
  m = mc > m ? mc : m;
  // The maximum over all three rows is reported to the group before sane is set, so a row that
  // breaks the bound is recorded even though its bars then read as 0.
  gm.raise(m);
  b.sane = m < kTick46;
  return b;
}

// Wilder's average of the true range: the seed averages TR of bars 1..w, then A = c1 A + c2 TR.
struct AtrState {
  DD c1, c2, a{0, 0};
  double sum = 0;
  int64_t w;
  // Advances to bar t; true when A exists.
  bool step(int64_t t, int64_t tr) noexcept {
    // Bar 0 has no previous close and stays out of the seed. With w = 3, bars 1 and 2 only add to
    // sum, bar 3 completes the seed sum / 3, and that is the first value. Bars must arrive in
    // order, one call each, because sum and a carry the whole state.
    if (t == 0) return false;
    const double v = static_cast<double>(tr);
    if (t < w) {
      sum += v;
      return false;
    }
    if (t == w) {
      sum += v;
      a = dd_quot(sum, static_cast<double>(w));
    } else {
      // With w = 3, a = 6 and a new range of 9 this gives 2/3 * 6 + 1/3 * 9 = 7.
      a = dd_add(dd_mul(c1, a), dd_mul_d(c2, v));
    }
    return true;
  }
};

// Needs w >= 1, since w is the divisor of both weights. With w = 1, c1 is 0 and the average is
// simply the latest range.
AtrState atr_state(int64_t w) noexcept {
  AtrState st;
  st.c1 = dd_quot(static_cast<double>(w - 1), static_cast<double>(w));
  st.c2 = dd_quot(1.0, static_cast<double>(w));
  st.w = w;
  return st;
}

}  // namespace

// The bar rows of the four lanes of a group (a short group repeats its last symbol).
struct BarLanes {
  Bars b[4];
  double* o[3][4];
  BarLanes(const Job& job, int64_t g, int64_t end, GroupMax& gm) noexcept {
    // Index of the last real symbol in this group. For g = 8 and end = 10 it is 9, so the lanes
    // hold symbols 8, 9, 9, 9; the repeated lanes compute the same values and store them to the
    // same rows.
    const int64_t last = (g + 4 < end ? g + 4 : end) - 1;
    for (int k = 0; k < 4; ++k) {
      const int64_t s = g + k < last ? g + k : last;
      b[k] = bars_of(job, s, gm);
      o[0][k] = row_of(job.out0, s, job.nbar);
      o[1][k] = row_of(job.out1, s, job.nbar);
      o[2][k] = row_of(job.out2, s, job.nbar);
    }
  }
};

void atr_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const DD inv_scale = dd_quot(1.0, static_cast<double>(job.scale));
  for (int64_t g = first; g < end; g += 4) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const BarLanes ln(job, g, end, gm);
    AtrState st[4] = {atr_state(job.w), atr_state(job.w), atr_state(job.w), atr_state(job.w)};
    for (int64_t t = 0; t < nbar; ++t) {
      for (int k = 0; k < 4; ++k) {
        // step must run on every bar, even while it returns false, because it builds the seed. The
        // average is in ticks and inv_scale turns it into a price. out0 is stored to without a
        // null test, so this kernel needs that output.
        ln.o[0][k][t] = st[k].step(t, ln.b[k].tr(t)) ? dd_price(st[k].a, inv_scale) : quiet_nan();
      }
    }
    gm.finish();
  }
}

void adx_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  const bool want_di = job.out1 != nullptr || job.out2 != nullptr;
  const bool want_adx = job.out0 != nullptr;
  for (int64_t g = first; g < end; g += 4) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    const DD c1 = dd_quot(static_cast<double>(w - 1), static_cast<double>(w));
    const DD c2 = dd_quot(1.0, static_cast<double>(w));
    const BarLanes ln(job, g, end, gm);
    // sp, sm and st are decayed sums of plus moves, minus moves and true ranges, not averages: the
    // missing factor 1 / w cancels in the ratios below. sdx collects the seed of the final average
    // and X holds that average.
    DD sp[4] = {}, sm[4] = {}, st[4] = {}, sdx[4] = {}, X[4] = {};
    for (int64_t t = 0; t < nbar; ++t) {
      for (int k = 0; k < 4; ++k) {
        const Bars& b = ln.b[k];
        double adx = quiet_nan(), pdi = quiet_nan(), mdi = quiet_nan();
        int64_t dp = 0, dmn = 0;
        b.dm(t, &dp, &dmn);
        const double vp = static_cast<double>(dp), vm = static_cast<double>(dmn);
        const double vt = static_cast<double>(b.tr(t));
        // The seed covers bars 1 to w - 1 only; bar w is already a decay step. With w = 3, bars 1
        // and 2 are added up and bar 3 gives 2/3 of that sum plus its own value.
        if (t >= 1 && t < w) {
          sp[k] = dd_add_d(sp[k], vp);
          sm[k] = dd_add_d(sm[k], vm);
          st[k] = dd_add_d(st[k], vt);
        } else if (t >= w) {
          sp[k] = dd_add_d(dd_mul(c1, sp[k]), vp);
          sm[k] = dd_add_d(dd_mul(c1, sm[k]), vm);
          st[k] = dd_add_d(dd_mul(c1, st[k]), vt);
          if (want_di) {
            // With no range at all the quotient would be 0 / 0, so both lines are defined as 0.
            // Otherwise sp = 6, sm = 2 and st = 10 give 60 and 20.
            if (st[k].hi == 0) {
              pdi = mdi = 0.0;
            } else {
              pdi = dd_div_recip(dd_mul_d(sp[k], 100.0), st[k]).hi;
              mdi = dd_div_recip(dd_mul_d(sm[k], 100.0), st[k]).hi;
            }
          }
          if (want_adx) {
            const DD d = dd_add(sp[k], sm[k]);
            const bool valid = st[k].hi != 0 && d.hi != 0;
            DD e = dd_sub(sm[k], sp[k]);
            // Absolute value of a double-double: the high part carries the sign, and both parts
            // must flip together.
            if (e.hi < 0) e = {-e.hi, -e.lo};
            // With sp = 6 and sm = 2 this is 100 * 4 / 8 = 50. An invalid bar divides by 1 instead
            // of 0, and its dx is then left out below.
            const DD dx = dd_div_recip(dd_mul_d(e, 100.0), valid ? d : DD{1.0, 0.0});
            // Bars w to 2w - 1 supply the w values of the seed, so with w = 3 bars 3, 4 and 5 are
            // summed and the first result appears at bar 5. An invalid bar adds nothing, yet the
            // sum is still divided by w.
            if (t < 2 * w - 1) {
              if (valid) sdx[k] = dd_add(sdx[k], dx);
            } else if (t == 2 * w - 1) {
              if (valid) sdx[k] = dd_add(sdx[k], dx);
              X[k] = dd_mul(sdx[k], c2);
              adx = X[k].hi;
            } else {
              // An invalid bar leaves the average unchanged, and the previous value is stored
              // again.
              if (valid) X[k] = dd_add(dd_mul(c1, X[k]), dd_mul(c2, dx));
              adx = X[k].hi;
            }
          }
        }
        if (ln.o[0][k]) ln.o[0][k][t] = adx;
        if (ln.o[1][k]) ln.o[1][k][t] = pdi;
        if (ln.o[2][k]) ln.o[2][k][t] = mdi;
      }
    }
    gm.finish();
  }
}

void keltner_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w1 = job.w;
  const double m = job.d0;
  const DD inv_scale = dd_quot(1.0, static_cast<double>(job.scale));
  for (int64_t g = first; g < end; g += 4) {
    GroupMax gm(job);
    if (!gm.ok()) return;
    // Exponential weights for the close: w1 = 3 gives a = b = 1/2. The recurrence is seeded at bar
    // w1 - 1 with the plain mean of the first w1 closes.
    const DD a = dd_quot(static_cast<double>(w1 - 1), static_cast<double>(w1 + 1));
    const DD b = dd_quot(2.0, static_cast<double>(w1 + 1));
    const BarLanes ln(job, g, end, gm);
    AtrState atr[4] = {atr_state(job.p1), atr_state(job.p1), atr_state(job.p1), atr_state(job.p1)};
    double sum[4] = {};
    DD E[4] = {};
    for (int64_t t = 0; t < nbar; ++t) {
      for (int k = 0; k < 4; ++k) {
        const double c = static_cast<double>(ln.b[k].c[t]);
        if (t < w1 - 1) {
          sum[k] += c;
        } else if (t == w1 - 1) {
          sum[k] += c;
          E[k] = dd_quot(sum[k], static_cast<double>(w1));
        } else {
          E[k] = dd_add(dd_mul(a, E[k]), dd_mul_d(b, c));
        }
        // The range average has its own window, p1, and must advance on each bar, even before the
        // mean exists. Bands start at the later of bars w1 - 1 and p1: with w1 = 5 and p1 = 10, at
        // bar 10.
        const bool have_atr = atr[k].step(t, ln.b[k].tr(t));
        double up = quiet_nan(), mid = quiet_nan(), lo = quiet_nan();
        if (t >= w1 - 1 && have_atr) {
          const DD M = dd_mul_d(atr[k].a, m);
          // A multiplier that is not finite can produce NaN here; canon_nan brings it to the one
          // pattern used for missing values.
          up = canon_nan(dd_price(dd_add(E[k], M), inv_scale));
          mid = canon_nan(dd_price(E[k], inv_scale));
          lo = canon_nan(dd_price(dd_sub(E[k], M), inv_scale));
        }
        if (ln.o[0][k]) ln.o[0][k][t] = up;
        if (ln.o[1][k]) ln.o[1][k][t] = mid;
        if (ln.o[2][k]) ln.o[2][k][t] = lo;
      }
    }
    gm.finish();
  }
}

void donchian_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w = job.w;
  const int32_t fin = fin_setting();
  const int64_t scale = job.scale;
  const double r1 = 1.0 / static_cast<double>(scale);
  const double r2 = 1.0 / static_cast<double>(2 * scale);
  int64_t* hi_idx = scratch<int64_t>(job, w);
  int64_t* lo_idx = scratch<int64_t>(job, w);
  if (hi_idx == nullptr || lo_idx == nullptr) {
    // Either allocation may have succeeded alone, so both pointers are released before leaving.
    xfree(hi_idx), xfree(lo_idx);
    return;
  }
  for (int64_t s = first; s < end; ++s) {
    const int64_t* H = job.high + s * nbar;
    const int64_t* L = job.low + s * nbar;
    if (job.recurrence != 0 && job.overflow != nullptr &&
        (row_maxabs(H, nbar) >= kTick46 || row_maxabs(L, nbar) >= kTick46)) {
      raise_flag(job.overflow);
      continue;
    }
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    double* o2 = row_of(job.out2, s, nbar);
    // The deques hold bar indices, oldest at the head, with highs strictly falling and lows
    // strictly rising, so the head is the window's extreme. A new bar drops older ones that it
    // equals or beats: after highs 5, 4, 6 only the index of 6 remains.
    int64_t hh = 0, hs = 0, lh = 0, ls = 0;  // ring heads and sizes of the two monotonic deques
    for (int64_t t = 0; t < nbar; ++t) {
      while (hs > 0 && hi_idx[hh] <= t - w) hh = (hh + 1) % w, --hs;
      while (hs > 0 && H[hi_idx[(hh + hs - 1) % w]] <= H[t]) --hs;
      // Expired indices must go before this store. What is left lies in t - w + 1 to t - 1, at
      // most w - 1 entries, so a ring of w slots has room.
      hi_idx[(hh + hs) % w] = t, ++hs;
      while (ls > 0 && lo_idx[lh] <= t - w) lh = (lh + 1) % w, --ls;
      while (ls > 0 && L[lo_idx[(lh + ls - 1) % w]] >= L[t]) --ls;
      lo_idx[(lh + ls) % w] = t, ++ls;
      if (t < w - 1) {
        if (o0) o0[t] = quiet_nan();
        if (o1) o1[t] = quiet_nan();
        if (o2) o2[t] = quiet_nan();
        continue;
      }
      const int64_t up = H[hi_idx[hh]], dn = L[lo_idx[lh]];
      if (o0) o0[t] = mean_finish(up, scale, r1, fin);
      // The middle line divides the exact sum by twice the scale rather than averaging two rounded
      // prices. With up = 105, dn = 100 and scale = 10 it is 205 / 20 = 10.25.
      if (o1) o1[t] = mean_finish(up + dn, 2 * scale, r2, fin);
      if (o2) o2[t] = mean_finish(dn, scale, r1, fin);
    }
  }
  xfree(hi_idx), xfree(lo_idx);
}

}  // namespace tn::ind
