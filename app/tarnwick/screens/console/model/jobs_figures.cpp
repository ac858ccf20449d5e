/*
 * Derives the jobs page's figures, filtered lists and daily bars, and one job's detail texts, from
 * Job records. A job's label is worked out from the now passed in, so the figures and the filtered
 * list agree only when both get the same moment. The filter rule lives in jobFilterIndex;
 * jobFilter copies the records it picks.
 */
#include "jobs_figures.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "tn_core/format.h"

namespace tn::console {

JobsFigures jobsFigures(const std::vector<Job>& jobs, Time now) {
  JobsFigures f;
  std::vector<double> turnarounds;
  for (const Job& j : jobs) {
    const std::string label = j.state(now).label;
    if (label == "done") ++f.done;
    else if (label == "failed") ++f.failed;
    else if (label == "expired") ++f.expired;
    if (auto t = j.turnaround()) turnarounds.push_back(*t);
    if (auto b = j.inputBytes()) f.inputBytes += *b;
  }
  f.total = static_cast<int>(jobs.size());
  // The remainder, so every other label counts as running and the four counts add up to the total.
  f.running = f.total - f.done - f.failed - f.expired;
  if (!turnarounds.empty()) {
    std::sort(turnarounds.begin(), turnarounds.end());
    // Turnarounds 2, 4, 6, 9 give index 2 and so 6. Without turnarounds the median stays unset.
    f.medianTurnaround = turnarounds[turnarounds.size() / 2];
  }
  return f;
}

std::vector<std::size_t> jobFilterIndex(const std::vector<Job>& jobs, std::string_view filter, Time now) {
  std::vector<std::size_t> out;
  out.reserve(filter == "all" ? jobs.size() : 0);
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (filter == "all") {
      out.push_back(i);
      continue;
    }
    const std::string label = jobs[i].state(now).label;
    // Any filter text besides "all" and "other" is compared with the label itself, so an unknown
    // one gives an empty list.
    if (filter == "other" ? label != "done" && label != "failed" : label == filter) out.push_back(i);
  }
  return out;
}

std::vector<Job> jobFilter(const std::vector<Job>& jobs, std::string_view filter, Time now) {
  if (filter == "all") return jobs;
  std::vector<Job> out;
  for (std::size_t i : jobFilterIndex(jobs, filter, now)) out.push_back(jobs[i]);
  return out;
}

std::vector<DayBar> jobsPerDay(const std::vector<Job>& jobs, Time now) {
  const Civil today = localCivil(now);
  const int64_t todayDays = daysFromCivil(today.year, static_cast<unsigned>(today.month), static_cast<unsigned>(today.day));
  std::vector<DayBar> bars;
  // Maps a day number to its bar. Jobs created outside the seven dates, later ones included, find
  // no entry and are not counted.
  std::map<int64_t, size_t> index;
  for (int n = 6; n >= 0; --n) {
    const CivilDate d = civilFromDays(todayDays - n);
    index[todayDays - n] = bars.size();
    bars.push_back({std::string(monthAbbrev(static_cast<int>(d.month))) + " " + std::to_string(d.day), 0});
  }
  for (const Job& j : jobs) {
    const auto created = j.created();
    if (!created) continue;
    const auto t = tnDate(*created);
    if (!t) continue;
    const Civil c = localCivil(*t);
    const auto it = index.find(daysFromCivil(c.year, static_cast<unsigned>(c.month), static_cast<unsigned>(c.day)));
    if (it != index.end()) bars[it->second].count += 1;
  }
  return bars;
}

bool isLiveLabel(std::string_view label) {
  return label == "running" || label == "started" || label == "created" || label == "uploaded";
}

JobDetailFigures jobDetailFigures(const Job& job) {
  JobDetailFigures f;
  const Json& report = job.report();
  // The first name wins; the second is tried when the first is absent or null. A zero is a value
  // and is shown.
  auto field = [&](const char* a, const char* b) -> FmtValue {
    if (report.is_object() && report.contains(a) && !report[a].is_null()) return FmtValue(report[a]);
    if (report.is_object() && report.contains(b) && !report[b].is_null()) return FmtValue(report[b]);
    return {};
  };
  const FmtValue rows = field("rows", "n");
  if (rows.kind != FmtValue::Kind::None) f.rows = tnInt(rows);
  const FmtValue solved = field("solved", "iv_solved");
  if (solved.kind != FmtValue::Kind::None) f.solved = tnInt(solved);
  if (auto t = job.turnaround()) f.turnaround = tnDur(*t);
  // An empty timings map still gives a duration of 0, while a missing one leaves the text empty.
  if (report.is_object() && report.contains("timings_s") && report["timings_s"].is_object()) {
    double sum = 0;
    for (const auto& [stage, seconds] : report["timings_s"].items())
      if (seconds.is_number()) sum += seconds.get<double>();
    f.compute = tnDur(sum);
  }
  f.runner = job.runner().value_or("");
  return f;
}

}  // namespace tn::console
