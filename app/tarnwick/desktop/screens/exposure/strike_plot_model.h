// What the strike plot draws, computed from the chain without widgets: the exposure per strike under one
// lens, the walls, the spread between positioning conventions, earlier recorded days and the zero-gamma
// flip's request and answer. The widget (strike_plot.h) only shows it.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/screens/exposure/positioning.h"
#include "tn_core/time.h"
#include "tn_data/parquet/table.h"
#include "tn_engine/gex.h"
#include "tn_engine/records.h"

namespace tn::desk {

struct Lens {
  std::string_view key, label;
};
// gex, oi, netoi, vex, cex, drift, in the toolbar's order.
extern const std::array<Lens, 6> kStrikeLenses;
std::string_view strikeLensLabel(std::string_view key);

// One earlier UTC day as read from its recording (rows may be none when it could not be read).
struct EarlierDayRows {
  std::string day;
  std::optional<PqTable> rows;
};

// Reads the earlier days of an underlying and keeps them while the key (underlying, UTC date of now, and
// path, size and modification time of every file picked) stays the same, so a rebuild reads nothing.
class EarlierDaysCache {
 public:
  const std::vector<EarlierDayRows>& get(const std::filesystem::path& root, std::string_view underlying,
                                         Time now = systemNow());
  int reads() const { return reads_; }  // files read so far

 private:
  std::string key_;
  bool filled_ = false;
  std::vector<EarlierDayRows> days_;
  int reads_ = 0;
};

enum class RowTone { ok, bad, accent, ink2, ink3 };
struct HoverRow {
  std::string label, value;
  RowTone tone;
};

struct StrikePlotModel {
  std::vector<std::size_t> set;
  std::vector<double> strikes;
  double spot = 0;
  ExposureResult exposure;
  double total = 0, otherTotal = 0;
  std::optional<double> spread;  // (total − other) / |other|
  std::vector<double> drift, upper, lower;
  double callWall = 0, putWall = 0;
  std::vector<std::pair<std::string, std::vector<double>>> earlier;  // (day, value per strike), newest first
  std::vector<std::string> unreadDays;                              // earlier days whose file failed
  bool nativeExposure = false;
  bool synthetic = false;

  bool empty() const { return set.empty(); }
  // Throws EngineException from the calculator (inputs are built here, so only a programming error).
  static StrikePlotModel compute(const Dataset& dataset, std::string_view underlying, std::string_view lens,
                                 std::optional<std::string_view> expiry, Positioning positioning, GexCalc& calc,
                                 const std::vector<EarlierDayRows>& earlierDays);
  std::vector<HoverRow> hoverRows(std::size_t strikeIndex) const;
  // "400% vs mirror", or "–".
  std::string spreadText(Positioning positioning) const;
  std::string footnote(Positioning positioning) const;
};

// The flip request's key, and its 41 spots around S.
std::string flipKey(const Dataset& dataset, std::string_view underlying, std::optional<std::string_view> expiry,
                    Positioning positioning);
std::vector<double> flipSpots(double spot);
// The grid the flip asks for; none when the dataset has no "iv" series.
std::optional<GridSpec> flipSpec(const Dataset& dataset, const std::vector<std::size_t>& set, double spot,
                                 Positioning positioning);
// The spot where the total GEX changes sign first (linear between the two spots), or none.
std::optional<double> computeFlip(const std::vector<double>& spots, const std::vector<double>& gex);

extern const char* const kStrikePlotHelp;
extern const char* const kNoOpenInterest;

}  // namespace tn::desk
