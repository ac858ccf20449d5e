// Kinds 1 and 3: the simple and weighted moving averages (exact window sums, one rounding of the exact
// quotient). The exponential average is one of the lane-group recurrences.
#include "lane.h"
#include "scalar/common.h"
#include "scalar/finish.h"

namespace tn::ind {

namespace {

// out[i] = sums[i] / d for a tile: IEEE quotients of exact doubles in the row's finishing width.
void divide_tile(const double* sums, int64_t len, double d, double* out, int32_t width) noexcept {
  for_width(width, 0, len, [&]<int F>(int64_t i) noexcept {
    lane::storeu<F>(out + i, lane::load<F>(sums + i) / lane::broadcast<F>(d));
  });
}

// The fast path of one row for w <= 128, where every row below the tick bound is exact: one pass that also
// tests the bound. The sums wrap instead of overflowing on rows that break it; those rows are then
// overwritten with NaN.
bool sma_fused(const int64_t* __restrict x, int64_t nbar, int64_t w, double den, double* __restrict out,
               int32_t width) noexcept {
  // A tick is in range when x + (2^46 - 1), taken unsigned, is at most 2^47 - 2: one add and a maximum.
  constexpr uint64_t kShift = kTick46 - 1;
  uint64_t sum = 0, top = 0;
  const int64_t warm = w - 1 < nbar ? w - 1 : nbar;
  for (int64_t t = 0; t < warm; ++t) {
    sum += static_cast<uint64_t>(x[t]);
    const uint64_t u = static_cast<uint64_t>(x[t]) + kShift;
    top = u > top ? u : top;
    out[t] = quiet_nan();
  }
  alignas(64) double sums[1024];
  for (int64_t t0 = w - 1; t0 < nbar; t0 += 1024) {
    const int64_t len = nbar - t0 < 1024 ? nbar - t0 : 1024;
    const int64_t* xt = x + t0;
    int64_t i = 0;
    if (t0 == w - 1) {
      sum += static_cast<uint64_t>(xt[0]);
      const uint64_t u = static_cast<uint64_t>(xt[0]) + kShift;
      top = u > top ? u : top;
      sums[0] = static_cast<double>(static_cast<int64_t>(sum));
      i = 1;
    }
    for (; i < len; ++i) {
      sum += static_cast<uint64_t>(xt[i]) - static_cast<uint64_t>(xt[i - w]);
      const uint64_t u = static_cast<uint64_t>(xt[i]) + kShift;
      top = u > top ? u : top;
      sums[i] = static_cast<double>(static_cast<int64_t>(sum));
    }
    divide_tile(sums, len, den, out + t0, width);
  }
  return top <= 2 * kShift;
}

}  // namespace

void sma_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  const int64_t w = job.w;
  const int32_t fin = fin_setting();
  const int64_t den = w * job.scale;
  const double recip = 1.0 / static_cast<double>(den);
  const int32_t width = finishing_width();
  const bool fused = fin != 0 && job.max_abs <= 0 && w <= 128 && static_cast<double>(den) < k2p53;
  for (int64_t s = first; s < end; ++s) {
    const int64_t* x = job.x + s * nbar;
    double* out = job.out0 + s * nbar;
    if (nbar < 1) continue;
    if (fused) {
      if (!sma_fused(x, nbar, w, static_cast<double>(den), out, width)) {
        raise_flag(job.overflow);
        fill_nan(out, nbar);
      }
      continue;
    }
    const uint64_t m = job.max_abs > 0 ? static_cast<uint64_t>(job.max_abs) : row_maxabs(x, nbar);
    if (m >= kTick46) {
      raise_flag(job.overflow);
      fill_nan(out, nbar);
      continue;
    }
    const int64_t warm = w - 1 < nbar ? w - 1 : nbar;
    for (int64_t t = 0; t < warm; ++t) out[t] = quiet_nan();
    if (static_cast<double>(w) * static_cast<double>(m) < k2p53 && static_cast<double>(den) < k2p53) {
      int64_t sum = 0;
      for (int64_t t = 0; t < warm; ++t) sum += x[t];
      if (fin != 0) {
        alignas(64) double sums[1024];
        for (int64_t t0 = w - 1; t0 < nbar; t0 += 1024) {
          const int64_t len = nbar - t0 < 1024 ? nbar - t0 : 1024;
          for (int64_t i = 0; i < len; ++i) {
            const int64_t t = t0 + i;
            sum += x[t];
            if (t >= w) sum -= x[t - w];
            sums[i] = static_cast<double>(sum);
          }
          divide_tile(sums, len, static_cast<double>(den), out + t0, width);
        }
      } else {
        for (int64_t t = w - 1; t < nbar; ++t) {
          sum += x[t];
          if (t >= w) sum -= x[t - w];
          out[t] = mean_finish(sum, den, recip, 0);
        }
      }
      continue;
    }
    // Exact path: deviations from the first tick keep the sums small; the quotient in 128 bits. The leaving
    // deviation is taken off with the new one, so the sum never holds w + 1 of them (2^16 + 1 deviations of
    // 2^47 would pass 2^63).
    const int64_t x0 = x[0];
    int64_t sum = 0;
    for (int64_t t = 0; t < nbar; ++t) {
      const int64_t d = x[t] - x0;
      sum += t >= w ? d - (x[t - w] - x0) : d;
      if (t >= w - 1) out[t] = exact_ratio_to_double(static_cast<i128>(sum) + static_cast<i128>(w) * x0, den);
    }
  }
}

void wma_kernel(const Job& job, int64_t first, int64_t end) noexcept {
  const int64_t nbar = job.nbar;
  if (nbar == 0) return;
  const int64_t w = job.w;
  const int32_t fin = fin_setting();
  const i128 k = static_cast<i128>(w) * (w + 1) / 2;
  const i128 den = k * job.scale;
  const double recip = 1.0 / static_cast<double>(den);
  constexpr i128 k53 = i128{1} << 53;
  const bool quick = fin != 0 && den < k53;
  QuotientTile tile(nullptr, finishing_width());
  for (int64_t s = first; s < end; ++s) {
    const int64_t* x = job.x + s * nbar;
    double* out = job.out0 + s * nbar;
    if (row_maxabs(x, nbar) >= kTick46) {
      raise_flag(job.overflow);
      fill_nan(out, nbar);
      continue;
    }
    tile.out = out;
    const int64_t x0 = x[0];
    int64_t sum = 0;  // sum of the window's deviations, below 2^63 for ticks below 2^46
    i128 wsum = 0;    // weighted sum, newest weight w
    for (int64_t t = 0; t < nbar; ++t) {
      const int64_t d = x[t] - x0;
      if (t < w - 1) {
        sum += d;
        wsum += static_cast<i128>(t + 1) * d;
        out[t] = quiet_nan();
        continue;
      }
      if (t == w - 1) {
        wsum += static_cast<i128>(w) * d;
        sum += d;
      } else {
        wsum += static_cast<i128>(w) * d - sum;
        sum += d - (x[t - w] - x0);
      }
      const i128 num = wsum + k * x0;
      if (quick && num < k53 && -num < k53) {
        tile.put(t, static_cast<double>(static_cast<int64_t>(num)), static_cast<double>(static_cast<int64_t>(den)));
      } else {
        tile.done(t, ratio(num, den, recip, fin));
      }
    }
    tile.flush();
  }
}

}  // namespace tn::ind
