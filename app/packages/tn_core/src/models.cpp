/*
 * Keeps a table of option quotes with look-ups by underlying and expiry, carries computed series
 * that line up with its rows, and checks price bars before use. The rows sit behind a shared
 * pointer, so replacing or copying them leaves any other holder with the old ones. The row index
 * and the expiry lists are built on the first look-up that needs them, even though the look-ups
 * are const. Both ways of changing rows drop those caches and raise the quotes version.
 */
#include "tn_core/models.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <stdexcept>
#include <unordered_map>

#include "tn_core/format.h"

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
      quotes_(std::make_shared<std::vector<Quote>>(std::move(quotes))),
      loadTime_(loadTime) {}

// Puts in a new vector and does not touch the old one, so whoever shares the old rows still sees
// them. The series go too, because their values match the old rows by position.
void Dataset::setQuotes(std::vector<Quote> quotes, Time loadTime) {
  quotes_ = std::make_shared<std::vector<Quote>>(std::move(quotes));
  ++quotesVersion_;
  loadTime_ = loadTime;
  series_.clear();
  computeMs_ = 0;
  rowsRead_.reset();
  dropIndex();
}

// The version rises and the caches go before the caller writes anything, so take a new reference
// for each round of edits: a look-up made while an old one is in use caches what it sees then. The
// series stay as they are.
std::vector<Quote>& Dataset::mutableQuotes() {
  ++quotesVersion_;
  dropIndex();
  // Only this thread hands the rows out, so a count of one means nobody else holds them.
  if (quotes_.use_count() > 1) quotes_ = std::make_shared<std::vector<Quote>>(*quotes_);
  return *quotes_;
}

void Dataset::dropIndex() {
  index_.reset();
  expiriesCache_.clear();
}

const std::vector<double>* Dataset::seriesOf(std::string_view name) const {
  auto it = series_.find(name);
  return it == series_.end() ? nullptr : &it->second;
}

// Checks each length before it stores anything, so a throw leaves the earlier series, time and
// version in place.
void Dataset::setSeries(Series values, double computeMs) {
  for (const auto& [name, list] : values) {
    if (list.size() != quotes_->size())
      throw std::invalid_argument("The series " + name + " has " + std::to_string(list.size()) +
                                  " values for " + std::to_string(quotes_->size()) + " quotes.");
  }
  series_ = std::move(values);
  computeMs_ = computeMs;
  ++seriesVersion_;
}

void Dataset::index() const {
  if (index_) return;
  // One look-up a run of rows: a chain lists an underlying's rows together.
  std::unordered_map<std::string_view, std::size_t> idOf;
  // Views into the quotes' own strings, valid here because the rows do not change during the
  // build; the finished index copies them into strings.
  std::vector<std::string_view> names;
  std::vector<std::size_t> ids(quotes_->size());
  std::string_view last;
  std::size_t lastId = 0;
  for (std::size_t i = 0; i < quotes_->size(); ++i) {
    const std::string_view u = (*quotes_)[i].underlying;
    if (i == 0 || u != last) {
      auto [it, fresh] = idOf.try_emplace(u, names.size());
      if (fresh) names.push_back(u);
      last = u;
      lastId = it->second;
    }
    ids[i] = lastId;
  }
  // Ids follow first appearance, ranks follow the alphabet. Rows B, A, B give ids 0, 1, 0 and
  // ranks 1, 0, so starts becomes 0, 1, 3 and rows becomes 1, 0, 2: A has row 1, B has rows 0 and
  // 2.
  std::vector<std::size_t> order(names.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return names[a] < names[b]; });
  std::vector<std::size_t> rank(names.size());
  for (std::size_t r = 0; r < order.size(); ++r) rank[order[r]] = r;
  Index x;
  x.symbols.reserve(names.size());
  for (std::size_t id : order) x.symbols.emplace_back(names[id]);
  // A counting sort by rank keeps each group in row order.
  x.starts.assign(names.size() + 1, 0);
  // Counts go one slot up, so that after the running sum starts[k] is where group k begins and
  // starts[k + 1] where it ends.
  for (std::size_t id : ids) ++x.starts[rank[id] + 1];
  std::partial_sum(x.starts.begin(), x.starts.end(), x.starts.begin());
  x.rows.resize(quotes_->size());
  std::vector<std::size_t> next(x.starts.begin(), x.starts.end() - 1);
  for (std::size_t i = 0; i < ids.size(); ++i) x.rows[next[rank[ids[i]]]++] = i;
  index_ = std::move(x);
}

const std::vector<std::string>& Dataset::underlyings() const {
  index();
  return index_->symbols;
}

// The span points into the index, so it ends with the next change of the quotes. An unknown
// underlying gives an empty span.
std::span<const std::size_t> Dataset::rowsOf(std::string_view underlying) const {
  index();
  const auto& s = index_->symbols;
  const auto it = std::lower_bound(s.begin(), s.end(), underlying);
  if (it == s.end() || *it != underlying) return {};
  const auto k = static_cast<std::size_t>(it - s.begin());
  return std::span<const std::size_t>(index_->rows)
      .subspan(index_->starts[k], index_->starts[k + 1] - index_->starts[k]);
}

std::vector<std::string> Dataset::expiries(std::string_view underlying) const {
  auto it = expiriesCache_.find(underlying);
  if (it == expiriesCache_.end()) {
    std::set<std::string, std::less<>> seen;
    // Rows of one expiry mostly come together: a row at the previous row's expiry needs no look-up.
    const std::string* previous = nullptr;
    for (std::size_t i : rowsOf(underlying)) {
      const Quote& q = (*quotes_)[i];
      if (!q.expiry.empty()) {
        if (previous != nullptr && q.expiry == *previous) continue;
        previous = &q.expiry;
        seen.insert(q.expiry);
      } else {
        previous = nullptr;
        seen.insert(expiryKey(q));
      }
    }
    // The set leaves the keys sorted and without repeats. An underlying with no rows is cached as
    // an empty list.
    it = expiriesCache_.emplace(std::string(underlying), std::vector<std::string>(seen.begin(), seen.end()))
             .first;
  }
  return it->second;
}

std::string Dataset::expiryKey(const Quote& q) {
  if (!q.expiry.empty()) return q.expiry;
  return "T=" + tnFixed(q.T, 4);
}

// Returns the first fault as a sentence, or nothing when the bars pass; empty columns of equal
// length pass.
std::optional<std::string> checkBars(const Bars& b) {
  const size_t n = b.time.size();
  // Must come first: the loop below indexes the other columns by the length of time.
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
    // Equal times are refused as well as falling ones.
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
    // NaN < 0 is false, so a missing volume gets through here too.
    if (b.volume[i] < 0) return bar + " has a negative volume.";
  }
  return std::nullopt;
}

}  // namespace tn
