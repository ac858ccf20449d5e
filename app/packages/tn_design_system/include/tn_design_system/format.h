// Number and date texts and tick rules of the small charts and strips (no widgets).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tn_core/format.h"  // tnFixed, tnCompact

namespace tn {

// The short axis text of a plain number.
std::string tnAxisNum(double x);
// A fraction as a percentage: 1 decimal below 0.1 in magnitude, else 0; "%" appended.
std::string tnPercentText(double v);

// A double converted to an integer only when finite and inside [lo, hi]; none otherwise.
std::optional<long long> tnCheckedInt(double v, long long lo, long long hi);

namespace detail {
// Nice ticks over four intervals, by accumulation; stops when the value stops growing or after 200 values.
std::vector<double> ticks(double lo, double hi);
// The same rule over `count` intervals.
std::vector<double> ticks(int count, double lo, double hi);
// "Mar 7": a time in epoch milliseconds in the process's local time zone; "—" when out of range.
std::string fmtTime(double ms);
}  // namespace detail

}  // namespace tn
