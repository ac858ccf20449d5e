// The batch call: checks, parameters, binding, routing, the per-symbol blocks on the worker pool (fast
// batch, batch, then the per-bar states), the warm-up mask, the NaN pass and the call record. Each output
// value is written by exactly one path, so results do not depend on blocks, threads or earlier contents.
#include <atomic>
#include <cstring>
#include <string>

#include "catalogue.h"
#include "frame.h"
#include "json_text.h"
#include "nan.h"
#include "recording.h"
#include "route.h"
#include "slots.h"
#include "thread_pool.h"

namespace tn::ta {

namespace {

constexpr int64_t kNanChunk = 65536;
constexpr int64_t kMaxScale = int64_t{1} << 52;
constexpr int64_t kMaxRouteScale = int64_t{1} << 31;

int32_t fail_name(const TaFunctionDef* def, const char* what) noexcept {
  return tn::set_last_error(TN_ERR_BAD_ARG, def->name, what);
}

// Codes 1 to 5 name the default columns for x0 and x1. Any other code gives NULL, which
// ta_bind_inputs turns into a "needs x0" or "needs x1" error.
const int64_t* column_by_code(const TaInputColumns* in, int32_t code) noexcept {
  switch (code) {
    case 1: return in->open;
    case 2: return in->high;
    case 3: return in->low;
    case 4: return in->close;
    case 5: return in->volume;
    default: return nullptr;
  }
}

// Every |tick| below 2^46 (ta_tick_ok): v + (2^46 - 1), taken unsigned, is at most 2^47 - 2 exactly then, so
// a block's largest such sum decides it without a branch per tick.
bool scan_ticks(const int64_t* col, int64_t n) noexcept {
  if (col == nullptr) return true;
  constexpr uint64_t kShift = (uint64_t{1} << 46) - 1;
  constexpr int64_t kBlock = 4096;
  for (int64_t a = 0; a < n; a += kBlock) {
    const int64_t b = a + kBlock < n ? a + kBlock : n;
    uint64_t top = 0;
    for (int64_t i = a; i < b; ++i) {
      // The unsigned addition folds both limits into one test: -(2^46 - 1) becomes 0 and 2^46 - 1
      // becomes 2 * kShift, while -2^46 wraps round to the largest uint64 and is rejected.
      const uint64_t u = static_cast<uint64_t>(col[i]) + kShift;
      top = u > top ? u : top;
    }
    if (top > 2 * kShift) return false;
  }
  return true;
}

// Shared by all workers of one call. The inputs are only read, each symbol writes its own stretch
// of the outputs, and the two flags are only ever raised, so relaxed stores suffice; ta_call_def
// reads them after parallel_for returns.
struct CallContext {
  const TaFunctionDef* def;
  const IndShape* shape;
  const TaParams* params;
  const TaBoundColumns* in;
  double* const* outputs;
  int32_t lookback;
  int64_t group;
  std::atomic<int32_t> overflow{0};
  std::atomic<int32_t> oom{0};
};

void fill_nan(double* row, int64_t n) noexcept {
  for (int64_t b = 0; b < n; ++b) row[b] = quiet_nan();
}

// Computes one symbol in a fixed order: tick check, fast batch, batch, then the per-bar state. A
// path that declines hands over to the next one, and a failure fills the symbol's wanted rows with
// NaN and raises a flag instead of returning a code, so other symbols still run.
void run_symbol(CallContext& c, int64_t s) noexcept {
  const TaFunctionDef* def = c.def;
  const TaBoundColumns* in = c.in;
  int64_t nbar = c.shape->nbar;
  int64_t base = s * nbar;
  double* out[kTaMaxOutputs] = {nullptr, nullptr, nullptr, nullptr};
  // Panels are stored symbol after symbol, so symbol s starts at s * nbar. Outputs the caller left
  // NULL stay NULL and have to be tested before each write.
  for (int32_t k = 0; k < def->noutputs; ++k) out[k] = c.outputs[k] ? c.outputs[k] + base : nullptr;
  auto nan_rows = [&] {
    for (double* o : out) {
      if (o) fill_nan(o, nbar);
    }
  };
  if (nbar >= 1) {
    int32_t mask = def->inputs;
    bool ok = true;
    const int64_t* masked[] = {in->open, in->high, in->low, in->close, in->volume, in->bid, in->ask, in->bid_size, in->ask_size};
    const int32_t bits[] = {kInOpen, kInHigh, kInLow, kInClose, kInVolume, kInBid, kInAsk, kInBidSize, kInAskSize};
    for (int i = 0; i < 9 && ok; ++i) {
      // Only columns the entry declares are checked here; another column the caller happened to
      // pass may hold any value. x0 and x1 need no mask bit, since binding leaves them NULL unless
      // the entry reads them.
      if (mask & bits[i]) ok = scan_ticks(masked[i] ? masked[i] + base : nullptr, nbar);
    }
    if (ok && in->x0) ok = scan_ticks(in->x0 + base, nbar);
    if (ok && in->x1) ok = scan_ticks(in->x1_shared ? in->x1 : in->x1 + base, nbar);
    if (!ok) {
      c.overflow.store(1, std::memory_order_relaxed);
      nan_rows();
      return;
    }
  }
  TaSeries series{};
  auto at = [base](const int64_t* p) { return p ? p + base : nullptr; };
  series.open = at(in->open);
  series.high = at(in->high);
  series.low = at(in->low);
  series.close = at(in->close);
  series.volume = at(in->volume);
  series.x0 = at(in->x0);
  // A shared x1 is a single row of nbar values used by every symbol, so it takes no offset. The
  // session column is likewise passed on without one.
  series.x1 = in->x1 == nullptr ? nullptr : in->x1_shared ? in->x1 : in->x1 + base;
  series.bid = at(in->bid);
  series.ask = at(in->ask);
  series.bid_size = at(in->bid_size);
  series.ask_size = at(in->ask_size);
  series.real0 = in->real0 ? in->real0 + base : nullptr;
  series.real1 = in->real1 ? in->real1 + base : nullptr;
  series.periods = in->periods ? in->periods + base : nullptr;
  series.session = in->session;
  for (int k = 0; k < kTaMaxOutputs; ++k) series.out[k] = out[k];

  // Clamped at both ends: a negative lookback masks nothing, and a lookback longer than the series
  // masks all of it without writing past the row.
  int64_t warm = std::min<int64_t>(nbar, std::max<int32_t>(c.lookback, 0));
  const TaSlots& slots = def->slots;
  bool done = slots.fast_batch != nullptr && slots.fast_batch(&series, c.params, c.shape->scale, nbar);
  if (!done && slots.batch != nullptr) {
    // A negative result means out of memory, 0 means declined and falls through to the state loop,
    // and anything else means the rows are written.
    int32_t rc = slots.batch(&series, c.params, c.shape->scale, nbar);
    if (rc < 0) {
      c.oom.store(1, std::memory_order_relaxed);
      nan_rows();
      return;
    }
    done = rc != 0;
  }
  if (done) {
    // The batch routines' warm-up values are overwritten here, so the mask is the same whichever
    // path produced the rows.
    for (double* o : out) {
      if (o) fill_nan(o, warm);
    }
    return;
  }
  void* state = slots.create(c.params, c.shape->scale);
  if (state == nullptr) {
    c.oom.store(1, std::memory_order_relaxed);
    nan_rows();
    return;
  }
  TaRow row;
  double tmp[kTaMaxOutputs];
  for (int64_t b = 0; b < nbar; ++b) {
    ta_fill_row(&series, b, &row);
    // update gets a full set of slots even when the caller wants fewer outputs, hence the
    // temporary. Clearing it for each bar keeps a slot that update leaves untouched from carrying
    // over the previous bar's value.
    tmp[0] = tmp[1] = tmp[2] = tmp[3] = 0.0;
    slots.update(state, &row, tmp);
    for (int32_t k = 0; k < def->noutputs; ++k) {
      if (out[k]) out[k][b] = b < warm ? quiet_nan() : tmp[k];
    }
  }
  slots.free(state);
}

// Every NaN of every wanted output becomes the one quiet pattern.
void canon_outputs(const TaFunctionDef* def, const IndShape* shape, double* const* outputs) noexcept {
  int64_t n = shape->nsym * shape->nbar;
  if (n == 0) return;
  // One task covers one chunk of one output. With 100000 values per output there are 2 chunks, so
  // task 3 is output 1, chunk 1: it starts at 65536 and handles the remaining 34464 values. The
  // product nsym * nbar cannot overflow, as ta_call_def has bounded it by 2^62.
  int64_t chunks = (n + kNanChunk - 1) / kNanChunk;
  int32_t nout = def->noutputs;
  tn::parallel_for(tn::thread_pool(), chunks * nout, shape->threads, [&](int64_t t) noexcept {
    double* o = outputs[t / chunks];
    if (o == nullptr) return;
    int64_t lo = (t % chunks) * kNanChunk;
    tn::canon_nan_array(o + lo, std::min(n, lo + kNanChunk) - lo);
  });
}

// Writes the accepted parameter values from parsing, not the caller's raw array. The string
// building may throw, so the noexcept caller wraps it in a try block.
std::string params_text(const TaFunctionDef* def, const IndShape* shape, const TaParams* p) {
  std::string s = tn::param_int_json("nsym", shape->nsym);
  s += ',';
  s += tn::param_int_json("nbar", shape->nbar);
  s += ',';
  s += tn::param_int_json("scale", shape->scale);
  for (int32_t i = 0; i < def->nparams; ++i) {
    s += ',';
    s += tn::param_real_json(def->params[i].name, p->value[i]);
  }
  return s;
}

void record(const TaFunctionDef* def, const char* path, const IndShape* shape, const TaBoundColumns* in,
            double* const* outputs, const std::string& params) {
  int64_t n = shape->nsym * shape->nbar;
  // Nine slots are exactly enough for the seven tick columns and two real columns added below; a
  // further column needs a larger array.
  tn::RecordedArray inputs[9];
  int ni = 0;
  auto ticks = [&](const char* name, const int64_t* col, int64_t len) {
    // Tick columns are handed over as pairs of 32-bit words, hence the doubled length.
    if (col) inputs[ni++] = {name, nullptr, reinterpret_cast<const int32_t*>(col), 2 * len};
  };
  ticks("open", in->open, n);
  ticks("high", in->high, n);
  ticks("low", in->low, n);
  ticks("close", in->close, n);
  ticks("volume", in->volume, n);
  ticks("x0", in->x0, n);
  ticks("x1", in->x1, in->x1_shared ? shape->nbar : n);
  if (in->real0) inputs[ni++] = {"real0", in->real0, nullptr, n};
  if (in->real1) inputs[ni++] = {"real1", in->real1, nullptr, n};
  tn::RecordedArray outs[kTaMaxOutputs];
  int no = 0;
  for (int32_t k = 0; k < def->noutputs; ++k) {
    if (outputs[k]) outs[no++] = {def->outputs[k].name, outputs[k], nullptr, n};
  }
  std::string function = std::string("ta_") + def->name;
  tn::record_call(function.c_str(), n, {inputs, static_cast<size_t>(ni)}, params, {outs, static_cast<size_t>(no)},
                  path);
}

}  // namespace

int32_t ta_fail_placeholder(const TaFunctionDef* def) noexcept {
  return fail_name(def, "not available in this build");
}

int32_t ta_bind_inputs(const TaFunctionDef* def, const TaInputColumns* in, TaBoundColumns* out) noexcept {
  if (in == nullptr) return fail_name(def, "NULL inputs");
  // Clearing first matters: x0, x1 and x1_shared are set only for entries that read them, and
  // run_symbol takes a non-null pointer as the sign that the column is in use.
  std::memset(out, 0, sizeof(*out));
  struct Need {
    int32_t bit;
    const void* ptr;
    const char* what;
  };
  const Need needs[] = {{kInOpen, in->open, "needs open"},         {kInHigh, in->high, "needs high"},
                        {kInLow, in->low, "needs low"},            {kInClose, in->close, "needs close"},
                        {kInVolume, in->volume, "needs volume"},   {kInReal0, in->real0, "needs real0"},
                        {kInReal1, in->real1, "needs real1"},      {kInPeriods, in->periods, "needs periods"},
                        {kInBid, in->bid, "needs bid"},            {kInAsk, in->ask, "needs ask"},
                        {kInBidSize, in->bid_size, "needs bid_size"}, {kInAskSize, in->ask_size, "needs ask_size"}};
  for (const Need& n : needs) {
    if ((def->inputs & n.bit) && n.ptr == nullptr) return fail_name(def, n.what);
  }
  out->open = in->open;
  out->high = in->high;
  out->low = in->low;
  out->close = in->close;
  out->volume = in->volume;
  out->bid = in->bid;
  out->ask = in->ask;
  out->bid_size = in->bid_size;
  out->ask_size = in->ask_size;
  out->real0 = in->real0;
  out->real1 = in->real1;
  out->periods = in->periods;
  out->session = in->session;
  if (def->inputs & kInX0) {
    out->x0 = in->x0 ? in->x0 : column_by_code(in, def->x0_default);
    if (out->x0 == nullptr) return fail_name(def, "needs x0 (or its default column)");
  }
  if (def->inputs & kInX1) {
    if (in->x1) {
      out->x1 = in->x1;
      out->x1_shared = in->x1_shared;
    } else {
      out->x1 = column_by_code(in, def->x1_default);
      // A default column is a full panel with one row per symbol, so the caller's shared flag must
      // not apply to it.
      out->x1_shared = 0;
    }
    if (out->x1 == nullptr) return fail_name(def, "needs x1 (or its default column)");
  }
  return 0;
}

int32_t ta_call_def(const TaFunctionDef* def, const char* path, const IndShape* shape, const TaInputColumns* inputs,
                    const double* params, int32_t nparams, double** outputs) noexcept {
  // This has to come first: a placeholder's slots are all null, and the lookback slot is called
  // further down.
  if (def->placeholder) return ta_fail_placeholder(def);
  if (shape == nullptr || shape->nsym < 0 || shape->nbar < 0 ||
      (shape->nbar > 0 && shape->nsym > (int64_t{1} << 62) / shape->nbar)) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "ta_call: bad shape");
  }
  if (shape->scale < 1 || shape->scale > kMaxScale) {
    return tn::set_last_error(TN_ERR_BAD_ARG, "ta_call: scale must be in [1, 2^52]");
  }
  if (outputs == nullptr) return tn::set_last_error(TN_ERR_BAD_ARG, "ta_call: NULL outputs");
  bool any = false;
  for (int32_t k = 0; k < def->noutputs; ++k) any = any || outputs[k] != nullptr;
  if (!any) return fail_name(def, "no output");
  TaParams p;
  int32_t rc = ta_parse_params(def, params, nparams, &p);
  if (rc != 0) return rc;
  TaBoundColumns in;
  rc = ta_bind_inputs(def, inputs, &in);
  if (rc != 0) return rc;
  int32_t lookback = def->slots.lookback(&p);
  // Read once, so that the parameter text, the routing choice and the final record all follow the
  // same answer. The text is built before any output is written, so running out of memory at this
  // point leaves the outputs untouched.
  bool recording = tn::recording_active();
  std::string record_params;
  if (recording) {
    try {
      record_params = params_text(def, shape, &p);
    } catch (...) {
      return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_call: out of memory");
    }
  }
  int64_t nsym = shape->nsym, nbar = shape->nbar;
  bool routed = false;
  if (!recording && shape->scale <= kMaxRouteScale && !ta_routes_disabled()) {
    rc = ta_route_exact(def, &p, shape, &in, outputs);
    // -1 means the router declined and the block path below does the work; 0 means the outputs are
    // written; any other code is an error passed straight back. A routed result still lacks the
    // warm-up mask, which is applied here for every symbol.
    if (rc != -1 && rc != 0) return rc;
    if (rc == 0) {
      routed = true;
      int64_t warm = std::min<int64_t>(nbar, std::max<int32_t>(lookback, 0));
      for (int32_t k = 0; k < def->noutputs; ++k) {
        if (outputs[k] == nullptr) continue;
        for (int64_t s = 0; s < nsym; ++s) fill_nan(outputs[k] + s * nbar, warm);
      }
    }
  }
  CallContext c{def, shape, &p, &in, outputs, lookback, 1, {0}, {0}};
  // No bars need no block (and an empty panel of many symbols costs nothing).
  if (!routed && nsym > 0 && nbar > 0) {
    // Short series are grouped so that a block covers at least 4096 bars, except perhaps the last.
    // With nbar = 1000 the group is 5095 / 1000 = 5 symbols; 12 symbols then make 3 blocks, the
    // last holding symbols 10 and 11.
    c.group = nbar >= 4096 ? 1 : (nbar + 4095) / std::max<int64_t>(nbar, 1);
    int64_t nblocks = (nsym + c.group - 1) / c.group;
    tn::parallel_for(tn::thread_pool(), nblocks, shape->threads, [&](int64_t k) noexcept {
      int64_t end = std::min(nsym, (k + 1) * c.group);
      for (int64_t s = k * c.group; s < end; ++s) run_symbol(c, s);
    });
  }
  // Routed outputs come from the exact engine, whose every NaN is already the quiet pattern.
  if (!routed) canon_outputs(def, shape, outputs);
  // Errors are reported only after all blocks have run, so the outputs are filled even then:
  // failed symbols hold NaN, the others their values. Out of memory takes precedence over
  // overflow, and a failed call is not recorded.
  if (c.oom.load(std::memory_order_relaxed)) return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_call: out of memory");
  if (c.overflow.load(std::memory_order_relaxed)) return fail_name(def, "|ticks| must be below 2^46");
  if (recording) {
    try {
      record(def, path, shape, &in, outputs, record_params);
    } catch (...) {
      return tn::set_last_error(TN_ERR_NO_MEMORY, "ta_call: out of memory");
    }
  }
  tn::clear_last_error();
  return 0;
}

}  // namespace tn::ta
