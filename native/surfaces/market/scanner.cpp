// The rich/cheap smile scanner: per slice a reweighted raw-SVI smile fit, per quote the smile's, the
// neighbours' and the leave-one-out prices against the mid; and the batch Black-76 pricer.
#include "market/scanner.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "json_text.h"
#include "lane.h"
#include "market/export_support.h"
#include "nan.h"
#include "portable/portable.h"
#include "portable/sort_key.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"

namespace tn::surfaces {

// Fits a volatility smile to each slice of quotes and measures each mid against prices from that
// smile, from the two neighbouring quotes and from a refit without the quote. tn_scanner_slices
// checks its arguments, runs scan_slice per slice, then leave_one_out for the marked quotes of
// fitted slices. That order matters: the second pass reads log-strikes from out and adds a bit to
// flags. Both passes fit through scanner_svi_fit, which reruns svi_candidate_fit with new weights.
// tn_scanner_price applies the same Black-76 function to independent rows.
double black76_undiscounted(bool is_call, double F, double K, double T, double sigma) noexcept {
  // Tested first because a NaN s would fail the comparison below and come out as the intrinsic
  // value.
  if (sigma != sigma) return quiet_nan();
  const double s = sigma * __builtin_sqrt(T > 0.0 ? T : 0.0);
  const double diff = is_call ? F - K : K - F;
  const double intrinsic = diff > 0.0 ? diff : 0.0;
  if (!(s > 1e-12)) return intrinsic;
  const double d1 = portable_log(F / K) / s + s / 2.0;
  const double d2 = d1 - s;
  // One two-lane call gives both probabilities. For a put the lanes hold -d2 and -d1, so nd[0]
  // goes with K and nd[1] with F, the reverse of the call.
  const lane::Vec<2> nd = portable_norm_cdf(is_call ? lane::Vec<2>{d1, d2} : lane::Vec<2>{-d2, -d1});
  const double price = is_call ? F * nd[0] - K * nd[1] : K * nd[0] - F * nd[1];
  if (price != price) return price;  // a NaN price stays NaN, never the intrinsic value
  return price > intrinsic ? price : intrinsic;
}

namespace {

// Raw SVI total variance at k, with p in the order a, b, rho, m, sigma.
double svi_w5(const double* p, double k) noexcept {
  const double u = k - p[3];
  return p[0] + p[1] * (p[2] * u + __builtin_sqrt(u * u + p[4] * p[4]));
}

// Median of n values (NaN last); the mean of the two middle values for an even count.
double median(const double* v, int64_t n, std::vector<double>& scratch) {
  // Sorts a copy, so the caller's arrays keep their matching order. n must be at least 1. The
  // values 3, 1, 2, 4 give (2 + 3) / 2 = 2.5.
  scratch.assign(v, v + n);
  std::stable_sort(scratch.begin(), scratch.end(), nan_last_less);
  return n % 2 == 1 ? scratch[n / 2] : (scratch[n / 2 - 1] + scratch[n / 2]) / 2.0;
}

// 3 x 3 elimination with partial pivoting (first larger magnitude); false on a pivot of magnitude <= 1e-300.
bool solve3(double a[3][4], double x[3]) noexcept {
  for (int c = 0; c < 3; ++c) {
    int piv = c;
    for (int r = c + 1; r < 3; ++r)
      if (__builtin_fabs(a[r][c]) > __builtin_fabs(a[piv][c])) piv = r;
    // Written as a negation so that a NaN pivot also returns false.
    if (!(__builtin_fabs(a[piv][c]) > 1e-300)) return false;
    if (piv != c)
      for (int j = 0; j < 4; ++j) std::swap(a[c][j], a[piv][j]);
    for (int r = c + 1; r < 3; ++r) {
      const double f = a[r][c] / a[c][c];
      // Entries at and left of column c are not updated, since neither the later columns nor the
      // back substitution read them.
      for (int j = c + 1; j < 4; ++j) a[r][j] = a[r][j] - f * a[c][j];
    }
  }
  for (int r = 2; r >= 0; --r) {
    double t = a[r][3];
    for (int j = r + 1; j < 3; ++j) t = t - a[r][j] * x[j];
    x[r] = t / a[r][r];
  }
  return true;
}

// One grid point in the linear form A + Dc·y + Cc·sqrt(y² + 1), with y = (k - m) / sigma. An
// infinite err marks a rejected candidate.
struct Candidate {
  double err, A, Dc, Cc, m, sigma;
};

}  // namespace

// With m and sigma fixed, SVI is linear in A, Dc and Cc, so each of the 25 x 30 grid points needs
// just a 3 x 3 weighted least-squares solve. Candidates are then tried from the smallest error up,
// and the first to pass the arbitrage checks is returned. The outputs are written only on success.
bool svi_candidate_fit(const double* k, const double* target, const double* weights, int64_t n, double* params5,
                       double* rmse) {
  if (n < 5) return false;
  std::vector<double> scratch;
  double c, u;
  // With quotes on both sides of zero, c is the target interpolated at k = 0. L is the last
  // negative k, and L + 1 exists because the last k is positive. Points (-0.1, 0.04) and (0.3,
  // 0.08) give 0.04 + 0.1·0.04/0.4 = 0.05.
  if (k[0] < 0.0 && 0.0 < k[n - 1]) {
    int64_t L = 0;
    for (int64_t p = 0; p < n; ++p)
      if (k[p] < 0.0) L = p;
    c = target[L] + (0.0 - k[L]) * (target[L + 1] - target[L]) / (k[L + 1] - k[L]);
    u = 0.0;
  } else {
    c = median(target, n, scratch);
    u = median(k, n, scratch);
  }
  // The floor keeps d at 1e-6 or more, so the sigma grid stays positive.
  const double d = __builtin_sqrt(c > 1e-12 ? c : 1e-12);
  // The arbitrage checks reach well past the quotes. With d = 0.2 and k from -0.5 to 0.3, both
  // ends come from 8·d = 1.6, giving -2.4 to 2.4.
  const double lo = 1.5 * std::min(k[0], -8.0 * d), hi = 1.5 * std::max(k[n - 1], 8.0 * d);
  double sum_w = 0.0;
  for (int64_t p = 0; p < n; ++p) sum_w += weights[p];

  std::vector<Candidate> cands(750);
  for (int j = 0; j < 25; ++j) {
    // m runs from u - 1.5·d at j = 0 to u + 1.5·d at j = 24.
    const double m = u + d * (j / 8.0 - 1.5);
    for (int i = 0; i < 30; ++i) {
      // sigma is spaced geometrically from 0.02·d to 4·d; the constant is ln 200, the log of their
      // ratio. Both ends are set directly, free of the exponential's rounding.
      const double sigma = i == 0 ? d * 0.02
                           : i == 29 ? d * 4.0
                                     : (d * 0.02) * portable_exp((i / 29.0) * 5.298317366548036);
      Candidate& cd = cands[30 * j + i];
      // Stored before the solve so that either continue below leaves an infinite error.
      cd = {__builtin_inf(), 0, 0, 0, m, sigma};
      double s[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // Σw, Σwy, ΣwC, Σwyy, ΣwyC, ΣwCC, Σwt, Σwyt, ΣwCt
      for (int64_t p = 0; p < n; ++p) {
        const double y = (k[p] - m) / sigma;
        const double C = __builtin_sqrt(y * y + 1.0);
        const double w = weights[p], wy = w * y, wC = w * C, t = target[p];
        s[0] += w;
        s[1] += wy;
        s[2] += wC;
        s[3] += wy * y;
        s[4] += wy * C;
        s[5] += wC * C;
        s[6] += w * t;
        s[7] += wy * t;
        s[8] += wC * t;
      }
      double a[3][4] = {{s[0], s[1], s[2], s[6]}, {s[1], s[3], s[4], s[7]}, {s[2], s[4], s[5], s[8]}};
      double x[3];
      if (!solve3(a, x)) continue;
      const double A = x[0], Cc = x[2];
      // Cc - Cc is zero only for a finite Cc. A positive Cc makes b positive and the later
      // division Dc / Cc valid.
      if (!(Cc - Cc == 0.0 && Cc > 0.0)) continue;
      // Keeps |rho| at about 0.999 or less. The error below is computed with the clamped value, so
      // the ranking reflects it.
      const double Dc = std::clamp(x[1], -0.999 * Cc, 0.999 * Cc);
      double sse = 0.0;
      for (int64_t p = 0; p < n; ++p) {
        const double y = (k[p] - m) / sigma;
        const double e = A + Dc * y + Cc * __builtin_sqrt(y * y + 1.0) - target[p];
        sse += weights[p] * (e * e);
      }
      const double q = sse / sum_w;
      // A NaN q fails the comparison and becomes infinite, which rejects the candidate.
      cd = {q >= 0.0 ? __builtin_sqrt(q) : __builtin_inf(), A, Dc, Cc, m, sigma};
    }
  }
  // The stable sort resolves equal errors by grid order: smaller m first, then smaller sigma.
  std::stable_sort(cands.begin(), cands.end(),
                   [](const Candidate& x, const Candidate& y) { return nan_last_less(x.err, y.err); });
  for (const Candidate& cd : cands) {
    // In sorted order, the first infinite error means that no usable candidate remains.
    if (!(cd.err < __builtin_inf())) return false;
    // Back to raw SVI: Cc = 0.04, Dc = -0.02 and sigma = 0.2 give b = 0.2 and rho = -0.5.
    const double b = cd.Cc / cd.sigma, rho = cd.Dc / cd.Cc, sigma = cd.sigma, m = cd.m;
    // b·(1 + |rho|) is the slope of the steeper wing, capped at 4 with a little room for rounding.
    // The example above gives 0.3.
    if (!(b >= 0.0 && sigma > 0.0 && __builtin_fabs(rho) < 1.0 && b * (__builtin_fabs(rho) + 1.0) <= 4.000000000001))
      continue;
    bool ok = true;
    for (int i = 0; ok && i <= 600; ++i) {
      const double x = i == 600 ? hi : lo + (i * (hi - lo)) / 600.0;
      const double v = x - m;
      const double s = __builtin_sqrt(sigma * sigma + v * v);
      const double w = cd.A + b * (rho * v + s);
      // Comes before the divisions by w; a NaN w is rejected too.
      if (!(w > 0.0)) {
        ok = false;
        break;
      }
      // w1 and w2 are the first and second derivatives of w in x. The test after them is the
      // butterfly condition: the implied density must not be negative, within 1e-9.
      const double w1 = b * (rho + v / s);
      const double w2 = (b * (sigma * sigma)) / ((s * s) * s);
      const double g = 1.0 - (x * w1) / (2.0 * w);
      if (!(w2 / 2.0 + (g * g - ((w1 * w1) / 4.0) * (1.0 / w + 0.25)) >= -1e-9)) ok = false;
    }
    if (!ok) continue;
    const double p[5] = {cd.A, b, rho, m, sigma};
    double sse = 0.0;
    // The error is recomputed from the five raw parameters, so rmse describes exactly what is
    // returned.
    for (int64_t q = 0; q < n; ++q) {
      const double e = svi_w5(p, k[q]) - target[q];
      sse += weights[q] * (e * e);
    }
    for (int j = 0; j < 5; ++j) params5[j] = p[j];
    *rmse = __builtin_sqrt(sse / sum_w);
    return true;
  }
  return false;
}

// Fits total variance T·iv², first with weights from the quoted spreads, then in up to irls rounds
// that weaken outliers. `excluded` counts from the start of the slice.
bool scanner_svi_fit(const double* k, const double* iv, const double* iv_spread, int64_t count, int64_t excluded,
                     int32_t irls, double* params5, double* rmse, double T) {
  std::vector<double> kk, target, scale, raw, w;
  for (int64_t j = 0; j < count; ++j) {
    if (j == excluded) continue;
    kk.push_back(k[j]);
    target.push_back(T * (iv[j] * iv[j]));
    // To first order, the change in T·iv² when iv moves by half its spread. T = 0.5, iv = 0.2 and
    // a spread of 0.01 give 0.001, hence a raw weight of 1e6.
    const double sc = T * (iv_spread[j] * iv[j]);
    scale.push_back(sc);
    raw.push_back(1.0 / (sc * sc));
  }
  const int64_t n = static_cast<int64_t>(kk.size());
  const auto normalise = [&](std::vector<double>& v) {
    // Scales the largest weight to 1. A common factor changes neither the least-squares minimum
    // nor rmse, which is divided by the weight sum.
    double big = 0.0;
    for (double x : v)
      if (x > big) big = x;
    for (double& x : v) x = x / big;
  };
  w = raw;
  normalise(w);
  double p[5], r;
  if (!svi_candidate_fit(kk.data(), target.data(), w.data(), n, p, &r)) return false;
  for (int32_t round = 1; round <= irls; ++round) {
    for (int64_t j = 0; j < n; ++j) {
      const double z = __builtin_fabs(svi_w5(p, kk[j]) - target[j]) / scale[j];
      // A residual within one scale keeps its full weight; one of 4 scales gets a quarter. The
      // factor multiplies raw, not the previous w, so rounds do not compound.
      const double factor = !(z > 1.0) ? 1.0 : 1.0 / (z > 1e-12 ? z : 1e-12);
      w[j] = factor * raw[j];
    }
    normalise(w);
    double q[5], rq;
    // A failed round ends the loop and keeps the last good fit with its rmse.
    if (!svi_candidate_fit(kk.data(), target.data(), w.data(), n, q, &rq)) break;
    for (int j = 0; j < 5; ++j) p[j] = q[j];
    r = rq;
  }
  for (int j = 0; j < 5; ++j) params5[j] = p[j];
  *rmse = r;
  return true;
}

namespace {

// Borrowed views of the caller's arrays, shared by the workers. params holds 6 values per slice
// and out 7 per quote; loo may be null.
struct ScanChain {
  const int64_t* off;
  const double *K, *iv, *iv_spread, *mid, *hs;
  const int32_t *is_call, *loo;
  const double *F, *D, *T;
  int32_t irls;
  double* params;
  int32_t* status;
  double* out;
  int32_t* flags;
};

// The smile's volatility at k from fitted parameters.
double smile_vol(const double* p, double k, double T) noexcept {
  // The floor keeps the square root's argument positive; T must already be known to be positive.
  const double w = svi_w5(p, k);
  return __builtin_sqrt((w > 1e-300 ? w : 1e-300) / T);
}

// Fills out columns 0 to 4: log-strike, smile volatility and price, neighbour volatility and
// price. Columns 5 and 6 are left to leave_one_out. Status is -1 when not attempted, 0 when the
// fit failed and 1 when it succeeded.
void scan_slice(const ScanChain& c, int64_t s) {
  const int64_t lo = c.off[s], hi = c.off[s + 1], count = hi - lo;
  double* par = c.params + 6 * s;
  // NaN goes in first, so an early return leaves no stale values in the caller's buffers.
  for (int j = 0; j < 6; ++j) par[j] = quiet_nan();
  const double F = c.F[s], T = c.T[s], D = c.D[s];
  for (int64_t i = lo; i < hi; ++i) {
    double* o = c.out + 7 * i;
    for (int j = 0; j < 7; ++j) o[j] = quiet_nan();
    o[0] = canon_nan(portable_log(c.K[i] / F));
    c.flags[i] = 0;
  }
  // Not attempted: too few quotes, no time, or a forward or strike range the logarithm cannot take.
  const bool F_ok = F > 0.0 && F - F == 0.0;
  // Six quotes are required so that dropping one still leaves the five svi_candidate_fit needs.
  // Strikes are already known to ascend, so checking that the first is positive and the last
  // finite covers the slice.
  if (count <= 5 || !(T > 0.0) || !F_ok || !(c.K[lo] > 0.0) || !(c.K[hi - 1] - c.K[hi - 1] == 0.0)) {
    c.status[s] = -1;
    return;
  }
  std::vector<double> k(static_cast<size_t>(count));
  for (int64_t j = 0; j < count; ++j) k[j] = c.out[7 * (lo + j)];
  double p[5], rmse;
  if (!scanner_svi_fit(k.data(), c.iv + lo, c.iv_spread + lo, count, -1, c.irls, p, &rmse, T)) {
    c.status[s] = 0;
    return;
  }
  c.status[s] = 1;
  for (int j = 0; j < 5; ++j) par[j] = canon_nan(p[j]);
  par[5] = canon_nan(rmse);
  for (int64_t j = 0; j < count; ++j) {
    const int64_t i = lo + j;
    double* o = c.out + 7 * i;
    const bool call = c.is_call[i] != 0;
    o[1] = canon_nan(smile_vol(p, k[j], T));
    o[2] = canon_nan(D * black76_undiscounted(call, F, c.K[i], T, o[1]));
    // The end quotes lack a neighbour on one side, so their columns 3 and 4 stay NaN.
    if (j > 0 && j < count - 1) {
      const double* v = c.iv + lo;
      // Interpolates linearly in k between the neighbours, without the quote's own iv.
      // Volatilities 0.24 and 0.20 at k = -0.1 and 0.3 give 0.23 at k = 0.
      o[3] = canon_nan(v[j - 1] + ((v[j + 1] - v[j - 1]) * (k[j] - k[j - 1])) / (k[j + 1] - k[j - 1]));
      o[4] = canon_nan(D * black76_undiscounted(call, F, c.K[i], T, o[3]));
    }
    const double h = c.hs[i], m = c.mid[i];
    // Bit 1 marks a gap to the smile price wider than hs, bit 2 the same for the neighbour price.
    // With mid 2.00, hs 0.05, smile 2.08 and neighbour 2.03, the flag is 1. The direction of the
    // gap is not recorded.
    c.flags[i] = (h < __builtin_fabs(m - o[2]) ? 1 : 0) | (o[4] == o[4] && h < __builtin_fabs(m - o[4]) ? 2 : 0);
  }
}

// Needs a slice that scan_slice has finished with status 1: it relies on that function's checks
// and on column 0 of out.
void leave_one_out(const ScanChain& c, int64_t s, int64_t i) {
  const int64_t lo = c.off[s], count = c.off[s + 1] - lo;
  std::vector<double> k(static_cast<size_t>(count));
  for (int64_t j = 0; j < count; ++j) k[j] = c.out[7 * (lo + j)];
  double p[5], rmse;
  const double T = c.T[s];
  // A failed refit leaves columns 5 and 6 NaN and bit 4 clear.
  if (!scanner_svi_fit(k.data(), c.iv + lo, c.iv_spread + lo, count, i - lo, c.irls, p, &rmse, T)) return;
  double* o = c.out + 7 * i;
  o[5] = canon_nan(smile_vol(p, k[i - lo], T));
  o[6] = canon_nan(c.D[s] * black76_undiscounted(c.is_call[i] != 0, c.F[s], c.K[i], T, o[5]));
  // Or-ed in, to keep the two bits set by scan_slice.
  if (c.hs[i] < __builtin_fabs(c.mid[i] - o[6])) c.flags[i] |= 4;
}

int32_t scan_bad(const char* reason) noexcept {
  return set_last_error(TN_ERR_BAD_ARG, "tn_scanner_slices", reason);
}

}  // namespace
}  // namespace tn::surfaces

using namespace tn;
using namespace tn::surfaces;

extern "C" TN_API int32_t tn_scanner_slices(int32_t nslices, const int64_t* offsets, const double* K, const double* iv,
                                            const double* iv_spread, const double* mid, const double* hs,
                                            const int32_t* is_call, const int32_t* loo, const double* F,
                                            const double* D, const double* T, int32_t irls, double* params,
                                            int32_t* status, double* out, int32_t* flags) {
  // loo is not checked here because null is allowed and means no leave-one-out pass.
  if (nslices < 0 || offsets == nullptr || K == nullptr || iv == nullptr || iv_spread == nullptr || mid == nullptr ||
      hs == nullptr || is_call == nullptr || F == nullptr || D == nullptr || T == nullptr || params == nullptr ||
      status == nullptr || out == nullptr || flags == nullptr)
    return scan_bad("NULL argument");
  if (offsets[0] != 0 || irls < 0 || irls > 20) return scan_bad("offsets[0] must be 0, irls 0..20");
  for (int32_t s = 0; s < nslices; ++s)
    if (offsets[s + 1] < offsets[s]) return scan_bad("offsets must be non-decreasing");
  // The negated comparison rejects duplicates and NaN as well as descending strikes.
  for (int32_t s = 0; s < nslices; ++s)
    for (int64_t i = offsets[s] + 1; i < offsets[s + 1]; ++i)
      if (!(K[i] > K[i - 1])) return scan_bad("strikes must be strictly ascending per slice");
  return guard("tn_scanner_slices", [&]() -> int32_t {
    const ScanChain c{offsets, K, iv, iv_spread, mid, hs, is_call, loo, F, D, T, irls, params, status, out, flags};
    const auto oom = [] { return set_last_error(TN_ERR_NO_MEMORY, "tn_scanner_slices", "out of memory"); };
    if (!run_blocks(nslices, [&](int64_t s) {
          scan_slice(c, s);
          return true;
        }))
      return oom();
    if (loo != nullptr) {
      // Each refit becomes a block of its own, so one slice with many marked quotes can be shared
      // out. Quotes 14 and 17 of slice 2 are stored as 2, 14, 2, 17.
      std::vector<int64_t> pairs;  // (slice, quote) pairs, slice by slice, quotes ascending
      for (int32_t s = 0; s < nslices; ++s) {
        if (status[s] != 1) continue;
        for (int64_t i = offsets[s]; i < offsets[s + 1]; ++i)
          if (loo[i] != 0) {
            pairs.push_back(s);
            pairs.push_back(i);
          }
      }
      if (!run_blocks(static_cast<int64_t>(pairs.size() / 2), [&](int64_t b) {
            leave_one_out(c, pairs[2 * b], pairs[2 * b + 1]);
            return true;
          }))
        return oom();
    }
    record_safely([&] {
      const int64_t N = offsets[nslices];
      OffsetsCopy off(nslices, offsets);
      const RecordedArray inputs[] = {off.array("offsets"),      rec_f64("K", K, N),
                                      rec_f64("iv", iv, N),      rec_f64("iv_spread", iv_spread, N),
                                      rec_f64("mid", mid, N),    rec_f64("hs", hs, N),
                                      rec_i32("is_call", is_call, N), rec_i32("loo", loo, N),
                                      rec_f64("F", F, nslices),  rec_f64("D", D, nslices),
                                      rec_f64("T", T, nslices)};
      const RecordedArray outputs[] = {rec_f64("params", params, 6 * static_cast<int64_t>(nslices)),
                                       rec_i32("status", status, nslices), rec_f64("out", out, 7 * N),
                                       rec_i32("flags", flags, N)};
      record_call("scanner_slices", N, inputs, param_int_json("irls", irls), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_scanner_price(int64_t n, const double* F, const double* D, const double* K,
                                           const double* T, const double* sigma, const int32_t* is_call,
                                           double* price) {
  if (n < 0 || F == nullptr || D == nullptr || K == nullptr || T == nullptr || sigma == nullptr ||
      is_call == nullptr || price == nullptr)
    return set_last_error(TN_ERR_BAD_ARG, "tn_scanner_price", "NULL argument");
  return guard("tn_scanner_price", [&]() -> int32_t {
    constexpr int64_t kBlock = 4096;
    // The block count rounds up and the last block is cut at n: 10000 rows make 3 blocks, the last
    // ending at 10000. n = 0 makes none.
    run_blocks((n + kBlock - 1) / kBlock, [&](int64_t b) {
      const int64_t end = (b + 1) * kBlock < n ? (b + 1) * kBlock : n;
      for (int64_t i = b * kBlock; i < end; ++i)
        price[i] = canon_nan(D[i] * black76_undiscounted(is_call[i] != 0, F[i], K[i], T[i], sigma[i]));
      return true;
    });
    record_safely([&] {
      const RecordedArray inputs[] = {rec_f64("F", F, n), rec_f64("D", D, n),         rec_f64("K", K, n),
                                      rec_f64("T", T, n), rec_f64("sigma", sigma, n), rec_i32("is_call", is_call, n)};
      const RecordedArray outputs[] = {rec_f64("price", price, n)};
      record_call("scanner_price", n, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}
