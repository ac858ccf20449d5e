/*
 * Condenses one health report into four figures in a fixed order: API state with its latency or
 * note, key count, earliest expiry and storage connections.
 */
#include "health_figures.h"

#include <cmath>

#include "tn_core/format.h"
#include "tn_core/json.h"

namespace tn::console {

std::vector<HealthFigure> healthFigures(const Health& health) {
  std::vector<HealthFigure> out;
  const std::optional<bool> ok = health.apiOk();
  // The state has three cases: unknown shows a dash and is not marked bad, so the bad colour needs
  // a definite false.
  HealthFigure api{"Hosted API", ok ? (*ok ? "Online" : "Unavailable") : "—", "", ok == std::optional<bool>(false)};
  if (auto lat = health.latencyMs())
    api.sub = tnFixed(std::round(*lat), 0) + " ms";
  else
    api.sub = health.apiNote().value_or("");
  out.push_back(api);

  const Json& keys = health.keys();
  std::optional<std::string> earliest;
  size_t count = 0;
  if (keys.is_array())
    for (const Json& k : keys) {
      ++count;
      // A key without an expiry text is counted but does not affect the date; if none has one, the
      // figure reads "No expiry".
      if (auto e = jText(k, "expires"); e && (!earliest || *e < *earliest)) earliest = *e;
    }
  out.push_back({"Active API keys", std::to_string(count), "", false});
  out.push_back({"Key valid to", earliest ? earliest->substr(0, 10) : "No expiry", "", false});

  const std::vector<Connection> conns = health.connections();
  if (conns.empty()) {
    out.push_back({"S3 connections", "None", "", false});
  } else {
    size_t connected = 0;
    std::string line;
    for (const Connection& c : conns) {
      connected += c.status() == "connected";
      if (!line.empty()) line += " · ";
      line += c.bucket() + ": " + c.status();
    }
    out.push_back({"S3 connections", std::to_string(connected) + " of " + std::to_string(conns.size()), line, false});
  }
  return out;
}

}  // namespace tn::console
