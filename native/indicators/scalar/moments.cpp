// Kinds 4-6: rolling mean, variance and deviation, Bollinger bands and the z-score. Every window moment is
// an exact integer (deviations from the row's first tick); every output is the correctly rounded ratio or
// root of those integers, or one IEEE operation on such values.
#include "scalar/common.h"

namespace tn::ind {

void moments_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  const int64_t ddof = job.kind == kRollingVar ? job.p1 : 0;
  const int32_t fin = fin_setting();
  const i128 scale = job.scale;
  const i128 wden = static_cast<i128>(w) * scale;               // mean divisor
  const i128 vden = static_cast<i128>(w) * (w - ddof) * scale * scale;  // variance divisor
  const i128 pden = static_cast<i128>(w) * w * scale * scale;   // population variance of the bands
  const double recip = 1.0 / static_cast<double>(wden);
  for (int64_t s = first; s < end; ++s) {
    if (nbar < 1) continue;
    const int64_t* x = job.x + s * nbar;
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = job.kind == kZscore ? nullptr : row_of(job.out1, s, nbar);
    double* o2 = job.kind == kZscore ? nullptr : row_of(job.out2, s, nbar);
    if (row_maxabs(x, nbar) >= kTick46) {
      raise_flag(job.overflow);
      fill_nan(o0, nbar);
      fill_nan(o1, nbar);
      fill_nan(o2, nbar);
      continue;
    }
    const int64_t x0 = x[0];
    int64_t s1 = 0;
    i128 s2 = 0;
    for (int64_t t = 0; t < nbar; ++t) {
      const int64_t d = x[t] - x0;
      s1 += d;
      s2 += static_cast<i128>(d) * d;
      if (t >= w) {
        const int64_t e = x[t - w] - x0;
        s1 -= e;
        s2 -= static_cast<i128>(e) * e;
      }
      if (t < w - 1) {
        if (o0) o0[t] = quiet_nan();
        if (o1) o1[t] = quiet_nan();
        if (o2) o2[t] = quiet_nan();
        continue;
      }
      const i128 m = static_cast<i128>(s1) + static_cast<i128>(w) * x0;
      const i128 v = static_cast<i128>(w) * s2 - static_cast<i128>(s1) * s1;
      if (job.kind == kRollingVar) {
        if (o0) o0[t] = ratio(m, wden, recip, fin);
        if (o1) o1[t] = exact_ratio_to_double(v, vden);
        if (o2) o2[t] = exact_sqrt_ratio(v, vden);
      } else if (job.kind == kBbands) {
        const double mean = ratio(m, wden, recip, fin);
        const double sd = exact_sqrt_ratio(v, pden);
        if (o0) o0[t] = canon_nan(std::fma(job.d0, sd, mean));
        if (o1) o1[t] = mean;
        if (o2) o2[t] = canon_nan(std::fma(-job.d1, sd, mean));
      } else {
        const i128 u = static_cast<i128>(w) * d - s1;
        if (v == 0) {
          o0[t] = u == 0 ? 0.0 : quiet_nan();
        } else {
          o0[t] = exact_ratio_to_double(u, 1) / exact_sqrt_ratio(v, 1);
        }
      }
    }
  }
}

}  // namespace tn::ind
