// Kinds 17, 19 and 20: close-to-close realized volatility, the per-session realized measures and the HAR
// means. Terms are truncated to integers and summed exactly, so a result depends only on the terms in its
// window: squared log returns (from double-double logarithms) with 200 fractional bits, the HAR inputs with
// 100.
#include "fix100.h"
#include "fixed_square.h"
#include "log_ratio.h"
#include "scalar/common.h"
#include "scalar/finish.h"

namespace tn::ind {
namespace {

// Each constant is an unevaluated sum of two doubles, the second holding what the first rounds
// away: pi / 2, 4 ln 2 and 2 ln 2 - 1.
constexpr DD kPiOver2{1.5707963267948966, 6.123233995736766e-17};
constexpr DD kFourLn2{2.772588722239781, 9.276187255385198e-17};
constexpr DD kTwoLn2m1{0.38629436111989063, -9.130214954331836e-18};

}  // namespace

namespace {

// A non-negative wide sum of HAR terms (100 fractional bits) over d, rounded once (d <= 64).
double fix100_mean(const i256& sum, uint64_t d) noexcept {
  // With the upper two limbs zero the sum fits in 128 bits and takes the shorter division; larger
  // sums go through the general exact ratio.
  if (sum.bits.limb[2] == 0 && sum.bits.limb[3] == 0) return quotient_u128(sum.bits.low128(), d);
  return exact_ratio_to_double(sum, i256(static_cast<i128>(d)));
}

}  // namespace

void rv_close_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w = job.w;
  const DD inv = dd_quot(1.0, static_cast<double>(w));
  // Holds the last w squared returns, so that the exact term added earlier can be taken out again.
  // As the sums are integers, sliding the window leaves no rounding residue however long the row
  // is.
  FixedSum* ring = scratch<FixedSum>(job, w);
  if (ring == nullptr) return;
  const int32_t width = finishing_width();
  // A tile of bars: their log returns, then their window sums as double-doubles, finished F at a time.
  alignas(64) double rh[kFinishTile], rl[kFinishTile], sh[kFinishTile], sl[kFinishTile];
  for (int64_t s = first; s < end; ++s) {
    const int64_t* c = job.x + s * nbar;
    double* out = job.out0 + s * nbar;
    out[0] = quiet_nan();
    FixedSum sum{};
    int64_t slot = 0;  // (t - 1) mod w
    for (int64_t t0 = 1; t0 < nbar; t0 += kFinishTile) {
      const int64_t t1 = nbar - t0 < kFinishTile ? nbar : t0 + kFinishTile;
      // The return of bar t lands at index t - t0. Only the returns are computed per tile; sum,
      // ring and slot run on across tile borders.
      log_returns(width, c, t0, t1, rh, rl);
      for (int64_t t = t0; t < t1; ++t) {
        const FixedSum q = fixed_square({rh[t - t0], rl[t - t0]});
        sum = sum + q;
        // The window at bar t holds returns t - w + 1 to t. With w = 3, bar 4 is the first to
        // remove one: slot is 0 and still holds the term of bar 1. The old term must be read
        // before q overwrites it.
        if (t > w) sum = sum - ring[slot];
        ring[slot] = q;
        slot = slot + 1 == w ? 0 : slot + 1;
        const DD m = fixed_to_dd(sum);
        sh[t - t0] = m.hi, sl[t - t0] = m.lo;
      }
      for_width(width, t0, t1, [&]<int F>(int64_t t) noexcept {
        const lane::Vec<F> v = rv_close_lanes<F>(ddv::load<F>(sh + (t - t0), sl + (t - t0)),
                                                 ddv::splat<F>(inv), lane::broadcast<F>(job.d0));
        lane::storeu<F>(out + t, v);
      });
      // The lanes have just written the whole tile, including bars whose window is not full, so
      // NaN has to be stored after them. The first value that stays is at bar w, once w returns
      // exist.
      for (int64_t t = t0; t < t1 && t < w; ++t) out[t] = quiet_nan();
    }
  }
  xfree(ring);
}

namespace {

// The realized measures of consecutive sessions of one symbol, finished a tile at a time: the bipower
// variation's product with pi/2 and the two range estimators in double-double, F sessions per step. A
// session without a value stores NaN at once and marks it NaN in the plane's marker.
struct RangeTile {
  // Output rows of the current symbol, null for a measure that was not asked for. The caller sets
  // them per symbol and must flush before changing them, since waiting sessions are written
  // through them.
  double *bv = nullptr, *pk = nullptr, *gk = nullptr;
  int32_t width;
  // i0 is the session in slot 0 and n the number of slots filled. Slot j is written to session i0
  // + j, so sessions must be put consecutively, including those without values.
  int64_t i0 = 0, n = 0;
  alignas(64) double bh[kFinishTile], bl[kFinishTile], rh[kFinishTile], rl[kFinishTile], ch[kFinishTile],
      cl[kFinishTile], mr[kFinishTile], mc[kFinishTile];

  explicit RangeTile(int32_t w) noexcept : width(w) {}

  // One session: its bipower sum (nullptr: none), its log range and log close-to-open (nullptr: none).
  void put(int64_t i, const FixedSum* sum, const DD* lr, const DD* lc) noexcept {
    if (n == 0) i0 = i;
    if (sum != nullptr) {
      const DD b = fixed_to_dd(*sum);
      bh[n] = b.hi, bl[n] = b.lo;
    } else {
      // NaN in bh doubles as the marker for a missing bipower sum; flush then keeps the NaN stored
      // here.
      bh[n] = quiet_nan(), bl[n] = 0.0;
      if (bv != nullptr) bv[i] = quiet_nan();
    }
    // Missing logs are filled with 1 so that the lanes compute on ordinary numbers; the markers mr
    // and mc make flush discard those results.
    const DD one{1.0, 0.0};
    const DD r = lr != nullptr ? *lr : one, c = lc != nullptr ? *lc : one;
    rh[n] = r.hi, rl[n] = r.lo, ch[n] = c.hi, cl[n] = c.lo;
    mr[n] = lr != nullptr ? 0.0 : quiet_nan();
    // The second estimator needs both logs, while the first needs only the range.
    mc[n] = lr != nullptr && lc != nullptr ? 0.0 : quiet_nan();
    if (lr == nullptr && pk != nullptr) pk[i] = quiet_nan();
    // NaN compares unequal to 0, so this test is true exactly for a marked session.
    if (mc[n] != 0.0 && gk != nullptr) gk[i] = quiet_nan();
    if (++n == kFinishTile) flush();
  }
  void flush() noexcept {
    for_width(width, 0, n, [&]<int F>(int64_t j) noexcept {
      using V = lane::Vec<F>;
      const int64_t i = i0 + j;
      if (bv != nullptr) {
        const ddv::DDV<F> b = ddv::mul<F>(ddv::load<F>(bh + j, bl + j), ddv::splat<F>(kPiOver2));
        const V keep = lane::loadu<F>(bh + j);
        // Where the marker is NaN, the lane writes back what the row already holds, the NaN stored
        // by put. That is why put must store it before the flush.
        lane::storeu<F>(bv + i, lane::select(lane::is_nan(keep), lane::loadu<F>(bv + i), b.hi + b.lo));
      }
      if (pk == nullptr && gk == nullptr) return;
      const ddv::DDV<F> lr = ddv::load<F>(rh + j, rl + j);
      const lane::Mask<F> no_range = lane::is_nan(lane::loadu<F>(mr + j));
      const ddv::DDV<F> lr2 = ddv::mul<F>(lr, lr);
      if (pk != nullptr) {
        // Squared log range over 4 ln 2: a log range of 0.02 gives 0.0004 / 2.7726, about
        // 0.000144.
        const ddv::DDV<F> q = ddv::div<F>(lr2, ddv::splat<F>(kFourLn2));
        lane::storeu<F>(pk + i, lane::select(no_range, lane::loadu<F>(pk + i), q.hi + q.lo));
      }
      if (gk != nullptr) {
        const ddv::DDV<F> lc = ddv::load<F>(ch + j, cl + j);
        const ddv::DDV<F> lc2 = ddv::mul<F>(lc, lc);
        // Half the squared log range minus (2 ln 2 - 1) times the squared log close-to-open. With
        // 0.02 and 0.01 this is 0.0002 - 0.0000386, about 0.000161.
        const ddv::DDV<F> g =
            ddv::sub<F>(ddv::mul_d<F>(lr2, lane::broadcast<F>(0.5)), ddv::mul<F>(ddv::splat<F>(kTwoLn2m1), lc2));
        const lane::Mask<F> none = lane::is_nan(lane::loadu<F>(mc + j));
        lane::storeu<F>(gk + i, lane::select(none, lane::loadu<F>(gk + i), g.hi + g.lo));
      }
    });
    n = 0;
  }
};

}  // namespace

void realized_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t ns = job.nsess;
  const int32_t width = finishing_width();
  QuotientTile rv_tile(nullptr, width);  // the variance sums, scaled by 2^-200 in the finishing
  RangeTile tile(width);
  alignas(64) double rh[kFinishTile], rl[kFinishTile];  // a tile of one session's log returns
  for (int64_t s = first; s < end; ++s) {
    const int64_t base = s * nbar;
    const int64_t* C = job.x + base;
    rv_tile.out = job.out0 != nullptr ? job.out0 + s * ns : nullptr;
    tile.bv = job.out1 != nullptr ? job.out1 + s * ns : nullptr;
    tile.pk = job.out2 != nullptr ? job.out2 + s * ns : nullptr;
    tile.gk = job.out3 != nullptr ? job.out3 + s * ns : nullptr;
    for (int64_t i = 0; i < ns; ++i) {
      // Session i covers bars a to b - 1, so off needs ns + 1 entries. Five bars give n = 4
      // returns; an empty session gives n = -1, and the loops below do not run.
      const int64_t a = job.off[i], b = job.off[i + 1];
      const int64_t n = b - a - 1;
      FixedSum rv{}, bv{};
      if (job.out0 != nullptr || job.out1 != nullptr) {
        // The previous return lives outside the tile loop, so the product of two neighbours is not
        // lost where they fall into different tiles.
        DD prev{0.0, 0.0};
        for (int64_t j0 = 1; j0 <= n; j0 += kFinishTile) {
          const int64_t j1 = n + 1 - j0 < kFinishTile ? n + 1 : j0 + kFinishTile;
          log_returns(width, C + a, j0, j1, rh, rl);
          for (int64_t j = j0; j < j1; ++j) {
            const DD r{rh[j - j0], rl[j - j0]};
            rv = rv + fixed_square(r);
            // Return 1 has no predecessor within the session, so n returns give n - 1 products and
            // nothing reaches across a session border.
            if (j >= 2) bv = bv + fixed_abs_product(r, prev);
            prev = r;
          }
        }
        if (rv_tile.out != nullptr) {
          if (n < 1) {
            rv_tile.done(i, quiet_nan());
          } else {
            i256 v;
            v.bits = rv;
            // The exact integer sum is rounded to a double just once here; the divisor 2^200
            // removes its fractional bits.
            rv_tile.put(i, exact_ratio_to_double(v, i256(i128{1})), 0x1p200);
          }
        }
      }
      DD lr{}, lc{};
      bool has_lr = false, has_lc = false;
      // The test a < b keeps an empty session from reading a first bar it does not have.
      if ((job.out2 != nullptr || job.out3 != nullptr) && job.high != nullptr && job.low != nullptr && a < b) {
        int64_t hh = job.high[base + a], ll = job.low[base + a];
        for (int64_t t = a + 1; t < b; ++t) {
          hh = job.high[base + t] > hh ? job.high[base + t] : hh;
          ll = job.low[base + t] < ll ? job.low[base + t] : ll;
        }
        // A logarithm needs positive ticks. If the lowest low is below 1, both logs stay missing
        // and the two range measures become NaN.
        if (ll >= 1) {
          lr = ind_log_ratio_dd(hh, ll), has_lr = true;
          if (job.open != nullptr) lc = ind_log_ratio_dd(C[b - 1], job.open[base + a]), has_lc = true;
        }
      }
      // Called for each session, with or without values, to keep the tile's slots consecutive. The
      // bipower sum needs at least two returns.
      tile.put(i, n >= 2 ? &bv : nullptr, has_lr ? &lr : nullptr, has_lc ? &lc : nullptr);
    }
    if (rv_tile.out != nullptr) rv_tile.flush();
    // Partly filled tiles must be written before the next symbol replaces the output pointers.
    tile.flush();
  }
}

void har_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int32_t width = finishing_width();
  QuotientTile m5(nullptr, width), m22(nullptr, width);  // the means, scaled by 2^-100 in the finishing
  for (int64_t s = first; s < end; ++s) {
    const double* v = job.real + s * nbar;
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    double* o2 = row_of(job.out2, s, nbar);
    m5.out = o1, m22.out = o2;
    // One ring of 22 terms serves both windows, because the 5-bar window lies inside the 22-bar
    // one.
    u128 ring[22] = {};
    i256 s5 = i128{0}, s22 = i128{0};
    for (int64_t t = 0; t < nbar; ++t) {
      const u128 q = fix100(v[t]);
      s5 = s5 + i256(static_cast<i128>(q));
      s22 = s22 + i256(static_cast<i128>(q));
      // At bar 5 this removes the term of bar 0. For the long window, slot t % 22 still holds bar
      // t - 22, so both subtractions must come before the new term is stored.
      if (t >= 5) s5 = s5 - i256(static_cast<i128>(ring[(t - 5) % 22]));
      if (t >= 22) s22 = s22 - i256(static_cast<i128>(ring[t % 22]));
      ring[t % 22] = q;
      if (o0) o0[t] = v[t];
      if (o1) {
        if (t < 4) {
          m5.done(t, quiet_nan());
        } else {
          // The first short mean is at bar 4, over bars 0 to 4, and the first long one at bar 21.
          // Bars before that go through done, so the tile sees each bar in order.
          m5.put(t, fix100_mean(s5, 5), 0x1p100);
        }
      }
      if (o2) {
        if (t < 21) {
          m22.done(t, quiet_nan());
        } else {
          m22.put(t, fix100_mean(s22, 22), 0x1p100);
        }
      }
    }
    if (o1) m5.flush();
    if (o2) m22.flush();
  }
}

void iv_rank_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  const int32_t width = finishing_width();
  // The rank of a tile of bars from each bar's value and window extremes, F bars at a time; a bar without a
  // range stores NaN at once and marks its value NaN.
  alignas(64) double vt[kFinishTile], lo_t[kFinishTile], hi_t[kFinishTile];
  int64_t t0 = 0, n = 0;
  double* o0 = nullptr;
  // Writes the n waiting bars to o0 from t0 on. It uses the row pointer current at the call, so it
  // has to run before moving to the next symbol.
  auto flush = [&]() noexcept {
    for_width(width, 0, n, [&]<int F>(int64_t i) noexcept {
      using V = lane::Vec<F>;
      const V x = lane::loadu<F>(vt + i), lo = lane::loadu<F>(lo_t + i), hi = lane::loadu<F>(hi_t + i);
      // The rank is 100 * (x - lo) / (hi - lo), with both differences kept exact by two_sum. A
      // value of 15 in a window from 10 to 20 gives 50.
      const ddv::DDV<F> num = ddv::mul_d<F>(ddv::two_sum<F>(x, -lo), lane::broadcast<F>(100.0));
      const ddv::DDV<F> r = ddv::div<F>(num, ddv::two_sum<F>(hi, -lo));
      lane::storeu<F>(o0 + t0 + i, lane::select(lane::is_nan(x), lane::loadu<F>(o0 + t0 + i), r.hi + r.lo));
    });
    n = 0;
  };
  QuotientTile pct(nullptr, width);
  const double wd = static_cast<double>(w);
  for (int64_t s = first; s < end; ++s) {
    const double* v = job.real + s * nbar;
    o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    pct.out = o1;
    for (int64_t t = 0; t < nbar; ++t) {
      if (o0) {
        bool ranked = false;
        if (t >= w - 1 && w > 1) {
          // The window is the current bar and the w - 1 before it. A NaN at the current bar makes
          // the comparisons false, so the bar ends up unranked.
          double lo = v[t], hi = v[t];
          for (int64_t j = t - w + 1; j < t; ++j) {
            if (v[j] < lo) lo = v[j];
            if (v[j] > hi) hi = v[j];
          }
          // A flat window would divide by zero; it is treated as unranked and yields NaN.
          if (hi > lo) {
            if (n == 0) t0 = t;
            vt[n] = v[t], lo_t[n] = lo, hi_t[n] = hi;
            if (++n == kFinishTile) flush();
            ranked = true;
          }
        }
        if (!ranked) {
          if (n == 0) t0 = t;
          o0[t] = quiet_nan();
          // An unranked bar still takes a slot, since a tile covers consecutive bars. The extremes
          // 0 and 1 keep its divisor non-zero.
          vt[n] = quiet_nan(), lo_t[n] = 0.0, hi_t[n] = 1.0;
          if (++n == kFinishTile) flush();
        }
      }
      if (o1) {
        if (t >= w) {
          int64_t count = 0;
          // Counts the w bars before t, without t itself, that lie strictly below it; ties do not
          // count. With w = 4, earlier values 1, 3, 2, 5 and a current 3, count is 2 and the
          // result 200 / 4 = 50.
          for (int64_t j = t - w; j < t; ++j) count += v[j] < v[t] ? 1 : 0;
          pct.put(t, static_cast<double>(100 * count), wd);
        } else {
          pct.done(t, quiet_nan());
        }
      }
    }
    if (o0) flush();
    if (o1) pct.flush();
  }
}

}  // namespace tn::ind
