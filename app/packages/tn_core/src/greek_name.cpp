/*
 * Turns five derivative orders into a display name and a text in ∂ notation. greekName first looks
 * for an exact row in kTable, then extends the best smaller row with words for the orders left
 * over. Orders that are negative or do not sum to 1 to 3 get the notation as their name.
 */
#include "tn_core/greek_name.h"

#include <vector>

namespace tn {

namespace {

// The positions of e follow kLetters, kWords and kFirst, so all four must keep one order.
struct Entry {
  std::array<int, 5> e;
  const char* name;
};

constexpr Entry kTable[] = {
    {{1, 0, 0, 0, 0}, "Delta"},
    {{0, 1, 0, 0, 0}, "Vega"},
    {{0, 0, 1, 0, 0}, "Rho"},
    {{0, 0, 0, 1, 0}, "Epsilon"},
    {{0, 0, 0, 0, 1}, "Theta"},
    {{2, 0, 0, 0, 0}, "Gamma"},
    {{1, 1, 0, 0, 0}, "Vanna"},
    {{1, 0, 0, 0, 1}, "Charm"},
    {{0, 2, 0, 0, 0}, "Vomma"},
    {{0, 1, 0, 0, 1}, "Veta"},
    {{0, 1, 1, 0, 0}, "Vera"},
    {{3, 0, 0, 0, 0}, "Speed"},
    {{2, 1, 0, 0, 0}, "Zomma"},
    {{2, 0, 0, 0, 1}, "Color"},
    {{0, 3, 0, 0, 0}, "Ultima"},
    {{1, 2, 0, 0, 0}, "DvannaDvol"},
    {{0, 0, 2, 0, 0}, "Rate convexity"},
    {{0, 0, 0, 2, 0}, "Dividend convexity"},
    {{0, 0, 0, 0, 2}, "Theta decay"},
    {{0, 0, 3, 0, 0}, "Rate third-order sensitivity"},
    {{0, 0, 0, 3, 0}, "Dividend third-order sensitivity"},
    {{0, 0, 0, 0, 3}, "Time third-order sensitivity"},
};

constexpr const char* kLetters[] = {"S", "σ", "r", "q", "t"};
constexpr const char* kWords[] = {"spot", "vol", "rate", "dividend", "time"};
constexpr const char* kFirst[] = {"spot sensitivity", "vol sensitivity", "rate sensitivity",
                                  "dividend sensitivity", "decay"};

std::string superscript(int n) {
  // Each digit takes several bytes in UTF-8, hence strings rather than chars.
  static constexpr const char* kDigits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  if (n < 0) return "⁻" + superscript(-n);
  std::string digits = std::to_string(n);
  std::string out;
  for (char c : digits) out += kDigits[c - '0'];
  return out;
}

int total(const std::array<int, 5>& e) {
  return e[0] + e[1] + e[2] + e[3] + e[4];
}

// Indexes come out ascending, so front() is the lowest variable; it needs a nonzero order.
std::vector<int> variables(const std::array<int, 5>& e) {
  std::vector<int> v;
  for (int i = 0; i < 5; ++i)
    if (e[i] > 0) v.push_back(i);
  return v;
}

}  // namespace

// {2, 1, 0, 0, 0} gives "∂³V/∂S²∂σ"; a first order is written without a superscript.
std::string greekPartial(std::array<int, 5> e) {
  const int order = total(e);
  std::string out = "∂";
  if (order >= 2) out += superscript(order);
  out += "V/";
  for (int i = 0; i < 5; ++i) {
    if (e[i] <= 0) continue;
    out += "∂";
    out += kLetters[i];
    if (e[i] >= 2) out += superscript(e[i]);
  }
  return out;
}

GreekName greekName(std::array<int, 5> e) {
  const std::string detail = greekPartial(e);
  const int order = total(e);
  bool valid = order >= 1 && order <= 3;
  for (int x : e) valid = valid && x >= 0;
  if (!valid) return {detail, detail};
  for (const Entry& t : kTable)
    if (t.e == e) return {t.name, detail};

  // The base: componentwise below, of smaller order, with nothing further left on its own variables;
  // preferred by lowest first variable, then smallest order difference, then its variable list.
  const Entry* best = nullptr;
  for (const Entry& t : kTable) {
    bool ok = total(t.e) < order;
    for (int i = 0; i < 5 && ok; ++i) {
      if (t.e[i] > e[i]) ok = false;
      // A base takes a variable's whole order or none of it: for {1, 0, 2, 0, 0} Rho fails, while
      // Delta and Rate convexity pass. Delta then wins on first variable, giving "Delta rate
      // convexity".
      if (t.e[i] > 0 && e[i] != t.e[i]) ok = false;
    }
    if (!ok) continue;
    if (!best) {
      best = &t;
      continue;
    }
    const auto vt = variables(t.e), vb = variables(best->e);
    if (vt.front() != vb.front()) {
      if (vt.front() < vb.front()) best = &t;
      continue;
    }
    // For {1, 1, 1, 0, 0} Vanna leaves one order and Delta two, so the name is "Vanna rate
    // sensitivity".
    const int dt = order - total(t.e), db = order - total(best->e);
    if (dt != db) {
      if (dt < db) best = &t;
      continue;
    }
    if (vt < vb) best = &t;
  }
  if (!best) return {detail, detail};

  std::array<int, 5> extra{};
  for (int i = 0; i < 5; ++i) extra[i] = e[i] - best->e[i];
  const auto vars = variables(extra);
  std::string name = best->name;
  name += " ";
  // The base has order 1 or more, so one or two orders remain: a single one, two of one variable,
  // or one each of two variables.
  if (vars.size() == 1 && extra[vars[0]] == 1) {
    name += kFirst[vars[0]];
  } else if (vars.size() == 1) {
    name += kWords[vars[0]];
    name += " convexity";
  } else {
    // {1, 0, 1, 1, 0} gives "Delta rate–dividend cross-sensitivity".
    name += kWords[vars[0]];
    name += "–";
    name += kWords[vars[1]];
    name += " cross-sensitivity";
  }
  return {name, detail};
}

}  // namespace tn
