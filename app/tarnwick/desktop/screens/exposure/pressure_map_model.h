// What the pressure map asks the engine and how it labels the answer, without widgets: the hours left to
// the New York close, the contracts and the 21 × 7 grid of one request, its key, and the cell texts.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/screens/exposure/positioning.h"
#include "desktop/screens/exposure/strike_plot_model.h"
#include "tn_core/time.h"
#include "tn_engine/records.h"

namespace tn::desk {

// gex "Gamma", dex "Delta", cex "Charm", vex "Vanna", speed "Speed", color "Color".
extern const std::array<Lens, 6> kPressureLenses;
std::string_view pressureLensLabel(std::string_view key);
std::string_view pressureLensSentence(std::string_view key);

// 6 for synthetic, "file" and "sample" data; otherwise the whole minutes to 16:00 New York time / 60 when
// that lies in (0.25, 6.5], else 6.5.
double hoursToClose(const Dataset& dataset, Time now = systemNow());
// 1.2M, −42K, 7.2, 10 (no currency sign, U+2212 for negatives).
std::string compactValue(double x);
// "6.5 h", "6 min".
std::string hourLabel(double h);

// The slider: index 0 … 20 for −0.10 … +0.10.
double volShiftOf(int index);
std::string volShiftLabel(int index);  // "+0 pts", "+5 pts", "-5 pts"

std::string pressureKey(const Dataset& dataset, std::string_view underlying, Positioning positioning,
                        double volShift);
// The open-interest contracts of the first three expiries whose strike lies within 10% of their spot.
std::vector<std::size_t> pressureContracts(const Dataset& dataset, std::string_view underlying);

struct PressureRequest {
  GridSpec spec;
  std::vector<double> spots, hours;
  std::size_t contracts = 0;
  std::string status;  // "Re-evaluating … with the engine…"
};
// None when no contract qualifies or the dataset has no "iv" series.
std::optional<PressureRequest> pressureRequest(const Dataset& dataset, std::string_view underlying,
                                               Positioning positioning, double volShift, Time now = systemNow());

extern const char* const kPressureHelp;

}  // namespace tn::desk
