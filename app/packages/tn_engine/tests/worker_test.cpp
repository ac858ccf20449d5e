// The local engine's futures: worker runs that open their own binding, two book runs at once with their
// own recordings, failures that arrive as the original EngineException.
#include "tn_engine/worker.h"

#include <gtest/gtest.h>

#include <QThread>
#include <cstring>
#include <thread>

#include "engine_test_support.h"
#include "http_double.h"
#include "tn_engine/book.h"
#include "tn_engine/ffi_engine.h"

namespace tn {
namespace {

using namespace tn::testing;

// Waits with the test support's waitFor, then takes the result, so a test reads like synchronous
// code. The wait is only an EXPECT, so result() still runs after a failed wait. An exception
// stored in the future is thrown here, in the test's own thread.
template <class T>
T await(QFuture<T> f) {
  EXPECT_TRUE(waitFor(f));
  return f.result();
}

TEST(FfiEngine, LabelAndFacts) {
  auto ffi = FfiEngine::open(kRealLibrary);
  EXPECT_EQ(ffi->label(), "Engine " + ffi->version() + " on this machine");
  EXPECT_EQ(ffi->cpuPath(), ffi->engine().cpuPath());
  EXPECT_TRUE(ffi->exposure().native());
  EXPECT_TRUE(ffi->engine().has(Family::Exposure));
  EXPECT_TRUE(ffi->engine().has(Family::ExactIndicators));
  EXPECT_NE(ffi->indicators(), nullptr);
  // Code that holds only the interface must be able to get back to the FfiEngine by a dynamic
  // cast.
  TnEngine* asInterface = ffi.get();
  EXPECT_NE(dynamic_cast<FfiEngine*>(asInterface), nullptr);
  try {
    // A library that cannot be loaded throws from open itself, before there is an engine or a
    // future. ADD_FAILURE catches the case where nothing is thrown.
    FfiEngine::open("/nonexistent/libtarnwick.so");
    ADD_FAILURE();
  } catch (const EngineException& e) {
    EXPECT_EQ(e.code(), -10);
  }
}

// The expected values come from the synchronous binding of the same engine, so this checks that
// the worker changes nothing, not that the numbers are right.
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

  // Surface fits: the futures give the synchronous binding's values bit for bit.
  std::vector<std::vector<double>> k(3), iv(3);
  // The times are not ascending, so a fit that handed its slices back sorted by time would be
  // compared with the wrong slice below.
  const std::vector<double> T = {0.5, 0.25, 1.0};
  for (std::size_t s = 0; s < 3; ++s)
    for (int i = 0; i <= 20; ++i) {
      // x runs from -0.4 to 0.4 in 21 points. The slices differ only by 0.01 per index: at x = 0
      // they hold 0.20, 0.21 and 0.22.
      const double x = -0.4 + 0.04 * i;
      k[s].push_back(x);
      iv[s].push_back(0.2 + 0.1 * x * x - 0.05 * x + 0.01 * static_cast<double>(s));
    }
  // Compares the bytes: a NaN matches the same NaN and 0.0 differs from -0.0, both unlike ==.
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  const SviResult sa = await(ffi->fitSvi(k, iv, T)), sb = e.fitSvi(k, iv, T);
  // An ASSERT, because the loop indexes both lists by the size of the first.
  ASSERT_EQ(sa.fits.size(), sb.fits.size());
  EXPECT_EQ(sa.calendarViolations, sb.calendarViolations);
  for (std::size_t s = 0; s < sa.fits.size(); ++s) {
    const SviFit &x = sa.fits[s], &y = sb.fits[s];
    EXPECT_EQ(x.status, y.status);
    EXPECT_TRUE(same(x.a, y.a) && same(x.b, y.b) && same(x.rho, y.rho) && same(x.m, y.m) && same(x.s, y.s) &&
                same(x.rmse, y.rmse) && same(x.minG, y.minG))
        << s;
  }
  const SsviFit va = await(ffi->fitSsvi(k, iv, T)), vb = e.fitSsvi(k, iv, T);
  EXPECT_TRUE(same(va.rho, vb.rho) && same(va.eta, vb.eta) && same(va.gamma, vb.gamma) && same(va.rmse, vb.rmse));
  EXPECT_EQ(va.status, vb.status);
  ASSERT_EQ(va.theta.size(), vb.theta.size());
  for (std::size_t s = 0; s < va.theta.size(); ++s) EXPECT_TRUE(same(va.theta[s], vb.theta[s]));
}

// Both runs are started before either is awaited, so their recordings can overlap. A call recorded
// in the wrong certificate would show in the number of calls or in n.
TEST(FfiEngine, TwoBookRunsAtOnceKeepTheirOwnRecordings) {
  auto ffi = FfiEngine::open(kRootLibrary);
  signedWorld();
  const KnownChain a = europeanChain(20, {30, 60, 90, 120}), b = europeanChain(7, {45});
  QFuture<BookResult> fa = ffi->computeBook(a.rows, "Tarnwick job 1: a");
  QFuture<BookResult> fb = ffi->computeBook(b.rows, "Tarnwick job 2: b");
  const BookResult ra = await(fa), rb = await(fb);
  // The tuples hold addresses, so neither results nor rows are copied.
  for (const auto& [r, rows, label] :
       {std::tuple{&ra, &a.rows, "Tarnwick job 1: a"}, std::tuple{&rb, &b.rows, "Tarnwick job 2: b"}}) {
    const Json cert = Json::parse(r->certificate);
    EXPECT_EQ(cert["label"], label);
    ASSERT_EQ(cert["calls"].size(), 2u);
    for (const Json& call : cert["calls"]) EXPECT_EQ(call["n"], rows->size());
    EXPECT_TRUE(ffi->verifyCertificate(r->certificate).valid);
  }
  // The direct run has another label, so only the values and the solved count are compared.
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
  // Success is reduced to nothing and a failure goes to the handler, which writes code and message
  // by reference.
  QFuture<void> handled = f.then([](BookResult) {}).onFailed([&](const EngineException& e) {
    code = e.code();
    message = e.message();
  });
  // Waits for handled rather than f: only then has the handler written both variables.
  ASSERT_TRUE(waitFor(handled));
  EXPECT_EQ(code, -2);
  EXPECT_EQ(message, "cert_begin: fake build");
  EXPECT_THROW(f.result(), EngineException);
}

// Two threads fail in different calls at the same time, and each must read back the message of its
// own failure. A last error shared between threads would sooner or later show the other call's
// text.
TEST(FfiEngine, AWorkerReadsItsOwnLastError) {
  auto ffi = FfiEngine::open(kRealLibrary);
  std::atomic<bool> stop{false};
  std::string otherThread;
  std::thread other([&] {
    while (!stop.load()) {
      const int32_t st = ffi->engine().exports().greeksNcoef(9, 1);
      try {
        // Turns the status into an exception that carries the message this thread can read.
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
  // Stopped only after the worker's 300 rounds, so that the failures can overlap. The join must
  // come before otherThread is read, since it is a plain string written by that thread.
  stop = true;
  other.join();
  EXPECT_EQ(seen, "");
  EXPECT_EQ(otherThread, "");
}

}  // namespace
}  // namespace tn
