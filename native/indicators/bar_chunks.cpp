// The chunks of bars of the window kinds: the plan (chunks a symbol, their bounds, at session starts for the
// kinds that restart there), then every chunk as a task of the pool; OBV's running sum in two passes over
// the chunks (their sums, then each chunk from the sum of those before it). A chunk that starts mid-row runs
// in two kernel calls over the row's bars: first its rest, read with the window's bars before it and written
// in place (the warm-up's outputs land on the chunk's own head), then its head, read likewise and written to
// scratch, whose counted part is copied over the head. No two threads write the same output.
#include "bar_chunks.h"

#include <atomic>
#include <cstring>

#include "frame.h"
#include "scalar/finish.h"
#include "thread_pool.h"

namespace tn::ind {

namespace {

std::atomic<int64_t> g_chunks{0};

// Bars a chunk spans at least, and bars of a chunk's head (at least twice its warm-up).
constexpr int64_t kMinChunk = 65536;
constexpr int64_t kHead = 8192;
constexpr int32_t kMaxChunks = 64;

// Bars before a bar that its output reads: the window's, -1 for a kind that restarts at each session (its
// chunks start at session starts and read nothing before), -3 for OBV's running sum (a chunk reads only the
// bar before it, and the sum of the chunks before it), -2 for a kind that is not split.
constexpr int64_t kRunningSum = -3;
int64_t warm_bars(const Job& job) noexcept {
  switch (job.kind) {
    case kSma:
    case kWma:
    case kRollingVar:
    case kBbands:
    case kZscore:
    case kDonchian:
    case kCorrel:
      return int64_t{job.w} - 1;
    case kVwap:
      return job.w > 0 ? int64_t{job.w} - 1 : -1;
    case kTwap:
      return -1;
    case kObv:
      return kRunningSum;
    default:
      return -2;
  }
}

// The first bar at or after t that starts a session (nbar when none does).
int64_t session_start(const Job& job, int64_t t) noexcept {
  if (t == 0) return 0;
  if (job.session == nullptr) return job.nbar;
  while (t < job.nbar && job.session[t] == job.session[t - 1]) ++t;
  return t;
}

// Bars [a, a + n) of symbol s as a job of one symbol whose outputs go to out[k] + (the bar's offset from a),
// out[k] NULL where the job has no output k.
void run_span(const IndKernel* row, const Job& job, int64_t s, int64_t a, int64_t n,
              double* const out[3]) noexcept {
  Job one = job;
  const int64_t at = s * job.nbar + a;
  auto move = [at](const int64_t* p) { return p == nullptr ? nullptr : p + at; };
  one.nsym = 1;
  one.nbar = n;
  one.open = move(job.open), one.high = move(job.high), one.low = move(job.low), one.x = move(job.x);
  one.volume = move(job.volume);
  one.price = job.price == nullptr ? nullptr : job.y_shared != 0 ? job.price + a : job.price + at;
  one.session = job.session == nullptr ? nullptr : job.session + a;
  one.out0 = out[0], one.out1 = out[1], one.out2 = out[2];
  row->batch(&one, 0, 1);
}

struct Chunks {
  int64_t per_symbol = 0;
  int64_t bound[kMaxChunks + 1];
};

// OBV's step at bar t >= 1: the volume with the sign of the close's move, 0 when it does not move.
inline int64_t obv_step(const int64_t* x, const int64_t* v, int64_t t) noexcept {
  return x[t] > x[t - 1] ? v[t] : x[t] < x[t - 1] ? -v[t] : 0;
}

// OBV over chunks of bars: every chunk's sum of steps (and its magnitude check) on the pool, then every chunk
// again from the exact sum of the chunks before it, each total rounded as the kernel rounds it. The running
// sums are the serial run's integers, so every output keeps its bits.
bool run_obv_chunks(const IndKernel* row, const Job& job, const Chunks& c, int32_t threads) noexcept {
  const int64_t k = c.per_symbol, tasks = job.nsym * k;
  auto* sums = static_cast<i128*>(xmalloc(static_cast<size_t>(tasks) * sizeof(i128)));
  if (sums == nullptr) {
    raise_flag(job.oom);
    return true;
  }
  run_row_tasks(row, tasks, threads, [&](int64_t task) noexcept {
    const int64_t s = task / k, j = task % k, a = c.bound[j], b = c.bound[j + 1];
    const int64_t* x = job.x + s * job.nbar;
    const int64_t* v = job.volume + s * job.nbar;
    if (job.overflow != nullptr &&
        (row_maxabs(x + a, b - a) >= kTick46 || row_maxabs(v + a, b - a) >= kTick46)) {
      raise_flag(job.overflow);
    }
    i128 sum = a == 0 ? v[0] : 0;
    for (int64_t t = a == 0 ? 1 : a; t < b; ++t) sum += obv_step(x, v, t);
    sums[task] = sum;
  });
  if (job.overflow != nullptr && *job.overflow != 0) {
    xfree(sums);
    return true;
  }
  for (int64_t s = 0; s < job.nsym; ++s) {  // the sums before each chunk
    i128 before = 0;
    for (int64_t j = 0; j < k; ++j) {
      const i128 own = sums[s * k + j];
      sums[s * k + j] = before;
      before += own;
    }
  }
  const int32_t width = finishing_width();
  run_row_tasks(row, tasks, threads, [&](int64_t task) noexcept {
    const int64_t s = task / k, j = task % k, a = c.bound[j], b = c.bound[j + 1];
    const int64_t* x = job.x + s * job.nbar;
    const int64_t* v = job.volume + s * job.nbar;
    QuotientTile tile(job.out0 + s * job.nbar, width);
    i128 total = sums[task];
    for (int64_t t = a; t < b; ++t) {
      total += t == 0 ? v[0] : obv_step(x, v, t);
      tile.ratio(t, total, 1);
    }
    tile.flush();
  });
  xfree(sums);
  return true;
}

}  // namespace

bool run_bar_chunks(const IndKernel* row, const Job& job, int32_t threads) noexcept {
  const int64_t warm = warm_bars(job);
  if (warm == -2 || job.nsym < 1 || job.nbar < 2 * kMinChunk) return false;
  if (warm == -1 && job.session == nullptr) return false;  // one session: nothing to split at
  const int32_t pool = thread_pool().size(), cap = thread_cap();
  int64_t most = threads <= 0 || threads > pool ? pool : threads;
  if (cap > 0 && cap < most) most = cap;
  if (most <= 1 || job.nsym >= most) return false;
  int64_t k = (most + job.nsym - 1) / job.nsym;
  const int64_t longest = job.nbar / (warm > kMinChunk / 64 ? 64 * warm : kMinChunk);
  k = k < longest ? k : longest;
  k = k < kMaxChunks ? k : kMaxChunks;
  if (k < 2) return false;
  Chunks c;
  c.per_symbol = k;
  for (int64_t j = 0; j <= k; ++j) {
    const int64_t b = j * job.nbar / k;
    c.bound[j] = warm == -1 ? session_start(job, b) : b;
  }
  c.bound[k] = job.nbar;
  double* outs[3] = {job.out0, job.out1, job.out2};
  const int64_t head = warm < 0 ? 0 : (2 * warm > kHead ? 2 * warm : kHead);
  g_chunks.fetch_add(job.nsym * k, std::memory_order_relaxed);
  if (warm == kRunningSum) return run_obv_chunks(row, job, c, static_cast<int32_t>(most));
  run_row_tasks(row, job.nsym * k, static_cast<int32_t>(most), [&](int64_t task) noexcept {
    const int64_t s = task / k, j = task % k;
    const int64_t a = c.bound[j], b = c.bound[j + 1];
    const int64_t row_at = s * job.nbar;
    auto at = [&](int64_t bar, double* shifted[3]) {
      for (int i = 0; i < 3; ++i) shifted[i] = outs[i] == nullptr ? nullptr : outs[i] + row_at + bar;
    };
    double* direct[3];
    if (b <= a) return;
    if (a == 0 || warm <= 0) {  // nothing before the chunk is read
      at(a, direct);
      run_span(row, job, s, a, b - a, direct);
      return;
    }
    const int64_t lead = a < warm ? a : warm;  // the warm-up bars the row has before the chunk
    const int64_t h = a + (b - a < head ? b - a : head);
    if (h < b) {
      at(h - warm, direct);
      run_span(row, job, s, h - warm, b - h + warm, direct);
    }
    const int64_t n = lead + (h - a);
    auto* scratch = static_cast<double*>(xmalloc(static_cast<size_t>(3 * n) * sizeof(double)));
    if (scratch == nullptr) {
      raise_flag(job.oom);
      return;
    }
    double* tmp[3];
    for (int i = 0; i < 3; ++i) tmp[i] = outs[i] == nullptr ? nullptr : scratch + i * n;
    run_span(row, job, s, a - lead, n, tmp);
    for (int i = 0; i < 3; ++i) {
      if (tmp[i] != nullptr)
        std::memcpy(outs[i] + row_at + a, tmp[i] + lead, static_cast<size_t>(h - a) * sizeof(double));
    }
    xfree(scratch);
  });
  return true;
}

namespace testing {
int64_t bar_chunks() noexcept {
  return g_chunks.load(std::memory_order_relaxed);
}
}  // namespace testing

}  // namespace tn::ind
