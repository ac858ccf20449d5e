// Every console and module page through the application's own route table, opened right after an overview
// whose loads (the job list among them) are cached, and every page after every other one. With every job
// done the cached list answers at once, which once ran a page's job picker into layouts it had not built yet.
#include <gtest/gtest.h>

#include <set>

#include "app/root.h"
#include "app/router.h"
#include "app/routes.h"
#include "page_fixture.h"
#include "screens/console/results/job_picker.h"

namespace tn::testing {
namespace {

const char* const kResultsCsv =
    "id,underlying,expiry,K,S,T,r,q,is_call,style,price,iv,delta\n"
    "1,SPY,2027-01-15,590,598.1,0.05,0.04,0,1,european,12.1,0.18,0.61\n"
    "2,SPY,2027-01-15,600,598.1,0.05,0.04,0,0,european,9.4,0.17,-0.47\n";

// A directed walk through every ordered pair of distinct routes (an Euler circuit of the complete graph).
std::vector<std::string> everyPairInTurn(const std::vector<std::string>& ids) {
  const std::size_t n = ids.size();
  std::vector<std::size_t> next(n, 0);
  std::vector<std::size_t> stack{0}, circuit;
  while (!stack.empty()) {
    const std::size_t v = stack.back();
    while (next[v] < n && next[v] == v) ++next[v];
    if (next[v] < n) {
      stack.push_back(next[v]++);
    } else {
      circuit.push_back(v);
      stack.pop_back();
    }
  }
  std::vector<std::string> out;
  for (auto it = circuit.rbegin(); it != circuit.rend(); ++it) out.push_back(ids[*it]);
  return out;
}

class PageOrder : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.addHostedHandlers("9.9.9");
    const std::string csv = server_.url("/files/results.csv").toString().toStdString();
    const auto job = [csv](const char* id, const char* created) {
      return Json{{"job_id", id},
                  {"status", "done"},
                  {"created", created},
                  {"finished", created},
                  {"filename", "spy.csv"},
                  {"turnaround_s", 2.5},
                  {"module", "greeks"},
                  {"downloads", Json{{"results.csv", csv}}},
                  {"report", Json{{"rows", 2}, {"certificate_result_digest", "ab12cd34ef56ab12cd34"}}}};
    };
    const std::string now = isoUtc(systemNow());
    jobs_ = Json::array({job("job_a", now.c_str()), job("job_b", now.c_str())});
    server_.on("/jobs", [this](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"jobs", jobs_}});
    });
    for (const Json& j : jobs_)
      server_.on("/jobs/" + j["job_id"].get<std::string>(),
                 [j](const HttpRequest&) { return HttpResponse::json(200, j); });
    server_.on("/files/results.csv", [](const HttpRequest&) {
      HttpResponse r;
      r.body = kResultsCsv;
      r.contentType = "text/csv";
      return r;
    });
    server_.on("/usage", [](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"days", Json::array()}});
    });
    server_.on("/health", [](const HttpRequest&) { return HttpResponse::json(200, Json{{"ok", true}}); });
    server_.on("/users", [](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"users", Json::array()}});
    });
    server_.on("/connections", [](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"connections", Json::array()}});
    });
    server_.on("/samples", [](const HttpRequest&) {
      return HttpResponse::json(200, Json{{"samples", Json::array()}});
    });
  }
  void TearDown() override {
    shell_.reset();
    ConsolePages::TearDown();
  }
  app::TarnwickApp& shell() {
    app::AppController& a = signIn("admin");
    shell_ = std::make_unique<app::TarnwickApp>(a);
    shell_->resize(1440, 900);
    shell_->show();
    return *shell_;
  }
  // Goes to the route and lets the new page run its first turns; the page must be standing then.
  void visit(const std::string& route) {
    SCOPED_TRACE("route \"" + route + "\"");
    QWidget* before = shell_->router()->page();
    if (app_->route() == route && before != nullptr) return;
    app_->go(route);
    ASSERT_TRUE(
        spinUntil([&] { return shell_->router()->page() != before && shell_->router()->page() != nullptr; }));
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    ASSERT_NE(shell_->router()->page(), nullptr);
  }
  static std::vector<std::string> consolePages() {
    std::vector<std::string> out;
    for (const app::RouteInfo& r : app::routeInfos())
      if (!r.id.empty() && (r.kind == app::RouteKind::console || r.kind == app::RouteKind::module))
        out.push_back(r.id);
    return out;
  }

  Json jobs_;
  std::unique_ptr<app::TarnwickApp> shell_;
};

TEST_F(PageOrder, EveryPageRightAfterTheOverviewWithItsJobListCached) {
  shell();
  visit("");
  ASSERT_TRUE(spinUntil([&] { return !app_->loadsPending(); }));
  const std::vector<std::string> pages = consolePages();
  ASSERT_TRUE(std::find(pages.begin(), pages.end(), "greeks") != pages.end());
  ASSERT_TRUE(std::find(pages.begin(), pages.end(), "surface") != pages.end());
  for (const std::string& page : pages) {
    visit("");
    visit(page);
    // The pages with a job picker reach the cached job's results.
    if (page == "greeks" || page == "surface") {
      auto* picker = firstOf<console::JobPicker>(shell_.get());
      ASSERT_NE(picker, nullptr) << page;
      EXPECT_EQ(picker->selected(), std::optional<std::string>("job_a")) << page;
    }
  }
}

TEST_F(PageOrder, EveryPageAfterEveryOther) {
  shell();
  visit("");
  ASSERT_TRUE(spinUntil([&] { return !app_->loadsPending(); }));
  const std::vector<std::string> walk = everyPairInTurn(consolePages());
  std::set<std::pair<std::string, std::string>> seen;
  for (std::size_t i = 0; i < walk.size(); ++i) {
    visit(walk[i]);
    if (i > 0) seen.emplace(walk[i - 1], walk[i]);
  }
  const std::size_t n = consolePages().size();
  EXPECT_EQ(seen.size(), n * (n - 1));
}

}  // namespace
}  // namespace tn::testing
