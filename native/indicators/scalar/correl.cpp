// Kind 16: rolling correlation of x and y (double-double from the exact co-moments) and the slope of x on
// y (the correctly rounded ratio of two of them).
#include "scalar/common.h"

namespace tn::ind {

void correl_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w = job.w;
  for (int64_t s = first; s < end; ++s) {
    const int64_t* x = job.x + s * nbar;
    const int64_t* y = job.price + (job.y_shared != 0 ? 0 : s * nbar);
    if (job.overflow != nullptr && (row_maxabs(x, nbar) >= kTick46 || row_maxabs(y, nbar) >= kTick46)) {
      raise_flag(job.overflow);
      continue;
    }
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    const int64_t x0 = x[0], y0 = y[0];
    int64_t sx = 0, sy = 0;
    i128 sxx = 0, syy = 0, sxy = 0;
    for (int64_t t = 0; t < nbar; ++t) {
      const int64_t dx = x[t] - x0, dy = y[t] - y0;
      sx += dx, sy += dy;
      sxx += static_cast<i128>(dx) * dx, syy += static_cast<i128>(dy) * dy, sxy += static_cast<i128>(dx) * dy;
      if (t >= w) {
        const int64_t ox = x[t - w] - x0, oy = y[t - w] - y0;
        sx -= ox, sy -= oy;
        sxx -= static_cast<i128>(ox) * ox, syy -= static_cast<i128>(oy) * oy, sxy -= static_cast<i128>(ox) * oy;
      }
      if (t < w - 1) {
        if (o0) o0[t] = quiet_nan();
        if (o1) o1[t] = quiet_nan();
        continue;
      }
      const i128 cov = static_cast<i128>(w) * sxy - static_cast<i128>(sx) * sy;
      const i128 vx = static_cast<i128>(w) * sxx - static_cast<i128>(sx) * sx;
      const i128 vy = static_cast<i128>(w) * syy - static_cast<i128>(sy) * sy;
      if (o0) {
        if (vx >= 1 && vy >= 1) {
          const DD p = dd_mul(dd_from_int128(vx), dd_from_int128(vy));
          const double c = std::sqrt(p.hi);
          const double q = c * c;
          const double e = std::fma(c, c, -q);
          const double d = (p.lo + ((p.hi - q) - e)) / (c + c);
          o0[t] = dd_round(dd_div(dd_from_int128(cov), fast_two_sum(c, d)));
        } else {
          o0[t] = quiet_nan();
        }
      }
      if (o1) o1[t] = vy >= 1 ? exact_ratio_to_double(cov, vy) : quiet_nan();
    }
  }
}

}  // namespace tn::ind
