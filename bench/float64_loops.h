// Plain float64 loops of the studies a chart shows, the yardsticks of the one-series benchmark: the usual
// textbook definitions over double prices, written as a fast float64 library would write them (running
// sums, one reciprocal, Wilder and exponential recurrences seeded with the first window's mean). Built
// -O3 -march=x86-64-v3 with contraction on, apart from the exact engine's flags.
#pragma once

#include <cstdint>

namespace tn::bench::f64 {

void sma(const double* x, int64_t n, int32_t w, double* out);
void ema(const double* x, int64_t n, int32_t w, double* out);
void rsi(const double* x, int64_t n, int32_t w, double* out);
void bbands(const double* x, int64_t n, int32_t w, double up, double dn, double* upper, double* mid,
            double* lower);
void macd(const double* x, int64_t n, int32_t fast, int32_t slow, int32_t signal, double* line, double* sig,
          double* hist);
void atr(const double* h, const double* l, const double* c, int64_t n, int32_t w, double* out);
// Slow %K and %D: fast %K over w1 bars, both smoothed by simple averages of w2 and w3 bars.
void stoch(const double* h, const double* l, const double* c, int64_t n, int32_t w1, int32_t w2, int32_t w3,
           double* k, double* d);
void adx(const double* h, const double* l, const double* c, int64_t n, int32_t w, double* out);
// The least-squares line of the last w bars, evaluated at the newest bar.
void linearreg(const double* x, int64_t n, int32_t w, double* out);
// The Hilbert-transform cycle measurement and the trendline of its dominant-cycle period, and MAMA/FAMA
// over the same transform (fast limit 0.5, slow limit 0.05).
void ht_trendline(const double* x, int64_t n, double* out);
void mama(const double* x, int64_t n, double* mama_out, double* fama_out);

// The SMA over bars [first, end) of one long series (the bars before `first` only fill the window).
void sma_range(const double* x, int64_t first, int64_t end, int32_t w, double* out);

}  // namespace tn::bench::f64
