// Surrogate option prices (kinds 1-4): an analytic baseline (the European value with escrowed cash
// dividends, or the discrete geometric-average Asian) plus ys times the network, Greeks from the
// baseline's closed forms plus the network's tangents (and a second-order point for gamma).
#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "calib/boundary.h"
#include "calib/portable_bridge.h"
#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "recording.h"
#include "surrogate/net.h"
#include "thread_pool.h"

namespace tn::surrogate {

namespace {

using models::portable_exp_ss;
using models::portable_log;
using models::portable_norm_cdf_ss;

// Rows per parallel task in the feature and assembly passes. It divides the work and does not
// enter any result.
constexpr int64_t kRows = 4096;
constexpr double kInvSqrt2Pi = 0.3989422804014327;

// Arguments below -745 give 0 directly, where the true value lies at or below the smallest double.
// Large positive arguments are passed on unchanged.
double exp_or_zero(double x) noexcept {
  return x < -745.0 ? 0.0 : portable_exp_ss(x);
}

struct Schedule {
  int n;
  double gap;
  double t[5];
};

// Lists up to five dividend dates, a quarter of a year apart from t1 and strictly before T. gap is
// the time from the last listed date to T, or T itself if there is none. T = 1 and t1 = 0.2 give
// dates 0.2, 0.45, 0.7 and 0.95, so n = 4 and gap = 0.05.
Schedule dividend_schedule(double T, double t1) noexcept {
  Schedule s{0, T, {}};
  for (int j = 0; j < 5; ++j) {
    const double tj = t1 + static_cast<double>(j) / 4.0;
    if (tj < T) s.t[s.n++] = tj;
  }
  if (s.n > 0) s.gap = T - (t1 + static_cast<double>(s.n - 1) / 4.0);
  return s;
}

// value, then the Greeks in output order.
struct Base {
  double v[6];
};

// European value with the strike scaled to 1, where the spot is m less the present value of the
// dividends. Kind 2 is the call, the other kind the put. The Greeks follow as derivatives in m,
// sigma, T and r, then the second one in m. G, T and sigma must be positive for the logarithm and
// the divisions.
Base american_base(int kind, const double* x) noexcept {
  const double m = x[0], T = x[1], sigma = x[2], r = x[3], d = x[4], t1 = x[5];
  const Schedule sc = dividend_schedule(T, t1);
  double PV = 0, A = 0;
  for (int j = 0; j < sc.n; ++j) {
    const double e = exp_or_zero(-r * sc.t[j]);
    PV = PV + d * e;
    // A is minus the derivative of PV in r, so it is also the derivative of G in r and feeds the
    // rate Greek.
    A = A + (d * sc.t[j]) * e;
  }
  const double G = m - PV;
  const double DT = exp_or_zero(-r * T);
  const double sT = std::sqrt(T);
  const double s = sigma * sT;
  const double d1 = (T * (r + (sigma * sigma) / 2.0) + portable_log(G)) / s;
  const double d2 = d1 - s;
  const double q = -(d1 * d1) / 2.0;
  const double phi = q < -745.0 ? 0.0 : portable_exp_ss(q) * kInvSqrt2Pi;
  const double N1 = portable_norm_cdf_ss(d1), N2 = portable_norm_cdf_ss(d2);
  const double theta_part = ((G * phi) * sigma) / (2.0 * sT);
  // Starts uninitialised: each branch sets entries 0, 1, 3 and 4, and the common lines after them
  // set 2 and 5, which are equal for call and put.
  Base b;
  if (kind == 2) {
    b.v[0] = G * N1 - DT * N2;
    b.v[1] = N1;
    b.v[3] = theta_part + (r * DT) * N2;
    b.v[4] = (T * DT) * N2 + A * N1;
  } else {
    // The put uses the normal distribution at -d1 and -d2 instead of one minus the values above,
    // which keeps small tail probabilities accurate.
    const double M1 = portable_norm_cdf_ss(-d1), M2 = portable_norm_cdf_ss(-d2);
    b.v[0] = DT * M2 - G * M1;
    b.v[1] = N1 - 1.0;
    b.v[3] = theta_part - (r * DT) * M2;
    b.v[4] = -(T * DT) * M2 + A * (N1 - 1.0);
  }
  b.v[2] = (sT * G) * phi;
  b.v[5] = phi / ((G * sigma) * sT);
  return b;
}

Base asian_base(int kind, const double* x) noexcept {
  const double m = x[0], T = x[1], sigma = x[2], r = x[3], q = x[4];
  const double dt = T / 64.0;
  const double S = (dt * 89440.0) / 4096.0;  // dt·sum k(129 - 2k) / 4096 = T·8385/24576
  const double H = (dt * 2080.0) / 64.0;     // dt·(1 + ... + 64)/64 = T·65/128
  const double hs2 = (sigma * sigma) / 2.0;
  const double L = hs2 * S + ((r - q) - hs2) * H + portable_log(m);
  const double b = exp_or_zero(L);
  const double DT = exp_or_zero(-r * T);
  const double sS = std::sqrt(S);
  const double s = sigma * sS;
  const double d1 = (L + (s * s) / 2.0) / s;
  const double d2 = d1 - s;
  const double e = -(d1 * d1) / 2.0;
  const double phi = e < -745.0 ? 0.0 : portable_exp_ss(e) * kInvSqrt2Pi;
  const double N1 = portable_norm_cdf_ss(d1), N2 = portable_norm_cdf_ss(d2);
  // Derivative of L in sigma. The volatility Greek needs it because sigma changes the expected
  // average as well as its spread.
  const double drift = sigma * S - sigma * H;
  // Entries 3 to 5 stay zero; the caller reads the price and two Greeks for these kinds.
  Base o{};
  if (kind == 3) {
    o.v[0] = DT * (b * N1 - N2);
    o.v[1] = ((DT * b) * N1) / m;
    o.v[2] = DT * ((b * phi) * sS + (drift * b) * N1);
  } else {
    o.v[0] = DT * ((1.0 - N2) - b * (1.0 - N1));
    o.v[1] = -((DT * b) * (1.0 - N1)) / m;
    o.v[2] = DT * ((b * phi) * sS + (drift * b) * (N1 - 1.0));
  }
  return o;
}

// Features and tangent points of one row (raw values already centred when outside the domain).
void price_points(const tn_surrogate* mdl, const double* x, int32_t P, double* pts) noexcept {
  const int32_t d0 = mdl->d[0];
  std::memset(pts, 0, sizeof(double) * static_cast<std::size_t>(P) * static_cast<std::size_t>(d0));
  const double* fc = mdl->fc;
  const double* fhw = mdl->fhw;
  const double m = x[0], T = x[1];
  double g[8];
  g[0] = portable_log(m);
  g[1] = std::sqrt(T);
  g[2] = x[2];
  g[3] = x[3];
  g[4] = x[4];
  // Only kinds 1 and 2 fill g[5] to g[7]; the others must have d0 of at most 5, or the scaling
  // loop would read unset entries.
  if (mdl->kind <= 2) {
    const Schedule sc = dividend_schedule(T, x[5]);
    g[5] = x[5];
    g[6] = static_cast<double>(sc.n);
    g[7] = sc.gap;
  }
  for (int32_t f = 0; f < d0; ++f) pts[f] = (g[f] - fc[f]) / fhw[f];
  if (P == 1) return;
  // These seeds are derivatives in the raw inputs, so the outputs need no later chain rule. Point
  // 1 must be the direction m, because the activation pairs it with the second-order point.
  pts[1 * d0 + 0] = 1.0 / (m * fhw[0]);
  pts[2 * d0 + 2] = 1.0 / fhw[2];
  if (mdl->kind <= 2) {
    // T moves two features, sqrt(T) and the gap, so its tangent has two entries. The number of
    // dividends is held fixed.
    pts[3 * d0 + 1] = 1.0 / ((2.0 * std::sqrt(T)) * fhw[1]);
    pts[3 * d0 + 7] = 1.0 / fhw[7];
    pts[4 * d0 + 3] = 1.0 / fhw[3];
    // Seeds the second derivative of log(m), which is -1/m²: at m = 0.5 the first-order seed is 2
    // and this one -4, before scaling by fhw.
    pts[5 * d0 + 0] = -1.0 / ((m * m) * fhw[0]);
  }
}

}  // namespace

}  // namespace tn::surrogate

extern "C" TN_API int32_t tn_surrogate_price(const tn_surrogate* model, int64_t n, const double* const* inputs,
                                             double* price, double* greeks) {
  using namespace tn::surrogate;
  return tn::models::surrogate_guard("tn_surrogate_price", [&]() -> int32_t {
    if (model == nullptr || inputs == nullptr || price == nullptr || n < 0)
      return tn::set_last_error(TN_ERR_BAD_ARG, "NULL argument or n < 0");
    if (model->kind >= 5) return tn::set_last_error(TN_ERR_BAD_ARG, "vol-grid model: use tn_surrogate_vol_grid / tn_surrogate_iv");
    const int32_t ni = model->ninputs;
    for (int32_t j = 0; j < ni; ++j)
      if (inputs[j] == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "NULL input array");
    const bool american = model->kind <= 2;
    const int32_t ng = american ? 5 : 2;
    // Kinds 1 and 2 with Greeks take the value, four tangents and the second-order point; kinds 3
    // and 4 take the value and two tangents. Without Greeks the value point suffices.
    const int32_t P = greeks == nullptr ? 1 : (american ? 6 : 3);
    const int32_t deriv = greeks != nullptr && american ? 1 : 0;
    const int32_t d0 = model->d[0];
    if (n > (int64_t{1} << 36)) return tn::set_last_error(TN_ERR_NO_MEMORY, "out of memory");
    // out has one number per point, so the network must end in a single output.
    std::vector<double> raw(static_cast<std::size_t>(n) * ni), pts(static_cast<std::size_t>(n) * P * d0),
        out(static_cast<std::size_t>(n) * P);
    const int64_t blocks = (n + kRows - 1) / kRows;
    auto features = [&](int64_t b) noexcept {
      const int64_t r1 = (b + 1) * kRows < n ? (b + 1) * kRows : n;
      for (int64_t r = b * kRows; r < r1; ++r) {
        double* x = raw.data() + r * ni;
        for (int32_t j = 0; j < ni; ++j) x[j] = inputs[j][r];
        double c[6];
        // The midpoint replaces an outside row in the features only. raw keeps the original
        // values, and the assembly pass tests those to write NaN.
        const double* use = x;
        if (!in_domain(model, x)) {
          for (int32_t j = 0; j < ni; ++j) c[j] = (model->lo[j] + model->hi[j]) / 2.0;
          use = c;
        }
        price_points(model, use, P, pts.data() + r * P * d0);
      }
    };
    tn::parallel_for(tn::thread_pool(), blocks, 0, features);
    if (!run_net(model, n, P, deriv, pts.data(), out.data())) return tn::set_last_error(TN_ERR_NO_MEMORY, "out of memory");
    const double ys = model->ys, nan = tn::quiet_nan();
    auto assemble = [&](int64_t b) noexcept {
      const int64_t r1 = (b + 1) * kRows < n ? (b + 1) * kRows : n;
      for (int64_t r = b * kRows; r < r1; ++r) {
        const double* x = raw.data() + r * ni;
        const double* o = out.data() + r * P;
        double* gr = greeks != nullptr ? greeks + r * ng : nullptr;
        if (!in_domain(model, x)) {
          price[r] = nan;
          if (gr != nullptr)
            for (int32_t g = 0; g < ng; ++g) gr[g] = nan;
          continue;
        }
        const Base base = american ? american_base(model->kind, x) : asian_base(model->kind, x);
        price[r] = tn::canon_nan(base.v[0] + ys * o[0]);
        // Greek g pairs entry g + 1 of the baseline with network point g + 1, so the order in the
        // baseline functions and the order of the tangents in price_points must change together.
        if (gr != nullptr)
          for (int32_t g = 0; g < ng; ++g) gr[g] = tn::canon_nan(base.v[g + 1] + ys * o[g + 1]);
      }
    };
    tn::parallel_for(tn::thread_pool(), blocks, 0, assemble);
    if (tn::recording_active()) {
      static const char* const kNames1[6] = {"m", "T", "sigma", "r", "d", "t1"};
      static const char* const kNames3[5] = {"m", "T", "sigma", "r", "q"};
      tn::RecordedArray in[6];
      for (int32_t j = 0; j < ni; ++j) in[j] = tn::models::rec_f64(american ? kNames1[j] : kNames3[j], inputs[j], n);
      const tn::RecordedArray outputs[] = {tn::models::rec_f64("price", price, n),
                                           tn::models::rec_f64("greeks", greeks, n * ng)};
      const std::string params = tn::param_text_json("weights_sha256", model->sha) + "," +
                                 tn::param_int_json("kind", model->kind) + ",\"greeks\":" + (greeks ? "1" : "0");
      tn::record_call("surrogate_price", n, std::span(in, static_cast<std::size_t>(ni)), params,
                      std::span(outputs, greeks != nullptr ? 2 : 1), "cpu");
    }
    return 0;
  });
}
