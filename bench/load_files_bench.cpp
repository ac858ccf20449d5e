// Chain loads from files on disk (page cache warm): repeated loads in one process, and loads in a fresh
// process each (the load_once driver). Figures: best and median rows per second over the loads. The
// one-thread figures run pinned to one CPU (TN_BENCH_CPU, else the last CPU the process may use); the
// eight-thread Parquet reads run on the process's whole CPU set with TARNWICK_THREADS=8.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/chain_files.h"
#include "support/samples.h"
#include "tn_data/memory_hint.h"

extern char** environ;

namespace {

using namespace tn::bench;

// As the App's process does (the fresh-process loads start without it: load_once has one load only).
const bool kFreedMemoryKept = (tn::keepFreedMemory(), true);

const std::string& csvPath() {
  static const std::string p = [] {
    const std::string path = std::string(TN_INTEROP_DIR) + "/chain_1m.csv";
    ensureCanonicalCsv(path);
    return path;
  }();
  return p;
}

// Written by `scripts/interop --bench-files`.
std::string parquetPath() {
  return std::string(TN_INTEROP_DIR) + "/duckdb_bench_snappy_v1.parquet";
}

// TARNWICK_THREADS=n for the scope; n == 1 also pins this thread (and the processes it starts) to one CPU.
class Threads {
 public:
  explicit Threads(int n) {
    setenv("TARNWICK_THREADS", std::to_string(n).c_str(), 1);
    sched_getaffinity(0, sizeof all_, &all_);
    if (n != 1) return;
    int cpu = -1;
    if (const char* e = std::getenv("TN_BENCH_CPU")) cpu = std::atoi(e);
    for (int c = 0; cpu < 0 && c < CPU_SETSIZE; ++c)
      if (CPU_ISSET(c, &all_)) last_ = c;
    if (cpu < 0) cpu = last_;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof one, &one);
  }
  ~Threads() {
    sched_setaffinity(0, sizeof all_, &all_);
    unsetenv("TARNWICK_THREADS");
  }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

 private:
  cpu_set_t all_{};
  int last_ = 0;
};

void report(benchmark::State& state, Samples& s, size_t rows) {
  state.counters["best_Mrows_s"] = static_cast<double>(rows) / s.at(0.0);  // rows per µs = M rows/s
  state.counters["median_Mrows_s"] = static_cast<double>(rows) / s.at(0.5);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * rows));
}

void BM_LoadCsvFile(benchmark::State& state) {
  const std::string& path = csvPath();
  const Threads one(1);
  Samples s;
  size_t rows = 0;
  for (auto _ : state) {
    s.start();
    rows = loadCsvFile(path);
    s.stop();
  }
  if (rows != kChainRows) state.SkipWithError("rows lost");
  report(state, s, rows);
}
BENCHMARK(BM_LoadCsvFile)->Unit(benchmark::kMillisecond)->Iterations(15)->UseRealTime();

void BM_ReadParquetFile(benchmark::State& state) {
  const std::string path = parquetPath();
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no DuckDB file: run scripts/interop --bench-files");
    return;
  }
  const Threads threads(static_cast<int>(state.range(0)));
  Samples s;
  size_t rows = 0;
  for (auto _ : state) {
    s.start();
    rows = readParquetFile(path);
    s.stop();
  }
  report(state, s, rows);
}
BENCHMARK(BM_ReadParquetFile)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(30)->UseRealTime();

// Runs load_once and reads the load's own time from its output (process start and exit not counted).
double freshLoad(const char* mode, const std::string& path, size_t& rows) {
  int out[2];
  if (pipe(out) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, out[1], 1);
  posix_spawn_file_actions_addclose(&fa, out[0]);
  std::string prog = TN_LOAD_ONCE;
  char* args[] = {prog.data(), const_cast<char*>(mode), const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, prog.c_str(), &fa, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(out[1]);
  if (rc != 0) {
    close(out[0]);
    return -1;
  }
  std::string text;
  char buf[256];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  double seconds = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || std::sscanf(text.c_str(), "%zu %lf", &rows, &seconds) != 2)
    return -1;
  return seconds;
}

void fresh(benchmark::State& state, const char* mode, const std::string& path) {
  Samples s;
  size_t rows = 0;
  for (auto _ : state) {
    const double seconds = freshLoad(mode, path, rows);
    if (seconds < 0) {
      state.SkipWithError("load_once failed");
      return;
    }
    s.add(seconds * 1e6);
    state.SetIterationTime(seconds);
  }
  report(state, s, rows);
}

void BM_FreshProcessCsv(benchmark::State& state) {
  const Threads one(1);
  fresh(state, "csv", csvPath());
}
BENCHMARK(BM_FreshProcessCsv)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

void BM_FreshProcessParquet(benchmark::State& state) {
  const std::string path = parquetPath();
  if (!std::filesystem::exists(path)) {
    state.SkipWithError("no DuckDB file: run scripts/interop --bench-files");
    return;
  }
  const Threads threads(static_cast<int>(state.range(0)));
  fresh(state, "parquet", path);
}
BENCHMARK(BM_FreshProcessParquet)->ArgName("threads")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->Iterations(7)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
