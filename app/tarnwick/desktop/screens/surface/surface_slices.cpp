/*
 * Turns one underlying's quotes into fit input and reshapes the fit's results for display and
 * export. Per-expiry slices come first: the studio market copies them, and the export pairs them
 * by index with the fit's results, so the list given to the export must have the order the fit was
 * made from. The gamma profile is separate and reads the dataset directly. No state is kept
 * between calls.
 */
#include "desktop/screens/surface/surface_slices.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "tn_core/time.h"

namespace tn::desk {

std::vector<SurfaceExpiry> surfaceSlices(const Dataset& dataset, std::string_view symbol) {
  const std::vector<double>* iv = dataset.seriesOf("iv");
  if (iv == nullptr) return {};
  struct Point {
    double k, iv, T;
  };
  std::vector<std::string> order;
  std::map<std::string, std::vector<Point>> groups;
  const auto& quotes = dataset.quotes();
  for (std::size_t i : dataset.rowsOf(symbol)) {
    if (i >= iv->size()) break;
    const Quote& q = quotes[i];
    const double v = (*iv)[i];
    if (!std::isfinite(v) || !(v > 0)) continue;
    // A quote nobody bids for is priced by the tick, not by a volatility: its solved iv is the floor's, far
    // above the smile in the short wings, and a handful of them pulls the whole surface off the market.
    if (q.bid && !(*q.bid > 0)) continue;
    const double F = q.spot * std::exp((q.r - q.q) * q.T);
    // Keeps the out-of-the-money side of the forward, so a strike on it counts as a call. With
    // spot 100, r 0.05, q 0.01 and T 0.5, F is about 102.02: at strike 102 the put stays and the
    // call goes. The negated tests also drop a NaN strike or forward.
    if (q.call ? !(q.strike >= F) : !(q.strike < F)) continue;
    const std::string key = Dataset::expiryKey(q);
    auto [it, fresh] = groups.try_emplace(key);
    if (fresh) order.push_back(key);
    it->second.push_back({std::log(q.strike / F), v, q.T});
  }
  std::vector<std::pair<SurfaceExpiry, std::vector<Point>>> kept;
  for (const std::string& key : order) {
    std::vector<Point>& pts = groups[key];
    // Counted before equal times merge: two groups of 4 with the same T are both dropped, not
    // joined into 8.
    if (pts.size() < 5) continue;
    double sum = 0;
    for (const Point& p : pts) sum += p.T;
    SurfaceExpiry e;
    e.key = key;
    e.T = sum / static_cast<double>(pts.size());
    kept.emplace_back(std::move(e), std::move(pts));
  }
  // Sorting puts equal times side by side for the merge below; being stable, it lets the expiry
  // seen first in the rows give the merged slice its key.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first.T < b.first.T; });
  // Equal times merge into the first, so the studio never sees two expiries at one time.
  std::vector<std::pair<SurfaceExpiry, std::vector<Point>>> merged;
  for (auto& g : kept) {
    if (!merged.empty() && merged.back().first.T == g.first.T) {
      auto& into = merged.back().second;
      into.insert(into.end(), g.second.begin(), g.second.end());
    } else {
      merged.push_back(std::move(g));
    }
  }
  std::vector<SurfaceExpiry> out;
  for (auto& [e, pts] : merged) {
    // Points arrive in row order, and a merge appends a second run, so k is sorted only here.
    // Equal k values all stay.
    std::stable_sort(pts.begin(), pts.end(), [](const Point& a, const Point& b) { return a.k < b.k; });
    for (const Point& p : pts) {
      e.k.push_back(p.k);
      e.iv.push_back(p.iv);
    }
    out.push_back(std::move(e));
  }
  return out;
}

studio::Market surfaceMarket(const Dataset& dataset, std::string_view symbol, const std::vector<SurfaceExpiry>& e) {
  studio::Market m;
  m.name = dataset.name();
  m.symbol = std::string(symbol);
  m.synthetic = dataset.synthetic();
  for (const SurfaceExpiry& x : e) {
    studio::Slice s;
    s.t = x.T;
    s.ks = x.k;
    s.ivs = x.iv;
    s.label = x.key;
    m.slices.push_back(std::move(s));
  }
  return m;
}

std::string surfaceFitKey(const Dataset& dataset, std::string_view symbol) {
  // The load time keeps a reload under the same name from matching the earlier fit.
  return dataset.name() + "/" + isoUtc(dataset.loadTime(), 3) + "/" + std::string(symbol);
}

SurfaceTable surfaceExport(std::string_view symbol, bool ssvi, const std::vector<SurfaceExpiry>& e,
                           const SurfaceFit& f) {
  SurfaceTable t;
  t.stem = "tarnwick-surface-" + std::string(symbol) + "-" + (ssvi ? "ssvi" : "svi");
  if (ssvi) {
    t.header = {"expiry", "T", "theta", "atm_vol", "rho", "eta", "gamma", "rmse"};
    for (std::size_t i = 0; i < e.size(); ++i) {
      const double theta = i < f.ssvi.theta.size() ? f.ssvi.theta[i] : kNaN;
      // Theta is total variance, so theta 0.02 at T 0.5 gives a vol of sqrt(0.04) = 0.2. A missing
      // theta is NaN and carries into the vol, but the row stays.
      t.rows.push_back({e[i].key, e[i].T, theta, std::sqrt(theta / e[i].T), f.ssvi.rho, f.ssvi.eta, f.ssvi.gamma,
                        f.ssvi.rmse});
    }
  } else {
    t.header = {"expiry", "T", "a", "b", "rho", "m", "s", "rmse", "min_g"};
    for (std::size_t i = 0; i < e.size(); ++i) {
      const SviFit s = i < f.svi.fits.size() ? f.svi.fits[i] : SviFit{};
      t.rows.push_back({e[i].key, e[i].T, s.a, s.b, s.rho, s.m, s.s, s.rmse, s.minG});
    }
  }
  return t;
}

StrikeGamma strikeGamma(const Dataset& dataset, std::string_view symbol) {
  StrikeGamma g;
  const std::vector<double>* gamma = dataset.seriesOf("gamma");
  if (gamma == nullptr) return g;
  std::map<double, double> byStrike;
  const auto& quotes = dataset.quotes();
  for (std::size_t i : dataset.rowsOf(symbol)) {
    if (i >= gamma->size()) break;
    const Quote& q = quotes[i];
    if (!q.oi || !std::isfinite((*gamma)[i]) || !std::isfinite(q.strike)) continue;
    // Calls add and puts subtract, summed over expiries. A call with gamma 0.02, open interest
    // 1000 and spot 100 adds 200,000.
    byStrike[q.strike] += (q.call ? 1.0 : -1.0) * (*gamma)[i] * *q.oi * 100 * q.spot * q.spot * 0.01;
    g.lastSpot = q.spot;
  }
  double running = 0;
  for (const auto& [k, v] : byStrike) {
    g.strikes.push_back(k);
    g.sums.push_back(v);
    g.net += v;
    const double next = running + v;
    // Sums of -3, 1 and 4 at strikes 90, 100 and 110 run -3, -2, 2, so the crossing is 110. The
    // first strike never counts, as the run starts at 0.
    if ((running < 0 && next >= 0) || (running > 0 && next <= 0)) g.zeroGamma = k;
    running = next;
  }
  return g;
}

}  // namespace tn::desk
