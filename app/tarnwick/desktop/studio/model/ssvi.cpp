/*
 * Fits one SSVI surface to the slices of a market and evaluates it. fitSsvi() alternates between
 * two searches: nelderMead() moves three unbounded numbers, which rhoOf, etaOf and gamOf map to
 * the shape parameters, while the θ values are held; then a search per slice moves its θ while the
 * shape is held. Both minimise sliceError(), which compares ssviW() with the quoted vols. Ssvi
 * interpolates θ in time, and greekAt() needs just a single vol, not the surface.
 */
#include "desktop/studio/model/ssvi.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace tn::studio {

namespace {

// The logistic mapping lets the search use any real number: x = 0 gives ρ = 0, and ρ stays within
// ±0.999, which keeps 1 - ρ² in ssviW above zero.
double rhoOf(double x) { return 0.999 * (2 / (1 + std::exp(-x)) - 1); }
double etaOf(double y, double rho) { return 2 / (1 + std::fabs(rho)) / (1 + std::exp(-y)); }
double gamOf(double z) { return 0.01 + 0.49 / (1 + std::exp(-z)); }

// Each θ at least 1.0001 times the one before (the adjusted one).
void lift(std::vector<double>& thetas) {
  // Values 0.020 and 0.019 become 0.020 and 0.020002, and a third is then compared with 0.020002.
  for (std::size_t i = 1; i < thetas.size(); ++i)
    if (thetas[i] < 1.0001 * thetas[i - 1]) thetas[i] = 1.0001 * thetas[i - 1];
}

double sliceError(const Slice& s, double theta, double rho, double eta, double gamma) {
  const std::vector<double>& w = s.weights();
  double sum = 0;
  for (std::size_t i = 0; i < s.ks.size(); ++i) {
    // The error is measured in vol, so the model's total variance is divided by t and rooted; the
    // floor keeps the root real.
    const double model = std::sqrt(std::fmax(ssviW(s.ks[i], theta, rho, eta, gamma), 1e-14) / s.t);
    const double r = model - s.ivs[i];
    sum += w[i] * r * r;
  }
  return sum;
}

// NaN sorts after every number; equal values keep their order (stable sort).
bool lessValue(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace

// At k = 0 the root equals 1 and the result is θ itself, which is why a slice's atmW() can serve
// as its starting θ. θ must be above zero because a power of it is a divisor.
double ssviW(double k, double theta, double rho, double eta, double gamma) {
  const double phi = eta / (std::pow(theta, gamma) * std::pow(1 + theta, 1 - gamma));
  const double pk = phi * k;
  return theta / 2 * (1 + rho * pk + std::sqrt((pk + rho) * (pk + rho) + 1 - rho * rho));
}

double Ssvi::theta(double t) const {
  if (ts.empty()) return std::nan("");
  const std::size_t n = ts.size();
  // Scaling by time keeps the ATM vol constant before the first slice: θ = 0.01 at t = 0.1 gives
  // 0.005 at t = 0.05, a vol of 0.316 at both.
  if (t <= ts.front()) return thetas.front() * t / ts.front();
  if (t >= ts.back()) return thetas.back() * t / ts.back();
  for (std::size_t i = 1; i < n; ++i) {
    if (t <= ts[i]) {
      const double span = ts[i] - ts[i - 1];
      if (!(span > 0)) return thetas[i];  // equal times: the later slice's θ, never a division by zero
      return thetas[i - 1] + (t - ts[i - 1]) / span * (thetas[i] - thetas[i - 1]);
    }
  }
  return thetas.back();
}

double Ssvi::w(double k, double t) const { return ssviW(k, theta(t), rho, eta, gamma); }

double Ssvi::iv(double k, double t) const { return std::sqrt(std::fmax(w(k, t), 1e-12) / t); }

std::vector<double> nelderMead(const std::function<double(std::span<const double>)>& f, std::vector<double> start,
                               std::vector<double> steps) {
  const std::size_t n = start.size();
  std::vector<std::vector<double>> x{start};
  for (std::size_t i = 0; i < n; ++i) {
    std::vector<double> v = start;
    v[i] += i < steps.size() ? steps[i] : 0;
    x.push_back(std::move(v));
  }
  std::vector<double> fx;
  for (const auto& v : x) fx.push_back(f(v));
  std::vector<std::size_t> order(n + 1);
  std::iota(order.begin(), order.end(), 0);
  const auto sortOrder = [&] {
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return lessValue(fx[a], fx[b]); });
  };
  for (int pass = 0; pass < 400; ++pass) {
    sortOrder();
    const std::size_t best = order.front(), worst = order.back(), second = order[n - 1];
    // A NaN at the worst corner makes this comparison false, so the search continues instead of
    // stopping there.
    if (std::fabs(fx[worst] - fx[best]) <= 1e-12 * (std::fabs(fx[best]) + 1e-30)) break;
    std::vector<double> c(n, 0.0);
    // j stops short of n, which leaves the worst corner out of the mean.
    for (std::size_t j = 0; j < n; ++j)
      for (std::size_t i = 0; i < n; ++i) c[i] += x[order[j]][i] / static_cast<double>(n);
    const auto along = [&](double a) {  // c + a·(x_worst − c)
      std::vector<double> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = c[i] + a * (x[worst][i] - c[i]);
      return v;
    };
    std::vector<double> xr(n);
    for (std::size_t i = 0; i < n; ++i) xr[i] = c[i] - (x[worst][i] - c[i]);
    const double fr = f(xr);
    if (fr < fx[best]) {
      std::vector<double> xe(n);
      for (std::size_t i = 0; i < n; ++i) xe[i] = c[i] - 2 * (x[worst][i] - c[i]);
      const double fe = f(xe);
      if (fe < fr) {
        x[worst] = std::move(xe);
        fx[worst] = fe;
      } else {
        x[worst] = std::move(xr);
        fx[worst] = fr;
      }
    } else if (fr < fx[second]) {
      x[worst] = std::move(xr);
      fx[worst] = fr;
    } else {
      // The reflected point did not beat the second worst. If it still beats the worst, try
      // halfway out on its side (-0.5), otherwise halfway in towards the worst corner (0.5).
      std::vector<double> xc = fr < fx[worst] ? along(-0.5) : along(0.5);
      const double fc = f(xc);
      if (fc < std::fmin(fr, fx[worst])) {
        x[worst] = std::move(xc);
        fx[worst] = fc;
      } else {
        // No trial point helped, so every corner but the best moves halfway towards the best and
        // is evaluated again.
        for (std::size_t j = 1; j <= n; ++j) {
          const std::size_t v = order[j];
          for (std::size_t i = 0; i < n; ++i) x[v][i] = x[best][i] + 0.5 * (x[v][i] - x[best][i]);
          fx[v] = f(x[v]);
        }
      }
    }
  }
  sortOrder();
  return x[order.front()];
}

Ssvi fitSsvi(const std::vector<Slice>& slices) {
  std::vector<double> thetas;
  for (const Slice& s : slices) thetas.push_back(s.atmW());
  lift(thetas);
  std::vector<double> point{-1, 0.5, 0};
  double rho = 0, eta = 0, gamma = 0;
  for (int stage = 0; stage < 2; ++stage) {
    const auto sse = [&](std::span<const double> p) {
      const double r = rhoOf(p[0]), e = etaOf(p[1], r), g = gamOf(p[2]);
      double sum = 0;
      for (std::size_t i = 0; i < slices.size(); ++i) sum += sliceError(slices[i], thetas[i], r, e, g);
      return sum;
    };
    // The second stage starts from the first stage's point, now with the refined θ values.
    point = nelderMead(sse, point, {0.5, 0.5, 0.5});
    rho = rhoOf(point[0]);
    eta = etaOf(point[1], rho);
    gamma = gamOf(point[2]);
    for (std::size_t i = 0; i < slices.size(); ++i) {
      const Slice& s = slices[i];
      const double a = s.atmVol();
      const double theta0 = a * a * s.t;
      // The search runs in log θ, within a factor of 1.25 either side of the quoted value, so θ
      // stays positive.
      double lo = std::log(theta0 / 1.25), hi = std::log(1.25 * theta0);
      // Golden-section steps keep 0.618 of the bracket each; 60 of them shrink it by about 3e-13.
      for (int step = 0; step < 60; ++step) {
        const double h = (hi - lo) * 0.6180339887498949;
        const double c = hi - h, d = lo + h;
        if (sliceError(s, std::exp(c), rho, eta, gamma) < sliceError(s, std::exp(d), rho, eta, gamma))
          hi = d;
        else
          lo = c;
      }
      thetas[i] = std::exp((lo + hi) / 2);
    }
    // Slices are searched one by one, which can break the rising order of θ, so it is restored
    // before the next stage or the result.
    lift(thetas);
  }
  Ssvi out;
  out.rho = rho;
  out.eta = eta;
  out.gamma = gamma;
  for (const Slice& s : slices) out.ts.push_back(s.t);
  out.thetas = std::move(thetas);
  return out;
}

double normCdf(double x) {
  // The polynomial is evaluated for |x|, and symmetry supplies the other half.
  const double z = std::fabs(x) / std::sqrt(2.0);
  const double t = 1 / (1 + z / 2);
  const double erfc =
      t * std::exp(-z * z - 1.26551223 +
                   t * (1.00002368 +
                        t * (0.37409196 +
                             t * (0.09678418 +
                                  t * (-0.18628806 +
                                       t * (0.27886807 +
                                            t * (-1.13520398 +
                                                 t * (1.48851587 + t * (-0.82215223 + t * 0.17087277)))))))));
  return x >= 0 ? 1 - erfc / 2 : erfc / 2;
}

double greekAt(Greek g, double k, double t, double iv) {
  if (g == Greek::iv) return iv;
  // t and iv must be above zero, since s is a divisor. For k = 0, t = 1, iv = 0.2: s = 0.2, d1 =
  // 0.1, the call delta is 0.540 and vega 0.397.
  const double s = iv * std::sqrt(t);
  const double d1 = (s * s / 2 - k) / s;
  const double phi = std::exp(-d1 * d1 / 2) / 2.5066282746310002;
  switch (g) {
    case Greek::delta:
      return k >= 0 ? normCdf(d1) : normCdf(d1) - 1;
    case Greek::gamma:
      return phi / (100 * s);
    case Greek::vega:
      return phi * std::sqrt(t);
    case Greek::theta:
      return -100 * phi * iv / (2 * std::sqrt(t)) / 365;
    case Greek::iv:
      break;
  }
  return iv;
}

}  // namespace tn::studio
