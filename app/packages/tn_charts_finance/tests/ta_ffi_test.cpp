// The catalogue binding against the build tree's engine library and a library without the catalogue.
#include "tn_charts_finance/ta_ffi.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <map>

#include "engine_test_support.h"
#include "tn_engine/engine.h"
#include "tn_engine/ffi_engine.h"

namespace tn {
namespace {

using testing::kFrameOnlyLibrary;
using testing::kRealLibrary;

// Members are built in the order declared and destroyed in reverse, so the binding gets the handle
// of an open engine and is gone before that engine is.
struct Lib {
  std::unique_ptr<Engine> engine = Engine::open(kRealLibrary);
  std::unique_ptr<TaFfi> ta = TaFfi::fromLibrary(engine->handle(), engine->version());
};

// The library is opened at the first use and then shared by the tests that call this, so none of
// them may close the engine or leave the binding changed.
Lib& lib() {
  static Lib l;
  return l;
}

// Rounding makes each close a whole number, so turning it into an integer tick loses nothing; the
// first one is 10000 + 0 + 37 = 10037.
std::vector<double> closes(int n) {
  std::vector<double> c(n);
  for (int i = 0; i < n; ++i) c[i] = std::round(10000 + 800 * std::sin(i * 0.07) + 37 * std::cos(i * 1.3));
  return c;
}

// Comparing bit patterns lets a NaN match the same NaN, which == would refuse, and tells 0.0 from
// -0.0, which == would not.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::bit_cast<uint64_t>(a[i]) != std::bit_cast<uint64_t>(b[i])) return false;
  return true;
}

TEST(TaBinding, LibraryWithoutCatalogueGivesNone) {
  void* h = dlopen(kFrameOnlyLibrary.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(TaFfi::fromLibrary(h, "x"), nullptr);
  dlclose(h);
  EXPECT_EQ(TaFfi::fromLibrary(nullptr, "x"), nullptr);
}

TEST(TaBinding, ReadsTheCatalogueInNativeOrder) {
  TaFfi& ta = *lib().ta;
  const auto& fns = ta.functions();
  // The exact count is pinned, so adding or removing a catalogue function means changing this
  // number too.
  ASSERT_EQ(fns.size(), 265u);
  for (size_t i = 0; i < fns.size(); ++i) {
    // The index must equal the position in the list, and the direct calls in the tests below pass
    // it to the library to choose the function.
    EXPECT_EQ(fns[i].index, static_cast<int32_t>(i));
    EXPECT_FALSE(fns[i].name.empty());
    EXPECT_GE(fns[i].outputs.size(), 1u);
  }
  // Lookup ignores the case of the name but returns the entry under its catalogue spelling; an
  // unknown name gives null rather than a throw.
  const TaFunctionInfo* sma = ta.find("sma");
  ASSERT_NE(sma, nullptr);
  EXPECT_EQ(sma->name, "SMA");
  EXPECT_TRUE(sma->reads("x0"));
  ASSERT_EQ(sma->params.size(), 1u);
  EXPECT_EQ(sma->params[0].name, "timeperiod");
  EXPECT_EQ(sma->params[0].kind, "int");
  EXPECT_EQ(ta.find("rsi")->name, "RSI");
  EXPECT_EQ(ta.find("NOPE"), nullptr);
  EXPECT_EQ(ta.label(), "Engine " + lib().engine->version() + " on this machine");
}

TEST(TaBinding, LookbackAndParameterErrors) {
  TaFfi& ta = *lib().ta;
  // The lookback is one less than the period: 10 gives 9 below, and 29 with no parameter given
  // means a default period of 30.
  EXPECT_EQ(ta.lookback("SMA"), 29);
  EXPECT_EQ(ta.lookback("sma", {{"timeperiod", 10}}), 9);
  struct Case {
    std::string name;
    TaParams params;
    std::string message;
  } cases[] = {
      {"SMA", {{"TimePeriod", 10}}, "SMA: unknown parameter TimePeriod"},
      {"nosuch", {}, "unknown indicator nosuch"},
  };
  for (const auto& c : cases) {
    try {
      ta.lookback(c.name, c.params);
      ADD_FAILURE() << c.name;
    } catch (const TaException& e) {
      // Both mistakes carry the same code, so only the text tells them apart.
      EXPECT_EQ(e.code(), -2);
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // With an empty message the text is made from the code instead.
  EXPECT_EQ(std::string(TaException(-4, "").what()), "Indicator error -4");
}

// Fractions are cut toward zero, so -123.9 gives -123 where rounding down would give -124. Values
// beyond int64 stop at its limits, since a plain cast of them is undefined in C++, and NaN and
// both infinities become 0.
TEST(TaBinding, TickConversion) {
  struct Case {
    double v;
    int64_t t;
  } cases[] = {{std::nan(""), 0},
               {INFINITY, 0},
               {-INFINITY, 0},
               {123.9, 123},
               {-123.9, -123},
               {1e300, INT64_MAX},
               {-1e300, INT64_MIN},
               {0.0, 0}};
  for (const auto& c : cases) EXPECT_EQ(tickOf(c.v), c.t) << c.v;
  EXPECT_EQ(exactnessOf(5), TaExactness::doubleDouble);
  EXPECT_EQ(exactnessOf(-1), TaExactness::integer);
  EXPECT_EQ(exactnessOf(1), TaExactness::rounded);
  EXPECT_EQ(toString(TaExactness::doubleDouble), "TaExactness.doubleDouble");
}

// The binding's records give the same bits as a call made here with records built by hand.
TEST(TaBinding, BatchMatchesADirectCall) {
  TaFfi& ta = *lib().ta;
  const int n = 500;
  const auto c = closes(n);
  TaInputs in;
  in.count = n;
  in.columns["close"] = c;
  for (const char* name : {"EMA", "BBANDS", "SMA"}) {
    const TaFunctionInfo* f = ta.find(name);
    ASSERT_NE(f, nullptr);
    const auto got = ta.computeSync(name, in, {{"timeperiod", 20}});
    std::vector<int64_t> ticks(c.begin(), c.end());
    TaInputColumns cols{};
    cols.close = ticks.data();
    // One symbol of n bars at scale 100, which has to be the scale the binding uses, or the two
    // results would differ.
    IndShape shape{1, n, 100, 0};
    std::vector<std::vector<double>> outs(f->outputs.size(), std::vector<double>(n));
    // The pointers are taken once outs has its final size; growing an inner vector afterwards
    // would leave them dangling.
    std::vector<double*> ptrs;
    for (auto& o : outs) ptrs.push_back(o.data());
    // NaN marks a parameter as not given, so the library applies its default. Only the first is
    // set, to match the timeperiod of 20 passed to the binding.
    std::vector<double> p(f->params.size(), std::nan(""));
    p[0] = 20;
    ASSERT_GE(ta.exports().call(f->index, &shape, &cols, p.data(), static_cast<int32_t>(p.size()), ptrs.data()), 0)
        << name;
    ASSERT_EQ(got.size(), outs.size());
    for (size_t k = 0; k < outs.size(); ++k) EXPECT_TRUE(sameBits(got[k], outs[k])) << name << " output " << k;
  }
}

// The binding converts only the columns a function can read: those it declares and those the library takes
// beyond the declaration (close for the exact routes of the high-low functions, the defaults of x0 and x1).
// Each function here gives the bits of a direct call that is handed every price column.
TEST(TaBinding, ColumnsBeyondTheDeclaredOnesStillReachTheLibrary) {
  TaFfi& ta = *lib().ta;
  const int n = 400;
  const auto c = closes(n);
  std::map<std::string, std::vector<double>, std::less<>> prices;
  for (const char* k : {"open", "high", "low", "close", "volume"}) prices[k].resize(n);
  // The offsets keep low below close and close below high while the range varies from bar to bar:
  // at i = 8 the high is close + 11 and the low is close - 15.
  for (int i = 0; i < n; ++i) {
    prices["open"][i] = c[i] - 3;
    prices["high"][i] = c[i] + 10 + (i % 7);
    prices["low"][i] = c[i] - 12 - (i % 5);
    prices["close"][i] = c[i];
    prices["volume"][i] = 1000 + (i * 37) % 400;
  }
  std::map<std::string, std::vector<int64_t>> ticks;
  for (const auto& [k, v] : prices) ticks[k] = std::vector<int64_t>(v.begin(), v.end());
  TaInputColumns cols{};
  // These pointers refer to the vectors inside ticks, which must stay unchanged until the last
  // direct call.
  cols.open = ticks["open"].data();
  cols.high = ticks["high"].data();
  cols.low = ticks["low"].data();
  cols.close = ticks["close"].data();
  cols.volume = ticks["volume"].data();
  TaInputs in;
  in.count = n;
  in.columns = prices;
  int compared = 0;
  for (const char* name : {"PLUS_DM", "MINUS_DM", "NATR", "DX", "ADXR", "EMA", "OBV", "ADD", "CORREL", "CROSSANY",
                           "CROSSOVER", "BETA"}) {
    const TaFunctionInfo* f = ta.find(name);
    // A name this library does not list is passed over; the count at the end allows at most two of
    // the twelve to drop out.
    if (f == nullptr) continue;
    std::vector<std::vector<double>> got;
    try {
      got = ta.computeSync(name, in);
    } catch (const TaException& e) {
      ADD_FAILURE() << name << ": " << e.what();
      continue;
    }
    IndShape shape{1, n, 100, 0};
    std::vector<std::vector<double>> outs(f->outputs.size(), std::vector<double>(n));
    std::vector<double*> ptrs;
    for (auto& o : outs) ptrs.push_back(o.data());
    // At least one slot is allocated so that data() points at real storage for a function without
    // parameters, while the count passed to the call stays 0.
    std::vector<double> p(std::max<size_t>(f->params.size(), 1), std::nan(""));
    ASSERT_GE(ta.exports().call(f->index, &shape, &cols, p.data(), static_cast<int32_t>(f->params.size()),
                                ptrs.data()),
              0)
        << name;
    ASSERT_EQ(got.size(), outs.size());
    for (size_t k = 0; k < outs.size(); ++k) EXPECT_TRUE(sameBits(got[k], outs[k])) << name << " output " << k;
    ++compared;
  }
  EXPECT_GE(compared, 10);
}

TEST(TaBinding, EmptyInputsShortColumnsAndLibraryErrors) {
  TaFfi& ta = *lib().ta;
  TaInputs empty;
  empty.columns["close"] = {};
  // With no bars the result still has one array per output, three for BBANDS, each of them empty.
  const auto r = ta.computeSync("BBANDS", empty);
  ASSERT_EQ(r.size(), 3u);
  for (const auto& o : r) EXPECT_TRUE(o.empty());

  TaInputs shortIn;
  shortIn.count = 10;
  // Nine values against a count of ten must be caught as std::out_of_range, not as a library
  // error, with the column and both figures in the message.
  shortIn.columns["close"] = std::vector<double>(9, 100);
  try {
    ta.computeSync("SMA", shortIn);
    ADD_FAILURE();
  } catch (const std::out_of_range& e) {
    EXPECT_STREQ(e.what(), "SMA: the column close holds 9 values, 10 are needed");
  }
  TaInputs big;
  big.count = 40;
  // 1e300 saturates to the largest int64 tick, which the library refuses; the refusal must surface
  // as a negative code with a text.
  big.columns["close"] = std::vector<double>(40, 1e300);
  try {
    ta.computeSync("SMA", big);
    ADD_FAILURE();
  } catch (const TaException& e) {
    EXPECT_LT(e.code(), 0);
    EXPECT_FALSE(e.message().empty());
  }
}

// Every completed bar of a stream equals the batch value of that bar.
TEST(TaBinding, StreamsMatchBatch) {
  TaFfi& ta = *lib().ta;
  const int n = 300;
  const auto c = closes(n);
  TaInputs in;
  in.count = n;
  in.columns["close"] = c;
  for (const char* name : {"EMA", "BBANDS", "SMA"}) {
    const auto batch = ta.computeSync(name, in);
    // The scale matches the one used in batch, so equal bars must give equal bits, including the
    // NaNs before the first full window.
    auto s = ta.stream(name, 100);
    ASSERT_EQ(static_cast<size_t>(s->nout()), batch.size());
    std::vector<double> out(s->nout());
    for (int i = 0; i < n; ++i) {
      TaBar b;
      b.close = c[i];
      s->update(b, out);
      for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(std::bit_cast<uint64_t>(out[k]), std::bit_cast<uint64_t>(batch[k][i])) << name << " bar " << i;
    }
    // An output buffer smaller than nout() is refused before the stream is closed, so this error
    // cannot be mistaken for the closed one.
    std::vector<double> tooShort;
    EXPECT_THROW(s->update(TaBar{}, tooShort), std::invalid_argument);
    s->close();
    s->close();
    try {
      s->update(TaBar{}, out);
      ADD_FAILURE();
    } catch (const std::logic_error& e) {
      // std::invalid_argument is also a std::logic_error, so the text is checked to show that
      // closing was the cause.
      EXPECT_STREQ(e.what(), "stream closed");
    }
  }
  // The first function without a streaming form stands for the rest; the loop stops after it.
  for (const auto& f : ta.functions())
    if (!f.streams()) {
      try {
        ta.stream(f.name, 100);
        ADD_FAILURE() << f.name;
      } catch (const TaException& e) {
        EXPECT_EQ(e.message(), f.name + " has no streaming form");
      }
      break;
    }
}

// Counts its living instances, which shows when the engine lets go of an attached object.
struct Probe {
  static inline int alive = 0;
  Probe() { ++alive; }
  ~Probe() { --alive; }
};

// A null from the factory is not kept, so the second call runs its factory; the third finds the
// object and does not, leaving made at 2. Once p is reset the engine holds the last reference, and
// destroying the engine destroys the probe. The test opens its own engine because the shared one
// must outlive it.
TEST(TaBinding, EngineAttachmentRetriesNullAndDiesWithTheEngine) {
  auto engine = FfiEngine::open(kRealLibrary);
  int made = 0;
  EXPECT_EQ(engine->attached<Probe>([&] { ++made; return std::shared_ptr<Probe>(); }), nullptr);
  auto p = engine->attached<Probe>([&] { ++made; return std::make_shared<Probe>(); });
  EXPECT_EQ(engine->attached<Probe>([&] { ++made; return std::make_shared<Probe>(); }), p);
  EXPECT_EQ(made, 2);
  p.reset();
  EXPECT_EQ(Probe::alive, 1);
  engine.reset();
  EXPECT_EQ(Probe::alive, 0);
}

}  // namespace
}  // namespace tn

namespace tn {
namespace {

// Every chartable, streaming, built function: each bar pushed through a stream (with its session and
// quotes) gives the bits of the batch over the same bars.
TEST(TaBinding, EveryStreamEqualsItsBatch) {
  TaFfi& ta = *lib().ta;
  const int n = 1200;
  std::vector<double> o(n), h(n), l(n), c(n), v(n), bid(n), ask(n);
  std::vector<int32_t> sess(n);
  double prev = 41250;
  for (int i = 0; i < n; ++i) {
    // Each close moves from the last by a factor within exp(±0.003) and is rounded to a whole
    // tick. The bar opens at the previous close, and the high and low are set outside both.
    const double close = std::round(prev * std::exp(0.002 * std::sin(i * 0.37) + 0.001 * std::cos(i * 2.1)));
    o[i] = prev;
    c[i] = close;
    h[i] = std::max(prev, close) + 7 + (i % 5);
    l[i] = std::min(prev, close) - 5 - (i % 3);
    v[i] = 1000 + (i * 7919) % 5000;
    bid[i] = close - 3;
    ask[i] = close + 4;
    // 390 bars make a session, so the 1200 bars cover sessions 0 to 3, the last with only 30 bars,
    // and resets at a session change are exercised.
    sess[i] = i / 390;
    prev = close;
  }
  TaInputs in;
  in.count = n;
  in.columns = {{"open", o}, {"high", h}, {"low", l}, {"close", c}, {"volume", v}, {"bid", bid}, {"ask", ask}};
  in.sessions = sess;
  std::vector<std::string> skipped;
  int compared = 0;
  for (const TaFunctionInfo& f : ta.functions()) {
    bool chartable = f.streams();
    // Functions reading columns that are not filled here are left out, since stream and batch
    // would have no input to agree on.
    for (const char* col : {"x1", "real0", "real1", "periods", "bid_size", "ask_size"}) chartable &= !f.reads(col);
    if (!chartable) continue;
    std::vector<std::vector<double>> batch;
    try {
      batch = ta.computeSync(f.name, in);
    } catch (const TaException& e) {
      // Only this message excuses a function; any other error from the batch fails the test.
      if (e.message().find("not available in this build") != std::string::npos) {
        skipped.push_back(f.name);
        continue;
      }
      ADD_FAILURE() << f.name << ": " << e.message();
      continue;
    }
    auto s = ta.stream(f.name, 100);
    std::vector<double> out(s->nout());
    for (int i = 0; i < n; ++i) {
      TaBar b;
      b.open = o[i];
      b.high = h[i];
      b.low = l[i];
      b.close = c[i];
      b.volume = v[i];
      b.bid = bid[i];
      b.ask = ask[i];
      b.session = sess[i];
      s->update(b, out);
      for (size_t k = 0; k < out.size(); ++k)
        ASSERT_EQ(std::bit_cast<uint64_t>(out[k]), std::bit_cast<uint64_t>(batch[k][i]))
            << f.name << " output " << k << " bar " << i;
    }
    ++compared;
  }
  std::string list;
  for (const auto& s : skipped) list += s + " ";
  std::printf("compared %d functions; not available in this build: %s\n", compared, list.c_str());
  // Guards against passing with almost nothing compared when a build leaves many functions out.
  EXPECT_GT(compared, 20);
}

}  // namespace
}  // namespace tn
