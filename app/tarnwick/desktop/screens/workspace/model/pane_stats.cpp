/*
 * Computes the figures for the watchlist, the quote pane and the chart's cone from one symbol's
 * usable quotes, its implied volatility series and its price history. Values that cannot be worked
 * out stay NaN through the arithmetic, and quoteRows turns several of them into a dash at the end.
 * The at-the-money figures share one path: the first quote of each expiry picks the expiry,
 * nearestFirst orders its quotes by distance from the spot, and the first two are averaged.
 * PaneStatsCache sits on top and recomputes a symbol's rows only when an input has changed.
 */
#include "pane_stats.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>

#include "legs.h"
#include "tn_core/format.h"

namespace tn::workspace {

namespace {

// Expiry texts are a few characters: comparing them in place beats a library call per quote.
bool sameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

std::vector<std::size_t> quotesOf(const Dataset& d, std::string_view s) {
  std::vector<std::size_t> out;
  for (std::size_t i : d.rowsOf(s))
    if (usable(d.quotes()[i])) out.push_back(i);
  return out;
}

// The series may be absent or shorter than the quote list; both cases read as NaN.
double ivAt(const Dataset& d, std::size_t i) {
  const auto* iv = d.seriesOf("iv");
  return iv != nullptr && i < iv->size() ? (*iv)[i] : kNaN;
}

// Whether the quote's expiry key is the key, without making the key when the quote names its expiry.
bool hasExpiryKey(const Quote& q, std::string_view key) {
  return !q.expiry.empty() ? sameText(q.expiry, key) : Dataset::expiryKey(q) == key;
}

// The first of the quotes at each expiry key, in one pass (asking each key in turn would scan them all
// once per expiry).
std::map<std::string, std::size_t, std::less<>> firstOfEachExpiry(const Dataset& d, const std::vector<std::size_t>& of) {
  std::map<std::string, std::size_t, std::less<>> out;
  // Quotes of one expiry mostly come together: a quote at the previous quote's expiry needs no look-up.
  std::string_view previous;
  bool any = false;
  for (std::size_t i : of) {
    const Quote& q = d.quotes()[i];
    if (!q.expiry.empty()) {
      if (any && sameText(q.expiry, previous)) continue;
      // This view points into the quote's own string inside the data set, so no text is copied
      // while scanning.
      previous = q.expiry;
      any = true;
      if (out.find(previous) == out.end()) out.emplace(q.expiry, i);
    } else {
      // A quote without expiry text needs its key built. emplace keeps an earlier entry, so the
      // first quote still wins, and the previous text stays valid for the next comparison.
      out.emplace(Dataset::expiryKey(q), i);
    }
  }
  return out;
}

std::optional<std::size_t> firstAt(const std::map<std::string, std::size_t, std::less<>>& first, std::string_view key) {
  auto it = first.find(key);
  return it == first.end() ? std::nullopt : std::optional<std::size_t>(it->second);
}

// With needIv, quotes lacking a finite positive iv are removed before sorting; without it they
// keep their place in the ranking. The stable sort leaves quotes at equal distance, such as a call
// and a put on one strike, in data-set order.
std::vector<std::size_t> nearestFirst(const Dataset& d, const std::vector<std::size_t>& of, std::string_view key,
                                      double spot, bool needIv) {
  std::vector<std::size_t> out;
  for (std::size_t i : of)
    if (hasExpiryKey(d.quotes()[i], key) && (!needIv || (std::isfinite(ivAt(d, i)) && ivAt(d, i) > 0)))
      out.push_back(i);
  std::stable_sort(out.begin(), out.end(), [&](std::size_t a, std::size_t b) {
    return std::abs(d.quotes()[a].strike - spot) < std::abs(d.quotes()[b].strike - spot);
  });
  return out;
}

double meanIvOfFirstTwo(const Dataset& d, const std::vector<std::size_t>& of) {
  double sum = 0;
  int n = 0;
  for (std::size_t k = 0; k < of.size() && k < 2; ++k)
    if (std::isfinite(ivAt(d, of[k]))) {
      sum += ivAt(d, of[k]);
      ++n;
    }
  return n == 0 ? kNaN : sum / n;
}

}  // namespace

WatchRow watchRow(const Dataset& d, std::string_view symbol, const std::vector<double>* closes) {
  WatchRow r;
  r.symbol = std::string(symbol);
  const auto of = quotesOf(d, symbol);
  if (!of.empty()) {
    r.spot = d.quotes()[of.front()].spot;
    const auto keys = d.expiries(symbol);
    const auto first = firstOfEachExpiry(d, of);
    std::optional<std::string> atm;
    // Takes the first expiry at least seven days out, judged by the T of its first usable quote.
    // If none is that far, the first key of the list is used instead.
    for (const std::string& k : keys)
      if (auto f = firstAt(first, k); f && d.quotes()[*f].T >= 7.0 / 365.0) {
        atm = k;
        break;
      }
    if (!atm && !keys.empty()) atm = keys.front();
    if (atm) {
      // Near quotes regardless of their iv; the σ is the mean of the finite iv among the first two.
      const auto near = nearestFirst(d, of, *atm, r.spot, false);
      if (d.seriesOf("iv") != nullptr) r.atmIv = meanIvOfFirstTwo(d, near);
      const double T = near.empty() ? 0 : d.quotes()[near.front()].T;
      // The one-sigma move over the quote's remaining time: spot 100, σ 0.20 and T 0.25 give 100 ·
      // 0.20 · 0.5 = 10. A NaN σ makes the move NaN too.
      r.expMove = r.spot * r.atmIv * std::sqrt(T);
    }
  }
  if (closes != nullptr && closes->size() >= 2) {
    const double last = closes->back(), prev = (*closes)[closes->size() - 2];
    // A fraction of the previous close, so 100 to 102 gives 0.02; quoteStats keeps the plain
    // difference, 2, under the same field name.
    r.change = (last - prev) / prev;
  }
  // An unknown change counts as up.
  r.up = !std::isfinite(r.change) || r.change >= 0;
  return r;
}

double historicalVol(const std::vector<double>& c, int n) {
  // n returns need n + 1 closes, which also keeps c[i - 1] below inside the vector. An n under 2
  // would divide by zero in the sample variance.
  if (static_cast<int>(c.size()) <= n || n < 2) return kNaN;
  std::vector<double> rets;
  for (std::size_t i = c.size() - static_cast<std::size_t>(n); i < c.size(); ++i) {
    // Written as a negated ">" so that NaN is refused along with zero and negative closes; one bad
    // close in the window voids the whole result.
    if (!(c[i] > 0) || !(c[i - 1] > 0)) return kNaN;
    rets.push_back(std::log(c[i] / c[i - 1]));
  }
  double mean = 0;
  for (double r : rets) mean += r;
  mean /= n;
  double ss = 0;
  for (double r : rets) ss += (r - mean) * (r - mean);
  return std::sqrt(252.0 * ss / (n - 1));
}

QuoteStats quoteStats(const Dataset& d, std::string_view symbol, const Bars* bars, const std::vector<double>* closes) {
  QuoteStats s;
  const auto of = quotesOf(d, symbol);
  s.contracts = of.size();
  // The remaining fields keep their defaults, and quoteRows reads the zero contract count as "no
  // rows".
  if (of.empty()) return s;
  s.spot = d.quotes()[of.front()].spot;
  const auto keys = d.expiries(symbol);
  s.expiries = keys.size();
  if (d.seriesOf("iv") != nullptr) {
    const auto first = firstOfEachExpiry(d, of);
    std::optional<std::string> best;
    double bestDist = 0;
    for (const std::string& k : keys) {
      auto f = firstAt(first, k);
      if (!f) continue;
      // Distance from 30 days in calendar days. The strict "<" below keeps the earlier key when
      // two expiries are equally far away.
      const double dist = std::abs(365.0 * d.quotes()[*f].T - 30);
      if (!best || dist < bestDist) {
        best = k;
        bestDist = dist;
      }
    }
    // Here quotes without a positive iv are filtered out first, so the average can reach past the
    // nearest strikes. watchRow does not filter, so the two can differ for the same expiry.
    if (best) s.sigma30 = meanIvOfFirstTwo(d, nearestFirst(d, of, *best, s.spot, true));
  }
  if (bars != nullptr && bars->size() > 0) {
    s.hv = historicalVol(bars->close);
    // Limits the range to the last 252 bars; with 300 bars the scan starts at index 48.
    const std::size_t from = bars->size() > 252 ? bars->size() - 252 : 0;
    for (std::size_t i = from; i < bars->size(); ++i) {
      // The range starts as NaN, and any comparison with NaN is false, so the negated test lets
      // the first finite low in. A plain "<" would never replace the NaN. The high works the same
      // way.
      if (i < bars->low.size() && std::isfinite(bars->low[i]) && !(bars->low[i] >= s.rangeLo)) s.rangeLo = bars->low[i];
      if (i < bars->high.size() && std::isfinite(bars->high[i]) && !(bars->high[i] <= s.rangeHi))
        s.rangeHi = bars->high[i];
    }
  }
  if (closes != nullptr && closes->size() >= 2) s.change = closes->back() - (*closes)[closes->size() - 2];
  // The conditional yields a reference to one of the two totals; a quote without open interest
  // adds 0.
  for (std::size_t i : of) (d.quotes()[i].call ? s.callOi : s.putOi) += d.quotes()[i].oi.value_or(0);
  return s;
}

std::vector<QuoteRow> quoteRows(const Dataset& d, std::string_view symbol, const Bars* bars,
                                const std::vector<double>* closes) {
  const QuoteStats s = quoteStats(d, symbol, bars, closes);
  if (s.contracts == 0) return {};
  const std::string dash = "\u2013";
  std::vector<QuoteRow> r;
  r.push_back({"Last", fmtNum(s.spot, 2)});
  if (std::isfinite(s.change))
    r.push_back({"Change", (s.change >= 0 ? "+" : "") + fmtNum(s.change, 2), s.change >= 0 ? QuoteTone::ok : QuoteTone::bad});
  else
    r.push_back({"Change", dash});
  r.push_back({"ATM σ 30d", tnPct(s.sigma30, 1), QuoteTone::accent});
  r.push_back({"HV 20d", std::isfinite(s.hv) ? tnPct(s.hv, 1) : dash});
  // A zero HV, as a flat run of closes gives, would make the ratio infinite, so it shows a dash.
  if (std::isfinite(s.sigma30) && std::isfinite(s.hv) && s.hv > 0)
    r.push_back({"σ / HV", fmtNum(s.sigma30 / s.hv, 2), s.sigma30 > s.hv ? QuoteTone::warn : QuoteTone::ink});
  else
    r.push_back({"σ / HV", dash});
  r.push_back({"Exp. move 30d", std::isfinite(s.sigma30) ? "±" + fmtNum(s.spot * s.sigma30 * std::sqrt(30.0 / 365.0), 2) : dash});
  r.push_back({"Range (bars)", std::isfinite(s.rangeLo) && std::isfinite(s.rangeHi)
                                   ? fmtNum(s.rangeLo, 0) + " " + dash + " " + fmtNum(s.rangeHi, 0)
                                   : dash});
  const double oi = s.callOi + s.putOi;
  r.push_back({"Open interest", oi > 0 ? fmtInt(std::round(oi)) : dash});
  r.push_back({"Put / call OI", s.callOi > 0 ? fmtNum(s.putOi / s.callOi, 2) : dash});
  r.push_back({"Expiries", std::to_string(s.expiries)});
  r.push_back({"Contracts", fmtInt(static_cast<int64_t>(s.contracts))});
  return r;
}

PaneStatsCache::Key PaneStatsCache::keyOf(const std::shared_ptr<const Dataset>& d, const Closes& closes,
                                           const std::shared_ptr<const Bars>& bars) {
  return {d, d ? d->quotesVersion() : 0, d ? d->seriesVersion() : 0, closes, bars};
}

// The versions catch a data set changed in place, while closes and bars are told apart by
// ownership alone, so new values must arrive in a new object. owner_before compares control
// blocks, which the stored weak pointers keep allocated after the object is gone. Two empty
// pointers count as equal, so absent bars match absent bars.
bool PaneStatsCache::same(const Key& a, const Key& b) {
  auto ownerEq = [](const auto& x, const auto& y) { return !x.owner_before(y) && !y.owner_before(x); };
  return a.quotes == b.quotes && a.series == b.series && !a.dataset.expired() && ownerEq(a.dataset, b.dataset) &&
         ownerEq(a.closes, b.closes) && ownerEq(a.bars, b.bars);
}

// The data set must not be null, since a miss dereferences it. The returned reference stays valid
// while the cache lives, as map nodes do not move, but a later call for the same symbol may
// overwrite the row behind it.
const WatchRow& PaneStatsCache::watch(const std::shared_ptr<const Dataset>& d, std::string_view symbol,
                                      const Closes& closes) {
  Key key = keyOf(d, closes, nullptr);
  auto it = watch_.find(symbol);
  if (it == watch_.end() || !same(it->second.first, key)) {
    WatchRow row = watchRow(*d, symbol, closes.get());
    ++computed_;
    if (it == watch_.end()) it = watch_.emplace(std::string(symbol), std::pair<Key, WatchRow>{}).first;
    it->second = {std::move(key), std::move(row)};
  }
  return it->second.second;
}

const std::vector<QuoteRow>& PaneStatsCache::quote(const std::shared_ptr<const Dataset>& d, std::string_view symbol,
                                                   const std::shared_ptr<const Bars>& bars, const Closes& closes) {
  Key key = keyOf(d, closes, bars);
  auto it = quote_.find(symbol);
  if (it == quote_.end() || !same(it->second.first, key)) {
    auto rows = quoteRows(*d, symbol, bars.get(), closes.get());
    ++computed_;
    if (it == quote_.end())
      it = quote_.emplace(std::string(symbol), std::pair<Key, std::vector<QuoteRow>>{}).first;
    it->second = {std::move(key), std::move(rows)};
  }
  return it->second.second;
}

double coneSigma(const Dataset& d, std::string_view symbol) {
  if (d.seriesOf("iv") == nullptr) return kNaN;
  const auto of = quotesOf(d, symbol);
  if (of.empty()) return kNaN;
  const double S = d.quotes()[of.front()].spot;
  std::vector<std::size_t> c;
  for (std::size_t i : of)
    if (std::isfinite(ivAt(d, i)) && ivAt(d, i) > 0 && d.quotes()[i].T >= 6.0 / 365.0) c.push_back(i);
  // Weighs price distance against time: a strike 3 away at 30 days scores 3 + 4.1 = 7.1 and loses
  // to one 5 away at 7 days, 5 + 0.96 = 5.96.
  auto score = [&](std::size_t i) { return std::abs(d.quotes()[i].strike - S) + 50 * d.quotes()[i].T; };
  std::stable_sort(c.begin(), c.end(), [&](std::size_t a, std::size_t b) { return score(a) < score(b); });
  if (c.empty()) return kNaN;
  double sum = 0;
  // With fewer than four candidates the mean covers those there are; c is not empty here, so n is
  // at least 1.
  const std::size_t n = std::min<std::size_t>(4, c.size());
  for (std::size_t k = 0; k < n; ++k) sum += ivAt(d, c[k]);
  return sum / static_cast<double>(n);
}

double coneDays(std::optional<double> expiryYears) {
  // An expiry of 2 days is raised to 3, one of 90 is cut to 60, and no expiry gives 30.
  return std::clamp(365.0 * expiryYears.value_or(30.0 / 365.0), 3.0, 60.0);
}

// Converts calendar days to trading bars: 30 days need 30 · 252 / 365 + 1, about 21.7 bars.
double coneRightPadding(bool visible, double days) { return visible ? days * 252.0 / 365.0 + 1 : 3; }

}  // namespace tn::workspace
