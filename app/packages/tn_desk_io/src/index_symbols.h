// The index underlyings whose listed options are European style; every other underlying's are American.
#pragma once

#include <algorithm>
#include <array>
#include <string_view>

namespace tn::live {

inline constexpr std::array<std::string_view, 7> kIndexSymbols{"SPX", "NDX", "RUT", "XSP",
                                                               "VIX", "DJX", "OEX"};

inline bool isIndexSymbol(std::string_view symbol) {
  return std::find(kIndexSymbols.begin(), kIndexSymbols.end(), symbol) != kIndexSymbols.end();
}

}  // namespace tn::live
