/*
 * Turns a dataset into the finished text and tints of the ladder, so that the widget only has to
 * paint. For the full set, rowsWithIv picks the rows worth a request, partialColumns reshapes the
 * engine's answer by dataset row, and LadderModel::build takes that result as its columns. For the
 * other sets build reads the dataset's own series. Dataset row indices tie the parts together, so
 * partials fit only the dataset whose rows were requested.
 */
#include "desktop/screens/greeks/ladder_model.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "desktop/screens/greeks/labels.h"
#include "tn_core/format.h"
#include "tn_core/greek_name.h"

namespace tn::desk {

PartialColumns partialColumns(const Partials& answer, const std::vector<std::size_t>& rows) {
  if (answer.values.size() != rows.size())
    throw std::invalid_argument("the engine returned partials for " + std::to_string(answer.values.size()) +
                                " contracts of " + std::to_string(rows.size()));
  struct Entry {
    std::string key, heading;
    int order;
    std::size_t index;
    bool negate;
  };
  std::vector<Entry> entries;
  // Starts at 1, so the first exponent entry gets no column.
  for (std::size_t e = 1; e < answer.exponents.size(); ++e) {
    const auto& x = answer.exponents[e];  // (S, σ, T, r, q)
    // Moves the time exponent from third place to last. For example {1,0,1,0,0} becomes
    // {1,0,0,0,1}: key "d_10001", total order 2, and negated because the time exponent is odd.
    const std::array<int, 5> reordered{x[0], x[1], x[3], x[4], x[2]};
    std::string key = "d_";
    int order = 0;
    for (int d : reordered) {
      // The clamp keeps each exponent to one character, so a key has exactly five digits.
      key += static_cast<char>('0' + std::clamp(d, 0, 9));
      order += d;
    }
    // Time to expiry T shrinks as calendar time runs, so each derivative in T brings a factor of
    // -1; an even number of them cancels out.
    entries.push_back({std::move(key), greekName(reordered).name, order, e, x[2] % 2 != 0});
  }
  // A stable sort keeps the engine's sequence among partials of the same total order.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.order < b.order; });
  PartialColumns out;
  for (const Entry& en : entries) {
    auto& byRow = out.values[en.key];
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const auto& v = answer.values[r];
      // The check at the top covers only the number of rows; the length of each row is checked
      // here, before it is indexed.
      if (en.index >= v.size()) throw std::invalid_argument("the engine returned a short row of partials");
      byRow[rows[r]] = en.negate ? -v[en.index] : v[en.index];
    }
    out.columns.emplace_back(en.key, en.heading);
  }
  return out;
}

std::vector<std::size_t> rowsWithIv(const Dataset& dataset) {
  std::vector<std::size_t> out;
  const std::vector<double>* iv = dataset.seriesOf("iv");
  if (iv == nullptr) return out;
  // Stops at the shorter of the series and the quotes, so every index returned is valid in both.
  for (std::size_t i = 0; i < iv->size() && i < dataset.quotes().size(); ++i)
    if (std::isfinite((*iv)[i]) && (*iv)[i] > 0) out.push_back(i);
  return out;
}

namespace {

// Changes ASCII letters only; the bytes of any other UTF-8 character in a heading pass through
// untouched.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

template <class T>
bool contains(const std::vector<T>& v, const T& x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

LadderModel LadderModel::build(const Dataset& dataset, std::optional<std::string> underlying,
                               std::optional<std::string> expiry, std::string_view set, std::string_view sides,
                               const PartialColumns* partials) {
  LadderModel m;
  const std::vector<std::string> unds = dataset.underlyings();
  // A choice the dataset no longer has falls back to the first underlying, or to an empty string
  // when there is none.
  if (!underlying || !contains(unds, *underlying)) underlying = unds.empty() ? std::string() : unds.front();
  m.underlying = *underlying;
  const std::vector<std::string> exps = dataset.expiries(m.underlying);
  // Checked against the underlying settled above, so an expiry that exists only for another
  // underlying is replaced too.
  if (!expiry || !contains(exps, *expiry)) expiry = exps.empty() ? std::string() : exps.front();
  m.expiry = *expiry;

  const auto& quotes = dataset.quotes();
  for (std::size_t i : dataset.rowsOf(m.underlying))
    if (Dataset::expiryKey(quotes[i]) == m.expiry) m.rows.push_back(i);
  for (std::size_t i : m.rows) {
    const Quote& q = quotes[i];
    // A NaN strike would break the ordering that both the sort and the bySide map depend on. The
    // row still stays in m.rows.
    if (!std::isfinite(q.strike)) continue;
    m.strikes.push_back(q.strike);
    m.bySide[{q.call, q.strike}] = i;
  }
  std::sort(m.strikes.begin(), m.strikes.end());
  m.strikes.erase(std::unique(m.strikes.begin(), m.strikes.end()), m.strikes.end());
  // The first row's spot stands for the whole ladder. Without rows it stays NaN, and every
  // comparison with it below is false.
  if (!m.rows.empty()) m.spot = quotes[m.rows.front()].spot;

  const bool full = set == "full";
  if (full) {
    // Until partials are there the ladder has only its strike column.
    if (partials != nullptr) m.columns = partials->columns;
  } else {
    // The price comes from the quote itself, so it needs no series; other keys without a series
    // get no column.
    for (std::string_view k : greekSet(set).keys)
      if (k == "price" || dataset.seriesOf(k) != nullptr) m.columns.emplace_back(std::string(k), greekLabel(k));
  }
  // Each side is dropped only by the opposite word, so an unknown value shows both.
  const bool calls = sides != "puts", puts = sides != "calls";
  if (calls)
    for (const auto& [key, heading] : m.columns) m.header.push_back({upper("C " + heading), Side::call});
  m.header.push_back({"STRIKE", Side::strike});
  if (puts)
    for (const auto& [key, heading] : m.columns) m.header.push_back({upper("P " + heading), Side::put});

  // Each column's source is found once, not once per cell: the full set has 55 columns a side.
  struct Source {
    bool price = false, iv = false;
    int decimals = 5;
    const std::map<std::size_t, double>* partial = nullptr;
    std::vector<std::optional<double>> byPos;  // the partial of each of m.rows, read in one ordered walk
    const std::vector<double>* series = nullptr;
  };
  // m.rows ascends (built in dataset order), so a row's place in it is a binary search.
  const auto posOf = [&](std::size_t row) {
    return static_cast<std::size_t>(std::lower_bound(m.rows.begin(), m.rows.end(), row) - m.rows.begin());
  };
  std::vector<Source> sources;
  sources.reserve(m.columns.size());
  for (const auto& [key, heading] : m.columns) {
    Source src;
    src.price = key == "price";
    if (!src.price && full) {
      if (partials != nullptr) {
        const auto col = partials->values.find(key);
        if (col != partials->values.end()) {
          src.partial = &col->second;
          src.byPos.resize(m.rows.size());
          // Both the map and m.rows ascend, so one iterator serves the whole column. With rows 3,
          // 5, 9 and partials at 3 and 9, position 1 stays empty.
          auto it = col->second.begin();
          for (std::size_t p = 0; p < m.rows.size(); ++p) {
            while (it != col->second.end() && it->first < m.rows[p]) ++it;
            if (it != col->second.end() && it->first == m.rows[p]) src.byPos[p] = it->second;
          }
        }
      }
    } else if (!src.price) {
      src.series = dataset.seriesOf(key);
      src.iv = key == "iv";
      src.decimals = key == "model_price" ? 4 : 5;
    }
    sources.push_back(src);
  }
  const auto text = [&](std::size_t row, std::size_t pos, const Source& src) -> std::string {
    if (src.price) return fmtNum(quotes[row].price, 4);
    if (full) {
      if (src.partial == nullptr) return {};
      const std::optional<double>& v = src.byPos[pos];
      return v ? fmtNum(*v, 5) : std::string();
    }
    const std::vector<double>* s = src.series;
    // A missing or too short series reads as NaN, which goes on to the formatter.
    const double v = s != nullptr && row < s->size() ? (*s)[row] : kNaN;
    if (src.iv) return fmtPct(v, 2);
    return fmtNum(v, src.decimals);
  };
  const double S = m.spot;
  const std::size_t width = (calls ? m.columns.size() : 0) + 1 + (puts ? m.columns.size() : 0);
  m.cells.reserve(m.strikes.size());
  for (double k : m.strikes) {
    std::vector<Cell> line;
    line.reserve(width);
    const auto side = [&](bool call) {
      const auto it = m.bySide.find({call, k});
      // With S at 100, strike 95 tints the call side and 105 the put side; a strike equal to S
      // tints neither.
      const bool tint = call ? S > k : S < k;
      // The 0 is only a filler: text is not called when the side has no contract.
      const std::size_t pos = it == m.bySide.end() ? 0 : posOf(it->second);
      for (const Source& src : sources)
        line.push_back({it == m.bySide.end() ? std::string() : text(it->second, pos, src), tint, false});
    };
    if (calls) side(true);
    line.push_back({fmtNum(k, 2), false, std::fabs(k - S) <= 1e-9});
    if (puts) side(false);
    m.cells.push_back(std::move(line));
  }
  return m;
}

}  // namespace tn::desk
