/*
 * Turns the screen's choices into preference strings and back. Each choice has its own key and is
 * read on its own through textAt, so one that cannot be read does not cost the others. The studies
 * pass through JSON, and writing and reading take their place names from the same table.
 */
#include "charts_settings.h"

#include <cmath>

#include "charts_options.h"
#include "tn_core/json.h"

namespace tn {

namespace {

const QString kSetKey = QStringLiteral("tn-charts/set");
const QString kStyleKey = QStringLiteral("tn-charts/style");
const QString kStudiesKey = QStringLiteral("tn-charts/studies");

// A missing key, a value that is not a string and a store that throws all give none.
std::optional<std::string> textAt(const Preferences* prefs, const QString& key) {
  try {
    const auto v = prefs->get(key);
    if (v && std::holds_alternative<QString>(*v)) return std::get<QString>(*v).toStdString();
  } catch (...) {
    // An unreadable store keeps nothing.
  }
  return std::nullopt;
}

// These texts are what is stored. If one changes, studies kept under the old text match nothing
// and read back as overlays.
constexpr std::pair<StudyPlace, const char*> kPlaces[] = {
    {StudyPlace::overlay, "overlay"}, {StudyPlace::pane, "pane"}, {StudyPlace::markers, "markers"}};

}  // namespace

std::string studiesJson(const std::vector<StudyChoice>& studies) {
  Json list = Json::array();
  for (const StudyChoice& s : studies) {
    Json params = Json::object();
    for (const auto& [name, value] : s.params) params[name] = value;
    const char* place = "overlay";
    for (const auto& [p, name] : kPlaces)
      if (p == s.place) place = name;
    list.push_back(Json{{"function", s.function}, {"params", params}, {"place", place}});
  }
  return list.dump();
}

std::optional<std::vector<StudyChoice>> studiesFromJson(std::string_view text) {
  const std::optional<Json> doc = parseJsonBounded(text, 8);
  if (!doc || !doc->is_array()) return std::nullopt;
  std::vector<StudyChoice> out;
  for (const Json& e : *doc) {
    const std::string function = jTextOr(e, "function", "");
    // One entry without a function name is skipped and the rest of the list is still read.
    if (function.empty()) continue;
    StudyChoice c{function, {}, StudyPlace::overlay};
    const std::string place = jTextOr(e, "place", "overlay");
    for (const auto& [p, name] : kPlaces)
      if (place == name) c.place = p;
    const Json& params = jObject(e, "params");
    // A parameter that is not a finite number is dropped, while its study stays with the remaining
    // ones.
    for (const auto& [name, value] : params.items())
      if (const auto v = numberOf(value); v && std::isfinite(*v)) c.params[name] = *v;
    out.push_back(std::move(c));
  }
  return out;
}

ChartsSettings readChartsSettings(const Preferences* prefs) {
  ChartsSettings s;
  if (prefs == nullptr) return s;
  if (const auto t = textAt(prefs, kSetKey)) s.set = demoSetNamed(*t);
  if (const auto t = textAt(prefs, kStyleKey)) s.style = candleStyleNamed(*t);
  if (const auto t = textAt(prefs, kStudiesKey)) s.studies = studiesFromJson(*t);
  return s;
}

void writeChartsSettings(Preferences* prefs, const ChartsSettings& settings) {
  if (prefs == nullptr) return;
  try {
    if (settings.set) prefs->set(kSetKey, QString::fromUtf8(demoSetKey(*settings.set)));
    if (settings.style) prefs->set(kStyleKey, QString::fromUtf8(candleStyleName(*settings.style)));
    // An empty list is set, so it is written as an empty array and reads back as an empty list,
    // not as none.
    if (settings.studies) prefs->set(kStudiesKey, QString::fromStdString(studiesJson(*settings.studies)));
  } catch (...) {
    // A failed write leaves the kept values as they were; the screen goes on as chosen.
  }
}

}  // namespace tn
