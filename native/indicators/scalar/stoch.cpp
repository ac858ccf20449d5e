// Kind 9: the slow stochastic oscillator (RSI and MACD are lane-group recurrences).
#include <cstring>

#include "scalar/common.h"
#include "scalar/finish.h"

namespace tn::ind {

namespace {

// Bars of %K a tile computes; with the windows' tails it carries, its planes fit the outer cache.
constexpr int64_t kStochTile = 4096;

// The window extremes of bars [t0, t1): hh[i] = max H[t - w + 1 .. t] and ll[i] = min L[...] for t = t0 + i,
// by blocks of w bars aligned to multiples of w (a forward running extreme inside each block, a backward one,
// and the window's extreme from the backward value at its first bar and the forward value at its last):
// O(1) work a bar, no data-dependent branch. fwd and bwd hold (t1 - t0 + 2w) values each.
void window_extremes(const int64_t* H, const int64_t* L, int64_t t0, int64_t t1, int64_t w, int64_t* hh,
                     int64_t* ll, int64_t* fwd_h, int64_t* bwd_h, int64_t* fwd_l, int64_t* bwd_l) noexcept {
  const int64_t a0 = t0 - w + 1;            // the first window's first bar
  const int64_t from = a0 / w * w;          // its block's first bar
  const int64_t to = (t1 - 1) / w * w + w;  // past the last window's block
  for (int64_t b = from; b < to; b += w) {
    const int64_t e = b + w < t1 ? b + w : t1;
    int64_t mh = H[b], ml = L[b];
    for (int64_t u = b; u < e; ++u) {
      mh = H[u] > mh ? H[u] : mh;
      ml = L[u] < ml ? L[u] : ml;
      fwd_h[u - from] = mh, fwd_l[u - from] = ml;
    }
    mh = H[e - 1], ml = L[e - 1];
    for (int64_t u = e - 1; u >= b; --u) {
      mh = H[u] > mh ? H[u] : mh;
      ml = L[u] < ml ? L[u] : ml;
      bwd_h[u - from] = mh, bwd_l[u - from] = ml;
    }
  }
  for (int64_t t = t0; t < t1; ++t) {
    const int64_t a = t - w + 1 - from, z = t - from;
    hh[t - t0] = bwd_h[a] > fwd_h[z] ? bwd_h[a] : fwd_h[z];
    ll[t - t0] = bwd_l[a] < fwd_l[z] ? bwd_l[a] : fwd_l[z];
  }
}

}  // namespace

// Per symbol, tile by tile of %K bars: the window extremes, the raw %K (each an exact quotient, or the
// three-term double-double one), then the two window means, each summed afresh from its window; a tile
// carries the raw %K and slow %K bars the next tile's windows reach back to.
void stoch_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar < 1) return;
  const int64_t w1 = job.w, w2 = job.p1, w3 = job.p2;
  const int64_t keep_r = w2 + w3 - 2, keep_k = w3 - 1;  // raw and slow %K bars a tile carries
  const int64_t span = kStochTile + 2 * w1;
  // Int64 planes: the tile's extremes and the four block scans; double planes: the raw %K (high and low
  // parts), the slow %K, and the fast quotient's operands.
  int64_t* ext = scratch<int64_t>(job, 2 * kStochTile + 4 * span);
  double* planes =
      scratch<double>(job, 2 * (kStochTile + keep_r) + 2 * (kStochTile + keep_k) + 2 * kStochTile);
  if (ext == nullptr || planes == nullptr) {
    xfree(ext), xfree(planes);
    return;
  }
  int64_t* hh = ext;
  int64_t* ll = hh + kStochTile;
  int64_t* scan = ll + kStochTile;
  double* rh = planes;
  double* rl = rh + kStochTile + keep_r;
  double* kh = rl + kStochTile + keep_r;
  double* kl = kh + kStochTile + keep_k;
  double* nd = kl + kStochTile + keep_k;
  double* rd = nd + kStochTile;
  const DD r2 = dd_quot(1.0, static_cast<double>(w2));
  const DD r3 = dd_quot(1.0, static_cast<double>(w3));
  const int32_t width = finishing_width();
  const int64_t lead = w1 + w2 + w3 - 3 < nbar ? w1 + w2 + w3 - 3 : nbar;
  for (int64_t s = first; s < end; ++s) {
    const int64_t* H = job.high + s * nbar;
    const int64_t* L = job.low + s * nbar;
    const int64_t* C = job.x + s * nbar;
    if (job.recurrence != 0 && job.overflow != nullptr &&
        (row_maxabs(H, nbar) >= kTick46 || row_maxabs(L, nbar) >= kTick46 ||
         row_maxabs(C, nbar) >= kTick46)) {
      raise_flag(job.overflow);
      continue;
    }
    double* o0 = row_of(job.out0, s, nbar);
    double* o1 = row_of(job.out1, s, nbar);
    for (int64_t t = 0; t < lead; ++t) {
      if (o0) o0[t] = quiet_nan();
      if (o1) o1[t] = quiet_nan();
    }
    for (int64_t t0 = w1 - 1; t0 < nbar; t0 += kStochTile) {
      const int64_t t1 = t0 + kStochTile < nbar ? t0 + kStochTile : nbar;
      // Bar u of the raw %K planes is at u - rbase, of the slow %K planes at u - kbase.
      const int64_t rbase = t0 - keep_r, kbase = t0 - keep_k;
      if (t0 > w1 - 1) {
        std::memmove(rh, rh + kStochTile, static_cast<size_t>(keep_r) * sizeof(double));
        std::memmove(rl, rl + kStochTile, static_cast<size_t>(keep_r) * sizeof(double));
        std::memmove(kh, kh + kStochTile, static_cast<size_t>(keep_k) * sizeof(double));
        std::memmove(kl, kl + kStochTile, static_cast<size_t>(keep_k) * sizeof(double));
      }
      window_extremes(H, L, t0, t1, w1, hh, ll, scan, scan + span, scan + 2 * span, scan + 3 * span);
      // A raw %K that is not one exact quotient is stored at once, its divisor marked NaN.
      for (int64_t t = t0; t < t1; ++t) {
        const int64_t range = hh[t - t0] - ll[t - t0];
        const int64_t num = 100 * (C[t] - ll[t - t0]);
        constexpr int64_t k53 = int64_t{1} << 53;
        const int64_t i = t - t0;
        nd[i] = 0.0, rd[i] = quiet_nan();
        if (range == 0) {
          rh[t - rbase] = 0.0, rl[t - rbase] = 0.0;
        } else if (range < k53 && num < k53 && -num < k53) {
          nd[i] = static_cast<double>(num), rd[i] = static_cast<double>(range);
        } else {
          const DD k = dd_div(dd_from_int128(num), dd_from_int128(range));
          rh[t - rbase] = k.hi, rl[t - rbase] = k.lo;
        }
      }
      // The quotients, the two window means and the outputs, each in the row's finishing width.
      for_width(width, t0, t1, [&]<int F>(int64_t t) noexcept {
        using V = lane::Vec<F>;
        const V n = lane::loadu<F>(nd + t - t0), r = lane::loadu<F>(rd + t - t0);
        const V q = n / r;
        const V e = lane::fma(-q, r, n);
        const ddv::DDV<F> k = ddv::fast_two_sum<F>(q, e / r);
        const lane::Mask<F> kept = lane::is_nan(r);
        lane::storeu<F>(rh + t - rbase, lane::select(kept, lane::loadu<F>(rh + t - rbase), k.hi));
        lane::storeu<F>(rl + t - rbase, lane::select(kept, lane::loadu<F>(rl + t - rbase), k.lo));
      });
      const int64_t k0 = t0 > w1 + w2 - 2 ? t0 : w1 + w2 - 2;
      for_width(width, k0, t1, [&]<int F>(int64_t t) noexcept {
        ddv::DDV<F> sum = ddv::load<F>(rh + t - w2 + 1 - rbase, rl + t - w2 + 1 - rbase);
        for (int64_t j = t - w2 + 2; j <= t; ++j)
          sum = ddv::add<F>(sum, ddv::load<F>(rh + j - rbase, rl + j - rbase));
        ddv::store<F>(kh + t - kbase, kl + t - kbase, ddv::mul<F>(sum, ddv::splat<F>(r2)));
      });
      const int64_t d0 = t0 > lead ? t0 : lead;
      for_width(width, d0, t1, [&]<int F>(int64_t t) noexcept {
        ddv::DDV<F> sum = ddv::load<F>(kh + t - w3 + 1 - kbase, kl + t - w3 + 1 - kbase);
        for (int64_t j = t - w3 + 2; j <= t; ++j)
          sum = ddv::add<F>(sum, ddv::load<F>(kh + j - kbase, kl + j - kbase));
        if (o0) lane::storeu<F>(o0 + t, lane::loadu<F>(kh + t - kbase) + lane::loadu<F>(kl + t - kbase));
        const ddv::DDV<F> m = ddv::mul<F>(sum, ddv::splat<F>(r3));
        if (o1) lane::storeu<F>(o1 + t, m.hi + m.lo);
      });
    }
  }
  xfree(ext), xfree(planes);
}

}  // namespace tn::ind
