// SSVI surface fits and SSVI implied volatilities.
#include "fits/ssvi.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "portable/fit_math.h"
#include "portable/sort_key.h"
#include "record_support.h"
#include "recording.h"
#include "tarnwick.h"

// Fits one SSVI surface to quotes grouped in expiry slices, and evaluates implied vols from given
// parameters. The fit guesses a θ per slice, runs simplex searches from several starts, then
// alternates a golden-section search of each θ with a short simplex search of the global
// parameters. Surface carries the quotes, the evaluation count and the caller's theta array, which
// is the live working state: each surface_error call reads it, so an error value is only
// comparable with others taken at the same θ. The exported functions check arguments first and
// then call this code.
static_assert(sizeof(tn_ssvi_fit) == 40);
// Four doubles fill bytes 0 to 31 and the two last fields follow at 32 and 36, so the struct has
// no padding; callers built against this layout depend on it.
static_assert(offsetof(tn_ssvi_fit, rho) == 0 && offsetof(tn_ssvi_fit, eta) == 8 &&
              offsetof(tn_ssvi_fit, gamma) == 16 && offsetof(tn_ssvi_fit, rmse) == 24 &&
              offsetof(tn_ssvi_fit, count) == 32 && offsetof(tn_ssvi_fit, status) == 36);

namespace tn::surfaces {

SsviParams ssvi_params(const double x[3]) noexcept {
  // t is tanh|x[0]|, computed from a decaying exponential so that it cannot overflow. x = (-0.6,
  // 0, 0) gives rho ≈ -0.537, gamma = 0.255 and eta ≈ 0.651.
  const double e = fit_exp(fit_clamp(-2.0 * __builtin_fabs(x[0])));
  const double t = (1.0 - e) / (1.0 + e);
  const double rho = x[0] < 0.0 ? -t : t;
  const double gamma = 0.49 / (1.0 + fit_exp(fit_clamp(-x[1]))) + 0.01;
  // eta is scaled after rho is known, because its upper bound 2/(1 + |rho|) is the SSVI condition
  // against butterfly arbitrage.
  const double eta = (2.0 / (1.0 + __builtin_fabs(rho))) / (1.0 + fit_exp(fit_clamp(-x[2])));
  return {rho, eta, gamma};
}

double ssvi_phi(const SsviParams& p, double theta) noexcept {
  // The powers are taken through logarithms, so theta must be positive.
  const double tg = fit_exp(fit_clamp(p.gamma * fit_log(theta)));
  const double og = fit_exp(fit_clamp((1.0 - p.gamma) * fit_log(1.0 + theta)));
  return p.eta / (tg * og);
}

double ssvi_w(const SsviParams& p, double phi, double theta, double k) noexcept {
  const double pk = phi * k;
  const double u = pk + p.rho;
  // At k = 0 the root is sqrt(rho² + 1 - rho²) = 1 and w equals theta, which is why theta is the
  // at-the-money total variance.
  const double root = __builtin_sqrt((u * u + 1.0) - p.rho * p.rho);
  return (theta / 2.0) * ((1.0 + (p.rho * phi) * k) + root);
}

namespace {

struct Surface {
  int32_t nexp;
  const int64_t* off;
  const double* k;
  const double* iv;
  const double* v;
  const double* T;
  double* theta;
  int32_t count;  // G: counted simplex evaluations
};

int64_t slice_begin(const Surface& s, int32_t e) noexcept {
  return s.off[e];
}
int64_t slice_end(const Surface& s, int32_t e) noexcept {
  // Offsets that step backwards make an empty slice.
  return s.off[e + 1] > s.off[e] ? s.off[e + 1] : s.off[e];
}

// E_e(θ) at fixed parameters.
double slice_error(const Surface& s, const SsviParams& p, int32_t e, double theta) noexcept {
  const double phi = ssvi_phi(p, theta);
  const double T = s.T[e];
  double E = 0.0;
  for (int64_t i = slice_begin(s, e); i < slice_end(s, e); ++i) {
    const double w = ssvi_w(p, phi, theta, s.k[i]);
    // A model variance that is zero, negative or NaN counts as vol 0, so the quote's full vol
    // becomes its error.
    const double ivm = w > 0.0 ? __builtin_sqrt(w / T) : 0.0;
    const double d = ivm - s.iv[i];
    const double v = s.v != nullptr ? s.v[i] : 1.0;
    E += v * (d * d);
  }
  return E;
}

double surface_error(const Surface& s, const double x[3]) noexcept {
  const SsviParams p = ssvi_params(x);
  double F = 0.0;
  for (int32_t e = 0; e < s.nexp; ++e) F += slice_error(s, p, e, s.theta[e]);
  return F;
}

// θ from the quotes nearest k = 0 on either side, floored at 1e-12.
double start_theta(const Surface& s, int32_t e) noexcept {
  double kL = 0, kR = 0, wL = quiet_nan(), wR = quiet_nan();
  bool haveL = false, haveR = false;
  for (int64_t i = slice_begin(s, e); i < slice_end(s, e); ++i) {
    const double k = s.k[i];
    const double w = (s.iv[i] * s.iv[i]) * s.T[e];
    // The strict comparison keeps the first of several quotes at the same k. A quote at k = 0
    // qualifies for both sides.
    if (k <= 0.0 && (!haveL || k > kL)) {
      haveL = true;
      kL = k;
      wL = w;
    }
    if (k >= 0.0 && (!haveR || k < kR)) {
      haveR = true;
      kR = k;
      wR = w;
    }
  }
  double theta;
  if (wL == wL) {
    // Linear interpolation of total variance to k = 0: w = 0.04 at k = -0.1 and 0.08 at k = 0.3
    // give 0.04 + 0.1 · 0.04/0.4 = 0.05. With one usable side, that side's w is taken as it is.
    theta = (kL < kR && wR == wR) ? wL + (0.0 - kL) * (wR - wL) / (kR - kL) : wL;
  } else {
    theta = wR;
  }
  return theta > 1e-12 ? theta : 1e-12;  // NaN gives 1e-12
}

// Raises each θ to at least that of the slice before it in maturity order, since total variance
// must not fall with time: 0.04, 0.03, 0.05 becomes 0.04, 0.04, 0.05.
void monotone_pass(const Surface& s, const int32_t* order) noexcept {
  for (int32_t j = 1; j < s.nexp; ++j)
    if (s.theta[order[j]] < s.theta[order[j - 1]]) s.theta[order[j]] = s.theta[order[j - 1]];
}

double golden_theta(const Surface& s, const SsviParams& p, int32_t e, double theta) noexcept {
  const double g = 0.6180339887498949;
  // The bracket follows the current θ, so one call moves it by at most half its size. For θ = 0.04
  // it is 0.02 to 0.06, with probes near 0.0353 and 0.0447.
  double lo = theta / 2.0, hi = 1.5 * theta;
  double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
  double f1 = slice_error(s, p, e, x1), f2 = slice_error(s, p, e, x2);
  // Each step keeps about 0.618 of the bracket and reuses one probe, so it costs a single new
  // evaluation. After 80 steps the bracket is down to rounding level. A tie or a NaN keeps the
  // upper part.
  for (int it = 0; it < 80; ++it) {
    if (f1 < f2) {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - g * (hi - lo);
      f1 = slice_error(s, p, e, x1);
    } else {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + g * (hi - lo);
      f2 = slice_error(s, p, e, x2);
    }
  }
  return (lo + hi) / 2.0;
}

struct Vertex {
  double x[3];
  double f;
};

struct Search {
  Vertex best;
  int32_t flag;
};

// Minimises surface_error over x with θ held fixed, from a simplex of the start and one point h
// further along each axis. The flag is 0 on convergence and 1 when the 600 steps run out.
Search nelder_mead(Surface& s, const double start[3], double h) noexcept {
  Vertex v[4];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 3; ++j) v[i].x[j] = start[j];
    if (i > 0) v[i].x[i - 1] = start[i - 1] + h;
    v[i].f = surface_error(s, v[i].x);
  }
  s.count += 4;
  auto eval = [&](Vertex& p) { p.f = surface_error(s, p.x); };
  for (int it = 0; it < 600; ++it) {
    // Insertion sort, best first and NaN last; the steps below rely on v[0] being the best vertex
    // and v[3] the worst.
    for (int i = 1; i < 4; ++i)
      for (int j = i; j > 0 && nan_last_less(v[j].f, v[j - 1].f); --j) std::swap(v[j], v[j - 1]);
    // The spread test is relative to the best error; the tiny addend keeps the tolerance above
    // zero when that error is 0.
    if (__builtin_fabs(v[3].f - v[0].f) <= (__builtin_fabs(v[0].f) + 1e-300) * 1e-15) return {v[0], 0};
    double c[3];
    for (int j = 0; j < 3; ++j) c[j] = ((0.0 + v[0].x[j] / 3.0) + v[1].x[j] / 3.0) + v[2].x[j] / 3.0;
    Vertex r;
    // Reflects the worst vertex through the centroid of the other three. Along one axis with
    // centroid 1 and worst 0, reflection tries 2, expansion 3 and contraction 0.5.
    for (int j = 0; j < 3; ++j) r.x[j] = 2.0 * c[j] - v[3].x[j];
    eval(r);
    const Vertex first = v[0];  // a capped search's result: P0 as ordered at the start of its last step
    if (r.f < v[0].f) {
      Vertex e;
      for (int j = 0; j < 3; ++j) e.x[j] = 3.0 * c[j] - 2.0 * v[3].x[j];
      eval(e);
      v[3] = e.f < r.f ? e : r;
      s.count += 2;
    } else if (r.f < v[2].f) {
      v[3] = r;
      s.count += 1;
    } else {
      Vertex q;
      for (int j = 0; j < 3; ++j) q.x[j] = (c[j] + v[3].x[j]) / 2.0;
      eval(q);
      if (q.f < v[3].f) {
        v[3] = q;
        s.count += 2;
      } else {
        // No trial point helped, so all but the best vertex move halfway towards it. The count of
        // 5 is the reflection, the contraction and these three.
        for (int i = 1; i < 4; ++i) {
          for (int j = 0; j < 3; ++j) v[i].x[j] = (v[0].x[j] + v[i].x[j]) / 2.0;
          eval(v[i]);
        }
        s.count += 5;
      }
    }
    if (it == 599) return {first, 1};
  }
  return {v[0], 1};  // not reached
}

// Starts in the unconstrained x space; they map to rho of about -0.54, -0.83, 0 and -0.29, with
// differing gamma and eta.
constexpr double kStarts[4][3] = {{-0.6, 0, 0}, {-1.2, 1, 1}, {0, -1, -1}, {-0.3, 0.5, 2}};

}  // namespace

int32_t ssvi_fit(int32_t nexp, const int64_t* offsets, const double* k, const double* iv, const double* weights,
                 const double* T, tn_ssvi_fit* fit, double* theta) noexcept {
  // Allocated before anything is written, so a failure leaves fit and theta untouched.
  int32_t* order = static_cast<int32_t*>(xmalloc(static_cast<size_t>(nexp) * sizeof(int32_t)));
  if (order == nullptr) return TN_ERR_NO_MEMORY;
  for (int32_t e = 0; e < nexp; ++e) order[e] = e;
  // Slices may arrive in any maturity order; equal T keep their input order and NaN goes last.
  std::stable_sort(order, order + nexp, [&](int32_t a, int32_t b) { return nan_last_less(T[a], T[b]); });

  Surface s{nexp, offsets, k, iv, weights, T, theta, 0};
  for (int32_t e = 0; e < nexp; ++e) theta[e] = start_theta(s, e);
  monotone_pass(s, order);

  double x[3] = {0, 0, 0};
  double H = __builtin_inf();
  int32_t flag = 1;
  auto accept = [&](const Search& r) {
    // Strict, so a tie keeps the earlier result and its flag, and a NaN error is never accepted.
    if (r.best.f < H) {
      for (int j = 0; j < 3; ++j) x[j] = r.best.x[j];
      H = r.best.f;
      flag = r.flag;
    }
  };
  for (const auto& start : kStarts) accept(nelder_mead(s, start, 0.5));
  for (int cycle = 1; cycle < 8; ++cycle) {
    const SsviParams p = ssvi_params(x);
    for (int32_t e = 0; e < nexp; ++e) theta[e] = golden_theta(s, p, e, theta[e]);
    monotone_pass(s, order);
    // The θ values have just changed, so the old H no longer describes x; without this reset the
    // next search would be judged against a stale error.
    H = surface_error(s, x);  // the reset evaluation is not counted
    accept(nelder_mead(s, x, 0.05));
  }
  xfree(order);

  double sum_v = 0.0;
  for (int32_t e = 0; e < nexp; ++e)
    for (int64_t i = slice_begin(s, e); i < slice_end(s, e); ++i) sum_v += weights != nullptr ? weights[i] : 1.0;
  const SsviParams p = ssvi_params(x);
  // H belongs to the final x and θ, so no further evaluation is needed. Unit-weight errors of 0.01
  // and 0.03 give sqrt(0.001/2) ≈ 0.0224; a zero weight sum gives NaN.
  const double rmse = sum_v > 0.0 ? __builtin_sqrt(H / sum_v) : quiet_nan();
  *fit = tn_ssvi_fit{canon_nan(p.rho), canon_nan(p.eta), canon_nan(p.gamma), canon_nan(rmse), s.count, flag};
  canon_nan_array(theta, nexp);
  return TN_OK;
}

}  // namespace tn::surfaces

using namespace tn;

namespace {
int32_t ssvi_bad(const char* reason) noexcept {
  return set_last_error(TN_ERR_BAD_ARG, "ssvi", reason);
}
// Stores the pointer without copying, so the array must outlive the record call.
RecordedArray f64(const char* name, const double* p, int64_t len) noexcept {
  return RecordedArray{name, p, nullptr, len};
}
}  // namespace

extern "C" TN_API int32_t tn_surface_fit_ssvi(int32_t nexp, const int64_t* offsets, const double* k,
                                              const double* iv, const double* weights, const double* T,
                                              tn_ssvi_fit* fit, double* theta) {
  if (nexp < 1 || offsets == nullptr || k == nullptr || iv == nullptr || T == nullptr || fit == nullptr ||
      theta == nullptr)
    return ssvi_bad("bad argument");
  const int64_t N = offsets[nexp];
  // The range check keeps every slice inside the N quotes, and the last pass also rejects a
  // negative N. Ascending order is not required.
  for (int32_t e = 0; e <= nexp; ++e)
    if (offsets[e] < 0 || offsets[e] > N) return ssvi_bad("offsets must lie in [0, offsets[nexp]]");
  return guard("ssvi", [&]() -> int32_t {
    if (surfaces::ssvi_fit(nexp, offsets, k, iv, weights, T, fit, theta) != TN_OK)
      return set_last_error(TN_ERR_NO_MEMORY, "ssvi", "out of memory");
    record_safely([&] {
      OffsetsCopy off(nexp, offsets);
      std::vector<RecordedArray> inputs = {off.array("offsets"), f64("k", k, N), f64("iv", iv, N),
                                           f64("T", T, nexp)};
      if (weights != nullptr) inputs.push_back(f64("weights", weights, N));
      const double out[4] = {fit->rho, fit->eta, fit->gamma, fit->rmse};
      const RecordedArray outputs[] = {f64("fit", out, 4), f64("theta", theta, nexp)};
      record_call("surface_fit_ssvi", N, inputs, param_int_json("expiries", nexp), outputs, "cpu");
    });
    clear_last_error();
    return TN_OK;
  });
}

extern "C" TN_API int32_t tn_ssvi_iv(const double* params, int64_t n, const double* k, double* iv, double theta,
                                     double T) {
  // Written as negated comparisons so that a NaN theta or T is rejected too.
  if (!(theta > 0.0) || !(T > 0.0) || n < 0 || params == nullptr || k == nullptr || iv == nullptr)
    return ssvi_bad("bad argument");
  return guard("ssvi", [&]() -> int32_t {
    if (n == 0) return TN_OK;
    const surfaces::SsviParams p{params[0], params[1], params[2]};
    const double phi = surfaces::ssvi_phi(p, theta);
    for (int64_t i = 0; i < n; ++i) {
      const double w = surfaces::ssvi_w(p, phi, theta, k[i]);
      // Here a variance that is not positive gives NaN, unlike in the fit, where it is scored as
      // vol 0.
      iv[i] = w > 0.0 ? canon_nan(__builtin_sqrt(w / T)) : quiet_nan();
    }
    return TN_OK;
  });
}
