/*
 * Turns the query form's texts into a request body, and a column-wise answer into rows that the
 * groups, chart series and figures read. historyRows builds those rows from a hosted answer, and
 * shiftToClose rewrites their "ts" texts in place, so it has to run before anything that should
 * show the shifted times. Groups refer to rows by position: the HistoryGroups handed to
 * historySeries must come from the same rows in the same order. User input and size errors leave
 * as std::runtime_error with a readable message, while single values that do not parse fall back
 * quietly.
 */
#include "screens/console/model/history_model.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "screens/console/model/helpers.h"
#include "tn_core/expiry.h"
#include "tn_core/format.h"

namespace tn::console {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Changes ASCII letters only, whatever the locale; other bytes, such as those of UTF-8 text, pass
// through.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The type check comes first because get_ref needs a JSON string; a number or null gives no time.
std::optional<Time> timeOf(const Json& v) {
  if (!v.is_string()) return std::nullopt;
  return parseIso(v.get_ref<const std::string&>());
}

// The clock counts microseconds, so 1,500 of them become 1.5 ms.
double epochMs(Time t) { return static_cast<double>(t.time_since_epoch().count()) / 1000.0; }

// Whole seconds as "…:SSZ"; a sample with a fraction keeps it to the microsecond.
std::string isoText(Time t) {
  return isoUtc(t, t.time_since_epoch().count() % 1'000'000 == 0 ? 0 : 6);
}

// Texts B, A, B give keys {B, A} and of {0, 1, 0}. A col at or past a row's end is allowed and
// puts that row under missing, as a null does; callers rely on this by passing the "absent"
// position of HistoryRows::column.
HistoryGroups groupsBy(const HistoryRows& rows, std::size_t col, const std::string& missing) {
  HistoryGroups g;
  std::unordered_map<std::string, std::size_t> index;
  g.of.reserve(rows.rows.size());
  for (const auto& row : rows.rows) {
    const Json* v = col < row.size() ? &row[col] : nullptr;
    const std::string key = v && !v->is_null() ? textForm(*v) : missing;
    // The candidate index is the current key count, so it is right exactly when the key is new and
    // is pushed next.
    auto [it, added] = index.try_emplace(key, g.keys.size());
    if (added) g.keys.push_back(key);
    g.of.push_back(it->second);
  }
  return g;
}

}  // namespace

const std::vector<HistoryField>& historyFields() {
  static const std::vector<HistoryField> fields = {
      {"mid", "Mid price"}, {"iv", "σ (implied)"}, {"spot", "Underlying"}, {"delta", "Delta"},  {"gamma", "Gamma"},
      {"vega", "Vega"},     {"theta", "Theta"},    {"charm", "Charm"},     {"vanna", "Vanna"},  {"vomma", "Vomma"},
      {"speed", "Speed"},   {"zomma", "Zomma"},    {"color", "Color"},     {"ultima", "Ultima"}, {"bid", "Bid"},
      {"ask", "Ask"},       {"dte_days", "Days to expiry"}};
  return fields;
}

std::string historyFieldLabel(const std::string& key) {
  for (const HistoryField& f : historyFields())
    if (f.key == key) return f.label;
  return key;
}

const std::vector<std::pair<int, std::string>>& historySteps() {
  static const std::vector<std::pair<int, std::string>> steps = {
      {1, "1 (close)"}, {13, "13 (every 30 min)"}, {78, "78 (every 5 min)"}};
  return steps;
}

std::string isoDate(Time t) {
  const Civil c = localCivil(t);
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.year, c.month, c.day);
  return buf;
}

HistoryRequest historyRequest(const HistoryQuery& query) {
  if (query.fields.empty()) throw std::runtime_error("Pick at least one field.");
  const std::string from(trimmed(query.from)), to(trimmed(query.to));
  const std::optional<Time> a = parseIso(from), b = parseIso(to);
  if (!a || !b) throw std::runtime_error("Dates are YYYY-MM-DD.");
  const auto span = std::chrono::duration_cast<std::chrono::microseconds>(*b - *a).count();
  // Both end dates count: January 1 to January 3 spans two days and gives 3, equal dates give 1. A
  // "To" one day before "From" gives 0 and is refused below.
  const std::int64_t days = span / 86'400'000'000LL + 1;  // truncated toward zero
  if (days < 1 || days > 730) throw std::runtime_error("The date range must be 1 to 730 days.");

  HistoryRequest out;
  const std::string sym = upper(trimmed(query.symbol));
  // The default stays unless the whole trimmed text is an integer that fits: "12x" stops before
  // its end, and an empty or overflowing text fails, so each of them sends 7.
  std::int64_t seed = 7;
  {
    const std::string_view s = trimmed(query.seed);
    std::int64_t v = 0;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec == std::errc() && p == s.data() + s.size() && !s.empty()) seed = v;
  }
  // "spot" and "T" are requested whatever is ticked. A ticked "spot" is therefore charted but not
  // pushed again: ticking "iv" and "spot" requests spot, T, iv and charts iv, spot.
  Json fields = Json::array({"spot", "T"});
  // Walking the field table instead of the ticked set gives both lists the table's order and drops
  // keys the table does not know.
  for (const HistoryField& f : historyFields()) {
    if (!query.fields.count(f.key)) continue;
    out.charted.push_back(f.key);
    if (f.key != "spot") fields.push_back(f.key);
  }
  Json& body = out.body;
  body = Json::object();
  body["sym"] = sym;
  body["call"] = query.call;
  body["days"] = days;
  body["steps"] = query.steps;
  body["seed"] = seed;
  body["chain"] = query.chain;
  body["fields"] = std::move(fields);
  std::string contract = "chain";
  if (!query.chain) {
    // A chain request carries no "K". For a single contract, a strike that is not a finite number
    // falls back to 150 in both the body and the stem, so the file name keeps naming the strike
    // that was sent.
    const std::optional<double> k = parseNumericText(trimmed(query.strike));
    if (k && std::isfinite(*k)) {
      body["K"] = *k;
      contract = jsonNumberText(*k);
    } else {
      body["K"] = 150;
      contract = "150";
    }
    contract += query.call ? "C" : "P";
  }
  // A call on XYZ with strike text "150" gives tarnwick-synthetic-history-XYZ-150.0C- followed by
  // the two dates; the fallback strike is written 150C.
  out.stem = "tarnwick-synthetic-history-" + exportStem(sym) + "-" + contract + "-" + exportStem(from) + "-" +
             exportStem(to);
  return out;
}

// The first match wins when a name repeats.
std::size_t HistoryRows::column(std::string_view name) const {
  for (std::size_t i = 0; i < columns.size(); ++i)
    if (columns[i] == name) return i;
  return columns.size();
}

HistoryRows historyRows(const Json& answer) {
  HistoryRows out;
  for (const Json& c : arr(jList(answer, "columns"))) out.columns.push_back(c.is_string() ? c.get<std::string>() : textForm(c));
  // A "rows" value that is absent, not whole or negative counts as zero rows.
  const std::int64_t n = std::max<std::int64_t>(0, wholeOf(obj(answer).value("rows", Json())).value_or(0));
  if (n > kHistoryRowLimit)
    throw std::runtime_error("The hosted answer is too large to show (" + tnInt(FmtValue(static_cast<double>(n))) + " rows).");
  // An answer without rows keeps its column names and is accepted without looking at "data".
  if (n == 0) return out;
  const Json& data = obj(jObject(answer, "data"));
  // These point into answer, which outlives them; the values are copied into the rows below.
  std::vector<const Json*> lists;
  for (const std::string& c : out.columns) {
    const Json* list = jFind(data, c);
    const std::size_t m = list && list->is_array() ? list->size() : 0;
    // The indexing below has no bounds check of its own, so each list must be proven long enough
    // here. A missing column counts as 0 values; a longer one is cut to n.
    if (m < static_cast<std::size_t>(n))
      throw std::runtime_error("The hosted answer's column \"" + c + "\" holds " + std::to_string(m) + " values for " +
                               std::to_string(n) + " rows.");
    lists.push_back(list);
  }
  out.rows.resize(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < out.rows.size(); ++i) {
    auto& row = out.rows[i];
    row.reserve(lists.size());
    for (const Json* l : lists) row.push_back((*l)[i]);
  }
  return out;
}

void shiftToClose(HistoryRows& rows, std::string_view to) {
  const std::size_t ts = rows.column("ts");
  if (ts == rows.columns.size() || rows.rows.empty()) return;
  const std::optional<IsoParts> date = parseIsoParts(trimmed(to));
  const std::optional<Time> last = timeOf(rows.rows.back()[ts]);
  if (!date || !last) return;
  const Time close = marketCloseUtc(CivilDate{date->year, static_cast<unsigned>(date->month), static_cast<unsigned>(date->day)});
  // Taken once before the loop, because the loop also rewrites the last row. With "To" on a
  // January date the close is 21:00 UTC, so a last sample at 20:30 moves every row by 30 minutes
  // and the spacing stays.
  const auto shift = close - *last;
  for (auto& row : rows.rows)
    if (const std::optional<Time> t = timeOf(row[ts])) row[ts] = isoText(*t + shift);
}

HistoryGroups queryGroups(const HistoryRows& rows) {
  const std::size_t c = rows.column("contract");
  return groupsBy(rows, c != rows.columns.size() ? c : rows.column("strike"), "all");
}

HistoryGroups contractGroups(const HistoryRows& rows) { return groupsBy(rows, rows.column("contract"), "null"); }

std::pair<std::size_t, std::size_t> chartedGroups(std::size_t n, bool chain) {
  if (!chain) return {0, n};
  const auto clampTo = [n](std::int64_t v) { return static_cast<std::size_t>(std::max<std::int64_t>(0, std::min<std::int64_t>(static_cast<std::int64_t>(n), v))); };
  // Signed, so that mid - 2 can go below zero before it is clamped. Nine groups give mid 4 and
  // positions [2, 6); three give mid 1 and [0, 3).
  const std::int64_t mid = static_cast<std::int64_t>(n / 2);
  return {clampTo(mid - 2), clampTo(mid + 2)};
}

std::vector<XYSeries> historySeries(const HistoryRows& rows, const HistoryGroups& groups, const std::string& field,
                                    std::size_t first, std::size_t last, bool dots, bool numbersAsX) {
  std::vector<XYSeries> out;
  last = std::min(last, groups.keys.size());
  if (first >= last) return out;
  // The series exist before the field is looked up, so an absent field gives named series without
  // points.
  for (std::size_t g = first; g < last; ++g) out.push_back(XYSeries{groups.keys[g], {}, dots, true});
  const std::size_t f = rows.column(field), ts = rows.column("ts");
  if (f == rows.columns.size()) return out;
  for (std::size_t i = 0; i < rows.rows.size(); ++i) {
    const std::size_t g = groups.of[i];
    // Keeps g - first within out.
    if (g < first || g >= last) continue;
    const auto& row = rows.rows[i];
    if (!row[f].is_number()) continue;
    double x = 0;
    if (ts < row.size()) {
      if (numbersAsX && row[ts].is_number())
        x = row[ts].get<double>();
      else if (const std::optional<Time> t = timeOf(row[ts]))
        x = epochMs(*t);
    }
    out[g - first].points.push_back({x, row[f].get<double>()});
  }
  return out;
}

StatsBlock historyFigures(const HistoryRows& rows, const HistoryGroups& groups) {
  const std::size_t ts = rows.column("ts");
  const auto day = [&](const std::vector<Json>& row) {
    // Rows are as long as the column list, so a found position can be indexed directly. Without a
    // "T" in the text, find returns npos and the whole text is shown.
    if (ts == rows.columns.size()) return std::string();
    const std::string t = textForm(row[ts]);
    return t.substr(0, t.find('T'));
  };
  StatsBlock s;
  s.items = {{"Rows", tnInt(FmtValue(static_cast<double>(rows.rows.size())))},
             {"Contracts", std::to_string(groups.keys.size())},
             {"From", rows.rows.empty() ? "" : day(rows.rows.front())},
             {"To", rows.rows.empty() ? "" : day(rows.rows.back())}};
  return s;
}

std::vector<std::string> ownChartColumns(const HistoryRows& rows) {
  std::vector<std::string> out;
  for (const std::string& c : rows.columns) {
    if (c == "contract" || c == "ts" || c == "price") continue;
    out.push_back(c);
    if (out.size() == 4) break;
  }
  return out;
}

std::string ownSummary(const HistoryRows& rows, const Json& answer) {
  // Without a "contract" column all rows share the key "null" and count as one contract; no rows
  // count as none.
  const std::size_t contracts = contractGroups(rows).keys.size();
  return tnInt(FmtValue(static_cast<double>(rows.rows.size()))) + " rows · " + std::to_string(contracts) +
         " contracts · " + tnNum(FmtValue(dbl(obj(answer).value("compute_ms", Json()))), 1) + " ms compute";
}

}  // namespace tn::console
