// Kind 16: rolling correlation of x and y (double-double from the exact co-moments) and the slope of x on
// y (the correctly rounded ratio of two of them).
#include "scalar/common.h"
#include "scalar/finish.h"

namespace tn::ind {

namespace {

// The correlations of consecutive bars of one row from the double-double forms of their co-moments, finished
// a tile at a time; a bar without one (a zero variance) stores NaN at once and marks its covariance NaN.
struct CorrelTile {
  double* out = nullptr;
  int32_t width;
  int64_t t0 = 0, n = 0;
  alignas(64) double ch[kFinishTile], cl[kFinishTile], xh[kFinishTile], xl[kFinishTile], yh[kFinishTile],
      yl[kFinishTile];

  explicit CorrelTile(int32_t w) noexcept : width(w) {}

  void put(int64_t t, i128 cov, i128 vx, i128 vy) noexcept {
    if (n == 0) t0 = t;
    if (vx >= 1 && vy >= 1) {
      const DD c = dd_from_int128(cov), x = dd_from_int128(vx), y = dd_from_int128(vy);
      ch[n] = c.hi, cl[n] = c.lo, xh[n] = x.hi, xl[n] = x.lo, yh[n] = y.hi, yl[n] = y.lo;
    } else {
      out[t] = quiet_nan();
      ch[n] = quiet_nan(), cl[n] = 0.0, xh[n] = xl[n] = yh[n] = yl[n] = 1.0;
    }
    if (++n == kFinishTile) flush();
  }
  // Per lane: the root of vx·vy with one Newton correction, and the covariance over it.
  void flush() noexcept {
    double* o = out + t0;
    for_width(width, 0, n, [&]<int F>(int64_t i) noexcept {
      using V = lane::Vec<F>;
      const ddv::DDV<F> p = ddv::mul<F>(ddv::load<F>(xh + i, xl + i), ddv::load<F>(yh + i, yl + i));
      const V c = lane::sqrt(p.hi);
      const V q = c * c;
      const V e = lane::fma(c, c, -q);
      const V d = (p.lo + ((p.hi - q) - e)) / (c + c);
      const ddv::DDV<F> r = ddv::div<F>(ddv::load<F>(ch + i, cl + i), ddv::fast_two_sum<F>(c, d));
      const V a = lane::loadu<F>(ch + i);
      lane::storeu<F>(o + i, lane::select(lane::is_nan(a), lane::loadu<F>(o + i), r.hi + r.lo));
    });
    n = 0;
  }
};

}  // namespace

void correl_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w = job.w;
  const int32_t width = finishing_width();
  CorrelTile corr(width);
  QuotientTile slope(nullptr, width);
  for (int64_t s = first; s < end; ++s) {
    const int64_t* x = job.x + s * nbar;
    const int64_t* y = job.price + (job.y_shared != 0 ? 0 : s * nbar);
    if (job.overflow != nullptr && (row_maxabs(x, nbar) >= kTick46 || row_maxabs(y, nbar) >= kTick46)) {
      raise_flag(job.overflow);
      continue;
    }
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    corr.out = o0, slope.out = o1;
    const int64_t x0 = x[0], y0 = y[0];
    int64_t sx = 0, sy = 0;
    i128 sxx = 0, syy = 0, sxy = 0;
    for (int64_t t = 0; t < nbar; ++t) {
      const int64_t dx = x[t] - x0, dy = y[t] - y0;
      // The leaving deviations go with the new ones: w + 1 deviations of 2^47 would pass 2^63.
      const int64_t ox = t >= w ? x[t - w] - x0 : 0, oy = t >= w ? y[t - w] - y0 : 0;
      sx += dx - ox, sy += dy - oy;
      sxx += static_cast<i128>(dx) * dx - static_cast<i128>(ox) * ox;
      syy += static_cast<i128>(dy) * dy - static_cast<i128>(oy) * oy;
      sxy += static_cast<i128>(dx) * dy - static_cast<i128>(ox) * oy;
      if (t < w - 1) {
        if (o0) o0[t] = quiet_nan();
        if (o1) o1[t] = quiet_nan();
        continue;
      }
      const i128 cov = static_cast<i128>(w) * sxy - static_cast<i128>(sx) * sy;
      const i128 vx = static_cast<i128>(w) * sxx - static_cast<i128>(sx) * sx;
      const i128 vy = static_cast<i128>(w) * syy - static_cast<i128>(sy) * sy;
      if (o0) corr.put(t, cov, vx, vy);
      if (o1) {
        if (vy >= 1) {
          slope.ratio(t, cov, vy);
        } else {
          slope.done(t, quiet_nan());
        }
      }
    }
    if (o0) corr.flush();
    if (o1) slope.flush();
  }
}

}  // namespace tn::ind
