// The charts screen's choices kept across restarts, in the platform's preferences beside the drawings: the
// data set ("tn-charts/set"), the chart style ("tn-charts/style") and the studies ("tn-charts/studies", a
// JSON list of {"function", "params", "place"}). A value that cannot be read is left out, as if never kept.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "synthetic_feed.h"
#include "tn/platform.h"
#include "tn_charts/series.h"
#include "tn_charts_finance/picker.h"

namespace tn {

struct ChartsSettings {
  std::optional<DemoSet> set;
  std::optional<TnCandleStyle> style;
  std::optional<std::vector<StudyChoice>> studies;  // an empty list is kept too: the user removed them all
};

// A null prefs reads nothing.
ChartsSettings readChartsSettings(const Preferences* prefs);
// Writes the values that are set; a null prefs writes nothing, a failed write leaves the stored values.
void writeChartsSettings(Preferences* prefs, const ChartsSettings& settings);

std::string studiesJson(const std::vector<StudyChoice>& studies);
// None for a text that is not such a list; entries that are not studies are left out.
std::optional<std::vector<StudyChoice>> studiesFromJson(std::string_view text);

}  // namespace tn
