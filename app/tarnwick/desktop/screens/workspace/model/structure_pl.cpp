/*
 * Turns a list of legs and a quote dataset into one StructurePl, keeping no state between calls.
 * Legs are first resolved to quotes with a fill and a vol; these give the premium and the spot
 * grid that the later steps share. Curves before expiry go through the Valuer, one batch per
 * curve, while the expiry curve is plain intrinsic value. Breakevens are read off the expiry curve
 * and the probability of profit needs both, so the order of the steps matters.
 */
#include "structure_pl.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "chain_model.h"

namespace tn::workspace {

namespace {

struct LiveLeg {
  const Quote* q;
  int32_t qty;
  double sigma;  // the contract's iv, 0.2 when not finite
  double fill;
  std::size_t index;
};

// A missing iv series, an index past its end and a non-finite entry all become NaN first and so
// end as 0.2.
double ivOf(const Dataset& d, std::size_t i) {
  const auto* iv = d.seriesOf("iv");
  const double v = iv != nullptr && i < iv->size() ? (*iv)[i] : kNaN;
  return std::isfinite(v) ? v : 0.2;
}

// Queues one row per leg and spot, leg after leg, so a single valuer call covers the whole curve.
// volShift is an absolute fraction: 0.05 lifts a vol of 0.20 to 0.25.
std::vector<double> plAt(const std::vector<LiveLeg>& legs, const std::vector<double>& spots, double t,
                         double volShift, double premium, Valuer& valuer) {
  const std::size_t n = spots.size();
  OptionColumns c;
  std::vector<int32_t> american;
  for (const LiveLeg& l : legs) {
    for (double s : spots) {
      c.S.push_back(s);
      c.K.push_back(l.q->strike);
      // The floor keeps T positive when t reaches or passes the leg's expiry.
      c.T.push_back(std::max(l.q->T - t, 1e-6));
      c.r.push_back(l.q->r);
      c.q.push_back(l.q->q);
      c.sigma.push_back(std::max(0.01, l.sigma + volShift));
      c.call.push_back(l.q->call ? 1 : 0);
      american.push_back(l.q->american ? 1 : 0);
    }
  }
  const std::vector<double> v = valuer.values(c, american);
  if (v.size() != c.size()) throw std::runtime_error("The engine returned " + std::to_string(v.size()) + " values for " +
                                                     std::to_string(c.size()) + " rows.");
  std::vector<double> out(n, 0.0);
  for (std::size_t j = 0; j < n; ++j) {
    double sum = 0;
    // Row k * n + j holds leg k at spot j: with 121 spots, leg 1 at spot 5 is v[126].
    for (std::size_t k = 0; k < legs.size(); ++k) sum += legs[k].qty * v[k * n + j] * 100.0;
    out[j] = sum - premium;
  }
  return out;
}

double expiryPl(const std::vector<LiveLeg>& legs, double s, double premium) {
  double sum = 0;
  for (const LiveLeg& l : legs)
    sum += l.qty * (l.q->call ? std::max(0.0, s - l.q->strike) : std::max(0.0, l.q->strike - s)) * 100.0;
  return sum - premium;
}

int sgn(double x) { return (x > 0) - (x < 0); }

}  // namespace

std::string curveLabel(double days) {
  if (days == 0) return "Today";
  return "T+" + std::to_string(static_cast<long long>(std::round(days))) + "d";
}

// For Tmin = 30/365, d is 29.5 and the rows fall in steps of 3.6875 down to 0. The floor of 1
// keeps the rows distinct when less than a day and a half is left.
std::vector<double> plDays(double Tmin) {
  const double d = std::max(1.0, 365.0 * Tmin - 0.5);
  std::vector<double> out;
  for (int i = 0; i <= 8; ++i) out.push_back(d * (1.0 - i / 8.0));
  return out;
}

std::vector<double> breakEvensOf(const std::vector<double>& s, const std::vector<double>& e) {
  std::vector<double> out;
  for (std::size_t i = 1; i < e.size() && i < s.size(); ++i) {
    const double u = e[i - 1], v = e[i];
    // Interpolates the zero: -50 at 100 and 150 at 102 give 100.5. A grid spot exactly at zero is
    // skipped as the right end and taken as the left end of the next interval, so it counts once.
    if (sgn(u) != sgn(v) && v != 0) out.push_back(s[i - 1] + (s[i] - s[i - 1]) * (0 - u) / (v - u));
  }
  return out;
}

StructurePl computeStructurePl(const Dataset& d, std::span<const Leg> legs, double volShift, double daysForward,
                               Valuer& valuer) {
  std::vector<LiveLeg> live;
  StructurePl r;
  for (const Leg& l : legs) {
    const Quote* q = legQuote(d, l);
    if (q == nullptr || !usable(*q) || l.qty == 0) continue;
    const double fill = l.qty > 0 ? q->ask.value_or(q->price) : q->bid.value_or(q->price);
    live.push_back({q, l.qty, ivOf(d, l.index), fill, l.index});
    r.fills.push_back(fill);
  }
  // Everything below relies on live.front(), so an empty list has to stop here.
  if (live.empty()) throw std::invalid_argument("The structure has no leg in the open data.");

  const LiveLeg& ref = live.front();
  r.S0 = ref.q->spot;
  r.Tmin = ref.q->T;
  for (const LiveLeg& l : live) r.Tmin = std::min(r.Tmin, l.q->T);
  r.sigmaRef = ref.sigma;
  // Positive for a net debit: buying one at 3.00 and selling one at 1.20 comes to 180 after the
  // factor of 100.
  for (const LiveLeg& l : live) r.premium += l.qty * l.fill;
  r.premium *= 100.0;
  r.tf = std::min(daysForward / 365.0, r.Tmin - 1e-6);
  // With a vol of 0.2 and 30 days this is 3.5 * 0.2 * 0.287, about 0.20, so the grid spans 80 to
  // 120 for a spot of 100.
  r.w = std::clamp(3.5 * r.sigmaRef * std::sqrt(std::max(r.Tmin, 2.0 / 365.0)), 0.03, 0.4);
  const double lo = r.S0 * (1 - r.w), hi = r.S0 * (1 + r.w);
  for (int i = 0; i < kGridPoints; ++i) r.grid.push_back(lo + (hi - lo) * i / (kGridPoints - 1));

  r.today = {curveLabel(daysForward), plAt(live, r.grid, r.tf, volShift, r.premium, valuer)};
  const double D = 365.0 * r.Tmin;
  // With 30 days to expiry and daysForward 0 the two extra curves are T+10d and T+20d.
  if (D - daysForward > 3) {
    for (double c : {1.0 / 3.0, 2.0 / 3.0}) {
      const double day = daysForward + (D - daysForward) * c;
      r.intermediate.push_back({curveLabel(day), plAt(live, r.grid, day / 365.0, volShift, r.premium, valuer)});
    }
  }
  for (double s : r.grid) r.expiry.push_back(expiryPl(live, s, r.premium));
  r.breakEvens = breakEvensOf(r.grid, r.expiry);

  // Probability of profit from the digital prices at the breakevens.
  const double e0 = r.expiry.front();
  if (r.breakEvens.empty()) {
    r.probProfit = e0 > 0 ? 1 : 0;
  } else {
    OptionColumns c;
    for (double be : r.breakEvens) {
      c.S.push_back(r.S0);
      c.K.push_back(be);
      c.T.push_back(std::max(r.Tmin, 1e-6));
      c.r.push_back(ref.q->r);
      c.q.push_back(ref.q->q);
      c.sigma.push_back(std::max(0.01, r.sigmaRef));
      c.call.push_back(1);
    }
    const std::vector<double> p = valuer.probItm(c);
    if (p.size() != c.size()) throw std::runtime_error("The engine returned too few probabilities.");
    // Each p[k] is the chance of ending above breakeven k, so p[k] - p[k + 1] is the chance of
    // ending between two of them. With a loss at both ends and p = 0.80, 0.25, the profit zone
    // between gives 0.55.
    double g = e0 > 0 ? 1 - p[0] : 0;
    for (std::size_t k = 0; k < r.breakEvens.size(); ++k) {
      // The first grid spot above the breakeven shows whether the zone to its right makes or loses
      // money.
      std::size_t e = 0;
      while (e < r.grid.size() && !(r.grid[e] > r.breakEvens[k])) ++e;
      e = std::min<std::size_t>(e, kGridPoints - 1);
      const double next = k + 1 < p.size() ? p[k + 1] : 0;
      if (r.expiry[e] > 0) g += p[k] - next;
    }
    r.probProfit = std::clamp(g, 0.0, 1.0);
  }

  // Extremes of the piecewise-linear expiry P/L: its kinks, S = 0 and the grid.
  double slope = 0;
  // Above the highest strike puts are worth nothing, so calls alone set the slope: one long and
  // two short give -100, an unlimited loss.
  for (const LiveLeg& l : live)
    if (l.q->call) slope += 100.0 * l.qty;
  r.unlimitedProfit = slope > 0;
  r.unlimitedLoss = slope < 0;
  std::vector<double> probe = r.expiry;
  probe.push_back(expiryPl(live, 0, r.premium));
  for (const LiveLeg& l : live) probe.push_back(expiryPl(live, l.q->strike, r.premium));
  // When a side is unlimited, this is only the extreme among the probed spots.
  r.maxProfit = *std::max_element(probe.begin(), probe.end());
  r.maxLoss = *std::min_element(probe.begin(), probe.end());

  // Aggregate Greeks in display units.
  double* sums[] = {&r.delta, &r.gamma, &r.vega, &r.theta};
  const char* names[] = {"delta", "gamma", "vega", "theta"};
  for (int k = 0; k < 4; ++k) {
    const auto* s = d.seriesOf(names[k]);
    if (s == nullptr) continue;
    for (const LiveLeg& l : live)
      if (l.index < s->size()) *sums[k] += l.qty * 100.0 * greekUnit(names[k], (*s)[l.index]);
  }

  // Date × price grid.
  r.daysLeft = plDays(r.Tmin);
  for (int i = 0; i < kGridPoints; i += 4) r.heatSpots.push_back(r.grid[static_cast<std::size_t>(i)]);
  for (double left : r.daysLeft) {
    // plDays starts at 1 or more, which can exceed the time left; the clamp then values that row
    // as of now.
    const double t = std::max(0.0, 365.0 * r.Tmin - left) / 365.0;
    r.heat.push_back(plAt(live, r.heatSpots, t, volShift, r.premium, valuer));
  }
  for (int i = 0; i < kGridPoints; i += 2) r.profileSpots.push_back(r.grid[static_cast<std::size_t>(i)]);
  return r;
}

}  // namespace tn::workspace
