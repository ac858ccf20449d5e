// Kinds 17, 19 and 20: close-to-close realized volatility, the per-session realized measures and the HAR
// means. Terms are truncated to integers with 100 fractional bits and summed exactly, so a result depends
// only on the terms in its window.
#include "fix100.h"
#include "log_ratio.h"
#include "scalar/common.h"

namespace tn::ind {
namespace {

constexpr double k2m100 = 0x1p-100;
constexpr DD kPiOver2{1.5707963267948966, 6.123233995736766e-17};
constexpr DD kFourLn2{2.772588722239781, 9.276187255385198e-17};
constexpr DD kTwoLn2m1{0.38629436111989063, -9.130214954331836e-18};

}  // namespace

void rv_close_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w = job.w;
  const DD inv = dd_quot(1.0, static_cast<double>(w));
  u128* ring = scratch<u128>(job, w);
  if (ring == nullptr) return;
  for (int64_t s = first; s < end; ++s) {
    const int64_t* c = job.x + s * nbar;
    double* out = job.out0 + s * nbar;
    out[0] = quiet_nan();
    u128 sum = 0;
    for (int64_t t = 1; t < nbar; ++t) {
      const double r = ind_log_ratio(c[t], c[t - 1]);
      const u128 q = fix100(r * r);
      sum += q;
      const int64_t slot = (t - 1) % w;
      if (t > w) sum -= ring[slot];
      ring[slot] = q;
      if (t < w) {
        out[t] = quiet_nan();
        continue;
      }
      const double m = dd_round(dd_mul(dd_from_uint128(sum), inv));
      out[t] = std::sqrt(job.d0 * (m * k2m100));
    }
  }
  xfree(ring);
}

void realized_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t ns = job.nsess;
  for (int64_t s = first; s < end; ++s) {
    const int64_t base = s * nbar;
    const int64_t* C = job.x + base;
    for (int64_t i = 0; i < ns; ++i) {
      const int64_t a = job.off[i], b = job.off[i + 1];
      const int64_t n = b - a - 1;
      const int64_t oi = s * ns + i;
      if (job.out0 != nullptr || job.out1 != nullptr) {
        i256 rv = i128{0}, bv = i128{0};
        double prev = 0.0;
        for (int64_t j = 1; j <= n; ++j) {
          const double r = ind_log_ratio(C[a + j], C[a + j - 1]);
          rv = rv + i256(static_cast<i128>(fix100(r * r)));
          if (j >= 2) bv = bv + i256(static_cast<i128>(fix100(std::fabs(r * prev))));
          prev = r;
        }
        if (job.out0 != nullptr) {
          job.out0[oi] = n < 1 ? quiet_nan() : exact_ratio_to_double(rv, i256(i128{1})) * k2m100;
        }
        if (job.out1 != nullptr) {
          job.out1[oi] = n < 2 ? quiet_nan() : dd_round(dd_mul(dd_from_int256(bv), kPiOver2)) * k2m100;
        }
      }
      if (job.out2 == nullptr && job.out3 == nullptr) continue;
      double pk = quiet_nan(), gk = quiet_nan();
      if (job.high != nullptr && job.low != nullptr && a < b) {
        int64_t hh = job.high[base + a], ll = job.low[base + a];
        for (int64_t t = a + 1; t < b; ++t) {
          hh = job.high[base + t] > hh ? job.high[base + t] : hh;
          ll = job.low[base + t] < ll ? job.low[base + t] : ll;
        }
        if (ll >= 1) {
          const DD lr = ind_log_ratio_dd(hh, ll);
          const DD lr2 = dd_mul(lr, lr);
          pk = dd_round(dd_div(lr2, kFourLn2));
          if (job.open != nullptr) {
            const DD lc = ind_log_ratio_dd(C[b - 1], job.open[base + a]);
            const DD lc2 = dd_mul(lc, lc);
            gk = dd_round(dd_sub(dd_mul_d(lr2, 0.5), dd_mul(kTwoLn2m1, lc2)));
          }
        }
      }
      if (job.out2 != nullptr) job.out2[oi] = pk;
      if (job.out3 != nullptr) job.out3[oi] = gk;
    }
  }
}

void har_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  for (int64_t s = first; s < end; ++s) {
    const double* v = job.real + s * nbar;
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    double* o2 = row_of(job.out2, s, nbar);
    u128 ring[22] = {};
    i256 s5 = i128{0}, s22 = i128{0};
    for (int64_t t = 0; t < nbar; ++t) {
      const u128 q = fix100(v[t]);
      s5 = s5 + i256(static_cast<i128>(q));
      s22 = s22 + i256(static_cast<i128>(q));
      if (t >= 5) s5 = s5 - i256(static_cast<i128>(ring[(t - 5) % 22]));
      if (t >= 22) s22 = s22 - i256(static_cast<i128>(ring[t % 22]));
      ring[t % 22] = q;
      if (o0) o0[t] = v[t];
      if (o1) o1[t] = t < 4 ? quiet_nan() : s5.is_zero() ? 0.0 : exact_ratio_to_double(s5, i256(i128{5})) * k2m100;
      if (o2) o2[t] = t < 21 ? quiet_nan() : s22.is_zero() ? 0.0 : exact_ratio_to_double(s22, i256(i128{22})) * k2m100;
    }
  }
}

void iv_rank_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  for (int64_t s = first; s < end; ++s) {
    const double* v = job.real + s * nbar;
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    for (int64_t t = 0; t < nbar; ++t) {
      if (o0) {
        double rank = quiet_nan();
        if (t >= w - 1 && w > 1) {
          double lo = v[t], hi = v[t];
          for (int64_t j = t - w + 1; j < t; ++j) {
            if (v[j] < lo) lo = v[j];
            if (v[j] > hi) hi = v[j];
          }
          if (hi > lo) {
            const DD num = dd_mul_d(two_sum(v[t], -lo), 100.0);
            rank = dd_round(dd_div(num, two_sum(hi, -lo)));
          }
        }
        o0[t] = rank;
      }
      if (o1) {
        double pct = quiet_nan();
        if (t >= w) {
          int64_t count = 0;
          for (int64_t j = t - w; j < t; ++j) count += v[j] < v[t] ? 1 : 0;
          pct = static_cast<double>(100 * count) / static_cast<double>(w);
        }
        o1[t] = pct;
      }
    }
  }
}

}  // namespace tn::ind
