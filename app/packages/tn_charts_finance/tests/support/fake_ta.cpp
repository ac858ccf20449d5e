// A small technical-analysis catalogue for the binding's and the studies' tests, built on the engine stubs:
// deterministic results, odd entries (exactness codes 5 and -1, no streaming form, 13 parameters, a stream
// whose nout disagrees, a parameter kind 7), a log of every call and push as JSON text, and a switch that
// makes the next call or push fail. TN_FAKE_TA_EMPTY: tn_ta_count() is 0.
#include <stdint.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tarnwick.h"

// Answers the engine's tn_ta_* calls from the table kFns, where a function's id is its row. The
// describing calls read that row, while batch calls and streams compute values from the columns
// they get and share valueAt for functions that need one bar only. T1SUM alone looks back over a
// window, which the batch reads from the columns and the stream keeps itself. The listed count,
// the log and the pending failure are plain globals without a lock, so they carry over between
// tests. Refusals go through tnFakeFail, whose return value becomes the status.
int32_t tnFakeFail(int32_t status, const char* text);

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// Bit k matches entry k of the array in slots(): close is 1 << 3 here and is logged as 3, session
// is 1 << 14 and is logged as 14.
enum Bit { kOpen = 1 << 0, kClose = 1 << 3, kX0 = 1 << 5, kX1 = 1 << 6, kReal0 = 1 << 7, kReal1 = 1 << 8,
           kBid = 1 << 10, kAsk = 1 << 11, kSession = 1 << 14 };

// One catalogue row. inputs is a mask of the bits above, and bit 0 of flags says that the function
// has a streaming form, which stream creation checks.
struct Fn {
  const char* name;
  const char* group;
  const char* hint;
  int32_t inputs, nparams, noutputs, exactness, flags;
};
// Ids in this order; T1SUM has one parameter "timeperiod" (int, 3, 1..100).
const Fn kFns[] = {
    {"T1SUM", "Overlap Studies", "Running window sum", kClose, 1, 1, 1, 1},
    {"EXDD", "Momentum Indicators", "Exactness code five", kClose, 0, 1, 5, 1},
    {"EXNEG", "Momentum Indicators", "Exactness code minus one", kClose, 0, 1, -1, 1},
    {"NOSTREAM", "Momentum Indicators", "Close without a stream", kClose, 0, 1, 0, 0},
    {"READX0", "Price Transform", "The price column", kX0, 0, 1, 0, 1},
    {"SESSIONS", "Statistic Functions", "The session number", kClose | kSession, 0, 1, 0, 1},
    {"QUOTED", "Volatility Indicators", "Quoted spread", kBid | kAsk, 0, 1, 0, 1},
    {"PAIRX1", "Statistic Functions", "Against a second series", kX0 | kX1, 0, 1, 0, 1},
    {"CDLFAKE", "Pattern Recognition", "Up or down bar", kOpen | kClose, 0, 1, 0, 1},
    {"MATHOP", "Math Operators", "Sum of two reals", kReal0 | kReal1, 0, 1, 0, 0},
    {"BADNOUT", "Momentum Indicators", "Stream with two outputs", kClose, 0, 1, 0, 1},
    {"HISTY", "Momentum Indicators", "Line and histogram", kClose, 0, 2, 0, 1},
    // Listed only after tn_fake_ta_odd(1): either makes the whole catalogue unreadable.
    {"MANYPARAMS", "Momentum Indicators", "Declares thirteen parameters", kClose, 13, 1, 0, 1},
    {"BADKIND", "Momentum Indicators", "Parameter of kind seven", kClose, 1, 1, 0, 1},
};
constexpr int32_t kAll = static_cast<int32_t>(sizeof kFns / sizeof kFns[0]);
// These repeat row positions in kFns, as do the id == 0 tests and the case numbers in valueAt. A
// row inserted in the middle shifts them all.
enum Id { kBadNout = 10, kHisty = 11, kManyParams = 12, kBadKind = 13 };
// Of the 14 rows, 12 are listed at first, ids 0 to 11. The two odd rows can be hidden by the count
// alone because they come last.
int32_t g_count = kAll - 2;
const char* const kHistyOut[2] = {"line", "hist"};

// Holds the opening bracket and the entries; the closing bracket is added only on reading. A size
// above 1 therefore means that an entry is present and a comma is due.
std::string g_log = "[";
std::string g_failText;
int32_t g_failStatus = 0;

void logEntry(const std::string& e) {
  if (g_log.size() > 1) g_log += ",";
  g_log += e;
}

// JSON has no NaN, so it is written as null. Seventeen significant digits are enough to read the
// same double back.
std::string num(double v) {
  if (std::isnan(v)) return "null";
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

// A failure set by tn_fake_ta_fail_next, taken once.
bool takeFailure(int32_t* status) {
  // Status 0 means that nothing is pending, so the callers go on with their normal work.
  if (g_failStatus == 0) return false;
  *status = tnFakeFail(g_failStatus, g_failText.c_str());
  g_failStatus = 0;
  return true;
}

// Lists the columns whose pointer is set, so a test can see what the binding passed: close and
// session alone give [3,14].
std::string slots(const TaInputColumns* c) {
  const void* p[15] = {c->open, c->high, c->low, c->close, c->volume, c->x0, c->x1, c->real0, c->real1,
                       c->periods, c->bid, c->ask, c->bid_size, c->ask_size, c->session};
  std::string s = "[";
  for (int k = 0; k < 15; ++k)
    if (p[k] != nullptr) s += (s.size() > 1 ? "," : "") + std::to_string(k);
  return s + "]";
}

// Falls back to 3, the default that tn_ta_param reports, when the parameter is absent or NaN. The
// cast drops any fraction.
int32_t period(const double* params, int32_t nparams) {
  return nparams > 0 && params != nullptr && !std::isnan(params[0]) ? static_cast<int32_t>(params[0]) : 3;
}

// One bar's value of a one-output function from its row (index i of each column).
double valueAt(int32_t id, const TaInputColumns* c, int64_t i, int64_t scale) {
  // Prices are integers multiplied by scale: 12345 at scale 100 gives 123.45. The session number
  // and the pattern's 100, -100 or 0 are not prices and are not divided.
  const double s = static_cast<double>(scale);
  switch (id) {
    case 4: return static_cast<double>(c->x0[i]) / s;
    case 5: return c->session != nullptr ? c->session[i] : kNaN;
    case 6: return static_cast<double>(c->ask[i] - c->bid[i]) / s;
    case 8: return c->close[i] > c->open[i] ? 100 : c->close[i] < c->open[i] ? -100 : 0;
    default: return static_cast<double>(c->close[i]) / s;
  }
}

}  // namespace

// The state of one stream. recent holds the last closes, at most window of them and oldest first,
// still as scaled integers; only T1SUM fills it.
struct TaStream {
  int32_t id;
  int64_t scale;
  int32_t window;
  std::vector<int64_t> recent;
};

extern "C" {

TN_API int32_t tn_ta_count(void) {
#if TN_FAKE_TA_EMPTY
  return 0;
#else
  return g_count;
#endif
}

TN_API int32_t tn_ta_info(int32_t id, TaInfoRecord* out) {
  // The check is against g_count and not kAll, so a hidden row is refused like an id that does not
  // exist.
  if (id < 0 || id >= g_count || out == nullptr) return tnFakeFail(-2, "ta_info: bad id");
  const Fn& f = kFns[id];
  out->id = id;
  out->name = f.name;
  out->group = f.group;
  out->description = f.hint;
  out->inputs = f.inputs;
  out->nparams = f.nparams;
  out->noutputs = f.noutputs;
  out->exactness = f.exactness;
  out->flags = f.flags;
  return 0;
}

TN_API int32_t tn_ta_param(int32_t id, int32_t index, TaParamRecord* out) {
  if (id < 0 || id >= g_count || out == nullptr || index < 0 || index >= kFns[id].nparams)
    return tnFakeFail(-2, "ta_param: bad index");
  // Thirteen names cover the longest parameter list in kFns; a row declaring more would need more
  // names here.
  static const char* const names[13] = {"timeperiod", "p1", "p2", "p3", "p4", "p5", "p6",
                                        "p7",         "p8", "p9", "p10", "p11", "p12"};
  out->name = names[index];
  // Kind 7 is what makes BADKIND odd; the other parameters report kind 0.
  out->kind = id == kBadKind ? 7 : 0;
  out->def = 3;
  out->min = 1;
  out->max = 100;
  return 0;
}

TN_API int32_t tn_ta_output(int32_t id, int32_t index, TaOutputRecord* out) {
  if (id < 0 || id >= g_count || out == nullptr || index < 0 || index >= kFns[id].noutputs)
    return tnFakeFail(-2, "ta_output: bad index");
  out->name = id == kHisty ? kHistyOut[index] : "real";
  out->kind = 0;
  return 0;
}

// Ignores case and sees only listed rows. A null name and an unknown one both give -1, without
// going through tnFakeFail.
TN_API int32_t tn_ta_find(const char* name) {
  for (int32_t i = 0; i < g_count; ++i)
    if (name != nullptr && strcasecmp(name, kFns[i].name) == 0) return i;
  return -1;
}

// A window of 3 needs two earlier bars, so T1SUM reports 2, which matches the NaNs that the batch
// call writes first. The other functions need none.
TN_API int32_t tn_ta_lookback(int32_t id, const double* params, int32_t nparams, int32_t* out) {
  if (id < 0 || id >= g_count || out == nullptr) return tnFakeFail(-2, "ta_lookback: bad id");
  *out = id == 0 ? period(params, nparams) - 1 : 0;
  return 0;
}

TN_API int32_t tn_ta_call(int32_t id, const IndShape* shape, const TaInputColumns* inputs, const double* params,
                          int32_t nparams, double** outputs) {
  if (id < 0 || id >= g_count || shape == nullptr || inputs == nullptr || outputs == nullptr)
    return tnFakeFail(-2, "ta_call: bad arguments");
  std::string ps = "[";
  for (int32_t k = 0; k < nparams; ++k) ps += (k > 0 ? "," : "") + num(params[k]);
  // The entry is written before a pending failure is taken, so a call that is made to fail still
  // shows in the log.
  logEntry("{\"op\":\"call\",\"id\":" + std::to_string(id) + ",\"nparams\":" + std::to_string(nparams) +
           ",\"params\":" + ps + "],\"nsym\":" + std::to_string(shape->nsym) + ",\"nbar\":" +
           std::to_string(shape->nbar) + ",\"scale\":" + std::to_string(shape->scale) + ",\"slots\":" +
           slots(inputs) + ",\"params_null\":" + (params == nullptr ? "true" : "false") + "}");
  int32_t status = 0;
  if (takeFailure(&status)) return status;
  const int64_t n = shape->nbar * shape->nsym;
  const int32_t w = period(params, nparams);
  for (int64_t i = 0; i < n; ++i) {
    if (id == 0) {
      // With a window of 3, bars 0 and 1 are NaN and bar 2 is the first sum: closes 100, 200 and
      // 300 at scale 100 give 6.
      if (i < w - 1) {
        outputs[0][i] = kNaN;
        continue;
      }
      int64_t sum = 0;
      // The closes are summed as integers and divided once at the end. The stream does the same,
      // so both forms yield identical bits.
      for (int32_t k = 0; k < w; ++k) sum += inputs->close[i - k];
      outputs[0][i] = static_cast<double>(sum) / static_cast<double>(shape->scale);
    } else {
      const double v = valueAt(id, inputs, i, shape->scale);
      // Output k is the value times k + 1, so HISTY's second output is twice its first and swapped
      // outputs would show. A null output pointer is skipped.
      for (int32_t k = 0; k < kFns[id].noutputs; ++k)
        if (outputs[k] != nullptr) outputs[k][i] = v * (k + 1);
    }
  }
  return 0;
}

TN_API int32_t tn_ta_stream_create(int32_t id, int64_t nsym, int64_t scale, const double* params, int32_t nparams,
                                   TaStream** out) {
  // Bad arguments and functions without a stream are refused before the log entry, so they leave
  // no "create" behind and do not use up a pending failure.
  if (id < 0 || id >= g_count || out == nullptr || nsym != 1) return tnFakeFail(-2, "ta_stream_create: bad arguments");
  if ((kFns[id].flags & 1) == 0) return tnFakeFail(-2, "NOSTREAM has no streaming form");
  logEntry("{\"op\":\"create\",\"id\":" + std::to_string(id) + "}");
  int32_t status = 0;
  if (takeFailure(&status)) return status;
  *out = new TaStream{id, scale, period(params, nparams), {}};
  // The caller owns the new stream and gives it back through tn_ta_stream_free.
  return 0;
}

TN_API int32_t tn_ta_stream_update(TaStream* s, const TaInputColumns* row, double* out) {
  if (s == nullptr || row == nullptr || out == nullptr) return tnFakeFail(-2, "ta_stream_update: bad arguments");
  logEntry("{\"op\":\"push\",\"id\":" + std::to_string(s->id) + ",\"session\":" +
           (row->session != nullptr ? std::to_string(row->session[0]) : std::string("null")) + ",\"x0\":" +
           (row->x0 != nullptr ? std::to_string(row->x0[0]) : std::string("null")) + ",\"slots\":" + slots(row) +
           "}");
  // The failure is taken before the window changes, so a failed push is logged but leaves the
  // stream's state as it was.
  int32_t status = 0;
  if (takeFailure(&status)) return status;
  if (s->id == 0) {
    // With a window of 3 the first two pushes give NaN, the third gives the sum of all three, and
    // the fourth drops the oldest close before summing.
    s->recent.push_back(row->close[0]);
    if (static_cast<int32_t>(s->recent.size()) > s->window) s->recent.erase(s->recent.begin());
    int64_t sum = 0;
    for (int64_t v : s->recent) sum += v;
    out[0] = static_cast<int32_t>(s->recent.size()) < s->window ? kNaN
                                                                 : static_cast<double>(sum) / static_cast<double>(s->scale);
    return 0;
  }
  const double v = valueAt(s->id, row, 0, s->scale);
  for (int32_t k = 0; k < kFns[s->id].noutputs; ++k) out[k] = v * (k + 1);
  return 0;
}

// Both branches go to tnFakeFail and out is not written, so callers get no preview of a bar from a
// stream. The call is not logged and leaves a pending failure in place.
TN_API int32_t tn_ta_stream_peek(TaStream* s, const TaInputColumns*, double*) {
  return s == nullptr ? tnFakeFail(-2, "ta_stream_peek: NULL stream") : tnFakeFail(-2, "ta_stream_peek: fake build");
}

// The window is copied by value, so the two streams advance independently and each has to be
// freed. Cloning writes no log entry, so the log can hold more "free" than "create" entries.
TN_API int32_t tn_ta_stream_clone(const TaStream* s, TaStream** out) {
  if (s == nullptr || out == nullptr) return tnFakeFail(-2, "ta_stream_clone: bad arguments");
  *out = new TaStream(*s);
  return 0;
}

TN_API int32_t tn_ta_stream_nout(const TaStream* s) {
  if (s == nullptr) return 0;
  // BADNOUT answers 2 although its catalogue row says 1, so a caller that compares the two sees
  // the mismatch.
  return s->id == kBadNout ? 2 : kFns[s->id].noutputs;
}

TN_API void tn_ta_stream_free(TaStream* s) {
  // The id is read before the delete. A null stream is accepted and leaves no log entry.
  if (s != nullptr) logEntry("{\"op\":\"free\",\"id\":" + std::to_string(s->id) + "}");
  delete s;
}

// Test-only: the log of calls since the last read, as a JSON array; reading empties it.
TN_API const char* tn_fake_ta_log(void) {
  // The static string keeps the text alive after the return; the pointer holds until the next read
  // replaces it.
  static std::string taken;
  taken = g_log + "]";
  g_log = "[";
  return taken.c_str();
}

// Test-only: lists the two entries that make the catalogue unreadable (on) or not.
TN_API void tn_fake_ta_odd(int32_t on) {
  // Going from 12 to 14 also opens the two rows to info, param, find and the calls, since they all
  // check against g_count.
  g_count = on != 0 ? kAll : kAll - 2;
}

// Test-only: the next call, stream creation or push fails with this status and text.
TN_API void tn_fake_ta_fail_next(int32_t status, const char* text) {
  // The failure waits until a call, stream creation or push takes it, however much later that is.
  // Status 0 cancels one that is pending, and a null text becomes an empty one.
  g_failStatus = status;
  g_failText = text != nullptr ? text : "";
}

}  // extern "C"
