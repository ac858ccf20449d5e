// The named American Greeks: the nine ALO values reordered (theta = −∂V/∂T) and eight more by central
// differences of the nine-value function.
#include <atomic>
#include <cmath>
#include <limits>
#include <new>

#include "drivers.h"
#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "recording.h"
#include "thread_pool.h"

namespace tn::american {
namespace {

constexpr int64_t kNamedBlock = 64;

bool finite_positive(double x) {
  return x > 0.0 && x < std::numeric_limits<double>::infinity();
}

// Rows of the evaluations of F: base, σ±, T±, S±, r±.
enum Row { kBase, kSigUp, kSigDn, kTUp, kTDn, kSUp, kSDn, kRUp, kRDn, kRows };

int32_t rows_for(int32_t count) {
  if (count >= 16) return kRows;
  if (count >= 14) return kRUp;
  if (count >= 12) return kSUp;
  if (count >= 10) return kTUp;
  return 1;
}

// The count values of one option at k·n + i; false when a lattice workspace could not be allocated.
bool named_one(const KernelTable* table, const AmArgs& tmpl, int64_t n, int64_t i, const double* S,
               const double* K, const double* T, const double* r, const double* q, const double* sigma,
               const int32_t* is_call, double* out, int32_t count) noexcept {
  const double s = S[i], k = K[i], t = T[i], rr = r[i], qq = q[i], v = sigma[i];
  const int32_t call = is_call[i] != 0 ? 1 : 0;
  if (!finite_positive(s) || !finite_positive(k) || !finite_positive(t) || !finite_positive(v) ||
      rr - rr != 0.0 || qq - qq != 0.0) {
    for (int32_t g = 0; g < count; ++g) out[g * n + i] = quiet_nan();
    return true;
  }
  const double hs = 1e-3 * v, ht = 1e-3 * t, hS = 1e-3 * s, hr = 1e-4;
  const int32_t m = rows_for(count);
  double RS[kRows], RK[kRows], RT[kRows], Rr[kRows], Rq[kRows], Rv[kRows];
  int32_t Rc[kRows];
  for (int32_t j = 0; j < kRows; ++j) {
    RS[j] = s, RK[j] = k, RT[j] = t, Rr[j] = rr, Rq[j] = qq, Rv[j] = v, Rc[j] = call;
  }
  Rv[kSigUp] = v + hs, Rv[kSigDn] = v - hs;
  RT[kTUp] = t + ht, RT[kTDn] = t - ht;
  RS[kSUp] = s + hS, RS[kSDn] = s - hS;
  Rr[kRUp] = rr + hr, Rr[kRDn] = rr - hr;
  double F[kRows][9];
  if (lattice_regime(call, rr, qq)) {
    for (int32_t j = 0; j < m; ++j)
      if (!regime_nine_values(call, RS[j], RK[j], RT[j], Rr[j], Rq[j], Rv[j], tmpl, F[j])) {
        for (int32_t g = 0; g < count; ++g) out[g * n + i] = quiet_nan();
        return false;
      }
  } else {
    // One block of slot 4 at the option's group (fixed for every evaluation): the same bits as one call per
    // row.
    AloArgs a{};
    a.S = RS;
    a.K = RK;
    a.T = RT;
    a.r = Rr;
    a.q = Rq;
    a.sigma = Rv;
    a.is_call = Rc;
    a.out = &F[0][0];
    a.n = m;
    a.group = alo_group_classify(call, 0, v, rr, qq, t);
    a.max_evals = 12;
    table->alo_greeks(a, 0, m);
  }
  const double* f = F[kBase];
  double val[17] = {f[0], f[1], f[2], -f[6], f[3], f[4], f[5], f[7], f[8]};
  if (m > 1) {
    val[9] = (F[kSigUp][1] - F[kSigDn][1]) / (2 * hs);   // vanna
    val[10] = (F[kSigUp][2] - F[kSigDn][2]) / (2 * hs);  // zomma
  }
  if (m > kTUp) {
    val[11] = -(F[kTUp][1] - F[kTDn][1]) / (2 * ht);  // charm
    val[12] = -(F[kTUp][3] - F[kTDn][3]) / (2 * ht);  // veta
  }
  if (m > kSUp) {
    val[13] = (F[kSUp][2] - F[kSDn][2]) / (2 * hS);   // speed
    val[14] = -(F[kTUp][2] - F[kTDn][2]) / (2 * ht);  // color
  }
  if (m > kRUp) {
    val[15] = (F[kRUp][3] - F[kRDn][3]) / (2 * hr);  // vera
    val[16] = (F[kRUp][7] - F[kRDn][7]) / (2 * hr);  // rho2
  }
  // The floor at intrinsic value.
  const double w = call != 0 ? s - k : k - s;
  if (w > 0.0 && val[0] < w) {
    val[0] = w;
    val[1] = call != 0 ? 1.0 : -1.0;
    for (int g = 2; g < 17; ++g) val[g] = 0.0;
  } else if (!(w > 0.0) && val[0] < 0.0) {
    for (double& x : val) x = 0.0;
  }
  for (int32_t g = 0; g < count; ++g) out[g * n + i] = canon_nan(val[g]);
  return true;
}

}  // namespace

int32_t greeks_american_named_run(int64_t n, const double* S, const double* K, const double* T,
                                  const double* r, const double* q, const double* sigma,
                                  const int32_t* is_call, double* out, int32_t count,
                                  int32_t threads) noexcept {
  const KernelTable* table = cpu_path_table();
  AmericanOptions opt;
  american_options_parse(nullptr, n, "greeks_american_named", opt);
  std::atomic<bool> failed{false};
  parallel_for(thread_pool(), (n + kNamedBlock - 1) / kNamedBlock, threads, [&](int64_t b) noexcept {
    for (int64_t i = b * kNamedBlock; i < std::min(n, (b + 1) * kNamedBlock); ++i)
      if (!named_one(table, opt.tmpl, n, i, S, K, T, r, q, sigma, is_call, out, count))
        failed.store(true, std::memory_order_relaxed);
  });
  if (failed.load()) {
    for (int64_t j = 0; j < static_cast<int64_t>(count) * n; ++j) out[j] = quiet_nan();
    return set_last_error(TN_ERR_NO_MEMORY, "greeks_american_named", "out of memory");
  }
  if (recording_active()) {
    const RecordedArray ins[] = {{"S", S, nullptr, n},
                                 {"K", K, nullptr, n},
                                 {"T", T, nullptr, n},
                                 {"r", r, nullptr, n},
                                 {"q", q, nullptr, n},
                                 {"sigma", sigma, nullptr, n},
                                 {"is_call", nullptr, is_call, n}};
    const RecordedArray outs[] = {{"greeks", out, nullptr, count * n}};
    record_call("greeks_american_named", n, ins, param_int_json("count", count), outs, table->name);
  }
  clear_last_error();
  return TN_OK;
}

}  // namespace tn::american
