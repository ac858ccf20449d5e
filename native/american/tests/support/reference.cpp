/*
 * Prices European and American options by several independent routes: a closed form, a binomial
 * tree with continuous yield, a lattice with cash dividends and a finite-difference solver. Each
 * American method starts from the payoff at expiry, rolls values back to today and takes the
 * larger of holding and exercising as it goes. The Richardson functions run one method at two
 * resolutions and combine the results to cancel the leading error. The two dividend methods keep a
 * fixed grid in log price, and today's spot sits on a known node where the answer is read.
 */
#include "reference.h"

#include <algorithm>
#include <cmath>

namespace tn::testref {
namespace {

long double norm_cdf_ld(long double x) {
  return 0.5L * std::erfc(-x / std::sqrt(2.0L));
}

// Peizer–Pratt inversion (method 2) of the binomial distribution for n steps.
double peizer_pratt(double z, int32_t n) {
  const double nn = n;
  const double a = z / (nn + 1.0 / 3.0 + 0.1 / (nn + 1.0));
  const double v = 0.25 - 0.25 * std::exp(-a * a * (nn + 1.0 / 6.0));
  // The sign of z picks the side of one half: z = 0 gives exactly 0.5, a negative z less.
  return 0.5 + std::copysign(std::sqrt(v), z);
}

}  // namespace

long double bsm_price_ld(const Option& o) {
  // The inputs are widened first so that all later arithmetic is in long double. T and sigma must
  // be positive, because sd is a divisor.
  const long double S = o.S, K = o.K, T = o.T, r = o.r, q = o.q, v = o.sigma;
  const long double sd = v * std::sqrt(T);
  const long double d1 = (std::log(S / K) + (r - q + v * v / 2) * T) / sd, d2 = d1 - sd;
  const long double dq = std::exp(-q * T), dr = std::exp(-r * T);
  if (o.call) return S * dq * norm_cdf_ld(d1) - K * dr * norm_cdf_ld(d2);
  return K * dr * norm_cdf_ld(-d2) - S * dq * norm_cdf_ld(-d1);
}

double bsm_price(const Option& o) {
  return static_cast<double>(bsm_price_ld(o));
}

double lr_tree(const Option& o, int32_t n, bool european) {
  const double dt = o.T / n;
  const double sd = o.sigma * std::sqrt(o.T);
  const double d1 = (std::log(o.S / o.K) + (o.r - o.q + 0.5 * o.sigma * o.sigma) * o.T) / sd;
  const double d2 = d1 - sd;
  const double p = peizer_pratt(d2, n), pp = peizer_pratt(d1, n);
  const double growth = std::exp((o.r - o.q) * dt);
  const double u = growth * pp / p;
  // This choice of d makes p·u + (1 − p)·d equal growth, so the tree's mean matches the forward.
  const double d = (growth - p * u) / (1.0 - p);
  const double disc = std::exp(-o.r * dt);
  const double pu = disc * p, pd = disc * (1.0 - p);
  const double theta = o.call ? 1.0 : -1.0;
  // A node at step i with j up moves has spot S·up[j]·down[i − j]; the tables spare an exponential
  // per node in the double loop.
  std::vector<double> V(n + 1), up(n + 1), down(n + 1);
  const double lu = std::log(u), ld = std::log(d);
  for (int32_t j = 0; j <= n; ++j) {
    up[j] = std::exp(j * lu);
    down[j] = std::exp(j * ld);
  }
  for (int32_t j = 0; j <= n; ++j) V[j] = std::max(theta * (o.S * up[j] * down[n - j] - o.K), 0.0);
  for (int32_t i = n - 1; i >= 0; --i) {
    // The update is in place, so j must ascend: V[j + 1] still holds the later step's value when
    // V[j] is overwritten.
    for (int32_t j = 0; j <= i; ++j) {
      double cont = pu * V[j + 1] + pd * V[j];
      if (!european) cont = std::max(cont, theta * (o.S * up[j] * down[i - j] - o.K));
      V[j] = cont;
    }
  }
  return V[0];
}

double lr_richardson(const Option& o, int32_t n1, int32_t n2) {
  // An error of c/n cancels only if n2 is about twice n1: with 4001 and 8001, 2/8001 and 1/4001
  // nearly agree.
  return 2.0 * lr_tree(o, n2) - lr_tree(o, n1);
}

double dividend_tree(bool call, double S, double K, double T, double r, double sigma,
                     const std::vector<Dividend>& dividends, int32_t n) {
  const double dt = T / n;
  const double dx = sigma * std::sqrt(dt);
  const double u = std::exp(dx), d = std::exp(-dx);
  const double p = (std::exp(r * dt) - d) / (u - d);
  const double disc = std::exp(-r * dt);
  double total = 0.0;
  for (const Dividend& dv : dividends) total += dv.amount;
  // One step moves the log price by dx = σ√dt, so 12·√n nodes span 12·σ√T. For n = 10000 that is
  // 1200 nodes on each side.
  const int32_t spread = static_cast<int32_t>(std::ceil(12.0 * std::sqrt(static_cast<double>(n))));
  int32_t shift = 0;
  // Extra nodes below leave room for the drops. With S = 100, total 5 and dx = 0.003, −ln(0.95)/dx
  // is 17.1, giving 18 + 2 = 20. The floor of 0.05 keeps the logarithm finite when dividends reach
  // the spot.
  if (total > 0.0)
    shift = static_cast<int32_t>(std::ceil(-std::log(std::max(1.0 - total / S, 0.05)) / dx)) + 2;
  const int32_t lo = -(spread + shift), hi = spread;
  const int32_t m = hi - lo + 1;
  std::vector<double> x(m), P(m), F(m), V(m), W(m);
  const double x0 = std::log(S);
  for (int32_t k = 0; k < m; ++k) {
    x[k] = x0 + (lo + k) * dx;
    P[k] = std::exp(x[k]);
    F[k] = std::max(call ? P[k] - K : K - P[k], 0.0);
    V[k] = F[k];
  }
  // Replaces the values after a dividend by those just before it. Results go to W because V is
  // still being read at lower nodes.
  auto pay = [&](double D) {
    for (int32_t k = 0; k < m; ++k) {
      const double after = P[k] - D;
      double w;
      if (after <= 0.0 || std::log(after) < x[0]) {
        w = call ? 0.0 : std::max(K - after, 0.0);
      } else {
        const double pos = (std::log(after) - x[0]) / dx;
        // The cap keeps V[i + 1] inside the array if rounding puts pos on the last node.
        const int32_t i = std::min(static_cast<int32_t>(pos), m - 2);
        const double f = pos - i;
        w = V[i] + (V[i + 1] - V[i]) * f;
      }
      W[k] = std::max(w, F[k]);
    }
    V.swap(W);
  };
  auto paid_at = [&](int32_t step, auto&& f) {
    for (const Dividend& dv : dividends) {
      if (!(dv.t > 0.0 && dv.t <= T && dv.amount > 0.0)) continue;
      int32_t s = static_cast<int32_t>(std::nearbyint(dv.t / dt));
      // Step 0 is not visited by the backward loop, so an early dividend moves to step 1: with dt
      // = 0.01, t = 0.004 rounds to 0 and is clamped to 1.
      s = std::clamp(s, 1, n);
      if (s == step) f(dv.amount);
    }
  };
  for (int32_t step = n; step >= 1; --step) {
    // The dividend comes before the rollback, since V holds values at this step's date until the
    // next line discounts them.
    paid_at(step, pay);
    for (int32_t k = 1; k < m - 1; ++k) W[k] = std::max(disc * (p * V[k + 1] + (1.0 - p) * V[k - 1]), F[k]);
    // The edge nodes lack a neighbour, so they are extrapolated linearly and floored at the
    // payoff; a lower edge with no payoff is worth 0.
    W[0] = F[0] > 0.0 ? std::max(2.0 * W[1] - W[2], F[0]) : 0.0;
    W[m - 1] = std::max(2.0 * W[m - 2] - W[m - 3], F[m - 1]);
    V.swap(W);
  }
  return V[-lo];
}

double dividend_tree_richardson(bool call, double S, double K, double T, double r, double sigma,
                                const std::vector<Dividend>& dividends, int32_t n) {
  return 2.0 * dividend_tree(call, S, K, T, r, sigma, dividends, 2 * n) -
         dividend_tree(call, S, K, T, r, sigma, dividends, n);
}

namespace {

// The grid spacing for about J nodes with S and K on nodes (a clean O(h²) at the payoff's kink).
long double fd_spacing(double S0, double K, double T, double sigma, const std::vector<Dividend>& dividends,
                       int32_t J) {
  long double total = 0;
  for (const Dividend& d : dividends)
    if (d.t > 0 && d.t <= T && d.amount > 0) total += d.amount;
  const long double sd = sigma * std::sqrt(static_cast<long double>(T));
  const long double width = 18 * sd - std::log(std::max(0.05L, 1 - total / S0));
  long double h = width / J;
  const long double lk = std::log(static_cast<long double>(K) / S0);
  // Rounds ln(K/S) to a whole number of spacings: −0.223 at h = 0.01 becomes −22 steps of about
  // 0.01014. The guard matters because a smaller distance could round to 0 and divide by it.
  if (std::fabs(lk) > h) h = lk / std::llround(lk / h);
  return h;
}

// The finite-difference value on spacing h with about J time steps over T, each stretch between ex-dates
// taking fine times its share (fine 2 halves every step of fine 1).
long double fd_value(bool call, double S0d, double Kd, double Td, double rd, double sigmad,
                     const std::vector<Dividend>& dividends, long double h, int32_t J, int32_t fine) {
  using R = long double;
  const R S0 = S0d, K = Kd, T = Td, r = rd, sigma = sigmad;
  std::vector<Dividend> paid;
  R total = 0;
  for (const Dividend& d : dividends)
    if (d.t > 0 && d.t <= Td && d.amount > 0) {
      paid.push_back(d);
      total += d.amount;
    }
  // Latest ex-date first, because the march runs backward from expiry.
  std::sort(paid.begin(), paid.end(), [](const Dividend& a, const Dividend& b) { return a.t > b.t; });
  const R sd = sigma * std::sqrt(T);
  R xlo = std::log(S0) - 9 * sd + std::log(std::max(R(0.05), 1 - total / S0));
  const R xhi = std::log(S0) + 9 * sd;
  const int32_t j0 = static_cast<int32_t>(std::ceil((std::log(S0) - xlo) / h));
  // Shifts the lower end so that node j0 falls on ln S0, which lets the result be returned without
  // interpolation.
  xlo = std::log(S0) - j0 * h;
  const int32_t n = static_cast<int32_t>(std::ceil((xhi - xlo) / h));
  std::vector<R> S(n + 1), g(n + 1), V(n + 1), Vn(n + 1), rhs(n + 1), Bp(n + 1), Rp(n + 1);
  for (int32_t j = 0; j <= n; ++j) {
    S[j] = std::exp(xlo + j * h);
    g[j] = std::max(call ? S[j] - K : K - S[j], R(0));
    V[j] = g[j];
  }
  const R a = sigma * sigma / (2 * h * h), b = (r - sigma * sigma / 2) / (2 * h);
  const R lo = a - b, di = -(2 * a + r), up = a + b;
  // (I - theta dt L) Vn = (I + (1 - theta) dt L) V with V >= g; the ends hold the payoff.
  auto step = [&](R dt, R theta) {
    for (int32_t j = 1; j < n; ++j)
      rhs[j] = V[j] + (1 - theta) * dt * (lo * V[j - 1] + di * V[j] + up * V[j + 1]);
    const R A = -theta * dt * lo, B = 1 - theta * dt * di, C = -theta * dt * up;
    if (!call) {  // exercise below the boundary: eliminate downward, substitute upward with the maximum
      Bp[n - 1] = B;
      // The known end value g[n] moves to the right-hand side, leaving a system in the interior
      // nodes only.
      Rp[n - 1] = rhs[n - 1] - C * g[n];
      for (int32_t j = n - 2; j >= 1; --j) {
        const R m = C / Bp[j + 1];
        Bp[j] = B - m * A;
        Rp[j] = rhs[j] - m * Rp[j + 1];
      }
      Vn[0] = g[0];
      // The maximum is taken inside the substitution, so each exercised node feeds its neighbour's
      // value; applying it afterwards would not solve the constrained problem.
      for (int32_t j = 1; j < n; ++j) Vn[j] = std::max((Rp[j] - A * Vn[j - 1]) / Bp[j], g[j]);
    } else {  // exercise above the boundary: the mirror image
      Bp[1] = B;
      Rp[1] = rhs[1] - A * g[0];
      for (int32_t j = 2; j < n; ++j) {
        const R m = A / Bp[j - 1];
        Bp[j] = B - m * C;
        Rp[j] = rhs[j] - m * Rp[j - 1];
      }
      Vn[n] = g[n];
      for (int32_t j = n - 1; j >= 1; --j) Vn[j] = std::max((Rp[j] - C * Vn[j + 1]) / Bp[j], g[j]);
    }
    Vn[0] = g[0];
    Vn[n] = g[n];
    std::swap(V, Vn);
  };
  auto march = [&](R length) {
    // The factor fine multiplies after the rounding and the minimum of 4, so fine = 2 gives
    // exactly twice the steps on each stretch.
    const int32_t m = std::max(4, static_cast<int32_t>(std::ceil(length / T * J))) * fine;
    const R dt = length / m;
    // Four implicit half steps cover two full steps, so the next loop starts at 2 and the total is
    // m·dt. They damp the oscillations Crank–Nicolson would carry on from a kink.
    for (int32_t k = 0; k < 4; ++k) step(dt / 2, 1);
    for (int32_t k = 2; k < m; ++k) step(dt, 0.5L);
  };
  R done = 0;  // time to expiry reached
  for (const Dividend& d : paid) {
    const R tau = T - d.t;
    // Dividends on the same date skip the march and are applied one after the other; one paid at
    // expiry acts directly on the payoff.
    if (tau > done) march(tau - done);
    done = std::max(done, tau);
    for (int32_t j = 0; j <= n; ++j) {
      const R p = S[j] - d.amount;
      R w;
      const R u = p > 0 ? (std::log(p) - xlo) / h : R(-1);
      // The cubic reads V[k − 1], so positions below node 1 are handled here, including a spot the
      // dividend wipes out, marked by −1.
      if (u < 1) {
        w = call ? R(0) : K - p;  // below the grid a put is exercised and a call worthless
      } else {
        // The cap at n − 2 keeps V[k + 2] within the grid.
        const int32_t k = std::min(static_cast<int32_t>(u), n - 2);
        const R f = u - k, v0 = V[k - 1], v1 = V[k], v2 = V[k + 1], v3 = V[k + 2];
        w = v1 + f * ((v2 - v0) / 2 +
                      f * ((2 * v0 - 5 * v1 + 4 * v2 - v3) / 2 + f * (3 * (v1 - v2) + v3 - v0) / 2));
      }
      // Exercise just before the drop is allowed, at the spot that still includes the dividend.
      Vn[j] = std::max(w, g[j]);
    }
    std::swap(V, Vn);
  }
  if (T > done) march(T - done);
  return V[j0];
}

}  // namespace

long double dividend_fd(bool call, double S, double K, double T, double r, double sigma,
                        const std::vector<Dividend>& dividends, int32_t J) {
  return fd_value(call, S, K, T, r, sigma, dividends, fd_spacing(S, K, T, sigma, dividends, J), J, 1);
}

double dividend_fd_richardson(bool call, double S, double K, double T, double r, double sigma,
                              const std::vector<Dividend>& dividends, int32_t J) {
  // The fine grid halves the coarse one exactly, so that the two errors stand in the ratio 4.
  const long double h = fd_spacing(S, K, T, sigma, dividends, J);
  const long double coarse = fd_value(call, S, K, T, r, sigma, dividends, h, J, 1);
  const long double fine = fd_value(call, S, K, T, r, sigma, dividends, h / 2, J, 2);
  // If the coarse error is 4e and the fine one e, (fine − coarse)/3 is −e, which cancels the fine
  // error.
  return static_cast<double>(fine + (fine - coarse) / 3);
}

}  // namespace tn::testref
