/*
 * Values options on spot S and strike K over T years: European prices, delta, gamma and exercise
 * probability by the Black-Scholes-Merton formulas, American prices on a binomial tree. The
 * closed-form functions raise T and sigma to a tiny floor and then share d12.
 */
#include "tn_core/closed_form.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tn {

namespace {
constexpr double kFloor = 1e-9;

struct D12 {
  double d1, d2;
};

// Divides by sigma × sqrt(T), so both must be above zero; the callers raise them to kFloor first.
// S and K must be positive for the logarithm and are not checked.
D12 d12(double S, double K, double T, double r, double q, double sigma) {
  const double sq = sigma * std::sqrt(T);
  const double d1 = (std::log(S / K) + (r - q + 0.5 * sigma * sigma) * T) / sq;
  return {d1, d1 - sq};
}
}  // namespace

double normCdf(double x) {
  return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

double normPdf(double x) {
  return std::exp(-0.5 * x * x) / std::sqrt(2.0 * M_PI);
}

double bsmPrice(bool call, double S, double K, double T, double r, double q, double sigma) {
  T = std::max(T, kFloor);
  sigma = std::max(sigma, kFloor);
  const D12 d = d12(S, K, T, r, q, sigma);
  const double fs = S * std::exp(-q * T), fk = K * std::exp(-r * T);
  if (call) return fs * normCdf(d.d1) - fk * normCdf(d.d2);
  return fk * normCdf(-d.d2) - fs * normCdf(-d.d1);
}

double bsmProbItm(bool call, double S, double K, double T, double r, double q, double sigma) {
  T = std::max(T, kFloor);
  sigma = std::max(sigma, kFloor);
  const D12 d = d12(S, K, T, r, q, sigma);
  return call ? normCdf(d.d2) : normCdf(-d.d2);
}

double bsmDelta(bool call, double S, double K, double T, double r, double q, double sigma) {
  T = std::max(T, kFloor);
  sigma = std::max(sigma, kFloor);
  const D12 d = d12(S, K, T, r, q, sigma);
  const double dq = std::exp(-q * T);
  return call ? dq * normCdf(d.d1) : -dq * normCdf(-d.d1);
}

double bsmGamma(double S, double K, double T, double r, double q, double sigma) {
  T = std::max(T, kFloor);
  sigma = std::max(sigma, kFloor);
  const D12 d = d12(S, K, T, r, q, sigma);
  return std::exp(-q * T) * normPdf(d.d1) / (S * sigma * std::sqrt(T));
}

// Fills v with the payoffs at expiry, lowest price first, then steps back to today. With steps = 2
// the end prices are S × down², S and S × up².
double crrAmerican(bool call, double S, double K, double T, double r, double q, double sigma, int steps) {
  steps = std::max(steps, 1);
  sigma = std::max(sigma, kFloor);
  const double dt = std::max(T, kFloor) / steps;
  const double up = std::exp(sigma * std::sqrt(dt));
  const double down = 1 / up;
  // A drift that is large against sigma can push the raw weight outside 0 to 1; the clamp keeps it
  // a probability.
  const double p = std::clamp((std::exp((r - q) * dt) - down) / (up - down), 0.0, 1.0);
  const double disc = std::exp(-r * dt);
  const double up2 = up * up;
  auto payoff = [&](double s) { return std::max(call ? s - K : K - s, 0.0); };
  std::vector<double> v(static_cast<size_t>(steps) + 1);
  double s = S * std::pow(down, steps);
  for (int j = 0; j <= steps; ++j) {
    v[j] = payoff(s);
    s *= up2;
  }
  for (int i = steps - 1; i >= 0; --i) {
    double si = S * std::pow(down, i);
    for (int j = 0; j <= i; ++j) {
      // Rising j lets one array serve: v[j + 1] still holds the later step's value when v[j] is
      // overwritten.
      const double cont = disc * (p * v[j + 1] + (1 - p) * v[j]);
      // Early exercise: the node takes the payoff when it beats holding on.
      v[j] = std::max(cont, payoff(si));
      si *= up2;
    }
  }
  return v[0];
}

}  // namespace tn
