/*
 * Turns strategy JSON into the texts and rows that a pane can show. Three of the functions work on
 * their JSON argument alone, while the signal merge also reads the model's events. That merge
 * returns raw pointers into the events' data and the research object, so both must stay alive and
 * unchanged while the rows are in use.
 */
#include "fenwold_desk/model/strategy_view.h"

#include <cmath>
#include <set>

#include "fenwold_desk/model/book_view.h"
#include "fenwold_desk/model/desk_format.h"

namespace tn::fenwold {

namespace {
const Json* first(const Json& o, std::initializer_list<const char*> keys) {
  // The order of the keys is the order of preference, and a null counts as missing: action null
  // with type "scan" gives "scan".
  for (const char* k : keys)
    if (const Json* v = jFind(o, k); v && !v->is_null()) return v;
  return nullptr;
}
}  // namespace

std::string whatText(const Json& s) {
  const Json* a = first(s, {"action", "type"});
  const std::string action = a ? deskText(a) : std::string();
  if (action == "scan") {
    std::string out = deskText(jFind(s, "candidates")) + " candidates \u00b7 ";
    const Json& top = jList(s, "top");
    for (std::size_t i = 0; i < top.size() && i < 3; ++i) {
      const Json& e = obj(top[i]);
      if (i) out += ", ";
      const Json* score = jFind(e, "score");
      out += deskText(jFind(e, "leg")) + " " + (num(score) ? fixedText(score, 1) : std::string("\u2014"));
    }
    return out;
  }
  if (action == "skip") return deskTextOr(jFind(s, "leg"), "") + " \u00b7 " + deskTextOr(jFind(s, "why"), "");
  std::string out = legsText(s);
  // An exit reason hides a plain reason when the signal has both.
  if (const Json* e = jFind(s, "exit_why")) return out + "  \u00b7 " + deskText(e);
  if (const Json* w = jFind(s, "why")) return out + "  \u00b7 " + deskText(w);
  return out;
}

std::vector<const Json*> alpacaSignals(const DeskModelCore& m, const Json& research) {
  std::vector<const Json*> rows;
  for (const DeskEvent& e : m.events()) {
    if (e.kind != "decision" || !e.data) continue;
    const Json* b = first(*e.data, {"broker", "src"});
    if (b && deskText(b) == "alpaca") rows.push_back(e.data.get());
  }
  for (const Json& r : jList(research, "signals")) rows.push_back(r.is_object() ? &r : &emptyJsonObject());
  std::set<std::string> seen;
  std::vector<const Json*> out;
  for (const Json* r : rows) {
    // Each field is read under either of its two names, so a stream row and a research row can
    // form the same key.
    const Json* type = first(*r, {"type", "action"});
    const Json* ts = first(*r, {"ts", "entry_ts"});
    const std::string key = deskText(type) + deskText(ts) + deskTextOr(jFind(*r, "id"), "");
    if (seen.insert(key).second) out.push_back(r);
  }
  return out;
}

Json decisionTime(const Json* ts) {
  if (!ts) return Json();
  if (ts->is_number()) {
    // Seconds become whole milliseconds: 1.2345 gives 1235 or 1234, as the double falls. The
    // bounds span the years 0000 to 9999; a number outside them is returned as text and never
    // converted.
    const double ms = std::round(ts->get<double>() * 1000);
    if (!std::isfinite(ms) || ms < -62167219200000.0 || ms > 253402300799999.0) return deskText(ts);
    return isoUtc(fromEpochMs(ms));
  }
  return *ts;
}

std::string conditionTip(const Json& condition) {
  const std::string plain = deskTextOr(jFind(condition, "plain"), "");
  const std::string tip = deskTextOr(jFind(condition, "tooltip"), "");
  if (plain.empty()) return tip;
  return tip.empty() ? plain : plain + "\n\n" + tip;
}

}  // namespace tn::fenwold
