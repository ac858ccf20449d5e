// The console client, the certificate check on this device, a start with a saved session and the QR code:
// ConsoleApi::call round trips for a 1 KB and an 8 MB reply against a loopback server (with the client's own
// share, request building and decoding, measured alone), verifyCertificate on large certificates, the start
// from a stored session until the controller is signed in with "me" loaded, and QR encoding and painting.
// Median and p95 over repetitions.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <thread>

#include "app/controller.h"
#include "auth/console_sign_in.h"
#include "auth/qr.h"
#include "cert_cases.h"
#include "cert_key.h"
#include "console_double.h"
#include "http_double.h"
#include "identity_double.h"
#include "platform/certificate_check.h"
#include "platform_testing.h"
#include "recording.h"
#include "tarnwick.h"
#include "tn_api/console_api.h"
#include "tn_api/otp_uri.h"
#include "tn_api/session_store.h"

namespace {

using namespace tn;

// Sorts a copy, because the library passes its values as const. The index is rounded down: 12
// repetitions give 0.95 * 11 = 10.45, so element 10, the second largest, is returned. An empty
// input gives 0.
double p95(const std::vector<double>& v) {
  std::vector<double> s = v;
  std::sort(s.begin(), s.end());
  return s.empty() ? 0 : s[static_cast<std::size_t>(0.95 * static_cast<double>(s.size() - 1))];
}

// Adds rows until the estimated text reaches the wanted size. The estimate starts at 2 for the
// brackets and adds one comma per row, but leaves out the "jobs" wrapper, so the finished body is
// slightly larger than asked.
Json replyOf(std::size_t bytes) {
  Json rows = Json::array();
  std::size_t size = 2;
  for (int i = 0; size < bytes; ++i) {
    Json row{{"job_id", "job-" + std::to_string(i)}, {"status", "done"}, {"rows", i}, {"price", 101.25 + i}};
    size += row.dump().size() + 1;
    rows.push_back(std::move(row));
  }
  return Json{{"jobs", rows}};
}

// One server for all repetitions, started on first use and kept until the process ends.
testing::HttpDouble& server() {
  static testing::HttpDouble s;
  return s;
}

void BM_ConsoleCall(benchmark::State& st) {
  const std::size_t bytes = static_cast<std::size_t>(st.range(0));
  const std::string path = "/reply" + std::to_string(bytes);
  // Kept across repetitions, so the 8 MB reply is generated once and not twelve times.
  static std::map<std::size_t, std::string> bodies;
  if (!bodies.count(bytes)) bodies[bytes] = replyOf(bytes).dump();
  const std::string body = bodies[bytes];
  // The handler stays registered in the static server after this function returns, so it captures
  // the body by value. A reference would dangle.
  server().on(path, [body](const testing::HttpRequest&) {
    testing::HttpResponse r;
    r.body = body;
    return r;
  });
  ConsoleConfig c;
  c.baseUrl = server().baseUrl();
  c.idToken = [] { return std::optional<std::string>("tkn-bench"); };
  ConsoleApi api(c);
  for (auto _ : st) {
    // Drops the leading slash: the server registers "/reply1024" and the client is given
    // "reply1024".
    QFuture<Json> f = api.call(path.substr(1));
    testing::waitFor(f);
    benchmark::DoNotOptimize(f.result().size());
  }
  // Counts the reply body alone, without request or headers, so the throughput relates to the data
  // delivered.
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(body.size()));
  st.SetLabel(std::to_string(body.size()) + " bytes, loopback round trip");
}

// What the client itself does with a reply: the bounded decode into ordered JSON, and the request body.
void BM_ClientShare(benchmark::State& st) {
  const std::string body = replyOf(static_cast<std::size_t>(st.range(0))).dump();
  const Json request{{"name", "canonical_book_10k.csv"}, {"output", "csv"}, {"surfaces", true}};
  // Each iteration does both halves, writing the request and decoding the reply, so the time is
  // their sum while the byte count covers the reply only.
  for (auto _ : st) {
    benchmark::DoNotOptimize(request.dump().size());
    std::optional<Json> j = parseJsonBounded(body);
    benchmark::DoNotOptimize(j->size());
  }
  st.SetBytesProcessed(st.iterations() * static_cast<int64_t>(body.size()));
  st.SetLabel(std::to_string(body.size()) + " bytes decoded");
}

// A signed certificate whose record list has `calls` entries, signed by a test signer.
struct Signed {
  // signer is made from root, and members are initialised in the order they are declared, so root
  // has to stay first.
  testing::RootKey root = testing::make_root();
  testing::SignerKey signer = testing::make_signer(root);
  std::map<int, std::string> texts;
  const std::string& text(int calls) {
    // Looking up the count creates an empty entry on first use, which is then filled. std::map
    // never moves its elements, so the returned references stay valid when other sizes are added.
    auto& t = texts[calls];
    if (t.empty()) {
      // The list begins with a comma because it is handed over as additional members for the
      // certificate prefix; within the array, a comma goes before each record but the first.
      std::string list = ",\"bench_records\":[";
      for (int i = 0; i < calls; ++i) {
        if (i) list += ',';
        list += "{\"export\":\"tn_iv_european_spot\",\"rows\":1,\"input_digest\":\"" + std::string(64, 'c') +
                "\",\"status\":0}";
      }
      list += "]";
      t = testing::sign_prefix(signer, testing::certificate_prefix(&signer, "Tarnwick job 1: bench", list));
    }
    return t;
  }
};

Signed& signedCerts() {
  static Signed s;
  return s;
}

void BM_VerifyCertificate(benchmark::State& st) {
  // Built before the loop, so generating and signing are not timed, only the check.
  const std::string& text = signedCerts().text(static_cast<int>(st.range(0)));
  bool ok = false;
  for (auto _ : st) ok = app::verifyCertificate(text, signedCerts().root.public_key).keyEndorsed;
  // A check that fails could stop early and look fast, so such a run is reported as an error and
  // not as a time.
  if (!ok) st.SkipWithError("the certificate did not verify");
  st.SetLabel(std::to_string(text.size()) + " bytes, " + std::to_string(st.range(0)) + " extra records");
}

// A certificate as the engine writes it for a book of n options (an implied-volatility call with its Greeks
// and a named-Greeks call, recorded and signed by the frame under a test root): the sample book's 10,000
// and the 1,000,000 of the certificate benchmark.
struct BookCertificates {
  testing::RootKey root = testing::make_root();
  testing::SignerKey signer = testing::make_signer(root);
  std::map<int64_t, std::string> texts;
  BookCertificates() {
    // The test root is installed before the key issued under it is loaded. If loading fails no
    // certificate can be signed, so the process stops here.
    tn::testing::set_cert_root(root.public_key.data());
    const std::string key = signer.certkey_text();
    if (tn_cert_load_key_from_memory(key.data(), static_cast<int64_t>(key.size())) != 0) std::abort();
  }
  const std::string& text(int64_t n) {
    std::string& t = texts[n];
    if (!t.empty()) return t;
    // The figures are constants and no option is priced; only their number matters here. For
    // 1,000,000 options g6 takes 48 MB and g20 160 MB.
    std::vector<double> a(static_cast<std::size_t>(n), 1.0), g6(6 * static_cast<std::size_t>(n), 0.5),
        g20(20 * static_cast<std::size_t>(n), 0.25);
    std::vector<int32_t> c(static_cast<std::size_t>(n), 1);
    // Order matters: begin opens the certificate, the two record_call lines add to it, and
    // tn_cert_end closes it and hands back the text.
    tn_cert_begin("Tarnwick job 1: canonical_book_10k.csv");
    // Each entry carries either a double or an int32_t pointer, with the other null, and its
    // element count. One array a stands in for all the double inputs, which saves memory at large
    // n.
    const RecordedArray in1[] = {{"price", a.data(), nullptr, n}, {"S", a.data(), nullptr, n},
                                 {"K", a.data(), nullptr, n},     {"T", a.data(), nullptr, n},
                                 {"r", a.data(), nullptr, n},     {"q", a.data(), nullptr, n},
                                 {"is_call", nullptr, c.data(), n}};
    const RecordedArray out1[] = {{"sigma", a.data(), nullptr, n}, {"greeks", g6.data(), nullptr, 6 * n}};
    record_call("iv_european_spot", n, in1, "\"greeks\":1", out1, "neon2x2");
    const RecordedArray out2[] = {{"greeks", g20.data(), nullptr, 20 * n}};
    record_call("greeks_european_named", n, in1, "\"set\":\"named\"", out2, "neon2x2");
    const char* out = nullptr;
    if (tn_cert_end(&out) != 0) std::abort();
    // Copies the text into the map, so later calls do not depend on the pointer from tn_cert_end.
    t = out;
    return t;
  }
};

BookCertificates& bookCerts() {
  static BookCertificates b;
  return b;
}

void BM_VerifyBookCertificate(benchmark::State& st) {
  const std::string& text = bookCerts().text(st.range(0));
  bool ok = false;
  for (auto _ : st) ok = app::verifyCertificate(text, bookCerts().root.public_key).keyEndorsed;
  if (!ok) st.SkipWithError("the certificate did not verify");
  st.SetLabel(std::to_string(text.size()) + " bytes, " + std::to_string(st.range(0)) + " options");
}

// From a stored session to the controller signed in with "me" loaded (no window: the shell's frame is
// not part of this figure).
void BM_StartWithSavedSession(benchmark::State& st) {
  // The doubles, storage and preferences are declared before the controller because it works
  // through references and pointers to them. They must outlive each controller made in the loop.
  testing::IdentityDouble identity;
  testing::ConsoleDouble console(identity);
  identity.addUser("admin@firm.test", "pw-bench");
  console.addMember("admin@firm.test", "admin", "f", "Firm", "synthetic");
  testing::InMemorySecureStorage storage;
  testing::InMemoryPreferences prefs;
  PlatformServices services;
  services.secrets = &storage;
  services.preferences = &prefs;
  app::AppConfig config = app::AppConfig::builtIn();
  config.identityUrl = identity.url().toString().toStdString();
  config.consoleUrl = console.url().toString().toStdString();
  const Json t = identity.issue("admin@firm.test");
  // The expiry lies an hour ahead, so the stored tokens are still current when the controller
  // restores them.
  Session s{identity.url().toString().toStdString(), "admin@firm.test",
            Tokens{t["id_token"], t["access_token"], t["refresh_token"], systemNow() + std::chrono::hours(1)}, false};
  // The entry is keyed by the same identity URL that was put into config, and encoded by
  // SessionStore itself, so the controller finds it as a session saved earlier.
  storage.items["session " + identity.url().toString()] = QString::fromStdString(SessionStore::encode(s));
  for (auto _ : st) {
    // A new controller for each iteration, so each one starts from the stored session. Its
    // construction and destruction are part of the measured time.
    app::AppController app(services, config, {}, std::make_unique<app::ConsoleSignIn>(storage, config, app::AppLimits{}));
    // start() is asynchronous and needs the event loop to progress. The wait below turns the loop
    // in slices of up to 5 ms until the future has finished and me() is set; either alone is not
    // enough.
    QFuture<void> f = app.start();
    while (!(f.isFinished() && app.me())) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  st.SetLabel("restore, signedIn, me");
}

void BM_QrCode(benchmark::State& st) {
  TotpEnrolment e;
  e.email = "someone.with.a.long.name@firm.example";
  // 20 bytes are 160 bits, which base32 turns into 32 characters without padding. Together with
  // the long address this makes a long key URI, and so a dense code.
  e.secret = base32Encode("0123456789abcdefghij");
  const std::string uri = e.keyUri();
  for (auto _ : st) {
    // Constructed inside the loop, so encoding the URI is measured along with painting.
    app::QrCodeView view(uri);
    benchmark::DoNotOptimize(view.render().bits());
  }
  st.SetLabel(std::to_string(uri.size()) + "-byte key URI, encode and paint");
}

// Shared settings: 12 repetitions, of which only the aggregates are printed, with p95 added to the
// library's own mean, median and deviation. Wall time is used because waiting for a server costs
// little CPU time on this thread.
void stats(benchmark::internal::Benchmark* b) {
  b->Repetitions(12)->ReportAggregatesOnly(true)->ComputeStatistics("p95", p95)->UseRealTime();
}

// 1 << 10 is 1,024 bytes and 8 << 20 is 8,388,608. BM_ClientShare takes the same sizes, so its
// time can be set against the full round trip.
BENCHMARK(BM_ConsoleCall)->Arg(1 << 10)->Arg(8 << 20)->Unit(benchmark::kMicrosecond)->Apply(stats);
BENCHMARK(BM_ClientShare)->Arg(1 << 10)->Arg(8 << 20)->Unit(benchmark::kMicrosecond)->Apply(stats);
BENCHMARK(BM_VerifyCertificate)->Arg(10)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond)->Apply(stats);
BENCHMARK(BM_VerifyBookCertificate)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMillisecond)->Apply(stats);
BENCHMARK(BM_StartWithSavedSession)->Unit(benchmark::kMillisecond)->Apply(stats);
BENCHMARK(BM_QrCode)->Unit(benchmark::kMillisecond)->Apply(stats);

}  // namespace

int main(int argc, char** argv) {
  // Must come before QApplication, which picks its platform plugin when constructed. With
  // "offscreen" the widgets can be painted on a machine without a display.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Created before any benchmark runs, since the QR view and the event processing need an
  // application object, and kept alive until main returns.
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::printf("\n%u hardware threads.\n", std::thread::hardware_concurrency());
  return 0;
}
