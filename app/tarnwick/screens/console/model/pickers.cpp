/*
 * Reads and rewrites the JSON request text behind the pickers. The functions that take a request
 * text go through objectOf, so a text that is not a JSON object gives no value, and a choose
 * function then writes nothing back. A choice replaces its own keys and leaves the rest of the
 * object as it was. No state is held here: the caller passes the text in and stores the text that
 * comes out.
 */
#include "screens/console/model/pickers.h"

#include "screens/console/model/helpers.h"

namespace tn::console {

namespace {

std::optional<Json> objectOf(std::string_view text) {
  std::optional<Json> v = parseJsonBounded(text);
  if (v && v->is_object()) return v;
  return std::nullopt;
}

}  // namespace

std::vector<std::string> indicatorNames(const Json& modules) {
  std::vector<std::string> out;
  const Json* list = jFind(modules, "indicators");
  for (const Json& v : list ? arr(*list) : arr(Json())) out.push_back(textForm(v));
  return out;
}

std::optional<std::string> selectedIndicator(std::string_view requestText) {
  const auto v = objectOf(requestText);
  if (!v) return std::nullopt;
  const Json* i = jFind(*v, "indicator");
  if (!i) return std::nullopt;
  return textForm(*i);
}

// The top-level "params" belong to the indicator chosen before, so they are emptied together with
// the change of name.
std::optional<std::string> chooseIndicator(std::string_view requestText, const std::string& name) {
  auto v = objectOf(requestText);
  if (!v) return std::nullopt;
  (*v)["indicator"] = name;
  (*v)["params"] = Json::object();
  return v->dump(1);
}

std::optional<std::string> selectedStrategy(std::string_view requestText) {
  const auto v = objectOf(requestText);
  if (!v) return std::nullopt;
  const Json* s = jFind(*v, "strategy");
  if (!s || !s->is_object()) return std::nullopt;
  const Json* n = jFind(*s, "name");
  if (!n) return std::nullopt;
  return textForm(*n);
}

std::optional<std::string> chooseStrategy(std::string_view requestText, const std::string& name) {
  auto v = objectOf(requestText);
  if (!v) return std::nullopt;
  // A strategy carries its params inside its own object, so one fresh object replaces the old name
  // and params together.
  Json s = Json::object();
  s["name"] = name;
  s["params"] = Json::object();
  (*v)["strategy"] = std::move(s);
  return v->dump(1);
}

std::string strategyLine(const Json& builtin) {
  const Json* d = jFind(builtin, "description");
  std::string line = d ? textForm(*d) : std::string();
  const Json* p = jFind(builtin, "params");
  const Json& params = p ? obj(*p) : obj(Json());
  if (!params.empty()) {
    line += " Parameters: ";
    bool first = true;
    for (auto it = params.begin(); it != params.end(); ++it) {
      if (!first) line += ", ";
      first = false;
      // dump writes a string value with its quotes and a number bare.
      line += it.key() + " " + (it.value().is_null() ? std::string("(none)") : it.value().dump());
    }
  }
  return line;
}

}  // namespace tn::console
