// The loaded option chain and its rows, and price bars.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/compact_optional.h"
#include "tn_core/short_text.h"
#include "tn_core/time.h"

namespace tn {

inline constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Quote {
  std::string underlying;
  std::string expiry;  // "yyyy-mm-dd", or empty when the row had only a time to expiry
  double strike = kNaN;
  bool call = true;
  bool american = false;
  double price = kNaN;  // the price whose implied volatility the book run solves
  double spot = kNaN, T = kNaN, r = 0, q = 0;
  CompactOptional<double> bid, ask, oi, dealerPos;
  CompactOptional<ShortText> contract;  // most symbols fit inside the quote: no allocation a row
  CompactOptional<ShortText> id;
  CompactOptional<Time> ts;

  // The contract text when present and not empty, else "<underlying> <expiry> <C|P> <strike, 2 decimals>".
  std::string label() const;
};

// One loaded chain. Held as std::shared_ptr<Dataset>; changed on the UI thread only. Its rows are indexed by
// underlying once (`index`, which a loader calls on its worker before handing the dataset over; else the
// first question about an underlying builds it), so no screen passes over every quote to find one symbol's.
class Dataset {
 public:
  using Series = std::map<std::string, std::vector<double>, std::less<>>;

  Dataset(std::string name, std::vector<Quote> quotes, std::string source, std::string delay = "",
          bool synthetic = false, Time loadTime = systemNow());

  const std::string& name() const { return name_; }
  const std::string& source() const { return source_; }
  const std::string& delay() const { return delay_; }
  bool synthetic() const { return synthetic_; }
  const std::vector<Quote>& quotes() const { return *quotes_; }
  // The rows as they stand, to read on a worker: a later change of the rows (setQuotes, mutableQuotes) makes
  // new rows and leaves these as they are.
  std::shared_ptr<const std::vector<Quote>> sharedQuotes() const { return quotes_; }
  // Replaces the rows; the computed series and their duration belong to the old rows and are dropped.
  void setQuotes(std::vector<Quote> quotes, Time loadTime);
  // Counts the setQuotes calls, so work computed for older rows can tell it is stale.
  std::uint64_t quotesVersion() const { return quotesVersion_; }
  // Fills in missing fields of the rows in place (synthetic completion); keeps the series. Counts as a
  // change of the rows: the symbol and expiry lists are read again and the quotes version moves on. Rows
  // handed out by sharedQuotes are copied first, so a worker reading them never sees the change.
  std::vector<Quote>& mutableQuotes();

  const Series& series() const { return series_; }
  const std::vector<double>* seriesOf(std::string_view name) const;
  // Every list must hold quotes().size() values, else std::invalid_argument and nothing changes.
  void setSeries(Series values, double computeMs);
  double computeMs() const { return computeMs_; }
  // Counts the setSeries calls, so work computed from older series can tell it is stale.
  std::uint64_t seriesVersion() const { return seriesVersion_; }
  Time loadTime() const { return loadTime_; }

  const std::vector<std::string>& underlyings() const;                   // distinct, byte order
  std::vector<std::string> expiries(std::string_view underlying) const;  // distinct expiryKey, sorted
  static std::string expiryKey(const Quote& q);                          // expiry, else "T=" + T (4 dp)
  // The rows of one underlying, in row order; empty for a symbol the dataset does not hold.
  std::span<const std::size_t> rowsOf(std::string_view underlying) const;
  // Builds the underlying index now (it is built at the first question otherwise); a change of the rows
  // drops it. Not safe beside other calls on the same dataset: call it before the dataset is shared.
  void index() const;
  // The rows of the source file (read, used or left out); the quote count unless a loader said otherwise.
  std::size_t rowsRead() const { return rowsRead_.value_or(quotes_->size()); }
  void setRowsRead(std::size_t rows) { rowsRead_ = rows; }

 private:
  std::string name_, source_, delay_;
  bool synthetic_;
  std::shared_ptr<std::vector<Quote>> quotes_;
  Series series_;
  double computeMs_ = 0;
  std::uint64_t quotesVersion_ = 0;
  std::uint64_t seriesVersion_ = 0;
  Time loadTime_;
  std::optional<std::size_t> rowsRead_;
  void dropIndex();
  // The underlying index: the symbols in byte order, each with its run of `rows_` (row numbers grouped by
  // underlying, in row order within a group).
  struct Index {
    std::vector<std::string> symbols;
    std::vector<std::size_t> starts;  // symbols.size() + 1 offsets into rows
    std::vector<std::size_t> rows;
  };
  mutable std::optional<Index> index_;
  mutable std::map<std::string, std::vector<std::string>, std::less<>> expiriesCache_;
};

// time in milliseconds since the epoch (UTC); size() is the number of closes.
struct Bars {
  std::vector<double> time, open, high, low, close, volume;
  std::size_t size() const { return close.size(); }
};
using BarsPtr = std::shared_ptr<Bars>;

// None for valid bars, else the first problem as a sentence: columns of different lengths; a time that is
// not finite or not after the one before; an open, high, low or close that is not finite or is negative; a
// high below the low; a volume that is infinite or negative (NaN is no volume, which some sources lack).
std::optional<std::string> checkBars(const Bars& bars);

}  // namespace tn
