#include "lattice.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "core_math.h"

namespace tn::dividend {
namespace {

NormalDensityGrid g_grid;
std::once_flag g_grid_once;

void normal_density_grid_init() noexcept {
  for (int k = 1; k <= 798; ++k) {
    double z = static_cast<double>(k) * 0.0225 + -9.0;
    double c = (k & 1) != 0 ? 0.030000000000001137 : 0.015000000000000568;
    g_grid.z[k] = z;
    g_grid.w[k] = (c * core_exp(z * (z * -0.5))) / 2.5066282746310002;
  }
  g_grid.z[0] = -9.0;
  g_grid.z[799] = 8.9775;
  g_grid.z[800] = 9.0;
  g_grid.w[0] = 7.70983017875198e-21;
  g_grid.w[799] = 3.775196009337341e-20;
  g_grid.w[800] = 7.70983017875198e-21;
}

// Index of a read-out position: floor(u) limited to 0..M-2, taken in double before the conversion.
int64_t cell_index(double u, int64_t M) noexcept {
  double i = __builtin_floor(u);
  i = i < 0.0 ? 0.0 : i;
  double top = static_cast<double>(M - 2);
  i = i > top ? top : i;
  return static_cast<int64_t>(i);
}

// The layer's value at cell i, fraction f: the cubic through nodes i-1 .. i+2 in log price, linear in the
// two end cells. A straight line between two nodes overstates a convex value by O(dx²) at every paid
// dividend, which made the price converge at first order from above; the cubic's error is O(dx⁴) where the
// layer is smooth.
double dividend_read(const double* V, int64_t i, double f, int64_t M) noexcept {
  if (i < 1 || i > M - 3) return V[i] + (V[i + 1] - V[i]) * f;
  const double v0 = V[i - 1], v1 = V[i], v2 = V[i + 1], v3 = V[i + 2];
  // Lagrange weights at nodes -1, 0, 1, 2 for the point f in [0, 1].
  const double fm = f - 1.0, fp = f + 1.0, f2 = f - 2.0;
  const double w0 = -(f * (fm * f2)) / 6.0;
  const double w1 = (fp * (fm * f2)) * 0.5;
  const double w2 = -(fp * (f * f2)) * 0.5;
  const double w3 = (fp * (f * fm)) / 6.0;
  return ((w0 * v0 + w1 * v1) + w2 * v2) + w3 * v3;
}

}  // namespace

const NormalDensityGrid& normal_density_grid_once() noexcept {
  std::call_once(g_grid_once, normal_density_grid_init);
  return g_grid;
}

std::vector<std::pair<int64_t, double>> dividend_schedule(std::span<const CashDividend> dividends,
                                                          int32_t steps, double tau) {
  const double N = steps;
  const double dt = tau / N;
  std::vector<std::pair<int64_t, double>> paid;
  for (const CashDividend& d : dividends) {
    if (!(d.t > 0.0 && d.t <= tau && d.amount > 0.0)) continue;
    double n = d.t / dt;
    n = n < 0.0 ? 0.0 : (n > N + 1.0 ? N + 1.0 : n);  // keeps the rounding in range; dt > 0 here
    n = std::clamp(round_half_even(n), 1.0, N);
    paid.emplace_back(static_cast<int64_t>(n), d.amount);
  }
  std::stable_sort(paid.begin(), paid.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  return paid;
}

bool dividend_lattice_build(DividendLattice& lattice, int32_t is_call,
                            std::span<const CashDividend> dividends, int32_t steps, double x0, double K,
                            double sigma, double r, double tau) {
  const int64_t N = steps;
  const double dt = tau / static_cast<double>(N);
  const double dx = sigma * __builtin_sqrt(dt * 3.0);
  if (!(dx > 0.0) || !(dx < __builtin_inf())) return false;
  // Branch weights 1/6 ± g around 2/3: with |g| > 1/√12 (drift large against the volatility,
  // (r − σ²/2)²·dt > σ²) a step amplifies the smooth modes and the recursion grows without bound.
  const double g = ((r - sigma * (sigma * 0.5)) * __builtin_sqrt(dt / 12.0)) / sigma;
  if (__builtin_fabs(g) > 0.28867513459481287) return false;
  const double S0 = core_exp(x0);

  // Nodes below the band for the total of every listed amount, whatever its time or sign.
  double A = 0.0;
  for (const CashDividend& d : dividends) A = A + d.amount;
  double e = 0.0;
  if (A > 0.0) {
    double q = std::max(1.0 - A / S0, 0.05);
    e = __builtin_ceil(-core_log(q) / dx) + 2.0;
  }
  const double a = __builtin_ceil(7.0 * __builtin_sqrt(static_cast<double>(N) / 3.0));
  const double Md = 2.0 * a + e + 1.0;
  if (!(Md <= kDividendMaxNodes)) return false;
  const int64_t M = static_cast<int64_t>(Md);
  const int64_t c = static_cast<int64_t>(a + e);

  std::vector<double>& lp = lattice.log_prices;
  std::vector<double>& V = lattice.values;
  lp.assign(M, 0.0);
  V.assign(M, 0.0);
  std::vector<double> P(M), F(M), U(M), Wd(M);
  for (int64_t j = 0; j < M; ++j) {
    lp[j] = x0 + static_cast<double>(j - c) * dx;
    P[j] = core_exp(lp[j]);
    F[j] = is_call != 0 ? nanmax(P[j] - K, 0.0) : nanmax(K - P[j], 0.0);
    V[j] = F[j];
  }
  const double disc = core_exp(-(r * dt));
  const double pu = g + 0.16666666666666666;
  const double pd = 0.16666666666666666 - g;
  const double pm = 0.6666666666666666;

  const std::vector<std::pair<int64_t, double>> paid = dividend_schedule(dividends, steps, tau);
  auto next = paid.begin();
  // The layer at a dividend step is max(continuation, payoff): the kink where they meet is read apart, the
  // continuation by the cubic and the payoff at the dropped price exactly. At expiry there is no
  // continuation yet; after one amount of a step the next reads the value it left.
  bool continuation = false;
  for (int64_t n = N; n >= 1; --n) {
    for (; next != paid.end() && next->first == n; ++next) {
      const double D = next->second;
      for (int64_t j = 0; j < M; ++j) {
        const double p = P[j] - D;
        const double y = (core_log(nanmax(p, 1e-300)) - lp[0]) / dx;
        const double fp = is_call != 0 ? nanmax(p - K, 0.0) : nanmax(K - p, 0.0);
        double w;
        if (y < 0.0) {
          w = is_call != 0 ? 0.0 : nanmax(K - p, 0.0);
        } else if (y != y) {
          w = y;
        } else if (!continuation) {
          w = fp;
        } else {
          int64_t i = cell_index(y, M);
          double f = y - static_cast<double>(i);
          f = f < 0.0 ? 0.0 : (f > 1.0 ? 1.0 : f);
          w = nanmax(dividend_read(U.data(), i, f, M), fp);
        }
        Wd[j] = w;
      }
      for (int64_t j = 0; j < M; ++j) {
        U[j] = Wd[j];
        V[j] = nanmax(Wd[j], F[j]);
      }
      continuation = true;
    }
    for (int64_t j = 1; j < M - 1; ++j) U[j] = ((pu * V[j + 1] + pm * V[j]) + pd * V[j - 1]) * disc;
    U[0] = (U[1] + U[1]) - U[2];
    U[M - 1] = (U[M - 2] + U[M - 2]) - U[M - 3];
    for (int64_t j = 0; j < M; ++j) V[j] = nanmax(U[j], F[j]);
    continuation = true;
  }
  return true;
}

double dividend_lattice_value(const DividendLattice& lattice, double x, double r, double sigma, double t,
                              double D) noexcept {
  const double* lp = lattice.log_prices.data();
  const double* values = lattice.values.data();
  const int64_t M = static_cast<int64_t>(lattice.values.size());
  const double origin = lp[0];
  const double spacing = lp[1] - lp[0];
  auto read = [&](double y) noexcept {
    double p = core_exp(y) - D;
    double u = (core_log(nanmax(p, 1e-300)) - origin) / spacing;
    if (u != u) return u;
    int64_t i = cell_index(u, M);
    return values[i] + (u - static_cast<double>(i)) * (values[i + 1] - values[i]);
  };
  if (t <= 0.0) return read(x);
  const NormalDensityGrid& grid = normal_density_grid_once();
  const double m = x + t * (r + sigma * (sigma * -0.5));
  const double s = sigma * __builtin_sqrt(t);
  double sum = 0.0;
  for (int k = 0; k < kNormalGridNodes; ++k) sum = sum + grid.w[k] * read(m + s * grid.z[k]);
  return sum * core_exp(-(r * t));
}

bool dividend_american_value(int32_t is_call, std::span<const CashDividend> dividends, int32_t steps,
                             double* value, double* delta, double S, double K, double sigma, double r,
                             double T) {
  DividendLattice lattice;
  if (!dividend_lattice_build(lattice, is_call, dividends, steps, core_log(S), K, sigma, r, T)) return false;
  const int64_t M = static_cast<int64_t>(lattice.values.size());
  const double a = __builtin_ceil(7.0 * __builtin_sqrt(static_cast<double>(steps) / 3.0));
  const int64_t c = M - static_cast<int64_t>(a) - 1;
  const std::vector<double>& v = lattice.values;
  const std::vector<double>& lp = lattice.log_prices;
  *value = v[c];
  if (delta != nullptr) *delta = (v[c + 1] - v[c - 1]) / (core_exp(lp[c + 1]) - core_exp(lp[c - 1]));
  return true;
}

}  // namespace tn::dividend
