// Event term structure: per expiry the forward, at-the-money volatility and straddle from the chain, and
// per row the event variance separated from the base variance of the term structure.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "frame.h"
#include "lane.h"
#include "market/export_support.h"
#include "nan.h"
#include "portable/portable.h"
#include "portable/sort_key.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"

namespace tn::surfaces {
namespace {

// A view of the caller's arrays that owns nothing. K and the mids are indexed by quote, the times,
// r and status by expiry, and out holds three values per expiry. Quotes off[e] up to but not
// including off[e + 1] belong to expiry e.
struct EventChain {
  const int64_t* off;
  const double *K, *call_mid, *put_mid, *T_disc, *T_vol, *r;
  double S;
  double* out;
  int32_t* status;
};

bool finite(double x) noexcept {
  // An infinity or NaN minus itself is NaN, which does not equal 0.
  return x - x == 0.0;
}

// Black-76 call value with both normal values taken in two lanes, as the scalar steps.
double black_call(double D, double F, double K, double s, double lnFK) noexcept {
  // s is σ·sqrt(T), the volatility over the whole life. lnFK is passed in because it stays fixed
  // while bisect_vol varies σ.
  const double d1 = (lnFK + s * (s * 0.5)) / s;
  const double d2 = d1 - s;
  const lane::Vec<2> nd = portable_norm_cdf(lane::Vec<2>{d1, d2});
  return D * (F * nd[0] - K * nd[1]);
}

// Volatility of the out-of-the-money option at strike K by bisection; status 3 when its mid is at most
// the bound, NaN returned then.
double bisect_vol(double D, double F, double K, double P, double T_vol, bool& too_cheap) noexcept {
  const bool call = K >= F;
  const double u = call ? F - K : K - F;
  // Out of the money u is never positive, so the bound comes down to 1e-6.
  too_cheap = P <= D * (u > 0.0 ? u : 0.0) + 1e-6;
  if (too_cheap) return quiet_nan();
  const double lnFK = portable_log(F / K);
  const double rt = __builtin_sqrt(T_vol);
  double lo = 1e-4, hi = 5.0;
  // The model price rises with volatility, so each step keeps the half that holds P. The ends
  // themselves are not priced, and the result stays within 1e-4 and 5.
  for (int it = 0; it < 60; ++it) {
    const double sigma = (lo + hi) * 0.5;
    const double s = rt * sigma;
    const double c = black_call(D, F, K, s, lnFK);
    // Put-call parity turns the call value into the put value: put = call − D·(F − K).
    const double model = call ? c : c - D * (F - K);
    if (model > P) {
      hi = sigma;
    } else {
      lo = sigma;
    }
  }
  return (lo + hi) * 0.5;
}

void event_atm_expiry(const EventChain& c, int32_t e) {
  double* out = c.out + 3 * e;
  // Set first, so that each early return leaves NaN outputs beside its status: 4 for bad strikes
  // or times, 1 for fewer than two usable quotes, 2 when the forward is not bracketed, 3 for a mid
  // that is too cheap.
  out[0] = out[1] = out[2] = quiet_nan();
  const int64_t a = c.off[e], b = c.off[e + 1];
  // Strikes positive and finite and strictly increasing, both times positive (a non-positive strike would
  // make the logarithms NaN and the bisection report a volatility as if computed).
  bool ok = c.T_disc[e] > 0.0 && c.T_vol[e] > 0.0;
  for (int64_t i = a; ok && i < b; ++i) {
    if (!(c.K[i] > 0.0 && finite(c.K[i]))) ok = false;
    if (i > a && !(c.K[i - 1] < c.K[i])) ok = false;
  }
  if (!ok) {
    c.status[e] = 4;
    return;
  }
  std::vector<int64_t> usable;
  for (int64_t i = a; i < b; ++i)
    if (finite(c.call_mid[i]) && finite(c.put_mid[i])) usable.push_back(i);
  if (usable.size() < 2) {
    c.status[e] = 1;
    return;
  }
  const double D = portable_exp(-(c.r[e] * c.T_disc[e]));
  std::vector<int64_t> near = usable;
  // Puts the strikes nearest to S first. Strikes ascend, so the stable sort gives the lower one
  // precedence at equal distance.
  std::stable_sort(near.begin(), near.end(), [&](int64_t x, int64_t y) {
    return nan_last_less(__builtin_fabs(c.K[x] - c.S), __builtin_fabs(c.K[y] - c.S));
  });
  const size_t m = near.size() < 4 ? near.size() : 4;
  double fw[4];
  for (size_t j = 0; j < m; ++j) {
    const int64_t i = near[j];
    // Parity solved for the forward: K = 100, call 5, put 3 and D = 0.98 give 100 + 2/0.98 ≈
    // 102.04.
    fw[j] = c.K[i] + (c.call_mid[i] - c.put_mid[i]) / D;
  }
  std::stable_sort(fw, fw + m, nan_last_less);
  // The median of up to four estimates, so one stray quote moves F less than it would move a mean.
  const double F = m % 2 == 1 ? fw[m / 2] : (fw[m / 2 - 1] + fw[m / 2]) * 0.5;
  int64_t C = -1, B = -1;
  for (int64_t i : usable) {
    // Relies on ascending strikes: C ends as the last usable strike at or below F, and B is the
    // first above it.
    if (c.K[i] <= F) C = i;
    if (B < 0 && c.K[i] > F) B = i;
  }
  if (C < 0 || B < 0) {
    c.status[e] = 2;
    return;
  }
  double sig[2];
  const int64_t br[2] = {C, B};
  for (int j = 0; j < 2; ++j) {
    const int64_t i = br[j];
    const double P = c.K[i] >= F ? c.call_mid[i] : c.put_mid[i];
    bool cheap = false;
    sig[j] = bisect_vol(D, F, c.K[i], P, c.T_vol[e], cheap);
    if (cheap) {
      c.status[e] = 3;
      return;
    }
  }
  const double xB = portable_log(c.K[B] / F), xC = portable_log(c.K[C] / F);
  const double vC = sig[0] * sig[0], vB = sig[1] * sig[1];
  // Variance is interpolated linearly in ln(K/F) and read at 0. xC <= 0 < xB keeps the divisor
  // positive. With xC = −0.02, xB = 0.03, vC = 0.04 and vB = 0.05, v = 0.04 + 0.01·0.4 = 0.044, a
  // volatility of about 0.21.
  const double v = vC + ((vB - vC) * (0.0 - xC)) / (xB - xC);
  const double atm = __builtin_sqrt(v > 0.0 ? v : 0.0);
  int64_t best = usable[0];
  // The straddle is taken at the usable strike nearest to the forward, not to S; a tie keeps the
  // lower strike.
  for (int64_t i : usable)
    if (__builtin_fabs(c.K[i] - F) < __builtin_fabs(c.K[best] - F)) best = i;
  out[0] = canon_nan(F);
  out[1] = canon_nan(atm);
  out[2] = canon_nan(c.call_mid[best] + c.put_mid[best]);
  c.status[e] = 0;
}

int32_t event_bad(const char* reason) noexcept {
  return set_last_error(TN_ERR_BAD_ARG, "tn_event_atm", reason);
}

}  // namespace
}  // namespace tn::surfaces

using namespace tn;
using namespace tn::surfaces;

extern "C" TN_API int32_t tn_event_atm(int32_t nexp, const int64_t* offsets, const double* K, const double* call_mid,
                                       const double* put_mid, const double* T_disc, const double* T_vol,
                                       const double* r, double S, double* out, int32_t* status) {
  if (nexp < 0 || offsets == nullptr || K == nullptr || call_mid == nullptr || put_mid == nullptr ||
      T_disc == nullptr || T_vol == nullptr || r == nullptr || out == nullptr || status == nullptr)
    return event_bad("NULL argument");
  if (offsets[0] != 0) return event_bad("offsets[0] must be 0");
  // Starting at 0 and never falling, the offsets give each expiry a valid range, possibly empty;
  // an empty one ends with status 1 if its times are positive.
  for (int32_t e = 1; e <= nexp; ++e)
    if (offsets[e] < 0 || offsets[e] < offsets[e - 1]) return event_bad("offsets must be non-decreasing");
  return guard("tn_event_atm", [&]() -> int32_t {
    const EventChain c{offsets, K, call_mid, put_mid, T_disc, T_vol, r, S, out, status};
    // Each expiry writes only its own three outputs and its status, so the order in which they run
    // does not matter.
    if (!run_blocks(nexp, [&](int64_t e) {
          event_atm_expiry(c, static_cast<int32_t>(e));
          return true;
        }))
      return set_last_error(TN_ERR_NO_MEMORY, "tn_event_atm", "out of memory");
    record_safely([&] {
      const int64_t N = offsets[nexp];
      OffsetsCopy off(nexp, offsets);
      const RecordedArray inputs[] = {off.array("offsets"),        rec_f64("K", K, N),
                                      rec_f64("call_mid", call_mid, N), rec_f64("put_mid", put_mid, N),
                                      rec_f64("S", &S, 1),          rec_f64("T_disc", T_disc, nexp),
                                      rec_f64("T_vol", T_vol, nexp), rec_f64("r", r, nexp)};
      const RecordedArray outputs[] = {rec_f64("out", out, 3 * static_cast<int64_t>(nexp)),
                                       rec_i32("status", status, nexp)};
      record_call("event_atm", N, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_event_implied(int64_t n, const double* t1, const double* iv1, const double* t2,
                                           const double* iv2, const double* t3, const double* iv3, double* out,
                                           int32_t* status) {
  if (n < 0 || t1 == nullptr || iv1 == nullptr || t2 == nullptr || iv2 == nullptr || t3 == nullptr ||
      iv3 == nullptr || out == nullptr || status == nullptr)
    return set_last_error(TN_ERR_BAD_ARG, "tn_event_implied", "NULL argument");
  return guard("tn_event_implied", [&]() -> int32_t {
    const auto fin = [](double x) { return x - x == 0.0; };
    for (int64_t i = 0; i < n; ++i) {
      double* o = out + 6 * i;
      for (int j = 0; j < 6; ++j) o[j] = quiet_nan();
      const bool has1 = fin(t1[i]) && fin(iv1[i]);
      double g = quiet_nan();
      bool have_g = false;
      if (fin(t3[i]) && fin(iv3[i])) {
        // The base variance rate is the forward variance between t2 and t3. With t2 = 0.05, iv2 =
        // 0.3, t3 = 0.1 and iv3 = 0.25 it is (0.00625 − 0.0045)/0.05 = 0.035. It is used only when
        // positive.
        const double f = (t3[i] * (iv3[i] * iv3[i]) - (iv2[i] * iv2[i]) * t2[i]) / (t3[i] - t2[i]);
        if (f > 0.0) {
          g = f;
          have_g = true;
        }
      }
      double E;
      if (has1) {
        if (!have_g) g = (t1[i] * (iv1[i] * iv1[i])) / t1[i];
        // Variance gained from t1 to t2 beyond what the base rate explains. Continuing with t1 =
        // 0.02 and iv1 = 0.2: 0.0045 − 0.0008 − 0.03·0.035 = 0.00265. Without a usable third
        // expiry, the first one's own variance serves as the rate.
        E = ((iv2[i] * iv2[i]) * t2[i] - t1[i] * (iv1[i] * iv1[i])) - (t2[i] - t1[i]) * g;
      } else {
        // Without a first or a third expiry nothing fixes the base rate, so the row stays NaN with
        // status 6.
        if (!have_g) {
          status[i] = 6;
          continue;
        }
        E = (iv2[i] * iv2[i]) * t2[i] - t2[i] * g;
      }
      const double sE = E > 0.0 ? __builtin_sqrt(E) : 0.0;
      const double day = (E > 0.0 ? E : 0.0) + g / 252.0;
      o[0] = canon_nan(g);
      // E is reported with its sign, while the values derived from it treat a negative E as 0;
      // status 5 marks such rows.
      o[1] = canon_nan(E);
      o[2] = canon_nan(sE);
      o[3] = canon_nan(sE * 0.7978845608028654);
      o[4] = canon_nan(day);
      o[5] = canon_nan(__builtin_sqrt(day) * 0.7978845608028654);
      status[i] = E > 0.0 ? 0 : 5;
    }
    record_safely([&] {
      const RecordedArray inputs[] = {rec_f64("t1", t1, n), rec_f64("iv1", iv1, n), rec_f64("t2", t2, n),
                                      rec_f64("iv2", iv2, n), rec_f64("t3", t3, n), rec_f64("iv3", iv3, n)};
      const RecordedArray outputs[] = {rec_f64("out", out, 6 * n), rec_i32("status", status, n)};
      record_call("event_implied", n, inputs, "", outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}
