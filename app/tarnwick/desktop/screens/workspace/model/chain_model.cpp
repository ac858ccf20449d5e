/*
 * Computes what the option chain displays, without drawing anything. The snapshot gathers one
 * expiry's contracts from the dataset and derives strikes, at-the-money figures, probabilities and
 * Greek columns from them, in an order where later steps use earlier ones. The remaining functions
 * are independent helpers that turn a width, a height or a number into columns, an offset or text.
 * Missing data shows up as NaN, an empty container or no value, and a failing probability call is
 * kept as a message.
 */
#include "chain_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "tn_core/format.h"

namespace tn::workspace {

namespace {
constexpr std::array<GreekSet, 3> kSets{{
    {"first", "Core", {"delta", "gamma", "theta", "vega"}},
    {"second", "2nd order", {"gamma", "vanna", "charm", "vomma"}},
    {"third", "3rd order", {"speed", "zomma", "color", "ultima"}},
}};
// kPriority decides which columns survive when space is short, kDisplay the order they appear in.
// Both must hold the same keys: one missing from kDisplay would use up width in chainColumns but
// never be shown.
const char* const kPriority[] = {"bid", "ask", "iv", "g0", "mid", "g1", "g2", "g3", "pitm", "extr"};
const char* const kDisplay[] = {"bid", "mid", "ask", "iv", "g0", "g1", "g2", "g3", "pitm", "extr"};
bool isPrice(std::string_view k) { return k == "bid" || k == "mid" || k == "ask"; }
}  // namespace

std::span<const GreekSet> greekSets() { return kSets; }

const GreekSet& greekSet(std::string_view key) {
  for (const GreekSet& s : kSets)
    if (key == s.key) return s;
  return kSets[0];
}

std::string greekLabel(std::string_view name) {
  static const std::map<std::string_view, const char*> labels{
      {"delta", "Δ"},         {"vega", "ν/pt"},       {"theta", "Θ/day"},   {"rho", "ρ"},     {"gamma", "Γ"},
      {"vanna", "Vanna"},     {"charm", "Charm"},     {"volga", "Vomma"},   {"vomma", "Vomma"}, {"speed", "Speed"},
      {"zomma", "Zomma"},     {"color", "Color"},     {"ultima", "Ultima"}};
  auto it = labels.find(name);
  return it == labels.end() ? std::string(name) : std::string(it->second);
}

double greekUnit(std::string_view n, double v) {
  if (n == "theta" || n == "charm" || n == "color" || n == "veta") return v / 365.0;
  if (n == "vega" || n == "vanna" || n == "zomma") return v / 100.0;
  return v;
}

std::string shortNum(double v) {
  if (!std::isfinite(v)) return "";
  const double a = std::abs(v);
  if (a >= 1000) return tnFixed(v, 0);
  if (a >= 100) return tnFixed(v, 1);
  if (a >= 1) return tnFixed(v, 2);
  // Zero is tested here because it would otherwise fall through to the exponent form meant for
  // tiny values such as 0.00042, which becomes "4.2e-04".
  if (a >= 0.001 || a == 0) return tnFixed(v, 3);
  char buf[32];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 1);
  return std::string(buf, res.ptr);
}

// With no usable quote for the expiry, spot, t, atmStrike and straddle stay NaN and atmIv is 0.
// The closes may be null.
ChainSnapshot makeChainSnapshot(const Dataset& d, std::string_view underlying, std::string_view expiry,
                                std::string_view greekSetKey, std::span<const Leg> legs,
                                const std::vector<double>* closes, Valuer& valuer) {
  ChainSnapshot s;
  const auto& qs = d.quotes();
  for (std::size_t i : d.rowsOf(underlying)) {
    const Quote& q = qs[i];
    if (!usable(q) || Dataset::expiryKey(q) != expiry) continue;
    s.contracts.push_back(i);
    (q.call ? s.calls : s.puts)[q.strike] = i;
  }
  for (std::size_t i : s.contracts) s.strikes.push_back(qs[i].strike);
  std::sort(s.strikes.begin(), s.strikes.end());
  s.strikes.erase(std::unique(s.strikes.begin(), s.strikes.end()), s.strikes.end());
  if (!s.contracts.empty()) {
    // The first contract's spot and time stand for the whole expiry.
    s.spot = qs[s.contracts.front()].spot;
    s.t = qs[s.contracts.front()].T;
  }
  const auto* iv = d.seriesOf("iv");
  auto ivAt = [&](std::size_t i) { return iv != nullptr && i < iv->size() ? (*iv)[i] : kNaN; };
  // Only contracts with a finite, positive implied volatility go to the valuer. Its answer is
  // matched back by position, so s.valid and the rows of c must keep the same order.
  for (std::size_t i : s.contracts)
    if (std::isfinite(ivAt(i)) && ivAt(i) > 0) s.valid.push_back(i);
  if (!s.valid.empty()) {
    OptionColumns c;
    for (std::size_t i : s.valid) {
      const Quote& q = qs[i];
      c.S.push_back(q.spot);
      c.K.push_back(q.strike);
      c.T.push_back(q.T);
      c.r.push_back(q.r);
      c.q.push_back(q.q);
      c.sigma.push_back(ivAt(i));
      c.call.push_back(q.call ? 1 : 0);
    }
    // A failure here costs only the probabilities; the rest of the snapshot is still built and the
    // message is kept.
    try {
      const std::vector<double> p = valuer.probItm(c);
      for (std::size_t k = 0; k < s.valid.size() && k < p.size(); ++k) s.pItm[s.valid[k]] = p[k];
    } catch (const std::exception& e) {
      s.pItmError = e.what();
    }
  }
  s.atmStrike = s.spot;
  if (!s.strikes.empty()) {
    double best = s.strikes.front();
    for (std::size_t k = 1; k < s.strikes.size(); ++k)
      if (!(std::abs(best - s.spot) < std::abs(s.strikes[k] - s.spot))) best = s.strikes[k];
    s.atmStrike = best;
  }
  // Looking up a double exactly works because atmStrike is copied from the same quotes that
  // supplied the map keys.
  auto c = s.calls.find(s.atmStrike);
  auto p = s.puts.find(s.atmStrike);
  if (c != s.calls.end() && p != s.puts.end()) s.straddle = qs[c->second].price + qs[p->second].price;
  double sum = 0;
  int count = 0;
  for (auto* it : {c != s.calls.end() ? &c->second : nullptr, p != s.puts.end() ? &p->second : nullptr})
    if (it != nullptr && std::isfinite(ivAt(*it))) {
      sum += ivAt(*it);
      ++count;
    }
  // Averages the sides that have a value: 0.20 and 0.22 give 0.21, one side alone gives its own
  // value, and none gives 0, as the divisor is at least 1.
  s.atmIv = sum / std::max(count, 1);
  for (const char* name : greekSet(greekSetKey).names) {
    const std::string n = name;
    // greekCols and greekSeries grow together, so equal positions belong to the same Greek. One
    // without a series is left out, which can leave fewer than four columns.
    if (d.seriesOf(n) != nullptr) {
      s.greekCols.push_back(n);
      s.greekSeries.push_back(n);
    } else if (n == "vomma" && d.seriesOf("volga") != nullptr) {
      s.greekCols.push_back(n);
      s.greekSeries.push_back("volga");
    }
  }
  if (const auto* g = d.seriesOf("gamma"))
    for (std::size_t i : s.contracts)
      if (i < g->size() && std::isfinite((*g)[i])) s.maxGamma = std::max(s.maxGamma, std::abs((*g)[i]));
  if (closes != nullptr && closes->size() >= 2) {
    const double last = closes->back(), prev = (*closes)[closes->size() - 2];
    s.dayChange = (last - prev) / prev;
  }
  // A leg pointing past the quotes is ignored; if two legs share a contract, the later quantity
  // replaces the earlier.
  for (const Leg& l : legs)
    if (l.index < qs.size()) s.legQty[l.index] = l.qty;
  return s;
}

// W = 900 with four Greeks gives m = 8, n = 8, w = 824 / 16 = 51.5 and a table of 888, exactly W -
// 12, so nothing scrolls. W = 400 gives m = 4 and a raw width of 40.5, raised to 46; the table is
// then 432, wider than 388, and scrolls.
ChainColumns chainColumns(double W, int greekCount) {
  ChainColumns c;
  // The upper bound of 10 is also the length of kPriority, so the loop below can't run past it.
  c.m = std::clamp(static_cast<int>(std::floor((W - 76) / 92)), 4, 10);
  std::vector<std::string> kept;
  for (int i = 0; i < c.m; ++i) {
    const std::string k = kPriority[i];
    // Skips Greek slots the current set doesn't fill. The place isn't given to a later key, so n
    // can end up below m.
    if (k[0] == 'g' && k[1] - '0' >= greekCount) continue;
    kept.push_back(k);
  }
  c.n = static_cast<int>(kept.size());
  c.w = std::clamp((W - 76) / (2.0 * std::max(c.n, 1)), 46.0, 62.0);
  c.tableWidth = 2 * c.n * c.w + 64;
  c.scrolls = c.tableWidth > W - 12;
  c.margin = c.w < 52 ? 4 : 6;
  auto has = [&](std::string_view k) { return std::find(kept.begin(), kept.end(), k) != kept.end(); };
  for (const char* k : kDisplay)
    if (has(k)) c.putSide.push_back(k);
  // The call side mirrors the put side except for the prices, which keep bid, mid, ask order and
  // sit next to the strike. For W = 900 it reads g3 g2 g1 g0 iv bid mid ask.
  for (auto it = c.putSide.rbegin(); it != c.putSide.rend(); ++it)
    if (!isPrice(*it)) c.callSide.push_back(*it);
  for (const std::string& k : c.putSide)
    if (isPrice(k)) c.callSide.push_back(k);
  return c;
}

double chainScrollOffset(int a, double H) {
  // Rows are 19 px high and 150 px of H is not rows. With H = 530, 20 rows fit, so row 30 gives
  // (30 - 10 + 0.5) × 19 = 389.5; a row near the top would go negative and gives 0.
  return std::max(0.0, (a - std::max(1.0, (H - 150) / 19) / 2 + 0.5) * 19);
}

std::optional<double> ivRankFraction(const std::vector<double>* h, double iv) {
  if (h == nullptr || h->size() <= 4 || !std::isfinite(iv)) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(h->begin(), h->end());
  if (!(*lo < *hi)) return std::nullopt;
  // The clamp matters because iv may lie outside the recorded range: over 0.15 to 0.35, 0.20 gives
  // 0.25 and 0.40 gives 1.
  return std::clamp((iv - *lo) / (*hi - *lo), 0.0, 1.0);
}

std::string strikeText(double k) {
  const bool whole = std::isfinite(k) && k == std::floor(k) && k >= 100;
  return fmtNum(k, whole ? 0 : 2);
}

}  // namespace tn::workspace
