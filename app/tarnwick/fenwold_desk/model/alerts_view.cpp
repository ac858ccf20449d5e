/*
 * Joins the stream's alert events with the alerts of a loaded section, and words an alert's kind
 * and the loss limit. An alert counts as the same in both sources when its kind and time texts
 * agree. The rows are borrowed pointers, so the model's events and the section must stay unchanged
 * while they are in use.
 */
#include "fenwold_desk/model/alerts_view.h"

#include <set>

#include "fenwold_desk/model/desk_format.h"
#include "fenwold_desk/model/pnl_view.h"

namespace tn::fenwold {

namespace {
std::string keyOf(const Json& a) { return deskText(jFind(a, "kind")) + "|" + deskText(jFind(a, "ts")); }
}  // namespace

std::vector<const Json*> alertRows(const DeskModelCore& m, const Json& alertsSection) {
  std::vector<const Json*> section;
  std::set<std::string> keys;
  for (const Json& a : jList(alertsSection, "alerts")) {
    const Json* row = a.is_object() ? &a : &emptyJsonObject();
    section.push_back(row);
    keys.insert(keyOf(*row));
  }
  // Stream alerts go first, newest first as the model keeps them. One whose key the section
  // already has is dropped, so that it does not show twice.
  std::vector<const Json*> out;
  for (const DeskEvent& e : m.events())
    if (e.kind == "alert" && e.data && !keys.count(keyOf(*e.data))) out.push_back(e.data.get());
  out.insert(out.end(), section.begin(), section.end());
  return out;
}

std::string kindLabel(const Json& alert) {
  const Json* k = jFind(alert, "kind");
  const std::string kind = k ? deskText(k) : std::string();
  if (kind == "loss_limit" || kind == "loss limit") return "Loss limit";
  if (kind == "disconnect" || kind == "gateway_down" || kind == "disconnected") return "Disconnected";
  if (kind == "reconnect" || kind == "gateway_up" || kind == "reconnected") return "Reconnected";
  if (kind == "manual off switch") return "Off switch";
  if (kind.empty()) return "Alert";
  std::string out = kind;
  for (char& c : out)
    if (c == '_') c = ' ';
  // Only an ASCII letter is raised, so gap_seen becomes Gap seen. The empty check above makes sure
  // there is a first character.
  if (out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
  return out;
}

std::string alertLimitCaption(const Json& limit) {
  const std::string mode = deskText(jFind(limit, "mode"));
  if (mode == "reduce_only") return "Since " + deskTextOr(jFind(limit, "since_et"), "?") + " ET \u00b7 no new trades today";
  const auto amount = num(jFind(limit, "limit"));
  // With 300 used and no readable limit this gives $300 of $1,500 used today.
  if (auto used = num(jFind(limit, "used_usd")))
    return noCents(usd(*used) + " of " + usd(amount.value_or(1500)) + " used today");
  return noCents("Limit " + usd(amount.value_or(1500)) + " a day");
}

}  // namespace tn::fenwold
