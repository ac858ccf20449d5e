// The local engine's futures: worker runs that open their own binding, two book runs at once with their
// own recordings, failures that arrive as the original EngineException.
#include "worker.h"

#include <gtest/gtest.h>

#include <QThread>
#include <thread>

#include "book.h"
#include "engine_test_support.h"
#include "ffi_engine.h"
#include "http_double.h"

namespace tn {
namespace {

using namespace tn::testing;

template <class T>
T await(QFuture<T> f) {
  EXPECT_TRUE(waitFor(f));
  return f.result();
}

TEST(FfiEngine, LabelAndFacts) {
  auto ffi = FfiEngine::open(kRealLibrary);
  EXPECT_EQ(ffi->label(), "Engine " + ffi->version() + " on this machine");
  EXPECT_EQ(ffi->cpuPath(), ffi->engine().cpuPath());
  EXPECT_EQ(ffi->exposure().native(), ffi->engine().has(Family::Exposure));
  EXPECT_NE(ffi->indicators(), nullptr);
  TnEngine* asInterface = ffi.get();
  EXPECT_NE(dynamic_cast<FfiEngine*>(asInterface), nullptr);
  try {
    FfiEngine::open("/nonexistent/libtarnwick.so");
    ADD_FAILURE();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.code(), -10);
  }
}

TEST(FfiEngine, FuturesMatchTheSynchronousBinding) {
  auto ffi = FfiEngine::open(kRealLibrary);
  const Engine& e = ffi->engine();
  const KnownChain chain = europeanChain(5, {45, 120});
  const OptionColumns cols = columnsOf(chain.rows, chain.sigmas);
  std::vector<double> prices;
  for (const Quote& q : chain.rows) prices.push_back(q.price);

  const NamedSeries g = await(ffi->greeks(cols, false));
  EXPECT_EQ(g.names, e.greeksNamed(cols, false).names);
  EXPECT_EQ(g.values, e.greeksNamed(cols, false).values);
  EXPECT_EQ(await(ffi->impliedVol(prices, cols, false)), e.impliedVol(prices, cols, false));
  const Partials p = await(ffi->partials(chain.rows, chain.sigmas));
  EXPECT_EQ(p.exponents, e.partials(chain.rows, chain.sigmas).exponents);
  EXPECT_EQ(p.values, e.partials(chain.rows, chain.sigmas).values);

  GridSpec spec;
  spec.quotes = chain.rows;
  spec.iv = chain.sigmas;
  for (Quote& q : spec.quotes) q.oi = 100;
  spec.spots = {95, 100, 105};
  spec.hours = {6, 2};
  spec.hoursToClose = 6;
  EXPECT_EQ(await(ffi->grid(spec)), gridNative(e, spec));
  EXPECT_EQ(ffi->values(cols, std::vector<int32_t>(cols.size(), 0)),
            e.values(cols, std::vector<int32_t>(cols.size(), 0)));
}

TEST(FfiEngine, TwoBookRunsAtOnceKeepTheirOwnRecordings) {
  auto ffi = FfiEngine::open(kRootLibrary);
  signedWorld();
  const KnownChain a = europeanChain(20, {30, 60, 90, 120}), b = europeanChain(7, {45});
  QFuture<BookResult> fa = ffi->computeBook(a.rows, "Tarnwick job 1: a");
  QFuture<BookResult> fb = ffi->computeBook(b.rows, "Tarnwick job 2: b");
  const BookResult ra = await(fa), rb = await(fb);
  for (const auto& [r, rows, label] :
       {std::tuple{&ra, &a.rows, "Tarnwick job 1: a"}, std::tuple{&rb, &b.rows, "Tarnwick job 2: b"}}) {
    const Json cert = Json::parse(r->certificate);
    EXPECT_EQ(cert["label"], label);
    ASSERT_EQ(cert["calls"].size(), 2u);
    for (const Json& call : cert["calls"]) EXPECT_EQ(call["n"], rows->size());
    EXPECT_TRUE(ffi->verifyCertificate(r->certificate).valid);
  }
  const BookResult direct = computeBookNative(ffi->engine(), a.rows, "x");
  EXPECT_EQ(ra.values.values, direct.values.values);
  EXPECT_EQ(ra.solved, direct.solved);
}

TEST(FfiEngine, FailuresArriveAsEngineException) {
  // The stub build refuses to begin a recording, so every book run fails inside the worker.
  auto ffi = FfiEngine::open(kGexFailsLibrary);
  QFuture<BookResult> f = ffi->computeBook(europeanChain(2, {30}).rows, "Tarnwick job 6: mixed");
  int code = 0;
  std::string message;
  QFuture<void> handled = f.then([](BookResult) {}).onFailed([&](const EngineException& e) {
    code = e.code();
    message = e.message();
  });
  ASSERT_TRUE(waitFor(handled));
  EXPECT_EQ(code, -2);
  EXPECT_EQ(message, "cert_begin: fake build");
  EXPECT_THROW(f.result(), EngineException);
}

TEST(FfiEngine, AWorkerReadsItsOwnLastError) {
  auto ffi = FfiEngine::open(kRealLibrary);
  std::atomic<bool> stop{false};
  std::string otherThread;
  std::thread other([&] {
    while (!stop.load()) {
      const int32_t st = ffi->engine().exports().greeksNcoef(9, 1);
      try {
        ffi->engine().fail(st);
      } catch (const EngineException& e) {
        if (e.message().rfind("greeks_ncoef: ", 0) != 0) otherThread = e.message();
      }
    }
  });
  QFuture<std::string> worker = runInWorker<std::string>(ffi->libraryPath(), [](const Engine& e) {
    std::string seen;
    for (int i = 0; i < 300; ++i) {
      try {
        e.certEnd();
      } catch (const EngineException& ex) {
        if (ex.message() != "cert_end: no recording on this thread") seen = ex.message();
      }
    }
    return seen;
  });
  const std::string seen = await(worker);
  stop = true;
  other.join();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(otherThread, "");
}

}  // namespace
}  // namespace tn
