// What the scalar kinds share: magnitudes, NaN fills, the finishing of an exact mean, the group overflow
// protocol and scratch allocation that never throws.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>

#include "exact_use.h"
#include "frame.h"
#include "job.h"
#include "kernel.h"
#include "nan.h"

namespace tn::ind {

inline constexpr uint64_t kTick46 = uint64_t{1} << 46;
inline constexpr double k2p53 = 9007199254740992.0;

inline uint64_t mag(int64_t v) noexcept {
  const uint64_t u = static_cast<uint64_t>(v);
  return v < 0 ? uint64_t{0} - u : u;
}

inline uint64_t row_maxabs(const int64_t* x, int64_t n) noexcept {
  uint64_t m = 0;
  for (int64_t i = 0; i < n; ++i) {
    const uint64_t a = mag(x[i]);
    m = a > m ? a : m;
  }
  return m;
}

inline void fill_nan(double* row, int64_t n) noexcept {
  if (row == nullptr) return;
  const double q = quiet_nan();
  for (int64_t i = 0; i < n; ++i) row[i] = q;
}

inline double* row_of(double* out, int64_t s, int64_t nbar) noexcept {
  return out == nullptr ? nullptr : out + s * nbar;
}

// The double nearest s/d for |s| < 2^53 and 0 < d < 2^53 (both exact doubles). TN_IND_FIN 1: one division;
// 0: a reciprocal product checked against the midpoint band, falling back to the exact ratio. Same bits.
inline double mean_finish(int64_t s, int64_t d, double recip, int32_t fin) noexcept {
  if (fin != 0) return static_cast<double>(s) / static_cast<double>(d);
  if (s == 0) return 0.0;
  const double a = static_cast<double>(s < 0 ? -s : s);
  const double dd = static_cast<double>(d);
  const double q0 = a * recip;
  const double r = std::fma(-q0, dd, a);
  const double q = std::fma(r, recip, q0);
  const double r1 = std::fma(-q, dd, a);
  const double mx = q > 1e-300 ? q : 1e-300;
  const int ex = static_cast<int>((std::bit_cast<uint64_t>(mx) >> 52) & 0x7ff);
  const double u = std::ldexp(1.0, ex - 1075);
  const bool pow2 = (std::bit_cast<uint64_t>(q) & ((uint64_t{1} << 52) - 1)) == 0;
  const double h = (r1 < 0 && pow2) ? u / 4 : u / 2;
  if (std::fabs(r1) <= dd * h * (1 - 0x1p-30)) return s < 0 ? -q : q;
  return exact_ratio_to_double(static_cast<i128>(s), static_cast<i128>(d));
}

// The double nearest num/den (den > 0): mean_finish when both are exact doubles, else the exact ratio.
inline double ratio(i128 num, i128 den, double recip, int32_t fin) noexcept {
  constexpr i128 k53 = i128{1} << 53;
  if (num < k53 && -num < k53 && den < k53) {
    return mean_finish(static_cast<int64_t>(num), static_cast<int64_t>(den), recip, fin);
  }
  return exact_ratio_to_double(num, den);
}

// Scratch that never throws; NULL sets *job.oom.
template <class T>
T* scratch(const Job& job, int64_t count) noexcept {
  if (count < 1) count = 1;
  auto* p = static_cast<T*>(xaligned_alloc(64, static_cast<size_t>(count) * sizeof(T)));
  if (p == nullptr) raise_flag(job.oom);
  return p;
}

// The group protocol of the recurrence kinds: the cell is reset at the group's start, raised by every
// tick read, and checked after the group.
struct GroupMax {
  const Job& job;
  double* cell;
  explicit GroupMax(const Job& j) noexcept : job(j), cell(group_max_cell(j)) {
    if (cell != nullptr) *cell = 0.0;
  }
  bool ok() const noexcept { return cell != nullptr; }
  void raise(uint64_t m) noexcept {
    const double v = static_cast<double>(m);
    if (v > *cell) *cell = v;
  }
  void finish() noexcept { check_group(job, *cell); }
};

// Kernels of the scalar row, one per kind (or family), each for symbols [first, end).
void sma_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void wma_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void ema_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void moments_kernel(const Job& job, int64_t first, int64_t end) noexcept;
// One row of kinds 4-6 within 64-bit bounds: 1 handled, 0 declined (nothing written). scratch holds six
// planes of kMomentsTile 8-byte values (M, V, U of a tile as doubles, then as int64), owned by the caller.
inline constexpr int64_t kMomentsTile = 1024;
inline constexpr size_t kMomentsScratchBytes = 6 * kMomentsTile * 8;
int32_t ind_moments_block(int32_t kind, const int64_t* x, int64_t nbar, int32_t w, int32_t p1, int64_t scale,
                          double* out0, double* out1, double d0, double d1, double* out2, void* scratch,
                          int32_t* overflow) noexcept;
void rsi_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void ind_macd_block(const Job* job, int64_t first, int64_t end) noexcept;
void stoch_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void atr_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void adx_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void keltner_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void donchian_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void obv_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void vwap_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void twap_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void correl_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void rv_close_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void realized_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void har_kernel(const Job& job, int64_t first, int64_t end) noexcept;
void iv_rank_kernel(const Job& job, int64_t first, int64_t end) noexcept;
// Kinds 40-55, the technical-analysis routes.
void route_kernel(const Job& job, int64_t first, int64_t end) noexcept;

}  // namespace tn::ind
