/*
 * Turns the research registry's loosely typed JSON into display texts, sort orders and drawing
 * coordinates, with no drawing of its own. The text and number readers at the top feed the table,
 * card and sparkline code below them. Table columns count as numeric, and are sorted by value,
 * when their cells can be read as numbers, so changing what the number reader accepts also changes
 * alignment hints and row order. The table data points into the JSON it was built from, so that
 * JSON must outlive it and stay unmodified.
 */
#include "fenwold_desk/model/research_data.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "fenwold_desk/model/desk_format.h"
#include "tn_core/format.h"
#include "tn_core/time.h"
#include "tn_desk_io/bars_file.h"

namespace tn::fenwold {

namespace {
std::string dayMonthYear(const Civil& c) {
  return std::to_string(c.day) + " " + std::string(monthAbbrev(c.month)) + " " + std::to_string(c.year);
}
// Counts UTF-16 units from UTF-8 without decoding: continuation bytes add nothing, a four-byte
// lead adds 2 for its surrogate pair, and other bytes add 1.
std::size_t utf16Length(std::string_view s) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    if ((c & 0xC0) != 0x80) n += c >= 0xF0 ? 2 : 1;
  }
  return n;
}
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
}  // namespace

std::string rText(const Json* v) { return !v || v->is_null() ? std::string() : deskText(v); }
const Json& rList(const Json* v) { return v && v->is_array() ? *v : emptyJsonList(); }

// Reads a JSON number as it is and otherwise strips display decoration from the text. For example
// "−$1,234.5%" loses its comma, sign, dollar and percent in turn and gives -1234.5; the percent is
// dropped, not divided out.
std::optional<double> researchNumber(const Json* v) {
  if (!v || v->is_null()) return std::nullopt;
  if (v->is_number()) return v->get<double>();
  std::string s = deskText(v);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.erase(s.begin());
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
  // U+2212, the typographic minus, takes three bytes in UTF-8, hence the replace length of 3.
  for (std::size_t p; (p = s.find("\u2212")) != std::string::npos;) s.replace(p, 3, "-");
  s.erase(std::remove(s.begin(), s.end(), ','), s.end());
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    s.erase(0, 1);
  } else if (!s.empty() && s[0] == '+') {
    s.erase(0, 1);
  }
  s.erase(std::remove(s.begin(), s.end(), '$'), s.end());
  // A sign may also follow the dollar, as in "$-5". It toggles the flag rather than setting it, so
  // "-$-5" gives 5.
  if (!s.empty() && s[0] == '-') {
    s.erase(0, 1);
    negative = !negative;
  }
  if (!s.empty() && (s.back() == '%' || s.back() == 'x' || s.back() == 's')) s.pop_back();
  std::string_view t = s;
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.remove_prefix(1);
  while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.remove_suffix(1);
  std::optional<double> x;
  // These words are matched after the sign is gone, so "-Infinity" gives negative infinity.
  if (t == "NaN") x = std::nan("");
  else if (t == "Infinity") x = INFINITY;
  else x = parseNumericText(t);
  if (!x) return std::nullopt;
  return negative ? -*x : *x;
}

std::string researchCell(const Json* v) {
  if (!v || v->is_null()) return "\u2014";
  if (!v->is_number()) return deskText(v);
  const double x = v->get<double>();
  if (std::isfinite(x) && x == std::round(x) && std::fabs(x) < 1e15) return tnFixed(x, 0);
  if (!std::isfinite(x)) return deskText(v);
  const double m = std::fabs(x);
  // Fewer decimals as the magnitude grows: 123.456 shows one, 2.5 shows three and 0.0123 shows
  // four. Whole numbers have already returned above without decimals.
  return tnFixed(x, m >= 100 ? 1 : m >= 1 ? 3 : 4);
}

std::string researchDay(double x) {
  // The bound keeps the product at or below 8.64e15 ms, where a double still holds every whole
  // millisecond.
  if (!std::isfinite(x) || std::fabs(x) > 1e8) return "";
  const double ms = std::round(x * 86400000.0);
  return dayMonthYear(utcCivil(fromEpochMs(ms)));
}

std::string researchDate(const Json* v) {
  std::string t = rText(v);
  // Ten units are taken as a bare date and pinned to UTC midnight, so the local zone cannot move
  // it to a neighbouring day.
  std::string read = utf16Length(t) == 10 ? t + "T00:00:00Z" : t;
  auto p = parseIsoParts(read);
  if (!p) return t.empty() ? "not run yet" : t;
  // A text with a time but no zone is read as system local time, so the UTC day shown can differ
  // from the one written.
  const Time at = p->hasZone ? p->time : systemLocalToUtc(p->time);
  return dayMonthYear(utcCivil(at));
}

ResearchTableData researchTable(const Json& table) {
  ResearchTableData out;
  for (const Json& c : rList(jFind(table, "columns"))) out.columns.push_back(rText(&c));
  const std::size_t n = out.columns.size();
  for (const Json& r : rList(jFind(table, "rows"))) {
    std::vector<const Json*> row(n, nullptr);
    // Short rows keep nullptr in the missing columns and surplus cells are dropped, so later code
    // can index every row by any column.
    if (r.is_array())
      for (std::size_t i = 0; i < n && i < r.size(); ++i) row[i] = r[i].is_null() ? nullptr : &r[i];
    out.rows.push_back(std::move(row));
  }
  for (std::size_t c = 0; c < n; ++c) {
    bool any = false, all = true;
    std::size_t longest = 0;
    for (std::size_t r = 0; r < out.rows.size(); ++r) {
      const Json* cell = out.rows[r][c];
      if (cell) {
        any = true;
        if (!researchNumber(cell)) all = false;
      }
      if (r < 200) longest = std::max(longest, utf16Length(researchCell(cell)));
    }
    // A column holding only nulls is not numeric, which is why any is needed beside all.
    out.numeric.push_back(any && all);
    std::size_t word = 0;
    std::size_t start = 0;
    const std::string& name = out.columns[c];
    // Finds the longest space-separated word of the heading, the least width at which the heading
    // can wrap without splitting a word.
    while (start <= name.size()) {
      const std::size_t end = name.find(' ', start);
      word = std::max(word, utf16Length(std::string_view(name).substr(start, end == std::string::npos ? std::string::npos : end - start)));
      if (end == std::string::npos) break;
      start = end + 1;
    }
    // Cell text counts for at most 40 units, but a heading word is not capped here. A longest text
    // of 12 gives 12 * 9 + 30 = 138; 5 gives 75, raised to 92; 40 gives 390, cut to 380.
    const double chars = static_cast<double>(std::max(std::min<std::size_t>(longest, 40), word));
    out.widths.push_back(std::clamp(chars * 9 + 30, 92.0, 380.0));
  }
  if (auto total = num(jFind(table, "rows_total"))) out.rowsTotal = std::trunc(*total);
  return out;
}

// Returns row indices and leaves the table untouched; a column out of range gives the original
// order. Sort keys are read once up front, so comparisons do no parsing.
std::vector<std::size_t> researchSorted(const ResearchTableData& t, std::size_t column, bool ascending) {
  std::vector<std::size_t> order(t.rows.size());
  std::iota(order.begin(), order.end(), 0);
  if (column >= t.columns.size()) return order;
  bool numeric = true;
  for (const auto& r : t.rows)
    if (r[column] && !researchNumber(r[column])) numeric = false;
  std::vector<std::optional<double>> nums(t.rows.size());
  std::vector<std::string> texts(t.rows.size());
  for (std::size_t i = 0; i < t.rows.size(); ++i) {
    const Json* c = t.rows[i][column];
    if (!c) continue;
    if (numeric) nums[i] = researchNumber(c);
    else texts[i] = lowerAscii(deskText(c));
  }
  // -1 before, 0 equal, 1 after, for two non-null cells in ascending order.
  auto cmp = [&](std::size_t a, std::size_t b) {
    if (numeric) {
      const double x = *nums[a], y = *nums[b];
      const bool xn = std::isnan(x), yn = std::isnan(y);
      // NaN compares false with everything, so it gets an explicit place: equal to itself and
      // after numbers. Without that the ordering would be inconsistent, which std::stable_sort
      // does not allow.
      if (xn || yn) return xn == yn ? 0 : xn ? 1 : -1;
      return x < y ? -1 : x > y ? 1 : 0;
    }
    return codeUnitLess(texts[a], texts[b]) ? -1 : codeUnitLess(texts[b], texts[a]) ? 1 : 0;
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const bool an = t.rows[a][column] == nullptr, bn = t.rows[b][column] == nullptr;
    // Nulls are settled before the direction is applied, which keeps them last both ways and keeps
    // cmp from dereferencing an empty number.
    if (an || bn) return !an && bn;
    const int c = cmp(a, b);
    // Descending flips the comparison instead of reversing the result, so tied rows keep their
    // original order.
    return ascending ? c < 0 : c > 0;
  });
  return order;
}

// A missing or non-string field matches no filter but all. The rerun filter looks at status while
// the others look at verdict, so one study can pass both kinds.
bool keeps(ResearchFilter f, const Json& s) {
  auto is = [&](const char* k, const char* v) {
    const Json* x = jFind(s, k);
    return x && x->is_string() && x->get_ref<const std::string&>() == v;
  };
  switch (f) {
    case ResearchFilter::all: return true;
    case ResearchFilter::edge: return is("verdict", "edge");
    case ResearchFilter::promising: return is("verdict", "promising");
    case ResearchFilter::noEdge: return is("verdict", "no_edge");
    case ResearchFilter::ideas: return is("verdict", "idea");
    case ResearchFilter::rerun: return is("status", "rerun_due");
  }
  return false;
}

// An unknown verdict is shown as its raw text here, whereas verdictMeaning gives an empty string
// for it.
std::string verdictLabel(const std::string& v) {
  if (v == "edge") return "Edge";
  if (v == "promising") return "Promising";
  if (v == "no_edge") return "No edge";
  if (v == "idea") return "Idea";
  return v;
}
std::string verdictMeaning(const std::string& v) {
  if (v == "edge") return "We measured an edge and it held on data kept aside.";
  if (v == "promising") return "A good sign, but it needs more data before we trust it.";
  if (v == "no_edge") return "We tested it and the edge is not there.";
  if (v == "idea") return "Not tested yet: something worth exploring.";
  return "";
}
std::string statusLabel(const std::string& s) {
  if (s == "running") return "Running";
  if (s == "rerun_due") return "Re-run due";
  if (s == "done") return "Done";
  if (s == "idea") return "Not started";
  return s;
}
std::string areaLabel(const std::string& a) {
  if (a == "trading") return "Trading idea";
  if (a == "execution") return "Getting fills";
  if (a == "forecasting") return "Forecasting";
  if (a == "validation") return "Checking our numbers";
  if (a == "compute") return "Compute benchmark";
  return a;
}

std::string cardFooter(const Json& s) {
  if (rText(s, "verdict") == "idea") return "Added " + researchDate(jFind(s, "created"));
  std::string out = "Last run " + researchDate(jFind(s, "last_run"));
  const Json* runs = jFind(s, "runs");
  // A missing, non-numeric or infinite count becomes 0, and the count is shown only from 2
  // upwards.
  const double n = runs && runs->is_number() && std::isfinite(runs->get<double>()) ? std::trunc(runs->get<double>()) : 0;
  if (n >= 2) out += " \u00b7 " + tnFixed(n, 0) + " runs";
  return out;
}

// Spreads the finite values evenly inside a margin of 4, with larger values nearer the top. For
// -1, 0, 1 in 100 by 40, x is 4, 50, 96 and y is 36, 20, 4, with zeroY at 20. Skipped entries
// leave no gap, since x follows the index among kept values.
SparkGeometry sparkGeometry(const Json& spark, double width, double height) {
  std::vector<double> ys;
  for (const Json& v : rList(jFind(spark, "y")))
    if (v.is_number() && std::isfinite(v.get<double>())) ys.push_back(v.get<double>());
  SparkGeometry g;
  if (ys.size() < 2) return g;
  double lo = *std::min_element(ys.begin(), ys.end()), hi = *std::max_element(ys.begin(), ys.end());
  // A flat series would divide by zero below; widening the range by 1 each way puts it at
  // mid-height.
  if (hi - lo < 1e-12) lo -= 1, hi += 1;
  const double n = static_cast<double>(ys.size());
  auto yOf = [&](double v) { return 4 + (height - 8) * (1 - (v - lo) / (hi - lo)); };
  for (std::size_t i = 0; i < ys.size(); ++i) g.points.push_back({4 + (width - 8) * static_cast<double>(i) / (n - 1), yOf(ys[i])});
  // Set only when the range lies strictly on both sides of zero, so a series that merely touches
  // zero gets no line.
  if (lo < 0 && 0 < hi) g.zeroY = yOf(0);
  return g;
}

}  // namespace tn::fenwold
