// The statistics of the watchlist rows, the quote pane and the price chart's expected-move cone.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/models.h"

namespace tn::workspace {

struct WatchRow {
  std::string symbol;
  double spot = kNaN, atmIv = kNaN, expMove = kNaN, change = kNaN;
  bool up = true;
};
WatchRow watchRow(const Dataset& d, std::string_view symbol, const std::vector<double>* closes);

enum class QuoteTone { ink, ok, bad, warn, accent };
struct QuoteRow {
  std::string label, value;
  QuoteTone tone = QuoteTone::ink;
};
struct QuoteStats {
  double spot = kNaN, sigma30 = kNaN, hv = kNaN, change = kNaN, rangeLo = kNaN, rangeHi = kNaN;
  double callOi = 0, putOi = 0;
  std::size_t expiries = 0, contracts = 0;
};
QuoteStats quoteStats(const Dataset& d, std::string_view symbol, const Bars* bars, const std::vector<double>* closes);
// The eleven rows; empty when the data set has no quote of the symbol.
std::vector<QuoteRow> quoteRows(const Dataset& d, std::string_view symbol, const Bars* bars,
                                const std::vector<double>* closes);
// The watchlist rows and the quote pane's rows, kept with the inputs they were computed from (the data set
// and its quotes and series versions, the symbol, the closes and the bars); a build over the same inputs
// reads them back. Only weak references are held, so a kept row never keeps a data set alive, and a new
// object at the address of a freed one is never taken for it.
class PaneStatsCache {
 public:
  using Closes = std::shared_ptr<const std::vector<double>>;
  const WatchRow& watch(const std::shared_ptr<const Dataset>& d, std::string_view symbol, const Closes& closes);
  const std::vector<QuoteRow>& quote(const std::shared_ptr<const Dataset>& d, std::string_view symbol,
                                     const std::shared_ptr<const Bars>& bars, const Closes& closes);
  // How many rows were computed rather than read back.
  int computed() const { return computed_; }

 private:
  struct Key {
    std::weak_ptr<const Dataset> dataset;
    std::uint64_t quotes = 0, series = 0;
    std::weak_ptr<const std::vector<double>> closes;
    std::weak_ptr<const Bars> bars;
  };
  static Key keyOf(const std::shared_ptr<const Dataset>& d, const Closes& closes,
                   const std::shared_ptr<const Bars>& bars);
  static bool same(const Key& a, const Key& b);
  std::map<std::string, std::pair<Key, WatchRow>, std::less<>> watch_;
  std::map<std::string, std::pair<Key, std::vector<QuoteRow>>, std::less<>> quote_;
  int computed_ = 0;
};

// √(252 · Σ(r − r̄)² / (n − 1)) over the last n log returns; NaN with n closes or fewer.
double historicalVol(const std::vector<double>& closes, int n = 20);

// The cone's σ: the mean iv of the four quotes nearest by |K − S| + 50·T among those with T ≥ 6/365.
double coneSigma(const Dataset& d, std::string_view symbol);
// Calendar days of the cone: 365 · (expiry years, or 30/365), clamped to 3..60.
double coneDays(std::optional<double> expiryYears);
// Bars of right padding: 3 without a cone, else d·252/365 + 1.
double coneRightPadding(bool coneVisible, double days);

}  // namespace tn::workspace
