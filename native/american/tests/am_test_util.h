// Shared pieces of the American export tests: the benchmark grid, option sets and call-record parsing.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "grid900.h"
#include "recording.h"
#include "tarnwick.h"

#if defined(TN_SANITIZED)
#define AM_SANITIZED_OR(normal, sanitized) (sanitized)
#else
#define AM_SANITIZED_OR(normal, sanitized) (normal)
#endif

namespace am_test {

inline uint64_t bits(double x) {
  return std::bit_cast<uint64_t>(x);
}
constexpr uint64_t kNaNBits = 0x7ff8000000000000ULL;

struct Book {
  std::vector<double> S, K, T, r, q, sigma;
  std::vector<int32_t> call;
  int64_t n() const { return static_cast<int64_t>(S.size()); }
  void add(bool c, double s, double k, double t, double rr, double qq, double v) {
    S.push_back(s);
    K.push_back(k);
    T.push_back(t);
    r.push_back(rr);
    q.push_back(qq);
    sigma.push_back(v);
    call.push_back(c ? 1 : 0);
  }
  // Every `step`-th option, starting at `first`.
  Book every(int step, int first = 0) const {
    Book b;
    for (int64_t i = first; i < n(); i += step) b.add(call[i] != 0, S[i], K[i], T[i], r[i], q[i], sigma[i]);
    return b;
  }
};

// The 900 options of the benchmark grid: S = 100, K 80..120, T 1/12..2, r, q, σ, calls and puts.
inline Book grid900() {
  Book b;
  tn::testref::for_each_grid900([&](bool c, double S, double K, double T, double r, double q, double sigma) {
    b.add(c, S, K, T, r, q, sigma);
  });
  return b;
}

// Edge rows: the anchors, deep in and out of the money, expiry, the two-boundary regime, invalid inputs.
inline Book edge_rows() {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  Book b;
  b.add(false, 36, 40, 1, .06, 0, .2);
  b.add(false, 100, 100, 1, .05, 0, .2);
  b.add(true, 100, 100, 1, .03, .07, .25);
  b.add(false, 100, 110, 3, .08, 0, .15);
  b.add(true, 100, 100, 1, 0, .1, .1);
  b.add(false, 80, 100, 1, .05, 0, .2);
  b.add(true, 250, 100, 1, 0.0, 0.1, 0.2);
  b.add(false, 100, 100, 0.0, .05, 0, .2);
  b.add(false, 100, 100, 1, -0.01, -0.03, .3);
  b.add(true, 100, 100, 1, -0.03, -0.01, .3);
  b.add(false, nan, 100, 1, .05, 0, .2);
  b.add(false, 100, 100, 1, .05, 0, 0.0);
  b.add(true, 100, 100, -1, .05, 0, .2);
  b.add(true, 100, 100, 1, nan, 0, .2);
  return b;
}

// The call records of the recording on this thread, parsed.
inline nlohmann::ordered_json take_records() {
  const tn::RecordingResult r = tn::recording_take();
  return nlohmann::ordered_json::parse("[" + r.calls + "]");
}

inline bool all_nan(const double* p, int64_t n) {
  for (int64_t i = 0; i < n; ++i)
    if (bits(p[i]) != kNaNBits) return false;
  return true;
}

}  // namespace am_test
