// Variance-index strips: per expiry the model-free variance from the strip of out-of-the-money quotes
// around the forward, and constant-maturity index values from two expiries' variances.
#include <cstdint>
#include <string>
#include <vector>

#include "frame.h"
#include "json_text.h"
#include "market/export_support.h"
#include "nan.h"
#include "portable/portable.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"

namespace tn::surfaces {
namespace {

// Computes a variance per expiry from a strip of option quotes, and blends expiry variances into
// an index level at a fixed maturity. The strip export validates the offsets, then runs one pool
// task per expiry; a task writes just its own row of terms, its status and its own slice of the
// optional per-quote arrays, so no locking is needed. Expiries that cannot be priced report a
// status code and NaN terms while the call itself still succeeds. The constant-maturity export is
// a separate serial step that takes variances as input and tolerates a NaN second expiry.
struct Strip {
  const int64_t* off;
  const double *K, *cb, *ca, *pb, *pa, *cp, *pp, *T, *R;
  double* term;
  int32_t* status;
  int32_t* sel;
  double *Q, *dK, *contrib;
};

// Infinity minus itself and NaN minus itself are both NaN, so the comparison fails for either.
bool finite(double x) noexcept {
  return x - x == 0.0;
}

// The compensated sum of the contributions, from the first one.
struct StripSum {
  // c gathers the rounding error lost from s; the caller adds the two at the end. Unlike Neumaier,
  // NaN terms are not skipped here.
  double s = 0.0, c = 0.0;
  bool started = false;
  void add(double x) noexcept {
    if (!started) {
      s = x;
      started = true;
      return;
    }
    const double t = s + x;
    if (__builtin_fabs(s) < __builtin_fabs(x)) {
      c = c + (s + (x - t));
    } else {
      c = c + (x + (s - t));
    }
    s = t;
  }
};

// Status values: 0 priced, 1 no strike with usable quotes on both sides, 2 no strike at or below
// the forward, 3 unusable quotes at that strike, 4 no puts or no calls selected, 5 bad maturity,
// empty expiry or unordered strikes. The vectors may throw std::bad_alloc, which run_blocks turns
// into a failed task.
void ivix_strip_expiry(const Strip& st, int32_t e) {
  double* term = st.term + 7 * e;
  // Filled before any check, so each early return leaves a complete NaN row and zeroed per-quote
  // outputs.
  for (int j = 0; j < 7; ++j) term[j] = quiet_nan();
  const int64_t a = st.off[e], b = st.off[e + 1];
  for (int64_t i = a; i < b; ++i) {
    if (st.sel != nullptr) st.sel[i] = 0;
    if (st.Q != nullptr) st.Q[i] = 0.0;
    if (st.dK != nullptr) st.dK[i] = 0.0;
    if (st.contrib != nullptr) st.contrib[i] = 0.0;
  }
  bool ok = st.T[e] > 0.0 && b > a;
  // Written as a negated less-than so that NaN strikes are rejected along with equal and
  // descending ones.
  for (int64_t i = a + 1; ok && i < b; ++i)
    if (!(st.K[i - 1] < st.K[i])) ok = false;
  if (!ok) {
    st.status[e] = 5;
    return;
  }
  const double T = st.T[e];
  // Growth factor over the life of the expiry; it carries option prices forward to expiry, both in
  // F and in the contributions.
  const double G = portable_exp(T * st.R[e]);
  const int64_t n = b - a;
  std::vector<double> cm(static_cast<size_t>(n)), pm(static_cast<size_t>(n));
  std::vector<char> cu(static_cast<size_t>(n)), pu(static_cast<size_t>(n));
  for (int64_t j = 0; j < n; ++j) {
    const int64_t i = a + j;
    cm[j] = (st.cb[i] + st.ca[i]) * 0.5;
    // A finite supplied price replaces the midpoint, but usability below still depends on the bid
    // and ask.
    if (st.cp != nullptr && finite(st.cp[i])) cm[j] = st.cp[i];
    pm[j] = (st.pb[i] + st.pa[i]) * 0.5;
    if (st.pp != nullptr && finite(st.pp[i])) pm[j] = st.pp[i];
    cu[j] = finite(st.cb[i]) && finite(st.ca[i]) && st.cb[i] <= st.ca[i];
    pu[j] = finite(st.pb[i]) && finite(st.pa[i]) && st.pb[i] <= st.pa[i];
  }
  int64_t bs = -1;
  // Finds the strike where call and put prices are closest. The strict comparison keeps the lower
  // strike on a tie.
  for (int64_t j = 0; j < n; ++j)
    if (cu[j] && pu[j] && (bs < 0 || __builtin_fabs(cm[j] - pm[j]) < __builtin_fabs(cm[bs] - pm[bs]))) bs = j;
  if (bs < 0) {
    st.status[e] = 1;
    return;
  }
  // Put-call parity at that strike: with K = 100, G = 1.01, call 5 and put 3, F is 100 + 1.01 * 2
  // = 102.02.
  const double F = st.K[a + bs] + G * (cm[bs] - pm[bs]);
  int64_t k0 = -1;
  // Strikes ascend, so the last match is the highest strike not above F.
  for (int64_t j = 0; j < n; ++j)
    if (st.K[a + j] <= F) k0 = j;
  if (k0 < 0) {
    st.status[e] = 2;
    return;
  }
  // The centre strike's price averages its put and call, so both quotes must be usable.
  if (!(cu[k0] && pu[k0])) {
    st.status[e] = 3;
    return;
  }
  // Selected rows in strike order with their kind and price.
  struct Pick {
    int64_t j;
    int32_t kind;
    double price;
  };
  std::vector<Pick> puts, picks;
  // Steps outward from the centre until two zero quotes occur without a priced one between them.
  // Non-finite quotes are passed over and neither count nor reset the tally. Bids of 1, 0, NaN, 0,
  // 2 with positive asks select the first and stop at the second zero, so the 2 is not reached.
  const auto walk = [&](bool put, int64_t from, int64_t step, std::vector<Pick>& into) {
    int zeros = 0;
    for (int64_t j = from; j >= 0 && j < n; j += step) {
      const int64_t i = a + j;
      const double bid = put ? st.pb[i] : st.cb[i], ask = put ? st.pa[i] : st.ca[i];
      if (!finite(bid) || !finite(ask)) continue;
      if (bid == 0.0 || ask == 0.0) {
        if (++zeros == 2) break;
        continue;
      }
      zeros = 0;
      into.push_back({j, put ? 1 : 2, put ? pm[j] : cm[j]});
    }
  };
  walk(true, k0 - 1, -1, puts);
  std::vector<Pick> calls;
  walk(false, k0 + 1, 1, calls);
  if (puts.empty() || calls.empty()) {
    st.status[e] = 4;
    return;
  }
  // Puts were gathered from high strike to low; reversing them puts picks in ascending order,
  // which the spacing below depends on.
  for (size_t p = puts.size(); p-- > 0;) picks.push_back(puts[p]);
  picks.push_back({k0, 3, (pm[k0] + cm[k0]) * 0.5});
  picks.insert(picks.end(), calls.begin(), calls.end());
  StripSum sum;
  const size_t m = picks.size();
  // Both wings are non-empty, so m is at least 3 and the neighbour lookups stay in range. Spacing
  // is measured between selected strikes: picks at 90, 95 and 105 get 5, 7.5 and 10.
  for (size_t p = 0; p < m; ++p) {
    const double Kp = st.K[a + picks[p].j];
    double dk;
    if (p == 0) {
      dk = st.K[a + picks[p + 1].j] - Kp;
    } else if (p + 1 == m) {
      dk = Kp - st.K[a + picks[p - 1].j];
    } else {
      dk = (st.K[a + picks[p + 1].j] - st.K[a + picks[p - 1].j]) * 0.5;
    }
    const double contribution = (G * (dk / (Kp * Kp))) * picks[p].price;
    sum.add(contribution);
    const int64_t i = a + picks[p].j;
    if (st.sel != nullptr) st.sel[i] = picks[p].kind;
    if (st.Q != nullptr) st.Q[i] = canon_nan(picks[p].price);
    if (st.dK != nullptr) st.dK[i] = canon_nan(dk);
    if (st.contrib != nullptr) st.contrib[i] = canon_nan(contribution);
  }
  const double total = sum.s + sum.c;
  const double K0 = st.K[a + k0];
  const double x = F / K0 - 1.0;
  // The second term subtracts the effect of the forward lying above K0. With F = 102.02, K0 = 100
  // and T = 0.1, x is 0.0202 and about 0.0041 is removed.
  const double var = (2.0 / T) * total + (-1.0 / T) * (x * x);
  term[0] = canon_nan(F);
  term[1] = canon_nan(K0);
  term[2] = canon_nan(st.K[a + bs]);
  term[3] = canon_nan(var);
  // The count includes the centre strike.
  term[4] = static_cast<double>(m);
  term[5] = canon_nan(st.K[a + picks.front().j]);
  term[6] = canon_nan(st.K[a + picks.back().j]);
  st.status[e] = 0;
}

int32_t strip_bad(const char* reason) noexcept {
  return set_last_error(TN_ERR_BAD_ARG, "tn_ivix_strip", reason);
}

}  // namespace
}  // namespace tn::surfaces

using namespace tn;
using namespace tn::surfaces;

// offsets holds nexp + 1 entries, and expiry e owns quotes offsets[e] up to but excluding
// offsets[e + 1]. call_price, put_price and the four per-quote outputs may be null.
extern "C" TN_API int32_t tn_ivix_strip(int32_t nexp, const int64_t* offsets, const double* K, const double* call_bid,
                                        const double* call_ask, const double* put_bid, const double* put_ask,
                                        const double* call_price, const double* put_price, const double* T,
                                        const double* R, double* term, int32_t* status, int32_t* sel, double* Q,
                                        double* dK, double* contrib) {
  if (nexp < 0 || offsets == nullptr || K == nullptr || call_bid == nullptr || call_ask == nullptr ||
      put_bid == nullptr || put_ask == nullptr || T == nullptr || R == nullptr || term == nullptr ||
      status == nullptr)
    return strip_bad("NULL argument");
  if (offsets[0] != 0) return strip_bad("offsets[0] must be 0");
  for (int32_t e = 1; e <= nexp; ++e)
    if (offsets[e] < offsets[e - 1]) return strip_bad("offsets must be non-decreasing");
  return guard("tn_ivix_strip", [&]() -> int32_t {
    const Strip st{offsets, K, call_bid, call_ask, put_bid, put_ask, call_price, put_price, T, R, term, status,
                   sel,     Q, dK,       contrib};
    // Expiries allocate, so this result has to be checked. On failure, other expiries may already
    // have written their outputs.
    if (!run_blocks(nexp, [&](int64_t e) {
          ivix_strip_expiry(st, static_cast<int32_t>(e));
          return true;
        }))
      return set_last_error(TN_ERR_NO_MEMORY, "tn_ivix_strip", "out of memory");
    record_safely([&] {
      const int64_t N = offsets[nexp];
      OffsetsCopy off(nexp, offsets);
      const RecordedArray inputs[] = {off.array("offsets"),
                                      rec_f64("K", K, N),
                                      rec_f64("call_bid", call_bid, N),
                                      rec_f64("call_ask", call_ask, N),
                                      rec_f64("put_bid", put_bid, N),
                                      rec_f64("put_ask", put_ask, N),
                                      rec_f64("call_price", call_price, N),
                                      rec_f64("put_price", put_price, N),
                                      rec_f64("T", T, nexp),
                                      rec_f64("R", R, nexp)};
      const RecordedArray outputs[] = {rec_f64("term", term, 7 * static_cast<int64_t>(nexp)),
                                       rec_i32("status", status, nexp), rec_i32("sel", sel, N), rec_f64("Q", Q, N),
                                       rec_f64("dK", dK, N), rec_f64("contrib", contrib, N)};
      record_call("ivix_strip", N, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

// Interpolates total variance linearly in M. With M1 = 20, M2 = 50 and M_cm = 30 the weights are
// 2/3 and 1/3; if both variances are 0.04, T is M / 365 and M_year is 365, the result is 0.04 and
// the index 20.
extern "C" TN_API int32_t tn_ivix_constant_maturity(int64_t n, const double* T1, const double* sigma2_1,
                                                    const double* M1, const double* T2, const double* sigma2_2,
                                                    const double* M2, const double* M_cm, double M_year,
                                                    double* index) {
  static constexpr const char* op = "tn_ivix_constant_maturity";
  if (n < 0 || T1 == nullptr || sigma2_1 == nullptr || M1 == nullptr || M_cm == nullptr || index == nullptr)
    return set_last_error(TN_ERR_BAD_ARG, op, "NULL argument");
  if (T2 != nullptr && (sigma2_2 == nullptr || M2 == nullptr))
    return set_last_error(TN_ERR_BAD_ARG, op, "T2 needs sigma2_2 and M2");
  return guard(op, [&]() -> int32_t {
    for (int64_t i = 0; i < n; ++i) {
      // Decided per element, so a NaN variance, such as the strip export leaves for an unpriced
      // expiry, falls back to the first expiry alone.
      const bool two = T2 != nullptr && sigma2_2[i] == sigma2_2[i] && M2[i] == M2[i];
      double v;
      if (two) {
        v = (M_year * (((T1[i] * sigma2_1[i]) * (M2[i] - M_cm[i])) / (M2[i] - M1[i]) +
                       ((M_cm[i] - M1[i]) * (sigma2_2[i] * T2[i])) / (M2[i] - M1[i]))) /
            M_cm[i];
      } else if (M1[i] == 0.0) {
        // With a single expiry, M1 serves just as this zero check and does not enter the formula.
        v = quiet_nan();
      } else {
        v = (M_year * (T1[i] * sigma2_1[i])) / M_cm[i];
      }
      // NaN is tested first because the clamp would not catch it; a negative variance becomes
      // index 0.
      index[i] = v != v ? quiet_nan() : canon_nan(__builtin_sqrt(v < 0.0 ? 0.0 : v) * 100.0);
    }
    record_safely([&] {
      const bool two = T2 != nullptr;
      const RecordedArray inputs[] = {rec_f64("T1", T1, n),
                                      rec_f64("sigma2_1", sigma2_1, n),
                                      rec_f64("M1", M1, n),
                                      rec_f64("T2", two ? T2 : nullptr, n),
                                      rec_f64("sigma2_2", two ? sigma2_2 : nullptr, n),
                                      rec_f64("M2", two ? M2 : nullptr, n),
                                      rec_f64("M_cm", M_cm, n)};
      const RecordedArray outputs[] = {rec_f64("index", index, n)};
      record_call("ivix_constant_maturity", n, inputs, param_real_json("M_year", M_year), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}
