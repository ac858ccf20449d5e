#include "boundary_reference.h"

#include <cmath>
#include <vector>

namespace tn::testref {
namespace {

using R = long double;

const R kPi = 3.141592653589793238462643383279502884L;

R Phi(R x) {
  return 0.5L * erfcl(-x / sqrtl(2.0L));
}

// Gauss-Legendre rule on [−1, 1] by Newton on P_n, in long double.
void gauss_legendre(int n, std::vector<R>& x, std::vector<R>& w) {
  x.assign(n, 0.0L);
  w.assign(n, 0.0L);
  for (int i = 0; i < (n + 1) / 2; ++i) {
    R z = cosl(kPi * (i + 0.75L) / (n + 0.5L));
    R dp = 0.0L;
    for (int it = 0; it < 100; ++it) {
      R p0 = 1.0L, p1 = 0.0L;
      for (int k = 0; k < n; ++k) {
        const R p2 = p1;
        p1 = p0;
        p0 = ((2.0L * k + 1.0L) * z * p1 - k * p2) / (k + 1.0L);
      }
      dp = n * (z * p0 - p1) / (z * z - 1.0L);
      const R dz = p0 / dp;
      z -= dz;
      if (fabsl(dz) < 1e-30L) break;
    }
    x[i] = -z;
    x[n - 1 - i] = z;
    w[i] = w[n - 1 - i] = 2.0L / ((1.0L - z * z) * dp * dp);
  }
}

struct Put {
  R S, K, r, q, sigma, T;
};

R european_put(const Put& p) {
  if (p.T <= 0) return fmaxl(p.K - p.S, 0.0L);
  const R a = p.sigma * sqrtl(p.T);
  const R d1 = (logl(p.S / p.K) + (p.r - p.q) * p.T) / a + a / 2;
  const R d2 = d1 - a;
  return p.K * expl(-p.r * p.T) * Phi(-d2) - p.S * expl(-p.q * p.T) * Phi(-d1);
}

// Barycentric weights over Chebyshev-Lobatto points z_k = −cos(πk/n) at v (a unit row at a node).
void barycentric(const std::vector<R>& z, R v, R* w) {
  const int n = static_cast<int>(z.size()) - 1;
  R den = 0.0L;
  for (int k = 0; k <= n; ++k) {
    const R d = v - z[k];
    if (d == 0.0L) {
      for (int j = 0; j <= n; ++j) w[j] = j == k ? 1.0L : 0.0L;
      return;
    }
    R c = (k % 2 == 0 ? 1.0L : -1.0L) / d;
    if (k == 0 || k == n) c /= 2;
    w[k] = c;
    den += c;
  }
  for (int k = 0; k <= n; ++k) w[k] /= den;
}

constexpr int kBoundaryPoints = 128;
constexpr int kPremiumPoints = 256;

R put_price(const Put& p, int n, int32_t& sweeps, bool& converged) {
  sweeps = 0;
  converged = true;
  if (p.r <= 0 && p.q >= p.r) return european_put(p);
  const R X = p.q > p.r ? p.K * p.r / p.q : p.K;
  std::vector<R> z(n + 1), tau(n + 1), H(n + 1, 0.0L), Hn(n + 1, 0.0L);
  for (int k = 0; k <= n; ++k) {
    z[k] = -cosl(kPi * k / n);
    const R x = (1.0L + z[k]) / 2.0L;
    tau[k] = p.T * x * x;
  }
  // The boundary integrals run over y ∈ (−1, 1) with u = τ·((1 + y)/2)², which removes the √u behaviour
  // at u → 0. B(τ − u) behaves like √(τ − u) as u → τ, so the rule's points are mapped once more,
  // y = 1 − 2·((1 − p)/2)², which makes the integrand smooth at that end too.
  std::vector<R> gx, gw;
  gauss_legendre(kBoundaryPoints, gx, gw);
  for (size_t j = 0; j < gx.size(); ++j) {
    const R o = (1.0L - gx[j]) / 2.0L;
    gx[j] = 1.0L - 2.0L * o * o;
    gw[j] *= 2.0L * o;
  }
  const size_t m = gx.size();
  // What does not change between sweeps, per (node i, point j): the elapsed time u, its weight, the
  // discount factors, σ√u, and the interpolation weights of B(τ_i − u) over the nodes.
  struct Point {
    R u, du, er, eq, su;
  };
  std::vector<Point> pts(static_cast<size_t>(n) * m);
  std::vector<R> weights(static_cast<size_t>(n) * m * (n + 1));
  for (int i = 1; i <= n; ++i) {
    for (size_t j = 0; j < m; ++j) {
      const R y = (1.0L + gx[j]) / 2.0L;
      Point& pt = pts[(i - 1) * m + j];
      pt.u = tau[i] * y * y;
      pt.du = tau[i] * y * gw[j];  // du = τ·(1 + y)/2 dy
      pt.er = expl(-p.r * pt.u);
      pt.eq = expl(-p.q * pt.u);
      pt.su = p.sigma * sqrtl(pt.u);
      barycentric(z, 2.0L * sqrtl((tau[i] - pt.u) / p.T) - 1.0L, &weights[((i - 1) * m + j) * (n + 1)]);
    }
  }
  for (int k = 1; k <= n; ++k) H[k] = 0.01L * tau[k] / p.T;
  for (sweeps = 1; sweeps <= 5000; ++sweeps) {
    R change = 0.0L;
    for (int i = 1; i <= n; ++i) {
      const R t = tau[i];
      const R e = sqrtl(H[i]);  // ln(X/B(τ_i))
      const R st = p.sigma * sqrtl(t);
      const R dm = (logl(X / p.K) - e + (p.r - p.q) * t) / st - st / 2;
      R N = expl(-p.r * t) * Phi(dm), D = expl(-p.q * t) * Phi(dm + st);
      R iN = 0.0L, iD = 0.0L;
      for (size_t j = 0; j < m; ++j) {
        const Point& pt = pts[(i - 1) * m + j];
        const R* w = &weights[((i - 1) * m + j) * (n + 1)];
        R h = 0.0L;
        for (int k = 1; k <= n; ++k) h += w[k] * H[k];
        // ln(B(τ)/B(τ − u)) = √H(τ − u) − √H(τ)
        const R dmu = (sqrtl(fmaxl(h, 0.0L)) - e + (p.r - p.q) * pt.u) / pt.su - pt.su / 2;
        iN += pt.er * Phi(dmu) * pt.du;
        iD += pt.eq * Phi(dmu + pt.su) * pt.du;
      }
      N += p.r * iN;
      D += p.q * iD;
      const R L = logl(p.K * N / D / X);
      Hn[i] = L < 0 ? L * L : 0.0L;
      change = fmaxl(change, fabsl(Hn[i] - H[i]));
    }
    for (int i = 1; i <= n; ++i) H[i] = Hn[i];
    if (change < 1e-17L) break;
  }
  if (sweeps > 5000) converged = false;
  auto boundary_at = [&](R t) {  // B at time to maturity t from the node values
    if (t <= 0) return X;
    std::vector<R> w(n + 1);
    barycentric(z, 2.0L * sqrtl(t / p.T) - 1.0L, w.data());
    R h = 0.0L;
    for (int k = 1; k <= n; ++k) h += w[k] * H[k];
    return X * expl(-sqrtl(fmaxl(h, 0.0L)));
  };

  const R BT = boundary_at(p.T);
  if (p.S <= BT) return p.K - p.S;
  // Premium over the exercise time τ ∈ (0, T): τ = T·((1 + y)/2)² takes the 1/√τ behaviour of the
  // distribution functions at τ → 0, y = 1 − 2·((1 − p)/2)² the √(T − τ) behaviour of the boundary at
  // τ → T.
  std::vector<R> px, pw;
  gauss_legendre(kPremiumPoints, px, pw);
  R premium = 0.0L;
  for (size_t j = 0; j < px.size(); ++j) {
    const R o = (1.0L - px[j]) / 2.0L;
    const R y = 1.0L - 2.0L * o * o;
    const R h = (1.0L + y) / 2.0L;
    const R t = p.T * h * h;
    const R dt = p.T * h * pw[j] * 2.0L * o;  // dτ = T·(1 + y)/2 dy, dy = 2o dp
    if (t <= 0) continue;
    const R B = boundary_at(p.T - t);
    const R st = p.sigma * sqrtl(t);
    const R dm = (logl(p.S / B) + (p.r - p.q) * t) / st - st / 2;
    premium += (p.r * p.K * expl(-p.r * t) * Phi(-dm) - p.q * p.S * expl(-p.q * t) * Phi(-(dm + st))) * dt;
  }
  return european_put(p) + premium;
}

}  // namespace

BoundaryReference boundary_reference(bool call, double S, double K, double T, double r, double q,
                                     double sigma, int32_t nodes) {
  Put p = call ? Put{K, S, q, r, sigma, T} : Put{S, K, r, q, sigma, T};
  BoundaryReference out;
  out.price = static_cast<double>(put_price(p, nodes, out.sweeps, out.converged));
  return out;
}

}  // namespace tn::testref
