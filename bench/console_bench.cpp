// Console rules without widgets: the jobs page's figures, filter and daily bars per job over 100,000 jobs,
// and the overview's figures and panel rows over 500 recent jobs. Each iteration is timed; the median and
// the 95th percentile are reported as counters (µs), and per_job_ns for the jobs rules.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "screens/console/model/health_figures.h"
#include "screens/console/model/jobs_figures.h"
#include "screens/console/model/overview_figures.h"
#include "support/samples.h"
#include "tn_core/time.h"

namespace {

using namespace std::chrono;
using tn::console::Job;

// A fixed now, used both to date the jobs and to run the rules, so results don't shift with the
// day of the run. The optional is dereferenced during static initialisation, so the text must
// parse.
const tn::Time kNow = *tn::parseIso("2026-12-27T12:00:00Z");

// Statuses repeat every seven jobs, three of them done; 100,000 jobs hold 14,286 failed ones for
// the filter to find.
std::vector<Job> makeJobs(int n) {
  static const char* statuses[] = {"done", "running", "failed", "uploaded", "created", "done", "done"};
  std::vector<Job> out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Ages run from 0 to 12,959 minutes and then repeat, so no job is later than kNow or as much
    // as nine days old.
    tn::Json j = {{"job_id", "job-" + std::to_string(i)},
                  {"status", statuses[i % 7]},
                  {"created", tn::isoUtc(kNow - minutes(i % (60 * 24 * 9)))},
                  {"turnaround_s", 5 + i % 40},
                  {"input_bytes", 1024 * (i % 100)},
                  {"filename", "book" + std::to_string(i % 13) + ".csv"}};
    out.emplace_back(std::move(j));
  }
  return out;
}

void BM_JobsRules(benchmark::State& state) {
  const std::vector<Job> jobs = makeJobs(static_cast<int>(state.range(0)));
  Samples s;
  for (auto _ : state) {
    s.start();
    // DoNotOptimize keeps the compiler from dropping calls whose results are unused.
    benchmark::DoNotOptimize(tn::console::jobsFigures(jobs, kNow));
    benchmark::DoNotOptimize(tn::console::jobFilter(jobs, "failed", kNow));
    benchmark::DoNotOptimize(tn::console::jobsPerDay(jobs, kNow));
    s.stop();
  }
  s.report(state);
  // Median µs to ns per job: 50,000 µs over 100,000 jobs gives 500.
  state.counters["per_job_ns"] = s.at(0.5) * 1000.0 / static_cast<double>(jobs.size());
}
BENCHMARK(BM_JobsRules)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_OverviewRules(benchmark::State& state) {
  tn::console::OverviewData data;
  // 500 jobs a minute apart reach back 499 minutes, so they all fall on kNow's UTC day, the same
  // day as the usage entry below.
  data.jobs = tn::console::recentJobs(makeJobs(static_cast<int>(state.range(0))), kNow);
  data.usage = tn::console::Usage(tn::Json::parse(
      R"({"days":[{"day":"2026-12-27","quotes":500,"requests":4}],"limits":{"cost_cap_usd":100,"month_cost_usd":12.5}})"));
  data.health = tn::console::Health(tn::Json::parse(R"({"api":{"ok":true,"latency_ms":41.6},"connections":[{"status":"connected"}]})"));
  const tn::console::Firm firm(tn::Json::parse(R"({"attestation":"synthetic"})"));
  Samples s;
  for (auto _ : state) {
    s.start();
    benchmark::DoNotOptimize(tn::console::overviewKpis(data, kNow));
    benchmark::DoNotOptimize(tn::console::doneJobs(data.jobs, kNow));
    benchmark::DoNotOptimize(tn::console::connectionRows(data, firm, kNow));
    benchmark::DoNotOptimize(tn::console::activityBars(data.usage, kNow));
    s.stop();
  }
  s.report(state);
}
// No fixed iteration count here: the library picks one and may run the whole function, set-up
// included, more than once to find it.
BENCHMARK(BM_OverviewRules)->Arg(500)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
