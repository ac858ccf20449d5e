// The Modules grid and the module pages against a loopback console serving the hosted module list: the
// catalogue the server gives, the grid's columns, opening a card, the routes page of a module the app has
// no form for, and the route table keeping the built-in slugs. Each page is also rendered to a PNG.
#include "tn_core/modules.h"

#include <QKeyEvent>
#include <set>

#include "app/screens.h"
#include "page_fixture.h"
#include "screens/console/greeks/greeks_screen.h"
#include "screens/console/model/module_pages.h"
#include "screens/console/modules/modules_grid.h"
#include "screens/console/modules/routes_page.h"
#include "tn_design_system/page_header.h"

namespace tn::testing {

namespace {
// What the page header reads: its title and description, as its accessible texts.
bool headerSays(QWidget* root, const QString& title, const QString& description) {
  auto* h = firstOf<TnPageHeader>(root);
  return h && h->accessibleName() == title && h->accessibleDescription() == description;
}
}  // namespace

TEST(ConsoleModel, ModulePageBySlugIsAnExactMatch) {
  using console::ModulePage;
  const std::pair<const char*, ModulePage> cases[] = {
      {"greeks", ModulePage::greeks},       {"pricer", ModulePage::pricer},
      {"surface", ModulePage::surface},     {"history", ModulePage::history},
      {"certificates", ModulePage::certificates}, {"iv", ModulePage::workbench},
      {"american", ModulePage::workbench},  {"exercise", ModulePage::workbench},
      {"surrogates", ModulePage::workbench}, {"calibration", ModulePage::workbench},
      {"exposure", ModulePage::workbench},  {"tvi", ModulePage::workbench},
      {"events", ModulePage::workbench},    {"indicators", ModulePage::workbench},
      {"scanner", ModulePage::workbench},   {"replay", ModulePage::workbench},
      {"module/greeks", ModulePage::routes}, {"Greeks", ModulePage::routes},
      {"surfaces", ModulePage::routes},     {"", ModulePage::routes}};
  for (const auto& [slug, page] : cases) EXPECT_EQ(console::modulePageOf(slug), page) << slug;
}

TEST(ConsoleModel, ModuleGridFitsColumnsOfAtLeast300) {
  struct Case {
    int width, columns, card;
  };
  const Case cases[] = {{250, 1, 250}, {0, 1, 0},     {299, 1, 299},  {300, 1, 300}, {607, 2, 299},
                        {608, 2, 300}, {1000, 3, 328}, {1199, 3, 394}, {1200, 4, 294}, {-5, 1, 0}};
  for (const Case& c : cases) {
    const console::ModuleGrid g = console::moduleGrid(c.width);
    EXPECT_EQ(g.columns, c.columns) << c.width;
    EXPECT_EQ(g.cardWidth, c.card) << c.width;
  }
}

class ModulePages : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    server_.on("/hosted/v1/modules", [this](const HttpRequest&) { return HttpResponse::json(200, modules_); });
  }
  void TearDown() override {
    ConsolePages::TearDown();
    setTnModules(builtinModules());  // the catalogue is the application's, shared by every test
  }
  // Signed in, with the server's module list read into the catalogue.
  app::AppController& signedInWithCatalogue() {
    app::AppController& a = signIn("analyst");
    a.loadModules();
    EXPECT_TRUE(spinUntil([&] { return !a.loadsPending(); }));
    spinUntil([&] { return false; }, 50);
    return a;
  }
  std::vector<QWidget*> cards() {
    std::vector<QWidget*> out;
    for (QWidget* w : root_->findChildren<QWidget*>(QStringLiteral("tnModuleCard")))
      if (w->isVisibleTo(root_.get())) out.push_back(w);
    return out;
  }

  Json modules_ = Json::parse(R"j({"modules":[
    {"slug":"greeks","title":"Greeks (live)","status":"Live","routes":["v1/greeks/european",{"path":"v1/greeks/named"}]},
    {"slug":"iv","status":"Live","routes":["v1/iv/european/spot"]},
    {"slug":"beta-cones","title":"Vol cones (beta)","status":"Beta","routes":["v1/cones/build",{"route":"v1/cones/info"}]}
  ]})j");
};

TEST_F(ModulePages, GridShowsTheBuiltInCatalogueThenTheServersAndOpensACard) {
  app::AppController& a = signIn("analyst");
  open<console::ModulesScreen>(a, "modules");
  settle();
  QWidget* r = root_.get();
  const QString builtIn = QString::number(builtinModules().size()) + " hosted modules. Open one to run it on your data.";
  EXPECT_TRUE(headerSays(r, "Modules", builtIn));
  EXPECT_TRUE(shows(r, "Implied Volatility Solver"));
  ASSERT_EQ(cards().size(), builtinModules().size());
  shot("modules-builtin");

  // The server's list replaces the catalogue; the open page redraws with its cards in the server's order.
  a.loadModules();
  ASSERT_TRUE(spinUntil([&] { return headerSays(r, "Modules", "3 hosted modules. Open one to run it on your data."); }));
  spinUntil([&] { return false; }, 50);
  const auto now = cards();
  ASSERT_EQ(now.size(), 3u);
  EXPECT_EQ(now[0]->accessibleName(), "Greeks (live)");
  EXPECT_EQ(now[1]->accessibleName(), "Implied Volatility Solver") << "no server title: the built-in one";
  EXPECT_EQ(now[2]->accessibleName(), "Vol cones (beta)");
  EXPECT_EQ(now[2]->accessibleDescription(), "Beta") << "the status is the new module's blurb";
  EXPECT_FALSE(shows(r, "Surrogate Pricers"));
  // Every card is 76 high and as wide as the grid math says for the grid's width.
  QWidget* grid = r->findChild<QWidget*>(QStringLiteral("tnModuleGrid"));
  ASSERT_NE(grid, nullptr);
  const console::ModuleGrid g = console::moduleGrid(grid->width());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(now[i]->height(), 76);
    EXPECT_EQ(now[i]->width(), g.cardWidth);
    EXPECT_EQ(now[i]->x(), i * (g.cardWidth + 8));
  }
  shot("modules-live");

  // A narrow window stacks the cards in one column as wide as the grid.
  root_->resize(280, 800);
  spinUntil([&] { return false; }, 50);
  const auto narrow = cards();
  EXPECT_EQ(narrow[1]->x(), 0);
  EXPECT_EQ(narrow[1]->y(), 76 + 8);
  EXPECT_EQ(narrow[1]->width(), grid->width());
  root_->resize(1280, 800);
  spinUntil([&] { return false; }, 50);

  press(cards()[2]);
  EXPECT_EQ(a.route(), "module/beta-cones");
  // Enter on the focused card opens it too (the route change redraws the page first).
  spinUntil([&] { return false; }, 50);
  ASSERT_EQ(cards().size(), 3u);
  QWidget* iv = cards()[1];
  iv->setFocus();
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  QCoreApplication::sendEvent(iv, &enter);
  QCoreApplication::processEvents();
  EXPECT_EQ(a.route(), "iv");
}

TEST_F(ModulePages, AServerModuleTheAppHasNoFormForListsItsRoutesAndTheReference) {
  app::AppController& a = signedInWithCatalogue();
  open<console::ModuleScreen>(a, "module/beta-cones");
  spinUntil([&] { return false; }, 300);  // past the page's fade-in, for the PNG
  QWidget* r = root_.get();
  EXPECT_TRUE(headerSays(r, "Vol cones (beta)",
                         "Beta on the hosted engine. The app has no form for it yet; call it with your API key."));
  for (const char* t : {"v1/cones/build", "v1/cones/info", "Reference: docs.tarnwick.test"})
    EXPECT_TRUE(shows(r, t)) << t << "\n" << shownTexts(r).join("|").toStdString();
  EXPECT_FALSE(shows(r, "No routes listed."));
  for (QWidget* row : r->findChildren<QWidget*>(QStringLiteral("tnRouteRow"))) EXPECT_EQ(row->height(), 30);
  shot("module-routes");
  press(button(r, "Reference: docs.tarnwick.test"));
  ASSERT_EQ(urls_.opened.size(), 1u);
  EXPECT_EQ(urls_.opened[0], QUrl("https://docs.tarnwick.test"));
  // The page asks the hosted engine nothing of its own.
  for (const auto& q : server_.requests()) EXPECT_NE(q.path.rfind("/hosted/v1/cones", 0), 0u) << q.path;
}

TEST_F(ModulePages, AModuleWithoutRoutesOrStatusSaysSo) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "certificates");
  spinUntil([&] { return false; }, 300);
  QWidget* r = root_.get();
  EXPECT_TRUE(headerSays(r, "Reproducibility Certificates",
                         "Available on the hosted engine. The app has no form for it yet; call it with your API key."));
  EXPECT_TRUE(shows(r, "No routes listed."));
  shot("module-no-routes");
}

TEST_F(ModulePages, AModulePageFollowsTheCatalogueAndBuiltInSlugsStayRoutes) {
  app::AppController& a = signIn("analyst");
  open<console::ModuleScreen>(a, "module/beta-cones");
  spinUntil([&] { return false; }, 50);
  QWidget* r = root_.get();
  EXPECT_FALSE(shows(r, "v1/cones/build"));
  a.loadModules();
  // The server's title and routes reach the open routes page.
  ASSERT_TRUE(spinUntil([&] { return shows(r, "v1/cones/build"); }));
  EXPECT_TRUE(headerSays(r, "Vol cones (beta)",
                         "Beta on the hosted engine. The app has no form for it yet; call it with your API key."));
  // A slug with a page of its own keeps it whatever the catalogue says.
  open<console::ModuleScreen>(a, "greeks");
  spinUntil([&] { return false; }, 50);
  EXPECT_NE(firstOf<console::GreeksScreen>(root_.get()), nullptr);
  r = root_.get();

  // The live list omits "surface", yet the route stays in the table (a job's link lands on its module page),
  // and the server-only module has its "module/" route; both are built by the module page.
  std::set<std::string> ids;
  for (const app::ScreenDef& d : app::screens(a)) {
    ids.insert(d.id);
    if (d.id == "surface" || d.id == "module/beta-cones" || d.id == "modules") {
      EXPECT_TRUE(static_cast<bool>(d.builder)) << d.id;
      EXPECT_TRUE(d.console) << d.id;
    }
  }
  for (const char* id : {"surface", "history", "replay", "greeks", "module/beta-cones", "modules"})
    EXPECT_TRUE(ids.contains(id)) << id;
  EXPECT_FALSE(ids.contains("beta-cones"));
  // And the router builds the module page for the omitted slug.
  app::ScreenContext ctx{a, a.desk(), services_, a.config(), "surface", {}};
  std::unique_ptr<QWidget> page(app::buildRoutePage(ctx));
  EXPECT_NE(dynamic_cast<console::ModuleScreen*>(page.get()), nullptr);
}

}  // namespace tn::testing
