#include "tn_data/synthetic_chain.h"

#include <algorithm>
#include <cmath>

#include "tn_core/closed_form.h"
#include "tn_core/expiry.h"
#include "tn_core/osi.h"
#include "tn_core/rng.h"

namespace tn {

namespace {

std::string dateText(const CivilDate& c) {
  char buf[16];
  const int y = static_cast<int>(c.year);
  buf[0] = static_cast<char>('0' + y / 1000 % 10);
  buf[1] = static_cast<char>('0' + y / 100 % 10);
  buf[2] = static_cast<char>('0' + y / 10 % 10);
  buf[3] = static_cast<char>('0' + y % 10);
  buf[4] = '-';
  buf[5] = static_cast<char>('0' + c.month / 10);
  buf[6] = static_cast<char>('0' + c.month % 10);
  buf[7] = '-';
  buf[8] = static_cast<char>('0' + c.day / 10);
  buf[9] = static_cast<char>('0' + c.day % 10);
  return std::string(buf, 10);
}

int64_t utcDay(Time t) {
  const int64_t us = t.time_since_epoch().count();
  int64_t d = us / 86'400'000'000LL;
  if (us % 86'400'000'000LL < 0) --d;
  return d;
}

// Fills missing sides, open interest and dealer position of one quote.
void complete(Quote& q) {
  if (std::isfinite(q.price) && q.price > 0) {
    const double half = std::max(0.01, roundCents(0.01 * q.price));
    if (!q.bid) q.bid = roundCents(std::max(0.0, q.price - half));
    if (!q.ask) q.ask = roundCents(q.price + half);
  }
  SplitMix64 g(fnv1a64(q.label()));
  const double x = q.strike / q.spot - 1;
  const double w = 1 / (1 + 25 * x * x);
  const double uOi = g.u();
  if (!q.oi) q.oi = std::round(50 + 4950 * uOi * w);
  const double uPos = g.u();
  if (!q.dealerPos) q.dealerPos = std::round(*q.oi * (2 * uPos - 1));
}

}  // namespace

std::string expiryLabel(const Quote& q, Time valuation) {
  std::optional<Time> close = expiryInstant(q.expiry);
  int month = 0, day = 0;
  if (close) {
    auto p = parseIsoParts(q.expiry);
    month = p->month;
    day = p->day;
    // A quote's own time to expiry says when it was valued (a file's T column, or its timestamp), so the
    // days count from there, as the prices do; the valuation given is for quotes without one.
    if (std::isfinite(q.T) && q.T >= 0 && q.T <= 1e4)
      valuation =
          *close - std::chrono::microseconds(static_cast<int64_t>(std::llround(q.T * kSecondsPerYear * 1e6)));
  } else {
    // Kept within ±10,000 years so the instant stays representable.
    const double T = std::isfinite(q.T) ? std::clamp(q.T, -1e4, 1e4) : 0;
    close =
        valuation + std::chrono::microseconds(static_cast<int64_t>(std::llround(T * kSecondsPerYear * 1e6)));
    const Civil c = utcCivil(*close);
    month = c.month;
    day = c.day;
  }
  const int64_t us = (*close - valuation).count();
  int64_t days = us / 86'400'000'000LL;
  if (us % 86'400'000'000LL < 0) --days;
  return std::string(monthAbbrev(month)) + " " + std::to_string(day) + " · " + std::to_string(days) + "d";
}

BarsPtr syntheticBars(int n, double s0, uint64_t seed) {
  auto bars = std::make_shared<Bars>();
  if (n <= 0) return bars;
  bars->time.reserve(n);
  bars->open.reserve(n);
  bars->high.reserve(n);
  bars->low.reserve(n);
  bars->close.reserve(n);
  bars->volume.reserve(n);
  SplitMix64 g(seed);
  double open = roundCents(s0);
  for (int i = 0; i < n; ++i) {
    const double close = roundCents(std::max(0.01, open * (1 + 0.012 * g.z())));
    const double high = roundCents(std::max(open, close) * (1 + 0.004 * g.u()));
    const double low = roundCents(std::max(0.01, std::min(open, close) * (1 - 0.004 * g.u())));
    const double volume = std::round(1e6 * (0.5 + g.u()));
    bars->time.push_back(1'764'547'200'000.0 + static_cast<double>(i) * 86'400'000.0);
    bars->open.push_back(open);
    bars->high.push_back(high);
    bars->low.push_back(low);
    bars->close.push_back(close);
    bars->volume.push_back(volume);
    open = close;
  }
  return bars;
}

BarsPtr barsFor(std::string_view symbol, double spot) {
  BarsPtr bars = syntheticBars(260, spot, fnv1a64(symbol));
  // The walk starts at the spot and drifts away from it; the chart, the quote pane's statistics and the chain
  // must agree on today's price, so the walk is scaled to end at the spot. Scaling keeps every bar's order of
  // low, open, close and high, and rounding to cents is monotone, so the bars stay well formed.
  if (!(std::isfinite(spot) && spot > 0) || bars->close.empty()) return bars;
  const double last = bars->close.back();
  if (!(last > 0)) return bars;
  const double f = spot / last;
  for (auto* col : {&bars->open, &bars->high, &bars->low, &bars->close})
    for (double& x : *col) x = std::max(0.01, roundCents(x * f));
  bars->close.back() = roundCents(spot);
  return bars;
}

void completeSynthetic(Dataset& dataset) {
  if (!dataset.synthetic()) return;
  for (Quote& q : dataset.mutableQuotes()) complete(q);
}

double syntheticVol(double K, double S, double T, double r, double q) {
  const double atm = 0.18 + 0.02 * (0.25 - std::min(std::max(T, 0.0), 0.25)) / 0.25;
  if (!(T > 0)) return atm;
  // An SSVI surface, so the sample's smile is one a surface fit can reproduce: its skew steepens towards
  // short expiries as in listed markets, and it is free of static arbitrage (eta·(1 + |rho|) < 2, gamma <
  // 0.5).
  const double theta = atm * atm * T;
  const double phi =
      kSyntheticEta / (std::pow(theta, kSyntheticGamma) * std::pow(1 + theta, 1 - kSyntheticGamma));
  const double k = std::log(K / (S * std::exp((r - q) * T)));
  const double u = phi * k + kSyntheticRho;
  const double w =
      theta / 2 * (1 + kSyntheticRho * phi * k + std::sqrt(u * u + 1 - kSyntheticRho * kSyntheticRho));
  const double v = std::sqrt(std::max(w, 0.0) / T);
  return std::isfinite(v) ? std::clamp(v, 0.05, 1.5) : 1.5;
}

std::vector<Quote> syntheticChain(const ChainSpec& spec) {
  std::vector<Quote> out;
  const int64_t day0 = utcDay(spec.valuation);
  std::vector<int> days = spec.expiryDays;
  std::sort(days.begin(), days.end());
  days.erase(std::unique(days.begin(), days.end()), days.end());
  std::vector<UnderlyingSpec> unds = spec.underlyings;
  std::stable_sort(unds.begin(), unds.end(),
                   [](const UnderlyingSpec& a, const UnderlyingSpec& b) { return a.symbol < b.symbol; });
  for (const UnderlyingSpec& u : unds) {
    std::vector<double> strikes;
    const int n = std::max(spec.strikes, 1);
    for (int j = 0; j < n; ++j) {
      const double m =
          n == 1 ? spec.moneynessLo : spec.moneynessLo + (spec.moneynessHi - spec.moneynessLo) * j / (n - 1);
      double k = u.spot * m;
      if (u.strikeStep > 0) k = std::round(k / u.strikeStep) * u.strikeStep;
      k = std::round(k * 1e6) / 1e6;
      if (k > 0 && (strikes.empty() || k != strikes.back())) strikes.push_back(k);
    }
    for (int d : days) {
      const std::string expiry = dateText(civilFromDays(day0 + d));
      const double T = *yearFraction(spec.valuation, expiry);
      for (double k : strikes) {
        const double sigma = syntheticVol(k, u.spot, T, spec.r, u.q);
        for (bool call : {true, false}) {
          Quote q;
          q.underlying = u.symbol;
          q.expiry = expiry;
          q.strike = k;
          q.call = call;
          q.american = u.american;
          q.spot = u.spot;
          q.T = T;
          q.r = spec.r;
          q.q = u.q;
          q.price = u.american ? crrAmerican(call, u.spot, k, T, spec.r, u.q, sigma)
                               : bsmPrice(call, u.spot, k, T, spec.r, u.q, sigma);
          q.contract = formatOsi(u.symbol, expiry, call, k);
          if (!(q.price > 0)) {
            // Worthless at the model (short expiries far out of the money): the smallest quote, 0.00 / 0.01.
            q.bid = 0.0;
            q.ask = 0.01;
          }
          complete(q);
          q.price = (*q.bid + *q.ask) / 2;
          q.dealerPos.reset();
          q.ts = spec.valuation;
          out.push_back(std::move(q));
        }
      }
    }
  }
  return out;
}

}  // namespace tn
