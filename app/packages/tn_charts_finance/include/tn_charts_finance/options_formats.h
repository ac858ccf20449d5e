// The option plots' number formats and the money format, Qt-free, as UTF-8 text. Every one gives "—" for NaN
// and infinities.
#pragma once

#include <string>

namespace tn {
// Strikes: 2 decimals below 100, 1 below 1000, none from 1000.
std::string strikeFormat(double v);
// A fraction as a percentage with 1 decimal: 0.25 → "25.0%".
std::string pctFormat(double v);
// Days to expiry: 1 decimal below 10, else whole days.
std::string daysFormat(double v);
// Profit and loss: compact from 1000, else whole units.
std::string pnlFormat(double v);
// Dollars with K, M and B steps: 1.5e9 → "$1.50B", −2.5e6 → "−$2.5M", 1500 → "$2K".
std::string money(double v);
}  // namespace tn
