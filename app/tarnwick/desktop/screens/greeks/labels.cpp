/*
 * Two small fixed tables searched front to back: one turns a value key into its heading, the other
 * turns a set name into the keys that become ladder columns. Neither lookup can miss, since an
 * unknown name has a fallback.
 */
#include "desktop/screens/greeks/labels.h"

#include <utility>

namespace tn::desk {

namespace {

constexpr std::pair<std::string_view, std::string_view> kLabels[] = {
    {"iv", "IV"},
    {"price", "Market"},
    {"model_price", "Model"},
    {"delta", "Delta"},
    {"vega", "Vega"},
    {"theta", "Theta"},
    {"rho", "Rho"},
    {"phi", "Epsilon"},
    {"gamma", "Gamma"},
    {"vanna", "Vanna"},
    {"charm", "Charm"},
    {"volga", "Vomma"},
    {"veta", "Veta"},
    {"vera", "Vera"},
    {"rho2", "Rate convexity"},
    {"phi2", "Dividend convexity"},
    {"delta_rho", "Delta rate sens."},
    {"speed", "Speed"},
    {"color", "Color"},
    {"zomma", "Zomma"},
    {"ultima", "Ultima"},
    {"vanna_vol", "DvannaDvol"},
};

}  // namespace

std::string greekLabel(std::string_view key) {
  for (const auto& [k, label] : kLabels)
    if (k == key) return std::string(label);
  return std::string(key);
}

// Built on the first call and kept for the life of the program, so the references handed out here
// and by greekSet stay valid.
const std::vector<GreekSet>& greekSets() {
  static const std::vector<GreekSet> sets{
      {"core", "Core", {"price", "iv", "model_price", "delta", "gamma", "vega", "theta"}},
      {"first", "First order", {"delta", "vega", "theta", "rho", "phi"}},
      {"second", "Second order", {"gamma", "vanna", "charm", "volga", "veta", "vera", "rho2", "phi2", "delta_rho"}},
      {"third", "Third order", {"speed", "color", "zomma", "ultima", "vanna_vol"}},
      {"full", "All 55 partials", {}},
  };
  return sets;
}

const GreekSet& greekSet(std::string_view key) {
  for (const GreekSet& s : greekSets())
    if (s.key == key) return s;
  // The fallback is whichever set stands first, so moving "core" from the front of the table
  // changes it.
  return greekSets().front();
}

}  // namespace tn::desk
