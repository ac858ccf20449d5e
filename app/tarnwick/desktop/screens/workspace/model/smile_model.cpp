/*
 * Prepares the curves of the volatility smile and the term structure from quotes with a finite
 * positive iv. smileOf builds the chosen expiry first, then adds up to two neighbours on either
 * side; termOf reduces each expiry to one near-the-money value. When there is nothing to draw,
 * both return early or clear their points and put the reason in the empty text.
 */
#include "smile_model.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "legs.h"
#include "tn_data/synthetic_chain.h"

namespace tn::workspace {

namespace {

double ivAt(const Dataset& d, std::size_t i) {
  const auto* iv = d.seriesOf("iv");
  return iv != nullptr && i < iv->size() ? (*iv)[i] : kNaN;
}
bool valid(const Dataset& d, std::size_t i) { return std::isfinite(ivAt(d, i)) && ivAt(d, i) > 0; }
// A strike equal to the spot counts as out of the money for the call but not for the put, so a
// call and put pair on one strike adds a single point to the curve.
bool otm(const Quote& q) { return q.call ? q.strike >= q.spot : q.strike < q.spot; }

std::vector<std::size_t> validAt(const Dataset& d, std::string_view symbol, std::string_view key) {
  std::vector<std::size_t> out;
  for (std::size_t i : d.rowsOf(symbol)) {
    const Quote& q = d.quotes()[i];
    if (usable(q) && valid(d, i) && Dataset::expiryKey(q) == key) out.push_back(i);
  }
  return out;
}

// Sorts positions instead of values, so each vol stays with its strike; both vectors must have the
// same length.
void sortPairs(std::vector<double>& k, std::vector<double>& v) {
  std::vector<std::size_t> order(k.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return k[a] < k[b]; });
  std::vector<double> k2, v2;
  for (std::size_t i : order) {
    k2.push_back(k[i]);
    v2.push_back(v[i]);
  }
  k = std::move(k2);
  v = std::move(v2);
}

}  // namespace

Smile smileOf(const Dataset& d, std::string_view symbol, std::optional<std::string> selected) {
  Smile s;
  if (d.seriesOf("iv") == nullptr) {
    s.empty = "No implied σ yet.";
    return s;
  }
  const auto keys = d.expiries(symbol);
  if (keys.empty()) {
    s.empty = "No quotes for " + std::string(symbol) + " in the open data.";
    return s;
  }
  std::string E = keys.front();
  // A selected expiry that the symbol does not have is ignored and the first one is shown.
  if (selected && std::find(keys.begin(), keys.end(), *selected) != keys.end()) E = *selected;
  SmilePoints main;
  main.main = true;
  for (std::size_t i : validAt(d, symbol, E)) {
    const Quote& q = d.quotes()[i];
    if (otm(q)) {
      main.strikes.push_back(q.strike);
      main.vols.push_back(ivAt(d, i));
    } else {
      main.itmStrikes.push_back(q.strike);
      main.itmVols.push_back(ivAt(d, i));
    }
  }
  sortPairs(main.strikes, main.vols);
  sortPairs(main.itmStrikes, main.itmVols);
  // In-the-money points do not count towards the three that a curve needs.
  if (main.strikes.size() < 3) {
    s.empty = "Not enough quotes for a smile on this expiry.";
    return s;
  }
  const Quote* ref = nullptr;
  for (std::size_t i : d.rowsOf(symbol))
    if (const Quote& q = d.quotes()[i]; usable(q) && Dataset::expiryKey(q) == E) {
      ref = &q;
      break;
    }
  // ref cannot be null here: the points counted above came from quotes passing the same usable and
  // expiry tests.
  main.label = expiryLabel(*ref, d.loadTime());
  s.mainLabel = main.label;
  s.spot = ref->spot;
  const auto pos = static_cast<long>(std::find(keys.begin(), keys.end(), E) - keys.begin());
  for (long off : {-2L, -1L, 1L, 2L}) {
    // Signed arithmetic lets j fall below zero at the front of the list; with the first expiry
    // chosen, only the next two are tried.
    const long j = pos + off;
    if (j < 0 || j >= static_cast<long>(keys.size())) continue;
    SmilePoints n;
    const auto at = validAt(d, symbol, keys[static_cast<std::size_t>(j)]);
    for (std::size_t i : at)
      if (otm(d.quotes()[i])) {
        n.strikes.push_back(d.quotes()[i].strike);
        n.vols.push_back(ivAt(d, i));
      }
    // A thin neighbour is left out silently, unlike the main expiry, which ends the whole smile.
    if (n.strikes.size() < 3) continue;
    sortPairs(n.strikes, n.vols);
    n.label = expiryLabel(d.quotes()[at.front()], d.loadTime());
    s.curves.push_back(std::move(n));
  }
  // The main curve goes in last, after its neighbours; its label was copied earlier, before this
  // move empties it.
  s.curves.push_back(std::move(main));
  return s;
}

Term termOf(const Dataset& d, std::string_view symbol) {
  Term t;
  if (d.seriesOf("iv") == nullptr) {
    t.empty = "No implied σ yet.";
    return t;
  }
  for (const std::string& k : d.expiries(symbol)) {
    auto at = validAt(d, symbol, k);
    if (at.empty()) continue;
    const double S = d.quotes()[at.front()].spot;
    std::stable_sort(at.begin(), at.end(), [&](std::size_t a, std::size_t b) {
      return std::abs(d.quotes()[a].strike - S) < std::abs(d.quotes()[b].strike - S);
    });
    // After the sort the front is the quote nearest the spot, and its T stands for the expiry. The
    // vol averages the nearest two, or takes the only one.
    t.days.push_back(365.0 * d.quotes()[at.front()].T);
    t.vols.push_back(at.size() >= 2 ? (ivAt(d, at[0]) + ivAt(d, at[1])) / 2 : ivAt(d, at[0]));
  }
  // Counts expiries that gave a point, so a symbol with several expiries but iv on just one also
  // ends here, with its points cleared.
  if (t.days.size() < 2) {
    t.empty = "One expiry only: no term structure.";
    t.days.clear();
    t.vols.clear();
  }
  return t;
}

}  // namespace tn::workspace
