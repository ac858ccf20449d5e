// The request workbench against a loopback console that forwards hosted routes: what is sent (the edited
// text, the signed flag in place), the request id over the received bytes, the run facts and blocks shown,
// failures, the cURL view, CSV columns, the exports read back, and the table view's row limit.
#include <openssl/evp.h>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QPlainTextEdit>

#include "page_fixture.h"
#include "screens/console/model/bench_request.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/renderers.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/workbench/bench.h"
#include "screens/console/workbench/result_view.h"
#include "screens/console/workbench/workbench_page.h"
#include "tn_core/format.h"
#include "tn_core/modules.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/copy_button.h"
#include "tn_design_system/field.h"

namespace tn::testing {

namespace {

// Builds the id the tests expect: "req-" and then the first 10 bytes of the SHA-256 digest as 20
// lowercase hex digits. Each snprintf writes two digits and a terminator at 2 * i, and the next
// pass overwrites that terminator; the last one lands at index 20, inside the 41 chars.
std::string sha256Id(const std::string& bytes) {
  unsigned char md[32];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr);
  char hex[41];
  for (int i = 0; i < 10; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
  return std::string("req-") + hex;
}

// Gives an empty array both for a file that cannot be opened and for one with no bytes, so a
// caller can poll it until an export has been written.
QByteArray readFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A page of one custom tab, for the bench rules that the built-in pages do not reach (CSV columns).
struct CustomTabs {
  // Static because open<CustomPage> builds the page from a ScreenContext alone and leaves no way
  // to pass tabs in. A test must assign this before it opens the page, and the value stays set
  // after the test ends.
  static std::vector<console::BenchTab> tabs;
};
std::vector<console::BenchTab> CustomTabs::tabs;

class CustomPage : public QWidget {
 public:
  explicit CustomPage(app::ScreenContext& ctx) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(new console::WorkbenchPage(ctx.app, "Custom", "A page of test tabs.", CustomTabs::tabs));
  }
};

}  // namespace

class Workbench : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.addHostedHandlers("2.4.1");
  }
  console::Bench* bench() { return firstOf<console::Bench>(root_.get()); }
  // Starts a run and waits until the bench is no longer busy. A timeout fails the test, but the
  // ASSERT returns only from this helper, so the lines after the call still execute.
  void runAndWait() {
    bench()->run();
    ASSERT_TRUE(spinUntil([&] { return !bench()->busy(); }, 10000));
    // The condition is never true, so this simply waits 30 ms for what follows the end of the run.
    spinUntil([&] { return false; }, 30);
  }
  // The loop does not stop at a match, so the latest request to the path wins; null means none was
  // sent. The pointer refers to an element of the server's own list, and the tests use it before
  // they send again.
  const HttpRequest* lastHosted(const std::string& path) {
    const HttpRequest* last = nullptr;
    for (const HttpRequest& r : server_.requests())
      if (r.path == path) last = &r;
    return last;
  }
  QString dir() const { return home_.path(); }
};

TEST_F(Workbench, RunsTheExampleSignedAndShowsFactsBlocksAndExports) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "iv");
  settle();
  QWidget* r = root_.get();
  ASSERT_NE(bench(), nullptr) << "the iv slug opens its workbench";
  EXPECT_TRUE(shows(r, "Implied Volatility Solver"));
  EXPECT_TRUE(shows(r, "No result yet"));
  EXPECT_EQ(bench()->requestArea()->text().toStdString(), sampleRequest("v1/iv/european/spot").dump(1));

  // Signed: "certificate": true is appended, and the id is the SHA-256 of the bytes the server received.
  bench()->setSigned(true);
  runAndWait();
  const HttpRequest* sent = lastHosted("/hosted/v1/iv/european/spot");
  ASSERT_NE(sent, nullptr);
  Json want = sampleRequest("v1/iv/european/spot");
  want["certificate"] = true;
  // This compares text, not parsed JSON, so the key order and the missing whitespace count too.
  EXPECT_EQ(sent->body, want.dump());
  EXPECT_EQ(bench()->requestIdText(), sha256Id(sent->body));
  ASSERT_TRUE(bench()->result().has_value()) << bench()->error().value_or("");
  EXPECT_TRUE(shows(r, "Signed"));
  EXPECT_TRUE(shows(r, QString::fromStdString(*bench()->requestIdText())));
  EXPECT_TRUE(shows(r, "2.4.1"));
  EXPECT_EQ(bench()->status()->find(" inputs · "), 0u) << "the answer has no \"n\"";
  EXPECT_NE(firstOf<console::DataTable2>(r), nullptr);
  const std::size_t rows = bench()->result()->table.rows.size();
  // The table has one row for each strike in the example's "K" list.
  EXPECT_EQ(rows, sampleRequest("v1/iv/european/spot")["K"].size());
  spinUntil([&] { return false; }, 300);
  shot("workbench-iv-signed");

  // A typed "certificate" stays as typed when the check is off; a present key is replaced in place.
  bench()->setSigned(false);
  // The typed text has spaces and a line break, while the body expected below has neither: a run
  // parses the text and sends it in compact form with its keys in the typed order.
  bench()->requestArea()->setText(R"({"certificate": false, "price": [1], "S": [100], "K": [100], "T": [0.5],
    "r": [0], "q": [0], "is_call": [1]})");
  runAndWait();
  EXPECT_EQ(lastHosted("/hosted/v1/iv/european/spot")->body,
            R"({"certificate":false,"price":[1],"S":[100],"K":[100],"T":[0.5],"r":[0],"q":[0],"is_call":[1]})");
  bench()->setSigned(true);
  runAndWait();
  // rfind with position 0 can match only at the start, so this is a prefix test. The area still
  // says false; the sent value is true and the key keeps its place ahead of "price".
  EXPECT_EQ(lastHosted("/hosted/v1/iv/european/spot")->body.rfind(R"({"certificate":true,"price")", 0), 0u);

  // Exports: saved files hold the table and the answer; a cancelled save toasts nothing.
  const QString csvPath = dir() + "/out.csv", jsonPath = dir() + "/out.json";
  // The answers are used up in order, one per save dialog: the CSV path, the JSON path, then
  // nullopt, which stands for a cancel. Another export placed between these would shift the rest.
  files_.saveAnswers = {csvPath, jsonPath, std::nullopt};
  bench()->exportCsv();
  ASSERT_TRUE(spinUntil([&] { return toasts(r).contains("Exported 1 rows."); }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-iv-spot.csv");
  const console::CsvText back = console::parseCsvText(readFile(csvPath).toStdString());
  // Reading the file back with the app's own CSV parser checks that the header survives the round
  // trip.
  EXPECT_EQ(back.header, bench()->result()->table.columns);
  EXPECT_EQ(back.rows.size(), 1u);
  bench()->exportJson();
  // Nothing else here signals that the JSON file has been written, so the test polls until it has
  // content.
  ASSERT_TRUE(spinUntil([&] { return !readFile(jsonPath).isEmpty(); }));
  EXPECT_EQ(files_.saveRequests.back().suggestedName, "tarnwick-spot.json");
  EXPECT_EQ(Json::parse(readFile(jsonPath).toStdString()), *bench()->response());
  // The toasts are counted because the text "Exported 1 rows." from the first export may still be
  // on the page, and searching for it would prove nothing about the cancelled one.
  const auto before = toasts(r).size();
  bench()->exportCsv();
  spinUntil([&] { return false; }, 100);
  EXPECT_EQ(toasts(r).size(), before) << "a cancel is not reported as an export";
}

TEST_F(Workbench, FailuresShowTheirTextAndARendererFailureKeepsTheAnswer) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "iv");
  settle();
  QWidget* r = root_.get();
  // The count is taken after the page has opened, so requests made while opening it do not disturb
  // the comparison after the refused run.
  const auto sentBefore = server_.requests().size();
  // A list is well-formed JSON, yet a request must be an object, so the bench refuses it before
  // sending.
  bench()->requestArea()->setText("[1, 2]");
  runAndWait();
  EXPECT_EQ(bench()->error(), "The request is not valid JSON: it is a list, not an object.");
  EXPECT_TRUE(shows(r, "The request did not run"));
  EXPECT_EQ(bench()->status(), "Failed");
  EXPECT_EQ(server_.requests().size(), sentBefore) << "nothing is sent";

  server_.on("/hosted/v1/iv/european/spot", [](const HttpRequest&) {
    return HttpResponse::json(422, Json{{"error", "price must be a list"}});
  });
  // Puts a valid object back in place of the list; with the list still there the run would stop
  // early and the 422 would not be reached.
  bench()->loadExample();
  runAndWait();
  ASSERT_TRUE(bench()->error().has_value());
  EXPECT_NE(bench()->error()->find("price must be a list"), std::string::npos) << *bench()->error();

  // A renderer that throws after a good answer: the JSON export stays, the CSV export does not.
  CustomTabs::tabs = {console::BenchTab{"t", "T", "v1/iv/european/spot", "hint", {}, false,
                                        [](const Json&, const Json&, console::WorkbenchContext&) -> QFuture<console::Result> {
                                          // Thrown by the renderer call itself, not delivered
                                          // through the future it should return. The bench has to
                                          // catch it, and it shows the text without the leading
                                          // "Exception: ".
                                          throw std::runtime_error("Exception: the renderer broke");
                                        },
                                        {}}};
  // Brings back the normal answers over the 422 handler above. The run must succeed at the server,
  // or the renderer would not be called.
  server_.addHostedHandlers();
  open<CustomPage>(a, "custom");
  settle();
  runAndWait();
  EXPECT_EQ(bench()->error(), "the renderer broke");
  EXPECT_TRUE(bench()->response().has_value());
  EXPECT_FALSE(bench()->result().has_value());
  EXPECT_TRUE(button(root_.get(), "JSON")->enabled());
  EXPECT_FALSE(button(root_.get(), "CSV")->enabled());
}

TEST_F(Workbench, EditingDuringARunChangesNeitherTheRequestNorItsIdAndLeavingAppliesNothing) {
  app::AppController& a = signIn("analyst");
  // The 300 ms delay keeps the run busy long enough for the text to be edited, and later for the
  // page to be destroyed, before the answer arrives.
  server_.on("/hosted/v1/iv/european", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"sigma", {0.2}}, {"n", 1}}, std::chrono::milliseconds(300));
  });
  open<console::ModuleScreen>(a, "iv");
  settle();
  auto* page = firstOf<console::WorkbenchPage>(root_.get());
  page->selectTab("fwd");
  spinUntil([&] { return false; }, 30);
  bench()->requestArea()->setText(R"({"F":[100],"K":[100]})");
  // run() is called directly, since runAndWait would return only after the run had ended and the
  // edit below has to fall within it.
  bench()->run();
  bench()->requestArea()->setText(R"({"F":[1]})");
  ASSERT_TRUE(spinUntil([&] { return !bench()->busy(); }, 5000));
  EXPECT_EQ(lastHosted("/hosted/v1/iv/european")->body, R"({"F":[100],"K":[100]})");
  EXPECT_EQ(bench()->requestIdText(), sha256Id(R"({"F":[100],"K":[100]})"));
  // The count in the status comes from "n" in the answer, here 1.
  EXPECT_EQ(bench()->status()->rfind("1 inputs · ", 0), 0u);

  // Leaving the page while a run is out: the answer arrives to nobody.
  bench()->run();
  root_.reset();
  // Waiting 500 ms outlasts the 300 ms delay, so the answer comes in while the page is already
  // gone. Nothing is compared afterwards: the check is that the late answer does not crash the
  // process.
  spinUntil([&] { return false; }, 500);
  SUCCEED();
}

TEST_F(Workbench, TheRequestViewQuotesTheEndpointAndFollowsTheText) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "iv");
  settle();
  // The apostrophe exercises the shell quoting. Inside a single-quoted argument it must become
  // '\'' (close the quote, an escaped quote, open again), so it's is written as it'\''s. The key
  // stays a shell variable in double quotes, which the shell expands.
  bench()->requestArea()->setText(R"({"note": "it's"})");
  bench()->setShowCode(true);
  EXPECT_EQ(bench()->codeText().toStdString(),
            "curl -s https://api.tarnwick.test/v1/iv/european/spot \\\n"
            "  -H \"x-api-key: $TN_KEY\" -H \"content-type: application/json\" \\\n"
            "  -d '{\"note\":\"it'\\''s\"}'");
  EXPECT_NE(firstOf<TnCode>(root_.get()), nullptr);
  // Typing updates the open view within the coalescing interval; the last text wins.
  bench()->requestArea()->setText(R"({"a": 1})");
  bench()->requestArea()->setText(R"({"a": 2})");
  // The view follows the text with a delay, so it is polled. Waiting for the second text also
  // passes over a moment in which the first one might be shown.
  ASSERT_TRUE(spinUntil([&] { return bench()->codeText().contains(R"({"a":2})"); }, 2000));
  bench()->setCurl(false);
  // The JSON view indents by two spaces, unlike the example in the request area, which is dumped
  // with one.
  EXPECT_EQ(bench()->codeText(), "{\n  \"a\": 2\n}");
  // Text that does not parse is shown as typed, so the view stays usable in the middle of an edit.
  bench()->requestArea()->setText("{not json");
  ASSERT_TRUE(spinUntil([&] { return bench()->codeText() == "{not json"; }, 2000));
  spinUntil([&] { return false; }, 300);
  shot("workbench-code-json");
}

// A request above 256 KiB gets its view from a worker: the page stays usable, the view shows the last text
// asked for (cut at 64 KiB while Copy holds all of it). The waits are generous: a loaded machine runs the
// worker late, and only the order of the texts is checked.
TEST_F(Workbench, ALargeRequestsViewComesFromAWorkerAndTheLastTextWins) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "iv");
  settle();
  // Makes a request whose first key tells the texts apart. With dump(1) each of the 40,000 numbers
  // has a line of its own: 188,890 digits plus two spaces, a comma and a line break per line come
  // to about 349,000 characters, above the 262,144 of 256 KiB.
  const auto big = [](int tag) {
    Json r = Json::object();
    r["tag"] = tag;
    r["x"] = Json::array();
    for (int i = 0; i < 40000; ++i) r["x"].push_back(i);
    return QString::fromStdString(r.dump(1));
  };
  bench()->setCurl(false);
  bench()->requestArea()->setText(big(1));
  bench()->setShowCode(true);
  ASSERT_TRUE(spinUntil([&] { return bench()->codeText().startsWith("{\n  \"tag\": 1"); }, 20000));
  // Two changes in a row: whichever order the work for them ends in, tag 3 must be what stays.
  bench()->requestArea()->setText(big(2));
  bench()->requestArea()->setText(big(3));
  ASSERT_TRUE(spinUntil([&] { return bench()->codeText().startsWith("{\n  \"tag\": 3"); }, 20000));
  // Leaves time for a slower worker with tag 2 to finish and, if its result were applied, to
  // replace the text before the next check.
  spinUntil([&] { return false; }, 300);
  EXPECT_TRUE(bench()->codeText().startsWith("{\n  \"tag\": 3")) << "an earlier worker's text never replaces it";
  auto* code = firstOf<TnCode>(root_.get());
  ASSERT_NE(code, nullptr);
  EXPECT_TRUE(code->shownText().endsWith(" more characters; Copy takes all of it."));
  // Only the shown beginning of the view is kept; Copy takes the whole view of the request.
  const std::string whole = console::jsonView(big(3).toStdString());
  // The limit of 71,680 leaves a little room above the 65,536 characters of the cut, and the next
  // check requires that what is kept be an exact beginning of the whole view.
  EXPECT_LT(bench()->codeText().size(), 70 * 1024);
  EXPECT_TRUE(whole.rfind(bench()->codeText().toStdString(), 0) == 0);
  // The remainder is counted in QString characters; the text is plain ASCII, so bytes and
  // characters agree.
  const double rest = static_cast<double>(QString::fromStdString(whole).size() - 64 * 1024);
  EXPECT_TRUE(code->shownText().endsWith(QString::fromStdString("\n… " + tnInt(FmtValue(rest)) +
                                                                " more characters; Copy takes all of it.")))
      << code->shownText().right(80).toStdString();
  pages::press(code->copyButton());
  EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), whole);
}

TEST_F(Workbench, WithoutAnEndpointTheViewUsesThePublicAddress) {
  // A keys reply without an endpoint names the hosted default; a failed keys load leaves the public address.
  withEndpoint_ = false;
  {
    // The inner scope ends this controller reference before the second sign-in below declares its
    // own.
    app::AppController& a = signIn("analyst");
    open<console::ModuleScreen>(a, "iv");
    settle();
    EXPECT_EQ(bench()->baseAddress(), a.config().hostedEndpoint);
    // Drops the first page before signing in again, so no widget of the first session is left when
    // the second starts.
    root_.reset();
  }
  // Must be registered before signIn for the keys load of the second session to meet the 500.
  server_.on("/keys", [](const HttpRequest&) { return HttpResponse::json(500, Json{{"error", "down"}}); });
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "iv");
  settle();
  bench()->setShowCode(true);
  const std::string base = bench()->baseAddress();
  EXPECT_EQ(base, a.config().publicApiUrl);
  // "curl -s " is 8 characters long, so finding the path at 8 plus the length of the base means
  // that the address comes right after the command and the path right after the address.
  EXPECT_EQ(bench()->codeText().toStdString().find("/v1/iv/european/spot"), 8 + base.size());
}

TEST_F(Workbench, ColumnsFromCsvPourTheFileIntoTheRequest) {
  app::AppController& a = signIn("analyst");
  // The two tabs differ in the key that receives the columns: a top-level one and a dotted one.
  // Only the request matters in this test, and the rendered result is not looked at.
  CustomTabs::tabs = {console::BenchTab{"q", "Quotes", "v1/scanner/scan", "hint", std::string("quotes"), false,
                                        console::pureRenderer(console::renderExerciseValue), {}},
                      console::BenchTab{"i", "Inputs", "v1/iv/european", "hint", std::string("data.inputs"), false,
                                        console::pureRenderer(console::renderExerciseValue), {}}};
  open<CustomPage>(a, "custom");
  settle();
  QWidget* r = root_.get();
  // Uses EXPECT because an ASSERT cannot be used in a function that returns a value. The file is
  // closed when f goes out of scope, so its bytes are written out before the bench opens the
  // returned path.
  auto write = [&](const QString& name, const QByteArray& bytes) {
    QFile f(dir() + "/" + name);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  };
  // The load replaces the old "quotes" list with an object of columns, drops "synthetic" and
  // leaves "keep" alone. The file's two rows become K [90, 100] and iv [0.2, 0.19].
  bench()->requestArea()->setText(R"({"synthetic": {"n": 4}, "quotes": [1], "keep": true})");
  files_.openAnswers = {write("a.csv", "K,iv\n90,0.2\n100,0.19\n")};
  bench()->columnsFromCsv();
  ASSERT_TRUE(spinUntil([&] { return toasts(r).contains("Loaded 2 rows into \"quotes\"."); }));
  EXPECT_EQ(Json::parse(bench()->requestArea()->text().toStdString()),
            Json::parse(R"({"quotes": {"K": [90, 100], "iv": [0.2, 0.19]}, "keep": true})"));

  // A file whose request runs past the area's display limit: the editor holds its first part, the run sends
  // all of it.
  QByteArray many = "K,iv\n";
  for (int i = 0; i < 40000; ++i) many += QByteArray::number(1000 + i) + ",0.25\n";
  files_.openAnswers = {write("many.csv", many)};
  bench()->columnsFromCsv();
  ASSERT_TRUE(spinUntil([&] { return toasts(r).contains("Loaded 40,000 rows into \"quotes\"."); }));
  // text() returns the complete request, while the editor's document holds only the part on
  // display. The checks below depend on that difference.
  const QString whole = bench()->requestArea()->text();
  EXPECT_LE(bench()->requestArea()->editor()->toPlainText().size(), console::kRequestShownChars);
  EXPECT_GT(whole.size(), console::kRequestShownChars);
  // Lines are counted as line breaks plus one: the editor's block count for the shown part, and
  // the breaks in the whole text plus one for the total.
  EXPECT_TRUE(shows(r, "Lines 1 to " + QString::fromStdString(tnInt(FmtValue(static_cast<double>(
                                            bench()->requestArea()->editor()->document()->blockCount())))) +
                           " of " + QString::fromStdString(tnInt(FmtValue(static_cast<double>(whole.count('\n') + 1)))) +
                           " shown; the rest is kept as it stands and goes with the text."));
  runAndWait();
  ASSERT_NE(lastHosted("/hosted/v1/scanner/scan"), nullptr);
  // Parsing the whole text and dumping it gives the body expected, so a run that read the editor
  // instead would fail here.
  EXPECT_EQ(lastHosted("/hosted/v1/scanner/scan")->body, Json::parse(whole.toStdString()).dump());

  // A short row: the bad toast, the text unchanged.
  const QString before = bench()->requestArea()->text();
  // The header counts as row 1, so the short row "90" is reported as row 2.
  files_.openAnswers = {write("b.csv", "K,iv\n90\n")};
  bench()->columnsFromCsv();
  ASSERT_TRUE(spinUntil([&] { return toasts(r).contains("Row 2 of the file has 1 cells; the header has 2."); }));
  EXPECT_EQ(bench()->requestArea()->text(), before);

  // A dotted key creates the objects on its way.
  firstOf<console::WorkbenchPage>(r)->selectTab("i");
  spinUntil([&] { return false; }, 30);
  // Starts from an empty object, so both "data" and "inputs" have to be created.
  bench()->requestArea()->setText("{}");
  files_.openAnswers = {write("c.csv", "S\n1\n")};
  bench()->columnsFromCsv();
  ASSERT_TRUE(spinUntil([&] { return toasts(r).contains("Loaded 1 rows into \"data.inputs\"."); }));
  EXPECT_EQ(Json::parse(bench()->requestArea()->text().toStdString()), Json::parse(R"({"data":{"inputs":{"S":[1]}}})"));
}

TEST_F(Workbench, TheTableShowsItsFirstLimitRowsAndTheRunFactsTheirItems) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "modules");
  // Rows 0 to 499 hold text in the first column and any later row holds the number 5, so at n =
  // 501 the one row past the limit has a different type. The first "x" is null, which covers an
  // empty cell at the top.
  auto tableOf = [](std::size_t n) {
    console::TableBlock t;
    t.columns = {"text", "x"};
    for (std::size_t i = 0; i < n; ++i) t.rows.push_back({i < 500 ? Json("abc") : Json(5), i == 0 ? Json() : Json(1234.5)});
    return t;
  };
  // The two sizes sit on either side of the limit: 500 rows fit and get no footer, 501 do not.
  for (std::size_t n : {500u, 501u}) {
    auto* v = new console::DataTable2(tableOf(n), root_.get());
    v->show();
    const QString footer = "First 500 of " + QString::number(n) + " rows; the export holds all of them.";
    EXPECT_EQ(shows(v, footer), n == 501) << n;
    auto* table = firstOf<TnTable<int>>(v);
    ASSERT_NE(table, nullptr);
    // Deleting the widget also takes it out of root_'s children, so the next size starts without
    // it.
    delete v;
  }
  // With the last two values absent and empty, neither the badge nor the request entry may appear.
  // The times are rounded for display: 12.345 becomes "12.3 ms" and 0.5 becomes "0.50 s".
  auto* meta = new console::RunMeta(12.345, 0.5, "v9", std::nullopt, std::string(), root_.get());
  meta->show();
  EXPECT_TRUE(shows(meta, "12.3 ms"));
  EXPECT_TRUE(shows(meta, "0.50 s"));
  EXPECT_FALSE(shows(meta, "Signed")) << "an empty digest shows no badge";
  EXPECT_FALSE(shows(meta, "Request"));
  delete meta;
}

}  // namespace tn::testing
