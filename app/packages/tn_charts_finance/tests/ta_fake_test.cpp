// The binding and the studies over the fake catalogue, whose log shows what reached the library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <nlohmann/json.hpp>

#include "tn_charts/testing/chart_data.h"
#include "tn_charts_finance/studies.h"
#include "tn_charts_finance/ta_ffi.h"
#include "tn_design_system/clock.h"
#include "tn_engine/engine.h"
#include "ui_testing.h"

namespace tn {
namespace {

using Json = nlohmann::json;

struct Fake {
  Fake() {
    engine = Engine::open(TN_FAKE_TA_LIBRARY);
    log_ = reinterpret_cast<const char* (*)()>(dlsym(engine->handle(), "tn_fake_ta_log"));
    fail_ = reinterpret_cast<void (*)(int32_t, const char*)>(dlsym(engine->handle(), "tn_fake_ta_fail_next"));
    odd_ = reinterpret_cast<void (*)(int32_t)>(dlsym(engine->handle(), "tn_fake_ta_odd"));
    odd_(0);
    ta = TaFfi::fromLibrary(engine->handle(), engine->version());
    log();
  }
  ~Fake() { odd_(0); }
  Json log() { return Json::parse(log_()); }
  void failNext(int32_t status, const char* text) { fail_(status, text); }
  void odd(bool on) { odd_(on ? 1 : 0); }
  std::unique_ptr<Engine> engine;
  std::shared_ptr<TaBackend> ta;

 private:
  const char* (*log_)() = nullptr;
  void (*fail_)(int32_t, const char*) = nullptr;
  void (*odd_)(int32_t) = nullptr;
};

TaInputs closes(std::vector<double> ticks, int64_t scale = 1) {
  TaInputs in;
  in.count = static_cast<int64_t>(ticks.size());
  in.scale = scale;
  in.columns["close"] = std::move(ticks);
  return in;
}

TEST(FakeCatalogue, NoneWithoutEntries) {
  auto empty = Engine::open(TN_FAKE_TA_EMPTY_LIBRARY);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(TaFfi::fromLibrary(empty->handle(), empty->version()), nullptr);
}

TEST(FakeCatalogue, Mechanics) {
  Fake f;
  ASSERT_NE(f.ta, nullptr);
  ASSERT_NE(f.ta->find("t1sum"), nullptr);
  EXPECT_EQ(f.ta->find("t1sum")->name, "T1SUM");
  EXPECT_EQ(f.ta->find("EXDD")->exactness, TaExactness::doubleDouble);
  EXPECT_EQ(f.ta->find("EXNEG")->exactness, TaExactness::integer);

  // A key differing only in case is not the parameter.
  try {
    f.ta->computeSync("T1SUM", closes({1, 2, 3}), {{"TimePeriod", 2}});
    ADD_FAILURE() << "no throw";
  } catch (const TaException& e) {
    EXPECT_STREQ(e.what(), "T1SUM: unknown parameter TimePeriod");
  }
  // Parameters not given arrive as NaN; a function without parameters sends one slot and nparams 0.
  f.log();
  f.ta->computeSync("T1SUM", closes({1, 2, 3}));
  f.ta->computeSync("EXDD", closes({1, 2, 3}));
  Json log = f.log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["nparams"], 1);
  EXPECT_TRUE(log[0]["params"][0].is_null());
  EXPECT_EQ(log[1]["nparams"], 0);
  EXPECT_EQ(log[1]["params_null"], false);
  EXPECT_EQ(log[0]["slots"], Json::parse("[3]"));
  EXPECT_EQ(log[0]["nsym"], 1);
  EXPECT_EQ(log[0]["nbar"], 3);

  // No bars: one call, one empty array per output.
  const auto none = f.ta->computeSync("HISTY", closes({}));
  ASSERT_EQ(none.size(), 2u);
  EXPECT_TRUE(none[0].empty() && none[1].empty());
  EXPECT_EQ(f.log().size(), 1u);

  // Ticks by truncation; NaN and infinities as 0; beyond int64 saturated.
  const auto t = f.ta->computeSync("T1SUM", closes({NAN, INFINITY, -INFINITY, 123.9, -123.9, 1e300}), {{"timeperiod", 1}});
  EXPECT_EQ(f.log()[0]["scale"], 100);  // the binding's own scale
  EXPECT_EQ(t[0], (std::vector<double>{0, 0, 0, 1.23, -1.23, static_cast<double>(INT64_MAX) / 100}));

  // A short column fails before any call.
  TaInputs shortIn = closes({1, 2});
  shortIn.count = 5;
  f.log();
  EXPECT_THROW(f.ta->computeSync("T1SUM", shortIn), std::out_of_range);
  EXPECT_TRUE(f.log().empty());

  // Streams: the x0 cell holds the close; sessions reach the library; close is idempotent.
  auto x0 = f.ta->stream("READX0", 100);
  TaBar bar;
  bar.close = 1234;
  double out[4];
  x0->update(bar, out);
  EXPECT_EQ(out[0], 12.34);
  log = f.log();
  ASSERT_EQ(log.back()["op"], "push");
  EXPECT_EQ(log.back()["x0"], 1234);
  EXPECT_EQ(log.back()["slots"], Json::parse("[3,5]"));
  auto sessions = f.ta->stream("SESSIONS", 100);
  for (int s : {0, 0, 1, 2}) {
    bar.session = s;
    sessions->update(bar, out);
    EXPECT_EQ(out[0], s);
  }
  sessions->close();
  sessions->close();
  EXPECT_THROW(sessions->update(bar, out), std::logic_error);
  EXPECT_THROW(f.ta->stream("NOSTREAM", 100), TaException);

  // The stream's own count must agree with the catalogue's.
  try {
    f.ta->stream("BADNOUT", 100);
    ADD_FAILURE() << "no throw";
  } catch (const TaException& e) {
    EXPECT_STREQ(e.what(), "BADNOUT: the stream gives 2 outputs, the catalogue lists 1");
  }
  log = f.log();
  EXPECT_EQ(log.back()["op"], "free");  // the mismatched stream is closed
}

TEST(FakeCatalogue, UnreadableEntriesAndRetry) {
  Fake f;
  f.odd(true);
  auto ta = TaFfi::fromLibrary(f.engine->handle(), f.engine->version());
  ASSERT_NE(ta, nullptr);
  try {
    ta->functions();
    ADD_FAILURE() << "no throw";
  } catch (const TaException& e) {
    EXPECT_STREQ(e.what(), "ta_info: MANYPARAMS reports 13 parameters");
  }
  // Nothing is kept: once the library reads cleanly, the next use reads again.
  f.odd(false);
  EXPECT_EQ(ta->functions().size(), 12u);
}

TEST(FakeCatalogue, StudiesPushOnceAndSurviveAFailedPush) {
  tnt::prepareDesignSystem();
  TnTestClock::install(1000);
  Fake f;
  auto d = testing::minuteBars(60, 2);
  auto bars = testing::loadBars(d);
  TnChartController c(bars);
  auto& price = c.addPane(TnPriceScale(), "Price", {.id = "price"});
  auto study = TnStudy::add(f.ta, c, bars, "T1SUM", {}, price);
  auto batch = TnStudy::add(f.ta, c, bars, "NOSTREAM", {}, price);
  auto hist = TnStudy::add(f.ta, c, bars, "HISTY", {}, price);
  EXPECT_EQ(hist->series()[1]->kind(), TnSeriesKind::histogram);
  // The first growth opens the stream and feeds it every earlier bar; each later one pushes once, while a
  // study without a streaming form computes in batch again.
  double t = bars->time(bars->count() - 1) + 60000;
  bars->tick(t, 100, 10);
  TnTestClock::advance(100);
  f.log();
  t += 60000;
  bars->tick(t, 101, 10);
  Json log = f.log();
  int pushes = 0, calls = 0;
  for (const auto& e : log) {
    pushes += e["op"] == "push" && e["id"] == 0;
    calls += e["op"] == "call" && e["id"] == 3;
  }
  EXPECT_EQ(pushes, 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(study->outputs()[0]->length(), 62);
  // A failed push: the error is kept, the stream closed, nothing escapes; the next growth recomputes.
  TnTestClock::advance(100);
  f.failNext(-2, "T1SUM: a forced failure");
  EXPECT_NO_THROW(bars->tick(t + 60000, 102, 10));
  EXPECT_EQ(study->error(), "T1SUM: a forced failure");
  EXPECT_FALSE(study->streaming());
  TnTestClock::advance(100);
  bars->tick(t + 120000, 103, 10);
  EXPECT_FALSE(study->error());
  EXPECT_EQ(study->outputs()[0]->length(), 64);
  TnTestClock::uninstall();
}

}  // namespace
}  // namespace tn
