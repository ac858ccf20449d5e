// The jobs page's rules: the seven figures over a job list, the four filters and the seven daily bars.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_core/console_records.h"

namespace tn::console {

struct JobsFigures {
  int total = 0, done = 0, failed = 0, expired = 0, running = 0;
  std::optional<double> medianTurnaround;  // the upper middle value for an even count
  double inputBytes = 0;                   // jobs without the value add nothing
};
JobsFigures jobsFigures(const std::vector<Job>& jobs, Time now);

// "all", "done", "failed" or "other" (every label that is neither "done" nor "failed"); reply order kept.
std::vector<Job> jobFilter(const std::vector<Job>& jobs, std::string_view filter, Time now);
// The same as positions into jobs, for a view that shows the kept records without copying them.
std::vector<std::size_t> jobFilterIndex(const std::vector<Job>& jobs, std::string_view filter, Time now);

struct DayBar {
  std::string label;  // "Mmm d"
  double count = 0;
};
// The seven local calendar dates ending today, oldest first; each counts the jobs created on it (local time).
// Stepping by calendar dates, not by 24 hours, keeps seven distinct dates in a week with a clock change.
std::vector<DayBar> jobsPerDay(const std::vector<Job>& jobs, Time now);

// The labels for which the job detail keeps asking the console.
bool isLiveLabel(std::string_view label);

// The detail's five figures: "Rows", "IV solved", "Turnaround", "Compute", "Runner" (empty texts when absent).
struct JobDetailFigures {
  std::string rows, solved, turnaround, compute, runner;
};
JobDetailFigures jobDetailFigures(const Job& job);

}  // namespace tn::console
