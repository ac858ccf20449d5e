/*
 * Chooses and labels Greek columns for a chain, either from cells the results table already holds
 * or from a larger set of derivatives computed by the hosted service. For the larger set,
 * fullSetRows picks the usable rows, fullSetRequest writes them as parallel lists, and fullSetFrom
 * turns the answer into columns and values. Rows are matched by position alone, so the same row
 * list, in the same order, must serve the request and the reading of its answer.
 */
#include "screens/console/model/greeks_full.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "screens/console/model/helpers.h"
#include "tn_core/greek_name.h"

namespace tn::console {

// Returns a reference into static tables, valid for the life of the program; an unknown name gets
// a shared empty list, so callers can loop over the result without a test.
const std::vector<std::string>& greekSetKeys(const std::string& set) {
  static const std::map<std::string, std::vector<std::string>> sets = {
      {"core", {"price", "iv", "model_price", "delta", "gamma", "vega", "theta"}},
      {"first", {"delta", "vega", "theta", "rho", "phi"}},
      {"second", {"gamma", "vanna", "charm", "volga", "veta", "vera", "rho2", "phi2", "delta_rho"}},
      {"third", {"speed", "color", "zomma", "ultima", "vanna_vol"}}};
  static const std::vector<std::string> none;
  const auto it = sets.find(set);
  return it == sets.end() ? none : it->second;
}

// The shown name can differ from the key, as phi is shown as Epsilon and volga as Vomma; a key not
// listed is shown as it stands.
std::string greekLabel(const std::string& key) {
  static const std::map<std::string, std::string> labels = {
      {"iv", "IV"},          {"price", "Market price"}, {"model_price", "Model price"}, {"delta", "Delta"},
      {"vega", "Vega"},      {"theta", "Theta"},        {"rho", "Rho"},                {"phi", "Epsilon"},
      {"gamma", "Gamma"},    {"zomma", "Zomma"},        {"ultima", "Ultima"},          {"vanna", "Vanna"},
      {"charm", "Charm"},    {"volga", "Vomma"},        {"veta", "Veta"},              {"vera", "Vera"},
      {"rho2", "Rate convexity"}, {"phi2", "Dividend convexity"}, {"delta_rho", "Delta rate sensitivity"},
      {"speed", "Speed"},    {"color", "Color"},        {"vanna_vol", "DvannaDvol"}};
  const auto it = labels.find(key);
  return it == labels.end() ? key : it->second;
}

std::vector<GreekColumn> namedColumns(const ResultsTable& t, const std::vector<std::size_t>& chain, const std::string& set) {
  std::vector<GreekColumn> out;
  if (chain.empty()) return out;
  // The first row of the chain alone is tested, so a later, shorter row may still lack a cell.
  // These columns keep order 0, while those from fullSetFrom carry 1 to 3.
  for (const std::string& key : greekSetKeys(set))
    if (t.columnIndex(key) < t.columns.size() && chain[0] < t.rows.size() && t.columnIndex(key) < t.rows[chain[0]].size())
      out.push_back({key, greekLabel(key), std::nullopt, 0});
  return out;
}

std::vector<std::size_t> fullSetRows(const ResultsTable& t, const std::vector<std::size_t>& chain) {
  std::vector<std::size_t> used;
  for (std::size_t r : chain) {
    const double iv = num0(t, r, "iv");
    // The finite test is needed beside the sign test because positive infinity is above 0 too.
    if (std::isfinite(iv) && iv > 0) used.push_back(r);
  }
  return used;
}

// Writes one list per input, with position i standing for the same contract in each. For used rows
// 4 (a call) and 7 (a put), S holds the two spots in that order and kind is [0, 1].
Json fullSetRequest(const ResultsTable& t, const std::vector<std::size_t>& used) {
  Json b = Json::object();
  for (const char* key : {"S", "K", "T", "r", "q"}) {
    Json list = Json::array();
    for (std::size_t r : used) list.push_back(t.value(r, key));
    b[key] = std::move(list);
  }
  Json sigma = Json::array(), kind = Json::array();
  for (std::size_t r : used) {
    sigma.push_back(t.value(r, "iv"));
    kind.push_back(isCall(t, r) ? 0 : 1);
  }
  b["sigma"] = std::move(sigma);
  b["kind"] = std::move(kind);
  // fullSetFrom accepts exponent lists of exactly five entries with a total of 1 to 3, so these
  // two numbers and its tests must change together.
  b["nvars"] = 5;
  b["order"] = 3;
  return b;
}

FullSet fullSetFrom(const Json& answer, std::size_t usedRows) {
  static const Json none;
  const Json* m = jFind(answer, "monomials");
  const Json* d = jFind(answer, "derivatives");
  const Json& monomials = arr(m ? *m : none);
  const Json& derivatives = arr(d ? *d : none);
  // Keeps the monomial's place in the answer, because sorting moves the columns away from the
  // order in which the derivative rows list their values.
  struct Pending {
    GreekColumn col;
    std::size_t c;
    bool negate;
  };
  std::vector<Pending> cols;
  // Entry 0 is passed over, and an entry of all zeros elsewhere falls to the order test below.
  for (std::size_t c = 1; c < monomials.size(); ++c) {
    const Json& e = monomials[c];
    if (!e.is_array() || e.size() != 5) continue;
    std::array<int, 5> engine{};
    bool whole = true;
    for (std::size_t i = 0; i < 5; ++i) {
      const auto x = dbl(e[i]);
      if (!x || *x < 0 || *x > 3 || std::trunc(*x) != *x) whole = false;
      // Once an entry fails, zeros are stored, so the cast does not meet NaN or a number out of
      // range; NaN fails through the trunc comparison.
      engine[i] = whole ? static_cast<int>(*x) : 0;
    }
    const int order = std::accumulate(engine.begin(), engine.end(), 0);
    if (!whole || order < 1 || order > 3) continue;  // malformed entries are skipped
    // Engine (S, σ, T, r, q) -> page (S, σ, r, q, t).
    const std::array<int, 5> page{engine[0], engine[1], engine[3], engine[4], engine[2]};
    // Each exponent is at most 3, so one digit is enough. Engine exponents (1,0,1,0,0) become page
    // (1,0,0,0,1) and the key "d_10001", of order 2.
    std::string key = "d_";
    for (int x : page) key += static_cast<char>('0' + x);
    const GreekName n = greekName(page);
    // Calendar time t runs against time to expiry T, so each derivative in T flips the sign: one
    // or three leave a minus, two cancel.
    cols.push_back({{key, n.name, n.detail, order}, c, engine[2] % 2 == 1});
  }
  std::stable_sort(cols.begin(), cols.end(), [](const Pending& a, const Pending& b) { return a.col.order < b.col.order; });
  FullSet out;
  for (const Pending& p : cols) out.columns.push_back(p.col);
  // Starts as NaN, so a value that is skipped below stays a visible gap rather than a zero.
  out.values.assign(usedRows, std::vector<double>(cols.size(), NAN));
  for (std::size_t i = 0; i < usedRows; ++i) {
    // A short row sets the missing flag, yet the values it does hold are still used. A cell that
    // is not a number stays NaN without setting the flag.
    const bool rowOk = i < derivatives.size() && derivatives[i].is_array() && derivatives[i].size() >= monomials.size();
    if (!rowOk) out.missing = true;
    for (std::size_t j = 0; j < cols.size(); ++j) {
      const std::size_t c = cols[j].c;
      if (i >= derivatives.size() || !derivatives[i].is_array() || c >= derivatives[i].size()) continue;
      const auto v = dbl(derivatives[i][c]);
      if (!v) continue;
      out.values[i][j] = cols[j].negate ? -*v : *v;
    }
  }
  return out;
}

std::string fullSetCaption(std::size_t usedRows, bool missing) {
  std::string s = "Full set computed with the European model at each contract's σ (" + std::to_string(usedRows) + " contracts).";
  if (missing) s += " Some values were missing from the hosted answer.";
  return s;
}

}  // namespace tn::console
