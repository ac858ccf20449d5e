/*
 * Runs the indicators of a native library through function pointers found with dlsym. TaFfi reads
 * the catalogue once, then resolves a name, lays the parameters out in declared order and makes
 * the call, either over whole columns or as a stream fed one bar at a time. Prices cross the
 * boundary as integer ticks, while the real columns stay doubles. Negative statuses become
 * TaException in check, which also carries code -2 for errors found on this side. A stream refers
 * back to its TaFfi, which must outlive it, and the library must stay loaded for both.
 */
#include "tn_charts_finance/ta_ffi.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>

namespace tn {

using detail::TaCell;

// The records are shared with the library as raw memory, so a moved field would be read as another
// one without any error. These checks turn that into a build failure; the offsets also assume
// 8-byte pointers.
static_assert(sizeof(detail::TaInfoBuf) == 96);
static_assert(offsetof(TaInfoRecord, name) == 8 && offsetof(TaInfoRecord, group) == 16 &&
              offsetof(TaInfoRecord, description) == 24 && offsetof(TaInfoRecord, inputs) == 32 &&
              offsetof(TaInfoRecord, nparams) == 36 && offsetof(TaInfoRecord, noutputs) == 40 &&
              offsetof(TaInfoRecord, exactness) == 44 && offsetof(TaInfoRecord, flags) == 48 &&
              sizeof(TaInfoRecord) == 72);
static_assert(sizeof(detail::TaParamBuf) == 64 && sizeof(TaParamRecord) == 48);
static_assert(offsetof(TaParamRecord, kind) == 8 && offsetof(TaParamRecord, def) == 16 &&
              offsetof(TaParamRecord, min) == 24 && offsetof(TaParamRecord, max) == 32);
static_assert(sizeof(detail::TaOutputBuf) == 32 && sizeof(TaOutputRecord) == 24);
static_assert(sizeof(detail::TaShapeBuf) == 48 && offsetof(IndShape, nbar) == 8 &&
              offsetof(IndShape, scale) == 16 && offsetof(IndShape, threads) == 24);
static_assert(sizeof(detail::TaColumnsBuf) == 152 && offsetof(TaInputColumns, real0) == 56 &&
              offsetof(TaInputColumns, bid) == 80 && offsetof(TaInputColumns, session) == 112 &&
              offsetof(TaInputColumns, x1_shared) == 120);
// A cell stands in for a column of one value, whether ticks, a double or a session.
static_assert(sizeof(TaCell) == 8);

namespace {

constexpr int kMaxParams = 12;
constexpr int kMaxOutputs = 4;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

std::string text(const char* p) { return p == nullptr ? std::string() : std::string(p); }

// The cast to unsigned char matters: toupper is undefined for negative char values other than EOF.
std::string upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Slots 7 to 9 are real0, real1 and periods, the columns held as doubles; see detail::setSlot.
bool isReal(int k) { return k >= 7 && k <= 9; }

// A missing symbol leaves the slot null and returns false, which lets the caller treat the symbol
// as required or optional.
template <class F>
bool bind(void* handle, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(handle, name));
  return slot != nullptr;
}

// Owns one native stream and presents each bar to it as columns of length one. cols_ points into
// cells_ of the same object, so a copied or moved instance would still point at the old cells.
class FfiStream final : public TaStreamHandle {
 public:
  FfiStream(const TaFfi& owner, TaStream* h, int32_t nout, const TaFunctionInfo& f)
      : owner_(owner), h_(h), nout_(nout), fn_(f), readsX0_(f.reads("x0")),
        out_(static_cast<size_t>(std::max(nout, 1)), kNaN) {
    cells_.fill(TaCell{0});
    cols_ = detail::TaColumnsBuf{};
    // Only declared inputs get a pointer; the other slots stay null. The pointers are set once
    // here, and load later changes just the values behind them.
    for (int k = 0; k < 15; ++k)
      if (f.reads(kTaInputNames[k])) detail::setSlot(cols_.rec, k, &cells_[static_cast<size_t>(k)]);
    // A function of x0 is also given close, whose cell holds the same tick as x0 because load
    // fills both from bar.close.
    if (readsX0_) detail::setSlot(cols_.rec, 3, &cells_[3]);
  }
  ~FfiStream() override { close(); }

  int32_t nout() const override { return nout_; }
  const TaFunctionInfo& function() const override { return fn_; }

  // The library writes into out_, and the values are copied only after the status check, so a
  // failed update leaves the caller's output as it was.
  void update(const TaBar& bar, std::span<double> out) override {
    load(bar, out);
    owner_.check(owner_.exports().streamUpdate(h_, &cols_.rec, out_.data()));
    std::copy(out_.begin(), out_.begin() + nout_, out.begin());
  }

  void peek(const TaBar& bar, std::span<double> out) override {
    // The peek symbol is optional in fromLibrary, so the base class handles peeking when the
    // library lacks it.
    if (owner_.exports().streamPeek == nullptr) return TaStreamHandle::peek(bar, out);
    load(bar, out);
    owner_.check(owner_.exports().streamPeek(h_, &cols_.rec, out_.data()));
    std::copy(out_.begin(), out_.begin() + nout_, out.begin());
  }

  // Clearing the handle makes a second close, or the destructor after a close, do nothing; a later
  // update throws from load.
  void close() override {
    if (h_ == nullptr) return;
    owner_.exports().streamFree(h_);
    h_ = nullptr;
  }

 private:
  // Checks the stream and the output, then writes the bar into the row cells.
  void load(const TaBar& bar, std::span<double> out) {
    if (h_ == nullptr) throw std::logic_error("stream closed");
    if (out.size() < static_cast<size_t>(nout_))
      throw std::invalid_argument(fn_.name + ": the output holds " + std::to_string(out.size()) +
                                  " values, " + std::to_string(nout_) + " are needed");
    cells_[0].i = tickOf(bar.open);
    cells_[1].i = tickOf(bar.high);
    cells_[2].i = tickOf(bar.low);
    cells_[3].i = tickOf(bar.close);
    cells_[4].i = tickOf(bar.volume);
    cells_[5].i = readsX0_ ? tickOf(bar.close) : 0;
    cells_[6].i = 0;
    // A bar carries no values for the real columns, so they read as NaN.
    cells_[7].d = kNaN;
    cells_[8].d = kNaN;
    cells_[9].d = kNaN;
    cells_[10].i = tickOf(bar.bid);
    cells_[11].i = tickOf(bar.ask);
    cells_[12].i = 0;
    cells_[13].i = 0;
    // Clears the whole 8-byte cell first, since the session value is narrower and would leave the
    // remaining bytes as they were.
    cells_[14].i = 0;
    cells_[14].s = bar.session;
  }

  const TaFfi& owner_;
  TaStream* h_;
  int32_t nout_;
  TaFunctionInfo fn_;
  bool readsX0_;
  std::array<TaCell, 15> cells_{};
  detail::TaColumnsBuf cols_{};
  std::vector<double> out_;
};

}  // namespace

// The slot number k follows the order of kTaInputNames and also fixes the element type: doubles
// for 7 to 9, int32 for 14 and int64 ticks for the others. The pointer must match, because nothing
// is converted here; a number outside 0 to 14 is ignored.
void detail::setSlot(TaInputColumns& c, int k, const void* p) {
  const auto* i64 = static_cast<const int64_t*>(p);
  const auto* f64 = static_cast<const double*>(p);
  switch (k) {
    case 0: c.open = i64; break;
    case 1: c.high = i64; break;
    case 2: c.low = i64; break;
    case 3: c.close = i64; break;
    case 4: c.volume = i64; break;
    case 5: c.x0 = i64; break;
    case 6: c.x1 = i64; break;
    case 7: c.real0 = f64; break;
    case 8: c.real1 = f64; break;
    case 9: c.periods = f64; break;
    case 10: c.bid = i64; break;
    case 11: c.ask = i64; break;
    case 12: c.bid_size = i64; break;
    case 13: c.ask_size = i64; break;
    case 14: c.session = static_cast<const int32_t*>(p); break;
    default: break;
  }
}

// Returns null instead of throwing when the handle is null, a required symbol is missing or the
// catalogue is empty, so a caller can fall back. The handle is not closed here on any path.
std::unique_ptr<TaFfi> TaFfi::fromLibrary(void* handle, std::string version) {
  try {
    if (handle == nullptr) return nullptr;
    detail::TaExports x;
    const bool ok = bind(handle, "tn_ta_count", x.count) && bind(handle, "tn_ta_info", x.info) &&
                    bind(handle, "tn_ta_param", x.param) && bind(handle, "tn_ta_output", x.output) &&
                    bind(handle, "tn_ta_lookback", x.lookback) && bind(handle, "tn_ta_call", x.call) &&
                    bind(handle, "tn_ta_stream_create", x.streamCreate) &&
                    bind(handle, "tn_ta_stream_update", x.streamUpdate) &&
                    bind(handle, "tn_ta_stream_nout", x.streamNout) &&
                    bind(handle, "tn_ta_stream_free", x.streamFree) && bind(handle, "tn_last_error", x.lastError);
    if (!ok || x.count() <= 0) return nullptr;
    // The result is ignored on purpose: a null streamPeek is valid and FfiStream::peek tests for
    // it.
    bind(handle, "tn_ta_stream_peek", x.streamPeek);
    return std::unique_ptr<TaFfi>(new TaFfi(x, std::move(version)));
  } catch (...) {
    return nullptr;
  }
}

void TaFfi::check(int32_t status) const {
  if (status >= 0) return;
  throw TaException(status, text(x_.lastError()));
}

// Reads the catalogue on the first call and returns the kept list afterwards, so pointers from
// find and fn stay valid. list_ is set last: if a record is rejected midway, it stays empty and
// the next call reads everything again.
const std::vector<TaFunctionInfo>& TaFfi::functions() {
  if (list_) return *list_;
  std::vector<TaFunctionInfo> list;
  detail::TaInfoBuf info{};
  detail::TaParamBuf param{};
  detail::TaOutputBuf output{};
  const int32_t count = x_.count();
  for (int32_t id = 0; id < count; ++id) {
    // Reset before each call, so a field the library leaves alone cannot carry over from the
    // previous function.
    info = {};
    check(x_.info(id, &info.rec));
    TaFunctionInfo f;
    f.index = id;
    f.name = text(info.rec.name);
    f.group = text(info.rec.group);
    f.hint = text(info.rec.description);
    // Bit k of the mask stands for input name k: a mask of 10 has bits 1 and 3 set and declares
    // the inputs of slots 1 and 3, high and close.
    for (int k = 0; k < 15; ++k)
      if ((info.rec.inputs >> k) & 1) f.inputs.emplace_back(kTaInputNames[k]);
    const int32_t np = info.rec.nparams, no = info.rec.noutputs;
    if (np < 0 || np > kMaxParams)
      throw TaException(-2, "ta_info: " + f.name + " reports " + std::to_string(np) + " parameters");
    if (no < 1 || no > kMaxOutputs)
      throw TaException(-2, "ta_info: " + f.name + " reports " + std::to_string(no) + " outputs");
    for (int32_t k = 0; k < np; ++k) {
      param = {};
      check(x_.param(id, k, &param.rec));
      static constexpr const char* kinds[] = {"int", "real", "matype"};
      // Checked before kind is used as an index into the three names.
      if (param.rec.kind < 0 || param.rec.kind > 2)
        throw TaException(-2, "ta_param: " + f.name + " parameter " + std::to_string(k) + " has kind " +
                                  std::to_string(param.rec.kind));
      f.params.push_back({text(param.rec.name), kinds[param.rec.kind], param.rec.def, param.rec.min,
                          param.rec.max});
    }
    for (int32_t k = 0; k < no; ++k) {
      output = {};
      check(x_.output(id, k, &output.rec));
      f.outputs.push_back({text(output.rec.name)});
    }
    f.exactness = exactnessOf(info.rec.exactness);
    f.flags = info.rec.flags;
    list.push_back(std::move(f));
  }
  byName_.clear();
  for (size_t i = 0; i < list.size(); ++i) byName_[list[i].name] = i;
  list_ = std::move(list);
  return *list_;
}

// The query is upper-cased but the keys are spelled as the library reports them, so a match relies
// on upper-case catalogue names. Returns null for an unknown name, where fn throws.
const TaFunctionInfo* TaFfi::find(std::string_view name) {
  const auto& list = functions();
  const auto it = byName_.find(upper(name));
  return it == byName_.end() ? nullptr : &list[it->second];
}

const TaFunctionInfo& TaFfi::fn(std::string_view name) {
  const TaFunctionInfo* f = find(name);
  if (f == nullptr) throw TaException(-2, "unknown indicator " + std::string(name));
  return *f;
}

// Gives the values in declared order, with NaN for each parameter not given: for parameters a, b,
// c and only b = 26 the result is NaN, 26, NaN. An unknown key throws instead of being dropped.
// The vector has at least one element, so data() points at a value even for a function without
// parameters.
std::vector<double> TaFfi::paramsOf(const TaFunctionInfo& f, const TaParams& given) const {
  std::vector<double> p(std::max<size_t>(f.params.size(), 1), kNaN);
  for (const auto& [key, value] : given) {
    size_t i = 0;
    while (i < f.params.size() && f.params[i].name != key) ++i;
    if (i == f.params.size()) throw TaException(-2, f.name + ": unknown parameter " + key);
    p[i] = value;
  }
  return p;
}

std::vector<std::vector<double>> TaFfi::computeSync(std::string_view name, const TaInputs& in,
                                                    const TaParams& params) {
  const TaFunctionInfo& f = fn(name);
  // A negative count is treated as no bars. Buffers still get one element, so the library receives
  // real pointers; the outputs are cut back to n at the end.
  const int64_t n = std::max<int64_t>(in.count, 0);
  const size_t alloc = static_cast<size_t>(std::max<int64_t>(n, 1));
  auto shortColumn = [&](std::string_view col, size_t m) {
    return std::out_of_range(f.name + ": the column " + std::string(col) + " holds " + std::to_string(m) +
                             " values, " + std::to_string(n) + " are needed");
  };
  // Double and session columns are passed in place: the library reads n values and writes none of them.
  detail::TaColumnsBuf cols{};
  // Tick columns live in a per-thread scratch kept between calls: a fresh million-bar buffer costs more in
  // page faults than the conversion itself.
  thread_local std::vector<std::vector<int64_t>> ticks(14);
  std::vector<std::vector<double>> reals;  // only for no bars: the slot still points at one value
  reals.reserve(3);
  // The columns the function declares go, and those the library may read beyond its input mask: x0 and x1
  // when given, close for the exact routes of the high-low functions, and the defaults of x0 (close, high)
  // and x1 (low, open) when x0 or x1 is declared and not given.
  // Converting a million-bar column the function never reads costs about a millisecond.
  auto given = [&](std::string_view c) { return in.columns.find(c) != in.columns.end(); };
  // A function declaring x0 that is called without it gets close and high instead, as far as the
  // caller supplied them.
  const bool defaultX0 = f.reads("x0") && !given("x0"), defaultX1 = f.reads("x1") && !given("x1");
  const bool highLow = f.reads("high") || f.reads("low");
  auto wanted = [&](std::string_view c) {
    return f.reads(c) || c == "x0" || c == "x1" || (c == "close" && (defaultX0 || highLow)) ||
           (defaultX0 && c == "high") || (defaultX1 && (c == "low" || c == "open"));
  };
  for (int k = 0; k < 14; ++k) {
    const std::string_view col = kTaInputNames[k];
    if (!wanted(col)) continue;
    if (isReal(k)) {
      const auto it = in.reals.find(col);
      // An absent column is no error here: its slot stays null and the library's status decides.
      if (it == in.reals.end()) continue;
      if (it->second.size() < static_cast<size_t>(n)) throw shortColumn(col, it->second.size());
      detail::setSlot(cols.rec, k, n > 0 ? it->second.data() : reals.emplace_back(alloc, 0.0).data());
    } else {
      const auto it = in.columns.find(col);
      if (it == in.columns.end()) continue;
      if (it->second.size() < static_cast<size_t>(n)) throw shortColumn(col, it->second.size());
      // One buffer per slot, so columns of the same call do not overwrite each other.
      auto& buf = ticks[static_cast<size_t>(k)];
      buf.resize(alloc);
      ticksInto(std::span<const double>(it->second.data(), static_cast<size_t>(n)), buf.data());
      detail::setSlot(cols.rec, k, buf.data());
    }
  }
  std::vector<int32_t> sessions;
  if (in.sessions) {
    if (in.sessions->size() < static_cast<size_t>(n)) throw shortColumn("session", in.sessions->size());
    if (n > 0) {
      detail::setSlot(cols.rec, 14, in.sessions->data());
    } else {
      sessions.assign(alloc, 0);
      detail::setSlot(cols.rec, 14, sessions.data());
    }
  }
  detail::TaShapeBuf shape{};
  shape.rec.nsym = 1;
  shape.rec.nbar = n;
  shape.rec.scale = 100;
  shape.rec.threads = 0;
  // Each output filled in place (a filled prototype copied into every slot costs a buffer and a pass more).
  std::vector<std::vector<double>> outs;
  outs.reserve(f.outputs.size());
  std::vector<double*> ptrs;
  for (size_t i = 0; i < f.outputs.size(); ++i) ptrs.push_back(outs.emplace_back(alloc, kNaN).data());
  std::vector<double> p = paramsOf(f, params);
  // The count is that of the declared parameters, not p.size(): without parameters p holds one NaN
  // but the count is 0.
  check(x_.call(f.index, &shape.rec, &cols.rec, p.data(), static_cast<int32_t>(f.params.size()), ptrs.data()));
  for (auto& o : outs) o.resize(static_cast<size_t>(n));
  return outs;
}

int32_t TaFfi::lookback(std::string_view name, const TaParams& params) {
  const TaFunctionInfo& f = fn(name);
  std::vector<double> p = paramsOf(f, params);
  int32_t out = 0;
  check(x_.lookback(f.index, p.data(), static_cast<int32_t>(f.params.size()), &out));
  return out;
}

std::unique_ptr<TaStreamHandle> TaFfi::stream(std::string_view name, int64_t /*scale*/, const TaParams& params) {
  const TaFunctionInfo& f = fn(name);
  if (!f.streams()) throw TaException(-2, f.name + " has no streaming form");
  std::vector<double> p = paramsOf(f, params);
  TaStream* h = nullptr;
  check(x_.streamCreate(f.index, 1, 100, p.data(), static_cast<int32_t>(f.params.size()), &h));
  const int32_t nout = x_.streamNout(h);
  // Callers size their output from the catalogue, so a different count is refused; the handle has
  // no owner yet and must be freed before throwing.
  if (nout != static_cast<int32_t>(f.outputs.size())) {
    x_.streamFree(h);
    throw TaException(-2, f.name + ": the stream gives " + std::to_string(nout) + " outputs, the catalogue lists " +
                              std::to_string(f.outputs.size()));
  }
  try {
    return std::make_unique<FfiStream>(*this, h, nout, f);
  } catch (...) {
    // If construction throws, the destructor of FfiStream does not run, so the handle is freed
    // here.
    x_.streamFree(h);
    throw;
  }
}

std::string TaFfi::label() const {
  return version_.empty() ? "Engine on this machine" : "Engine " + version_ + " on this machine";
}

}  // namespace tn
