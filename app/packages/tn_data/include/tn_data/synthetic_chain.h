// Generated data: synthetic price bars, synthetic option chains, the completion of synthetic datasets
// and the expiry labels of the workspace.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/models.h"
#include "tn_core/time.h"

namespace tn {

// "Mmm d · <days>d": the expiry text's date, else valuation + T years; days to its market close,
// rounded down (negative once past).
std::string expiryLabel(const Quote& q, Time valuation);

// n daily bars from 2025-12-01 00:00 UTC, prices in whole cents; the same arguments give the same bars.
BarsPtr syntheticBars(int n = 260, double s0 = 412.5, uint64_t seed = 11);
// Bars for an underlying that has none: the walk of syntheticBars(260, spot, fnv1a64(symbol)) scaled so that
// its last close is the spot (in cents), so the chart ends where the chain stands.
BarsPtr barsFor(std::string_view symbol, double spot);

// For a synthetic dataset only: missing bid and ask around the price, missing open interest and dealer
// position drawn from the quote's label. Present values never change.
void completeSynthetic(Dataset& dataset);

struct UnderlyingSpec {
  std::string symbol;
  double spot = 100;
  double q = 0;
  bool american = false;
  double strikeStep = 1;
};

struct ChainSpec {
  Time valuation;
  double r = 0.04;
  std::vector<UnderlyingSpec> underlyings;
  std::vector<int> expiryDays;
  int strikes = 50;
  double moneynessLo = 0.7, moneynessHi = 1.3;
  uint64_t seed = 1;
};

// The generated surface: SSVI with the parameters below over k = ln(K/F), F = S·e^((r − q)·T), and the ATM
// volatility 0.18 + 0.02·(0.25 − min(T, 0.25))/0.25 (θ = atm²·T); clamped to [0.05, 1.5].
inline constexpr double kSyntheticRho = -0.6, kSyntheticEta = 1.0, kSyntheticGamma = 0.45;
double syntheticVol(double K, double S, double T, double r = 0, double q = 0);

// Quotes ordered by underlying, expiry, strike, call before put; deterministic for a given spec.
std::vector<Quote> syntheticChain(const ChainSpec& spec);

}  // namespace tn
