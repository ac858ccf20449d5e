#include "tn_core/src/models.h"

#include <algorithm>
#include <set>
#include <stdexcept>

#include "tn_core/src/format.h"

namespace tn {

std::string Quote::label() const {
  if (contract && !contract->empty()) return contract->str();
  return underlying + " " + expiry + " " + (call ? "C" : "P") + " " + tnFixed(strike, 2);
}

Dataset::Dataset(std::string name, std::vector<Quote> quotes, std::string source, std::string delay,
                 bool synthetic, Time loadTime)
    : name_(std::move(name)),
      source_(std::move(source)),
      delay_(std::move(delay)),
      synthetic_(synthetic),
      quotes_(std::move(quotes)),
      loadTime_(loadTime) {}

void Dataset::setQuotes(std::vector<Quote> quotes, Time loadTime) {
  quotes_ = std::move(quotes);
  ++quotesVersion_;
  loadTime_ = loadTime;
  series_.clear();
  computeMs_ = 0;
  underlyingsCache_.reset();
  expiriesCache_.clear();
}

std::vector<Quote>& Dataset::mutableQuotes() {
  ++quotesVersion_;
  underlyingsCache_.reset();
  expiriesCache_.clear();
  return quotes_;
}

const std::vector<double>* Dataset::seriesOf(std::string_view name) const {
  auto it = series_.find(name);
  return it == series_.end() ? nullptr : &it->second;
}

void Dataset::setSeries(Series values, double computeMs) {
  for (const auto& [name, list] : values) {
    if (list.size() != quotes_.size())
      throw std::invalid_argument("The series " + name + " has " + std::to_string(list.size()) +
                                  " values for " + std::to_string(quotes_.size()) + " quotes.");
  }
  series_ = std::move(values);
  computeMs_ = computeMs;
  ++seriesVersion_;
}

std::vector<std::string> Dataset::underlyings() const {
  if (!underlyingsCache_) {
    std::set<std::string, std::less<>> seen;
    for (const auto& q : quotes_) seen.insert(q.underlying);
    underlyingsCache_.emplace(seen.begin(), seen.end());
  }
  return *underlyingsCache_;
}

std::vector<std::string> Dataset::expiries(std::string_view underlying) const {
  auto it = expiriesCache_.find(underlying);
  if (it == expiriesCache_.end()) {
    std::set<std::string, std::less<>> seen;
    for (const auto& q : quotes_)
      if (q.underlying == underlying) seen.insert(expiryKey(q));
    it = expiriesCache_.emplace(std::string(underlying), std::vector<std::string>(seen.begin(), seen.end()))
             .first;
  }
  return it->second;
}

std::string Dataset::expiryKey(const Quote& q) {
  if (!q.expiry.empty()) return q.expiry;
  return "T=" + tnFixed(q.T, 4);
}

std::optional<std::string> checkBars(const Bars& b) {
  const size_t n = b.time.size();
  if (b.open.size() != n || b.high.size() != n || b.low.size() != n || b.close.size() != n ||
      b.volume.size() != n) {
    return "The bar columns have different lengths (time " + std::to_string(n) + ", open " +
           std::to_string(b.open.size()) + ", high " + std::to_string(b.high.size()) + ", low " +
           std::to_string(b.low.size()) + ", close " + std::to_string(b.close.size()) + ", volume " +
           std::to_string(b.volume.size()) + ").";
  }
  for (size_t i = 0; i < n; ++i) {
    const std::string bar = "Bar " + std::to_string(i + 1);
    if (std::isnan(b.time[i])) return bar + " has a time that is not a number.";
    if (std::isinf(b.time[i])) return bar + " has a time that is not finite.";
    if (i > 0 && !(b.time[i] > b.time[i - 1]))
      return "Bar times must increase: bar " + std::to_string(i + 1) + " is not after bar " +
             std::to_string(i) + ".";
    const struct {
      const char *name, *withArticle;
      double v;
    } prices[] = {
        {"close", "a close", b.close[i]},  // first: a source of closes alone copies it to the others
        {"open", "an open", b.open[i]},
        {"high", "a high", b.high[i]},
        {"low", "a low", b.low[i]}};
    for (const auto& p : prices) {
      if (std::isnan(p.v)) return bar + " has " + p.withArticle + " that is not a number.";
      if (std::isinf(p.v)) return bar + " has " + p.withArticle + " that is not finite.";
      if (p.v < 0) return bar + " has a negative " + p.name + ".";
    }
    if (b.high[i] < b.low[i]) return bar + " has a high below its low.";
    // No volume (NaN) is allowed: not every source gives one.
    if (std::isinf(b.volume[i])) return bar + " has a volume that is not finite.";
    if (b.volume[i] < 0) return bar + " has a negative volume.";
  }
  return std::nullopt;
}

}  // namespace tn
