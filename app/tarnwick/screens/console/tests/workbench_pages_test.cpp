// Every workbench page runs its example against the loopback hosted world and shows figures, a chart or a
// table with no error; the rough Bergomi fit asks one smile per slice in order and stops at a failure; the
// pickers share one module-list load with the shell, each continuation of it running, and rewrite the
// request.
#include <QPlainTextEdit>
#include <algorithm>

#include "hosted_world.h"
#include "page_fixture.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/modules/pickers.h"
#include "screens/console/workbench/bench.h"
#include "screens/console/workbench/result_view.h"
#include "screens/console/workbench/workbench_page.h"
#include "tn_core/modules.h"
#include "tn_design_system/field.h"

namespace tn::testing {

class WorkbenchPages : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.addHostedHandlers("0.9.3-loopback");
    addHostedWorld(server_);
  }
  console::Bench* bench() { return firstOf<console::Bench>(root_.get()); }
  void runAndWait() {
    bench()->run();
    ASSERT_TRUE(spinUntil([&] { return !bench()->busy(); }, 20000));
    spinUntil([&] { return false; }, 30);
  }
  std::vector<const HttpRequest*> requestsTo(const std::string& path) {
    std::vector<const HttpRequest*> out;
    for (const HttpRequest& r : server_.requests())
      if (r.path == path) out.push_back(&r);
    return out;
  }
};

TEST_F(WorkbenchPages, EveryTabRunsItsExample) {
  app::AppController& a = signIn("analyst");
  const std::vector<std::pair<std::string, std::vector<std::string>>> pages = {
      {"iv", {"spot", "fwd"}},          {"american", {"price", "iv"}},
      {"exercise", {"decision", "value", "iv"}}, {"surrogates", {"price", "iv"}},
      {"calibration", {"heston", "sabr", "rbergomi"}}, {"exposure", {"gex", "mp"}},
      {"tvi", {"strip", "cm"}},         {"events", {"implied", "atm"}},
      {"indicators", {"compute", "chain"}}, {"scanner", {"scan"}},
      {"replay", {"run"}}};
  for (const auto& [slug, tabs] : pages) {
    open<console::ModuleScreen>(a, slug);
    settle();
    auto* page = firstOf<console::WorkbenchPage>(root_.get());
    ASSERT_NE(page, nullptr) << slug;
    for (const std::string& id : tabs) {
      page->selectTab(id);
      spinUntil([&] { return false; }, 20);
      runAndWait();
      EXPECT_FALSE(bench()->error().has_value()) << slug << "/" << id << ": " << bench()->error().value_or("");
      ASSERT_TRUE(bench()->result().has_value()) << slug << "/" << id;
      EXPECT_FALSE(bench()->result()->table.rows.empty()) << slug << "/" << id;
      EXPECT_TRUE(shows(root_.get(), "0.9.3-loopback")) << slug << "/" << id;
      EXPECT_NE(firstOf<console::DataTable2>(root_.get()), nullptr) << slug << "/" << id;
    }
  }
}

TEST_F(WorkbenchPages, RoughBergomiAsksOneSmilePerSliceInOrderAndStopsAtAFailure) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "calibration");
  settle();
  firstOf<console::WorkbenchPage>(root_.get())->selectTab("rbergomi");
  spinUntil([&] { return false; }, 20);
  // The example: 27 quotes in slice 0, one call with all of them and the fourth parameter.
  runAndWait();
  auto calls = requestsTo("/hosted/v1/surrogate/iv");
  ASSERT_EQ(calls.size(), 1u);
  const Json first = Json::parse(calls[0]->body);
  EXPECT_EQ(first["k"].size(), 27u);
  EXPECT_EQ(first["T"].size(), 27u);
  EXPECT_EQ(first["params"], Json::parse("[0.1,1.9,-0.9,0.04]"));
  EXPECT_TRUE(shows(root_.get(), "Fit"));

  // Three slices: three calls in order with each slice's xi0.
  Json req = sampleRequest("v1/calib/rbergomi");
  for (std::size_t i = 0; i < req["slice_idx"].size(); ++i) req["slice_idx"][i] = static_cast<int>(i / 9);
  bench()->requestArea()->setText(QString::fromStdString(req.dump(1)));
  runAndWait();
  calls = requestsTo("/hosted/v1/surrogate/iv");
  ASSERT_EQ(calls.size(), 4u);
  for (int s = 0; s < 3; ++s) {
    const Json body = Json::parse(calls[1 + s]->body);
    EXPECT_DOUBLE_EQ(body["params"][3].get<double>(), 0.04 + 0.002 * s) << s;
    EXPECT_EQ(body["k"].size(), 9u);
  }
  spinUntil([&] { return false; }, 300);
  shot("workbench-rbergomi-slices");

  // The second call failing: its text in place of the chart, no third call, figures and table stand.
  int n = 0;
  server_.on("/hosted/v1/surrogate/iv", [&n](const HttpRequest&) {
    ++n;
    if (n == 2) return HttpResponse::json(503, Json{{"error", "The smile service is busy."}});
    return HttpResponse::json(200, Json{{"iv", Json(std::vector<double>(9, 0.2))}});
  });
  runAndWait();
  EXPECT_EQ(n, 2);
  EXPECT_FALSE(bench()->error().has_value());
  bool noted = false;
  for (const auto& b : bench()->result()->blocks)
    if (auto* note = std::get_if<console::NoteBlock>(&b)) noted = note->text.find("busy") != std::string::npos;
  EXPECT_TRUE(noted);
  EXPECT_EQ(bench()->result()->table.rows.size(), 6u);

  // Too few parameters for the slices: the note, and no call.
  server_.on("/hosted/v1/calib/rbergomi", [](const HttpRequest&) {
    return HttpResponse::json(200, Json{{"params", {0.1, 1.9, -0.9, 0.04}}});
  });
  n = 0;
  runAndWait();
  EXPECT_EQ(n, 0);
  EXPECT_TRUE(shows(root_.get(), "The fit has 4 parameters; 3 slices need 6."));
}

TEST_F(WorkbenchPages, PickersShareOneModuleListAndRewriteTheRequest) {
  app::AppController& a = signIn("analyst");
  a.loadModules();
  open<console::ModuleScreen>(a, "indicators");
  settle();
  // The picker's continuation of the shared load leaves the shell's in place: the catalogue is the server's.
  EXPECT_TRUE(spinUntil([] {
    return std::any_of(tnModules().begin(), tnModules().end(),
                       [](const TnModule& m) { return m.slug == "module/beta-cones"; });
  }));
  auto* picker = firstOf<console::IndicatorPicker>(root_.get());
  ASSERT_NE(picker, nullptr);
  TnTextArea* area = bench()->requestArea();
  picker->choose("ema");
  const Json chosen = Json::parse(area->text().toStdString());
  EXPECT_EQ(chosen["indicator"], "ema");
  EXPECT_EQ(chosen["params"], Json::object());
  EXPECT_FALSE(area->editor()->textCursor().hasSelection());
  area->setText("{broken");
  picker->choose("sma");
  EXPECT_EQ(area->text(), "{broken");
  EXPECT_TRUE(toasts(root_.get()).contains("Fix the JSON first."));

  open<console::ModuleScreen>(a, "replay");
  settle();
  auto* strategies = firstOf<console::StrategyPicker>(root_.get());
  ASSERT_NE(strategies, nullptr);
  strategies->choose("iron_condor");
  settle();
  EXPECT_TRUE(shows(root_.get(), "Sells a 16-delta strangle and buys wings 5 strikes out. Parameters: width 5, dte (none)"));
  EXPECT_EQ(Json::parse(bench()->requestArea()->text().toStdString())["strategy"],
            Json::parse(R"({"name":"iron_condor","params":{}})"));
  runAndWait();
  spinUntil([&] { return false; }, 300);
  shot("workbench-replay");
  EXPECT_EQ(requestsTo("/hosted/v1/modules").size(), 1u) << "the shell's load and both pickers share one GET";
}

}  // namespace tn::testing
