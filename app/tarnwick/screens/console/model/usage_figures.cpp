/*
 * Turns usage records into display text: totals summed over the days, short day labels, the plan
 * as label and value pairs, and compute time in seconds. The functions keep no state and work only
 * from their arguments, and optional values either drop their entry or count as zero.
 */
#include "usage_figures.h"

#include <charconv>

#include "screens/console/model/helpers.h"
#include "tn_core/format.h"
#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn::console {

std::vector<Kpi> usageFigures(const Usage& usage) {
  double requests = 0, quotes = 0, computeMs = 0;
  for (const UsageDay& d : usage.days()) {
    requests += double(d.requests());
    quotes += double(d.quotes());
    computeMs += double(d.computeMs());
  }
  std::vector<Kpi> out{{"Requests", tnInt(requests), "", {}},
                       {"Quotes computed", tnInt(quotes), "", {}},
                       {"Compute time", tnFixed(computeMs / 1000.0, 1) + " s", "", {}}};
  // Without a cap there is no fourth figure, and a month cost not reported counts as 0. A cost of
  // 5 against a cap of 20 gives a share of 0.25, kept as a number beside its percentage text.
  if (auto cap = usage.costCap()) {
    const double cost = usage.monthCost().value_or(0);
    const double share = cost / *cap;
    out.push_back({"Month cost vs cap", tnPct(share, 1), "", share});
  }
  return out;
}

std::string dayLabel(const std::string& day) {
  // Ten characters are the least that make the fixed offsets 5 to 9 below readable.
  if (day.size() < 10) return day;
  int month = 0, dom = 0;
  const auto m = std::from_chars(day.data() + 5, day.data() + 7, month);
  const auto d = std::from_chars(day.data() + 8, day.data() + 10, dom);
  // The month must use up both its characters and lie in 1 to 12, while the day needs at least one
  // leading digit. Parsing to int drops the zero, so "07" becomes 7.
  if (m.ec != std::errc() || m.ptr != day.data() + 7 || month < 1 || month > 12) return day;
  if (d.ec != std::errc() || d.ptr == day.data() + 8) return day;
  return std::string(monthAbbrev(month)) + " " + std::to_string(dom);
}

std::vector<std::pair<std::string, std::string>> planPairs(const Usage& usage) {
  const Plan plan = usage.plan();
  std::vector<std::pair<std::string, std::string>> out{
      {"Current plan", plan.name()}, {"Summary", plan.summary()}, {"Price", plan.price()}};
  if (auto credit = plan.credit()) out.emplace_back("Credit", *credit);
  const Json& limits = usage.limitValues();
  if (limits.is_object())
    for (const auto& [key, value] : limits.items()) {
      // A key such as "max_rows" is shown as "max rows". Strings are taken as they are, and
      // textForm handles what is neither number nor string.
      std::string label = key;
      for (char& c : label)
        if (c == '_') c = ' ';
      std::string shown = value.is_number() ? tnInt(value.get<double>())
                          : value.is_string() ? value.get<std::string>()
                                              : textForm(value);
      out.emplace_back(label, shown);
    }
  if (const Json* e = jFind(usage.limits(), "expires"); e && !e->is_null()) out.emplace_back("Key valid to", textForm(*e));
  return out;
}

// A missing entry and one that is not a number both count as 0. 1234 ms is 1.234 s and shows as
// "1.23".
std::string computeSeconds(const Json& key) {
  const Json* ms = jFind(key, "compute_ms");
  const auto v = ms ? dbl(*ms) : std::nullopt;
  return tnFixed(v.value_or(0) / 1000.0, 2);
}

}  // namespace tn::console
