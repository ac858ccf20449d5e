// The option chain's numbers: the snapshot of one expiry, the column layout for a width, the Greek sets,
// labels and display units, the short number format, the IV-rank fraction and the centring scroll offset.
#pragma once

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "legs.h"
#include "valuer.h"

namespace tn::workspace {

struct GreekSet {
  const char* key;
  const char* label;
  const char* names[4];
};
// "first" "Core", "second" "2nd order", "third" "3rd order".
std::span<const GreekSet> greekSets();
const GreekSet& greekSet(std::string_view key);  // "first" for an unknown key

// "delta" → "Δ", "vega" → "ν/pt", …; a name without an entry is itself.
std::string greekLabel(std::string_view name);
// theta, charm, color, veta ÷ 365; vega, vanna, zomma ÷ 100; others unchanged.
double greekUnit(std::string_view name, double value);
// "" for non-finite; decimals by magnitude; exponent with one fraction digit below 0.001.
std::string shortNum(double value);

struct ChainSnapshot {
  std::vector<std::size_t> contracts;
  std::vector<double> strikes;
  std::map<double, std::size_t> calls, puts;  // strike → contract (a later quote wins)
  double spot = kNaN, t = kNaN;
  std::vector<std::size_t> valid;
  std::map<std::size_t, double> pItm;
  std::optional<std::string> pItmError;  // the engine's message when the probability call failed
  double atmStrike = kNaN, straddle = kNaN, atmIv = 0;
  std::vector<std::string> greekCols;  // display names ("vomma" may read "volga")
  std::vector<std::string> greekSeries;
  double maxGamma = 1e-12, dayChange = kNaN;
  std::map<std::size_t, int32_t> legQty;
};

ChainSnapshot makeChainSnapshot(const Dataset& d, std::string_view underlying, std::string_view expiry,
                                std::string_view greekSetKey, std::span<const Leg> legs,
                                const std::vector<double>* closes, Valuer& valuer);

struct ChainColumns {
  int m = 4, n = 4;
  double w = 46, tableWidth = 0, margin = 6;
  bool scrolls = false;
  std::vector<std::string> callSide, putSide;  // left to right
};
ChainColumns chainColumns(double W, int greekCount);
// Puts the ATM row in the middle of the visible rows of a body H high.
double chainScrollOffset(int atmIndex, double H);
// Where iv sits in the recorded range: none with 4 values or fewer, a flat history or a non-finite iv.
std::optional<double> ivRankFraction(const std::vector<double>* history, double iv);
// The strike cell's text: 0 decimals for a whole strike ≥ 100, else 2.
std::string strikeText(double strike);

}  // namespace tn::workspace
