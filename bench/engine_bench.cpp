// Engine bindings with the build tree's native engine: the book run of the 10,000-row sample end to end (call
// to completed future), Engine.values, the certificate check, the exposure grid and the hosted book run
// against a loopback server (the binding's own overhead), and the two surface fits of the surface screen.
// While the American exports are missing the book figures use the sample's European rows; the closing note
// says which families were present.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <QCoreApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "http_double.h"
#include "keys.h"
#include "tn_api/console_api.h"
#include "tn_data/assets.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"
#include "tn_engine/batch.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/hosted_engine.h"

namespace {

using namespace tn;

const std::vector<Quote>& fullBook() {
  static const std::vector<Quote> rows = [] {
    LoadOptions o;
    o.rate = 0.04;
    return quotesFromTable(parseCsv(readAsset("assets/samples/canonical_book_10k.csv")), o);
  }();
  return rows;
}

FfiEngine& ffi() {
  static const std::unique_ptr<FfiEngine> e = FfiEngine::open(TN_BENCH_LIBRARY);
  return *e;
}

bool american() {
  return ffi().engine().has(Family::American);
}

// The book the figures use: all of it with the American family, else its European rows.
const std::vector<Quote>& book() {
  static const std::vector<Quote> rows = [] {
    if (american()) return fullBook();
    std::vector<Quote> eu;
    for (const Quote& q : fullBook()) {
      if (!q.american) eu.push_back(q);
    }
    return eu;
  }();
  return rows;
}

// Caps the native pool through the library the binding opened (the same handle: one library per path).
void capThreads(int32_t n) {
  ffi();
  void* h = dlopen(TN_BENCH_LIBRARY, RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (h == nullptr) return;
  reinterpret_cast<decltype(&tn_set_threads)>(dlsym(h, "tn_set_threads"))(n);
  dlclose(h);
}

// Argument: the thread cap (0: the whole pool).
void BM_ComputeBook(benchmark::State& st) {
  const std::vector<Quote>& rows = book();
  capThreads(static_cast<int32_t>(st.range(0)));
  for (auto _ : st) {
    QFuture<BookResult> f = ffi().computeBook(rows, "Tarnwick job 1: canonical_book_10k.csv");
    f.waitForFinished();
    benchmark::DoNotOptimize(f.result().solved);
  }
  capThreads(0);
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(rows.size()));
  st.SetLabel(std::to_string(rows.size()) + " rows, threads " +
              (st.range(0) == 0 ? std::string("all") : std::to_string(st.range(0))));
}

void BM_Values(benchmark::State& st) {
  OptionColumns c;
  std::vector<int32_t> am;
  for (const Quote& q : book()) {
    c.S.push_back(q.spot);
    c.K.push_back(q.strike);
    c.T.push_back(q.T);
    c.r.push_back(q.r);
    c.q.push_back(q.q);
    c.sigma.push_back(0.25);
    c.call.push_back(q.call ? 1 : 0);
    am.push_back(q.american ? 1 : 0);
  }
  for (auto _ : st) benchmark::DoNotOptimize(ffi().values(c, am).data());
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(c.size()));
  st.SetLabel(std::to_string(c.size()) + " rows");
}

// A signed certificate of the book: the test copy of the engine (its root replaceable) signs it with a
// fresh signer; the same code verifies it.
void BM_VerifyCertificate(benchmark::State& st) {
  static const std::string lib = TN_BENCH_ROOT_LIBRARY;
  static std::unique_ptr<Engine> engine;
  static std::string cert;
  if (engine == nullptr) {
    void* h = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    const tn::testing::RootKey root = tn::testing::make_root();
    const tn::testing::SignerKey signer = tn::testing::make_signer(root);
    reinterpret_cast<void (*)(const uint8_t*)>(dlsym(h, "tn_test_pin_cert_root"))(root.public_key.data());
    const std::string key = signer.certkey_text();
    reinterpret_cast<decltype(&tn_cert_load_key_from_memory)>(dlsym(h, "tn_cert_load_key_from_memory"))(
        key.data(), static_cast<int64_t>(key.size()));
    engine = Engine::open(lib);
    FfiEngine signing(Engine::open(lib));
    QFuture<BookResult> f = signing.computeBook(book(), "Tarnwick job 1: canonical_book_10k.csv");
    f.waitForFinished();
    cert = f.result().certificate;
  }
  bool valid = false;
  for (auto _ : st) valid = engine->verifyCertificate(cert).valid;
  if (!valid) st.SkipWithError("the certificate did not verify");
  st.SetLabel(std::to_string(cert.size()) + " bytes");
}

void BM_GridNative(benchmark::State& st) {
  GridSpec spec;
  for (int c = 0; c < 300; ++c) {
    Quote q;
    q.call = c % 2 == 0;
    q.strike = 80 + 0.25 * (c / 2);
    q.T = 0.02 + 0.001 * (c % 7);
    q.r = 0.04;
    q.q = 0.01;
    q.oi = 100 + c;
    spec.quotes.push_back(q);
    spec.iv.push_back(0.2 + 0.0005 * c);
  }
  for (int j = 0; j < 21; ++j) spec.spots.push_back(90 + j);
  spec.hours = {6.5, 5.5, 4.5, 3.5, 2.5, 1.5, 0.5};
  spec.hoursToClose = 6.5;
  for (auto _ : st) benchmark::DoNotOptimize(gridNative(ffi().engine(), spec).size());
  st.SetLabel("300 contracts x 21 spots x 7 hours");
}

// The hosted book against a loopback server whose answers are made once per chunk size, so the figure is
// the binding's own work (requests, JSON, chunk sequencing) and the loopback transfer.
void BM_HostedComputeBook(benchmark::State& st) {
  tn::testing::HttpDouble server;
  std::map<std::string, std::string> cache;
  const auto answer = [&cache](const std::string& route, const tn::testing::HttpRequest& req) {
    const Json b = req.json();
    const std::size_t n = b.at("S").size();
    const std::string key = route + std::to_string(n);
    auto it = cache.find(key);
    if (it == cache.end()) {
      Json a = Json::object();
      if (route == "iv") {
        a["sigma"] = std::vector<double>(n, 0.25);
      } else {
        Json g = Json::object();
        for (std::string_view name : kEuropeanGreekNames) g[std::string(name)] = std::vector<double>(n, 0.5);
        a["greeks"] = std::move(g);
      }
      a["certificate"] = Json{{"result_digest", std::string(64, 'a')}};
      a["version"] = "bench";
      it = cache.emplace(key, a.dump()).first;
    }
    tn::testing::HttpResponse r;
    r.body = it->second;
    return r;
  };
  for (const char* iv : {"/hosted/v1/iv/european/spot", "/hosted/v1/iv/american"}) {
    server.on(iv, [answer](const tn::testing::HttpRequest& r) { return answer("iv", r); });
  }
  server.on("/hosted/v1/greeks/named",
            [answer](const tn::testing::HttpRequest& r) { return answer("named", r); });
  ConsoleConfig config;
  config.baseUrl = server.baseUrl();
  config.idToken = [] { return std::optional<std::string>("bench"); };
  HostedEngine engine(std::make_shared<ConsoleApi>(config));
  for (auto _ : st) {
    QFuture<BookResult> f = engine.computeBook(fullBook(), "bench");
    while (!f.isFinished()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    benchmark::DoNotOptimize(f.result().solved);
    server.clear();
  }
  st.SetItemsProcessed(st.iterations() * static_cast<int64_t>(fullBook().size()));
  st.SetLabel(std::to_string(fullBook().size()) + " rows");
}

// The surface screen's "Fit time": the 20 x 50 clean SSVI surface through FfiEngine::fitSvi and fitSsvi,
// started together and awaited together, beside a direct tn_surface_fit_ssvi call on the same surface in
// the same program (the SSVI fit runs on its calling thread, so the direct call is one-threaded).
void BM_SurfaceFits(benchmark::State& st) {
  std::vector<std::vector<double>> k(20), iv(20);
  std::vector<double> T;
  std::vector<int64_t> off{0};
  std::vector<double> kAll, ivAll;
  for (int e = 0; e < 20; ++e) {
    const double t = (1.0 / 52.0) * std::pow(2.0 * 52.0, e / 19.0);
    const double theta = 0.04 * t, phi = 1.0 / (std::pow(theta, 0.4) * std::pow(1 + theta, 0.6));
    for (int i = 0; i < 50; ++i) {
      const double x = std::sqrt(t) * (-0.6 + i / 49.0);
      const double w = theta / 2 * (1 - 0.6 * phi * x + std::sqrt((phi * x - 0.6) * (phi * x - 0.6) + 1 - 0.36));
      k[e].push_back(x);
      iv[e].push_back(std::sqrt(w / t));
      kAll.push_back(x);
      ivAll.push_back(iv[e].back());
    }
    T.push_back(t);
    off.push_back(static_cast<int64_t>(kAll.size()));
  }
  const auto d0 = std::chrono::steady_clock::now();
  tn_ssvi_fit direct{};
  std::vector<double> theta(20);
  ffi().engine().exports().surfaceFitSsvi(20, off.data(), kAll.data(), ivAll.data(), nullptr, T.data(), &direct,
                                          theta.data());
  const double directMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - d0).count();
  for (auto _ : st) {
    QFuture<SviResult> a = ffi().fitSvi(k, iv, T);
    QFuture<SsviFit> b = ffi().fitSsvi(k, iv, T);
    a.waitForFinished();
    b.waitForFinished();
    benchmark::DoNotOptimize(b.result().rho);
  }
  st.counters["direct_ssvi_ms"] = directMs;
}

BENCHMARK(BM_ComputeBook)->Arg(1)->Arg(8)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Values)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_VerifyCertificate)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GridNative)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HostedComputeBook)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SurfaceFits)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Engine& e = ffi().engine();
  std::printf(
      "\nEngine %s, CPU path %s, %u hardware threads. Families present: American %s, surfaces %s, dealer "
      "exposure "
      "%s, exact indicators %s.\n",
      e.version().c_str(), e.cpuPath().c_str(), std::thread::hardware_concurrency(),
      e.has(Family::American) ? "yes" : "no", e.has(Family::Surfaces) ? "yes" : "no",
      e.has(Family::Exposure) ? "yes" : "no", e.has(Family::ExactIndicators) ? "yes" : "no");
  if (!american()) {
    std::printf(
        "The American exports are missing: ComputeBook and Values ran on the sample's %zu European rows; "
        "HostedComputeBook sent all %zu rows.\n",
        book().size(), fullBook().size());
  }
  return 0;
}
