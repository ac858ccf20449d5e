// tn_european_digest: runs every European export on a fixed input set, on both kernel rows, and prints one
// SHA-256 over all outputs. Builds (default, sanitizers, baseline) must print the same digest.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tarnwick.h"

namespace {

// Collects the raw output of every call until the final hash. The order of the absorb calls is
// part of the digest, so moving, adding or dropping one changes it.
std::vector<unsigned char> g_bytes;

// Hashing bytes rather than printed numbers means a change in the last bit, the sign of a zero or
// a NaN pattern alters the digest.
void absorb(const void* p, size_t bytes) {
  const auto* b = static_cast<const unsigned char*>(p);
  g_bytes.insert(g_bytes.end(), b, b + bytes);
}
void absorb(const std::vector<double>& v) {
  absorb(v.data(), v.size() * sizeof(double));
}

// Stops at the first failing call, so a digest is printed only after a complete run.
void check(int32_t status, const char* what) {
  if (status != 0) {
    std::fprintf(stderr, "tn_european_digest: %s failed: %s\n", what, tn_last_error());
    std::exit(1);
  }
}

// A small deterministic generator (no library randomness, same on every machine).
struct Lcg {
  uint64_t s = 0x9e3779b97f4a7c15ULL;
  double next() {
    s = s * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits scaled by 2^-53 give an exact double in [0, 1), with no rounding that could
    // differ between builds.
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
};

}  // namespace

int main() {
  const int64_t n = 3001;
  std::vector<double> S(n), K(n), T(n), r(n), q(n), sigma(n), price(n), F(n), P(n);
  std::vector<int32_t> kind(n), is_call(n);
  Lcg g;
  for (int64_t i = 0; i < n; ++i) {
    S[i] = 100.0;
    // Each row takes five draws in a fixed order, so an extra draw shifts all later inputs.
    // Strikes run from about 0.67 to 14841.
    K[i] = 100.0 * std::exp(10.0 * g.next() - 5.0);
    T[i] = std::exp(std::log(1.0 / 365) + g.next() * std::log(30.0 * 365));
    r[i] = 0.1 * g.next() - 0.02;
    q[i] = 0.05 * g.next();
    // Sigma is drawn through sigma * sqrt(T), spread on a log scale from 1e-3 to 5, so T must be
    // set first.
    sigma[i] = std::exp(std::log(1e-3) + g.next() * std::log(5e3)) / std::sqrt(T[i]);
    kind[i] = static_cast<int32_t>(i % 2);
    // The implied volatility calls take a call flag, the reverse of kind; both must describe the
    // same option.
    is_call[i] = 1 - kind[i];
  }
  // Edge rows: no time value, bounds, bad inputs.
  const double nan = std::nan("");
  const double edge_sigma[] = {0.2, nan, -1.0, 0.0, 1e-300, 1e300};
  // Overwriting after the loop leaves the random sequence, and so the other rows, untouched.
  for (int e = 0; e < 6; ++e) sigma[e] = edge_sigma[e];
  T[6] = 0.0;
  K[7] = nan;
  r[8] = INFINITY;

  const int32_t one_price[2] = {1, 0};
  check(tn_greeks_european_named(n, S.data(), K.data(), T.data(), r.data(), q.data(), sigma.data(),
                                 kind.data(), price.data(), one_price),
        "price");
  // These prices must replace the computed ones before P is derived below, so that both implied
  // volatility entry points meet them.
  price[9] = 0.0;
  price[10] = -1.0;
  price[11] = 1e300;
  for (int64_t i = 0; i < n; ++i) {
    // Restates each option as a forward and an undiscounted price, the form taken by the calls
    // without spot and rates.
    F[i] = S[i] * std::exp((r[i] - q[i]) * T[i]);
    P[i] = price[i] * std::exp(r[i] * T[i]);
  }

  // Results of both rows go into the digest one after the other; they aren't compared here.
  for (const char* row : {"neon2x2", "scalar"}) {
    check(tn_set_cpu_path(row), "set_cpu_path");
    for (int32_t limit : {0, 1, 3}) {
      const int32_t opts[2] = {0, limit};
      // Fresh, zeroed buffers keep leftovers of an earlier pass out of the digest.
      std::vector<double> s(n), gk(6 * n), lo(n), hi(n);
      check(tn_iv_european(n, P.data(), F.data(), K.data(), T.data(), is_call.data(), s.data(), gk.data(),
                           opts),
            "iv_european");
      absorb(s);
      absorb(gk);
      check(tn_iv_european_spot(n, price.data(), S.data(), K.data(), T.data(), r.data(), q.data(),
                                is_call.data(), s.data(), gk.data(), opts),
            "iv_european_spot");
      absorb(s);
      absorb(gk);
      check(tn_iv_european_certify(n, P.data(), F.data(), K.data(), T.data(), is_call.data(), s.data(),
                                   lo.data(), hi.data(), opts),
            "iv_european_certify");
      absorb(s);
      absorb(lo);
      absorb(hi);
      std::vector<double> named(20 * n);
      check(tn_greeks_european_named(n, S.data(), K.data(), T.data(), r.data(), q.data(), sigma.data(),
                                     kind.data(), named.data(), opts),
            "greeks_european_named");
      absorb(named);
    }
    const int32_t configs[][2] = {{1, 0}, {5, 3}, {6, 2}, {1, 8}, {6, 8}};
    for (const auto& c : configs) {
      // The full batch at 3003 coefficients would need about 72 MB per row. Forty options still
      // include the edge inputs in rows 0 to 8.
      const int64_t m = c[0] == 6 && c[1] == 8 ? 40 : n;
      std::vector<double> d(static_cast<size_t>(m) * tn_greeks_ncoef(c[0], c[1]));
      check(tn_greeks_european(m, S.data(), K.data(), T.data(), r.data(), q.data(), sigma.data(), kind.data(),
                               c[0], c[1], d.data()),
            "greeks_european");
      absorb(d);
    }
    for (int32_t set : {8, 35}) {
      std::vector<double> d(static_cast<size_t>(n) * set);
      check(tn_greeks_bs_simd(n, S.data(), K.data(), T.data(), r.data(), q.data(), sigma.data(), kind.data(),
                              set, d.data()),
            "greeks_bs_simd");
      absorb(d);
    }
  }
  // Room for 64 hex digits and the terminating zero.
  char hex[65];
  check(tn_sha256(g_bytes.data(), static_cast<int64_t>(g_bytes.size()), hex), "sha256");
  std::printf("%s\n", hex);
  return 0;
}
