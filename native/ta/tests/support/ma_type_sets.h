// Parameter sets that run the oscillators embedding moving averages (STOCH, STOCHF, STOCHRSI, MACDEXT, APO,
// PPO, PVO) once with every MA type 0 to 15; MACDEXT and STOCH also mix types between their stages.
#pragma once

#include <string>
#include <vector>

namespace tn::ta::testing {

inline std::vector<std::vector<double>> every_ma_type_sets(const std::string& name) {
  std::vector<std::vector<double>> sets;
  for (int t = 0; t < 16; ++t) {
    double a = t, b = (t + 5) % 16, c = (t + 11) % 16;
    if (name == "STOCH") sets.push_back({7, 3, a, 4, b});
    if (name == "STOCHF") sets.push_back({7, 4, a});
    if (name == "STOCHRSI") sets.push_back({9, 5, 4, a});
    if (name == "MACDEXT") sets.push_back({5, a, 13, a, 4, a}), sets.push_back({6, b, 11, a, 3, c});
    if (name == "APO" || name == "PPO" || name == "PVO") sets.push_back({5, 13, a});
    if (name == "KDJ") sets.push_back({6, 3, a, 4, b});
    if (name == "KSTEXT") sets.push_back({4, 6, 3, 9, 5, 2, 7, 3, 4, a, b});
    if (name == "BBW" || name == "PERCENTB") sets.push_back({9, 2, 1.5, a});
  }
  return sets;
}

}  // namespace tn::ta::testing
