// The shell: the frame's status items and chip, navigation, Shell.go, the palette and shortcuts, the desk
// gates and every route of the table.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "app/command_bar.h"
#include "app/go.h"
#include "app/nav.h"
#include "app/root.h"
#include "app/router.h"
#include "app/routes.h"
#include "app/screens.h"
#include "app/screenshot.h"
#include "app_fixture.h"
#include "engine_test_support.h"
#include "http_double.h"
#include "screens/desk/desk_screen.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/note.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"

namespace tn::testing {
namespace {

using app::AppController;
using app::TarnwickApp;

// Parses a literal account body, so the role and the firm's internal and demo flags reach the
// tests through the parsing of Me itself and not through fields set by hand.
console::Me meOf(const char* json) { return console::Me(Json::parse(json)); }

// Fixture for tests that need the whole window. A test boots through local (engine and data on
// this machine) or console (an account), then drives app_ and reads widgets under root_. After a
// change of state it calls refresh before looking at the window. A test that boots more than once
// resets root_ and then app_ before each new boot.
class Shell : public AppFixture {
 protected:
  // Boots in a local access mode, where mode is the name of the environment variable to set. Both
  // variables must be in place before makeApp and start. It comes back after the start attempt has
  // ended, whether the engine loaded or not, so a path such as /nonexistent still yields a window
  // to inspect.
  TarnwickApp& local(const std::string& lib, const char* mode = "TN_OFFLINE") {
    setenv(mode, "1", 1);
    setenv("TARNWICK_LIB", lib.c_str(), 1);
    AppController& app = makeApp();
    root_ = std::make_unique<TarnwickApp>(app);
    root_->resize(1440, 900);
    root_->show();
    app.start();
    spinUntil([&] { return !app.deskStarting(); });
    app.startDesk();
    // Two flags are awaited: the controller's own and the desk's. Checking one alone could let a
    // test look at the window while the engine is still loading.
    spinUntil([&] { return !app.deskStarting() && !app.desk().starting(); });
    QCoreApplication::processEvents();
    root_->refresh();
    return *root_;
  }
  // Boots with a sign-in double that succeeds at once and hands over me. With nullopt the sign-in
  // still succeeds but no account is known, which is the state behind the loading page. Unlike
  // local, it waits for the signedIn phase only and not for the desk's engine.
  TarnwickApp& console(std::optional<console::Me> me) {
    auto signIn = std::make_unique<TestSignIn>();
    signIn->answerAtOnce = true;
    signIn->answer = {true, {}};
    signIn->me = me;
    // The local modes are cleared first, since an earlier local call in the same test leaves its
    // variable set in the process.
    unsetenv("TN_OFFLINE");
    unsetenv("TN_DEMO");
    setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
    AppController& app = makeApp(std::move(signIn));
    root_ = std::make_unique<TarnwickApp>(app);
    root_->resize(1440, 900);
    root_->show();
    app.start();
    spinUntil([&] { return app.phase() == app::Phase::signedIn; });
    root_->refresh();
    return *root_;
  }
  // The window was built on the controller, so it goes first; the base class then takes down the
  // rest.
  void TearDown() override {
    root_.reset();
    AppFixture::TearDown();
  }
  QString statusText(const char* name) {
    auto* w = root_->findChild<QWidget*>(name);
    return w != nullptr ? w->accessibleName() : QStringLiteral("<none>");
  }
  std::vector<std::string> navIds() {
    std::vector<std::string> out;
    for (const auto& e : app::navEntries(*app_)) out.push_back(e.id);
    return out;
  }
  std::unique_ptr<TarnwickApp> root_;
};

// Settings refused at start reach the window, not only the log.
TEST_F(Shell, RefusedSettingsAreToldInTheWindow) {
  TarnwickApp& root = local(kRealLibrary);
  QTemporaryDir dir;
  const QString path = dir.path() + "/settings.json";
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  // Four entries, each refused for its own reason or as an unknown key, so the load must give four
  // warnings. That is one more than the window tells in full.
  f.write(R"({"upload_host_pattern":"*","console_url":"http://console.example","a":"1","b":"2"})");
  f.close();
  std::vector<std::string> warnings;
  app::AppConfig::withSettingsFile(path.toStdString(), &warnings);
  ASSERT_EQ(warnings.size(), 4u);
  app_->noticeSettings(warnings);
  QStringList shown;
  ASSERT_TRUE(spinUntil([&] {
    // Rebuilt on each poll; otherwise the same toast would be counted again and again until the
    // list reached four.
    shown.clear();
    for (QWidget* w : root.findChildren<QWidget*>(QStringLiteral("tnToast")))
      shown << w->property("tnToastText").toString();
    return shown.size() >= 4;
  })) << shown.join(" | ").toStdString();
  // Three warnings appear word for word and the rest share one summary toast: 4 warnings - 3 shown
  // = "1 more entry".
  for (std::size_t i = 0; i < 3; ++i)
    EXPECT_TRUE(shown.contains(QString::fromStdString(warnings[i]))) << warnings[i];
  EXPECT_TRUE(shown.contains("TN_SETTINGS: 1 more entry was not used; the log lists it."));
}

TEST_F(Shell, EngineStatusForTheBuildsLibraryAMissingOneAndOneWithoutTheExports) {
  TarnwickApp& root = local(kRealLibrary);
  EXPECT_EQ(root.shown(), "shell");
  const QString line = statusText("tnStatusEngine");
  EXPECT_TRUE(line.startsWith(QString::fromUtf8("Engine 0.1.0 \u00b7 CPU path "))) << line.toStdString();
  // The kernel path depends on the processor that runs the test, so either ending is accepted.
  EXPECT_TRUE(line.endsWith(" (four-lane vector kernels)") || line.endsWith(" (one-lane kernels)"))
      << line.toStdString();
  EXPECT_EQ(statusText("tnStatusAccess"), "On this machine");
  EXPECT_EQ(statusText("tnEnvChip"), "OFFLINE");

  // A path that does not exist and a library without the needed exports must look alike to the
  // user: the shell opens, the item says the engine is not started, and its tooltip carries the
  // desk's start error.
  for (const std::string& lib : {std::string("/nonexistent"), kFrameOnlyLibrary}) {
    root_.reset();
    app_.reset();
    TarnwickApp& r = local(lib, "TN_DEMO");
    EXPECT_EQ(r.shown(), "shell") << "the shell is shown without an engine";
    auto* item = r.findChild<QWidget*>("tnStatusEngine");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->accessibleName(), "Engine not started");
    EXPECT_EQ(item->toolTip().toStdString(), *app_->desk().startError());
    EXPECT_EQ(statusText("tnEnvChip"), "DEMO");
  }
}

TEST_F(Shell, DatasetAndJobsItemsDuringARun) {
  TarnwickApp& root = local(kRealLibrary);
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  spec.underlyings = {{"SPY", 500}};
  spec.expiryDays = {30};
  // One underlying, one expiry and 10 strikes with two contracts each give the 20 contracts
  // expected in the status texts below.
  spec.strikes = 10;
  auto ds = std::make_shared<Dataset>("run.csv", syntheticChain(spec), "file");
  app_->desk().addDataset(ds);
  auto f = app_->desk().run(ds);
  // Refreshed before waitFor, while the run is still in flight; after the wait there would be no
  // job left to show.
  root.refresh();
  EXPECT_EQ(statusText("tnStatusData"), QString::fromUtf8("run.csv \u00b7 20 contracts"));
  EXPECT_EQ(statusText("tnStatusJobs"), "Computing 20 contracts");
  ASSERT_TRUE(waitFor(f));
  root.refresh();
  // The jobs item is removed when idle, not left blank, hence the search for the widget and not
  // for its text.
  EXPECT_EQ(root.findChild<QWidget*>("tnStatusJobs"), nullptr);
}

TEST_F(Shell, NavigationFollowsAccessAccountAndEngine) {
  local(kRealLibrary);
  std::vector<std::string> ids = navIds();
  EXPECT_NE(std::find(ids.begin(), ids.end(), "desk-about"), ids.end());
  EXPECT_EQ(std::find(ids.begin(), ids.end(), ""), ids.end());
  const auto groups = app::navSections(*app_);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].title, "Desk");
  EXPECT_EQ(groups[1].title, "Data and jobs");
  EXPECT_EQ(groups[1].items[0].title, "Desk data");

  root_.reset();
  app_.reset();
  local("/nonexistent");
  ids = navIds();
  EXPECT_EQ(std::find(ids.begin(), ids.end(), "desk-about"), ids.end()) << "About only on the local engine";

  // One account and the navigation it should produce. A nullopt account means signed in with the
  // account not yet known, which shows none of the three.
  struct Case {
    std::optional<const char*> me;
    bool consoleGroup, audit, firm;
  };
  // Audit follows the admin role and the firm entries follow the internal flag, independently of
  // each other. The last two rows differ only in demo, which hides the firm entries even for an
  // internal firm.
  const Case cases[] = {
      {std::nullopt, false, false, false},
      {R"({"email":"a@x.example","role":"analyst","firm":{"name":"F"}})", true, false, false},
      {R"({"email":"a@x.example","role":"admin","firm":{"name":"F"}})", true, true, false},
      {R"({"email":"a@x.example","role":"analyst","firm":{"name":"F","internal":true}})", true, false, true},
      {R"({"email":"a@x.example","role":"analyst","firm":{"name":"F","internal":true,"demo":true}})", true, false,
       false},
  };
  for (const Case& c : cases) {
    root_.reset();
    app_.reset();
    console(c.me ? std::optional(meOf(*c.me)) : std::nullopt);
    ids = navIds();
    auto has = [&](const char* id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); };
    EXPECT_EQ(has(""), c.consoleGroup);
    EXPECT_EQ(has("usage"), c.consoleGroup);
    EXPECT_EQ(has("audit"), c.audit);
    EXPECT_EQ(has("fd-pnl"), c.firm);
    EXPECT_EQ(has("fd-research"), c.firm);
    EXPECT_TRUE(has("desk-jobs"));
  }
}

TEST_F(Shell, GoByLabelAndByClickOnANavigationRow) {
  TarnwickApp& root = local(kRealLibrary);
  // The last label is unknown and must fall back to the workspace. It follows "Jobs and
  // certificates", so the route has to change from desk-jobs for the check to pass.
  const std::pair<const char*, const char*> labels[] = {
      {"Data", "desk-data"},           {"Workspace", "workspace"},         {"Greeks Engine", "desk-greeks"},
      {"Option Pricer", "desk-pricer"}, {"Surface Builder", "desk-surface"}, {"Indicators", "desk-indicators"},
      {"Jobs and certificates", "desk-jobs"}, {"Something else", "workspace"}};
  for (auto [label, route] : labels) {
    app::Shell::go(root.page(), label);
    EXPECT_EQ(app_->route(), route) << label;
  }
  QCoreApplication::processEvents();
  root.refresh();
  TnHover* row = nullptr;
  const auto rows = root.shell()->navRows();
  // Guards the fixed index below. Rows count from 0, so the eight Desk rows are 0 to 7, "Desk
  // data" is 8 and "Recordings" is 9.
  ASSERT_GE(rows.size(), 10u);
  row = rows[9];  // Desk: 8 rows, then "Desk data", "Recordings"
  QTest::mouseClick(row, Qt::LeftButton);
  QCoreApplication::processEvents();
  EXPECT_EQ(app_->route(), "desk-history");
}

TEST_F(Shell, ConsoleRoutesInLocalAccess) {
  for (const char* mode : {"TN_DEMO", "TN_OFFLINE"}) {
    root_.reset();
    app_.reset();
    // local sets one mode variable and clears neither, so both are cleared here to leave just the
    // mode of this pass.
    unsetenv("TN_DEMO");
    unsetenv("TN_OFFLINE");
    TarnwickApp& root = local(kRealLibrary, mode);
    app_->go("keys");
    root.refresh();
    ASSERT_NE(root.page(), nullptr);
    EXPECT_EQ(root.page()->objectName(), "tnConsoleNeedsAccount");
    bool signIn = false;
    for (auto* b : root.page()->findChildren<TnButton*>()) signIn |= b->accessibleName() == "Sign in";
    // Both modes explain that the page needs an account, but only the demo offers the way to get
    // one; offline has no sign-in button.
    EXPECT_EQ(signIn, std::string(mode) == "TN_DEMO") << mode;
  }
  root_.reset();
  app_.reset();
  // Signed in but with no account yet, the same route shows a loading page and not the request for
  // an account.
  TarnwickApp& root = console(std::nullopt);
  app_->go("keys");
  root.refresh();
  EXPECT_EQ(root.page()->objectName(), "tnLoadingAccount");
}

TEST_F(Shell, PaletteCommandsAndShortcuts) {
  TarnwickApp& root = local(kRealLibrary, "TN_DEMO");
  ChainSpec spec;
  spec.valuation = *parseIso("2026-01-05T15:00:00Z");
  spec.underlyings = {{"SPY", 500}, {"QQQ", 400}};
  spec.expiryDays = {30};
  spec.strikes = 4;
  app_->desk().addDataset(std::make_shared<Dataset>("two.csv", syntheticChain(spec), "file"));
  std::vector<TnCommand> commands = app::paletteCommands(*app_);
  // Searches commands by reference, so it sees the list as last assigned. The pointer it returns
  // points into that vector and is dead once commands is assigned again, which is why spy's action
  // runs before the list is rebuilt.
  auto find = [&](const QString& title) -> const TnCommand* {
    for (const TnCommand& c : commands)
      if (c.title == title) return &c;
    return nullptr;
  };
  const TnCommand* go = find("Go to Desk jobs");
  ASSERT_NE(go, nullptr);
  EXPECT_EQ(go->detail, "Data and jobs");
  const TnCommand* spy = find("Open SPY");
  ASSERT_NE(spy, nullptr);
  EXPECT_EQ(spy->hint, "SPY");
  EXPECT_EQ(spy->detail, "Symbol");
  EXPECT_NE(find("Open QQQ"), nullptr);
  EXPECT_NE(find("Switch to light theme"), nullptr);
  EXPECT_NE(find("Sign in"), nullptr);
  EXPECT_EQ(find("Sign out"), nullptr);
  // Leaves the workspace first, so that the route check after the action proves that opening a
  // symbol navigates there.
  app_->go("desk-jobs");
  spy->action();
  EXPECT_EQ(app_->desk().linked(0), "SPY");
  EXPECT_EQ(app_->route(), "workspace");

  QCoreApplication::processEvents();
  root.refresh();
  // A text field with the focus receives the keys, to prove that Ctrl+K reaches the window even
  // while the user is typing.
  auto* field = new TnField({.label = "Probe"}, root.page());
  field->show();
  field->lineEdit()->setFocus();
  QTest::keyClick(field->lineEdit(), Qt::Key_K, Qt::ControlModifier);
  EXPECT_TRUE(root.paletteOpen());
  auto* query = root.palette()->findChild<QLineEdit*>("tnPaletteQuery");
  ASSERT_NE(query, nullptr);
  QTest::keyClick(query, Qt::Key_Escape);
  // Waits for the overlay's barrier as well as the palette, so the shortcuts below are not sent
  // while the closing overlay still covers the page.
  ASSERT_TRUE(spinUntil([&] { return !root.paletteOpen() && !TnOverlay::find(&root)->barrierOpen(); }, 3000));
  spinUntil([] { return false; }, 50);

  QTest::keyClick(root.page(), Qt::Key_B, Qt::ControlModifier);
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-sidebar"]), "collapsed");
  QTest::keyClick(root.page(), Qt::Key_D, Qt::ControlModifier);
  // The palette offered the light theme earlier, so the app was dark and one toggle stores
  // "light". The rebuilt palette must then offer the opposite.
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-theme"]), "light");
  commands = app::paletteCommands(*app_);
  EXPECT_NE(find("Switch to dark theme"), nullptr);
  EXPECT_NE(find("Expand sidebar"), nullptr);
}

// Help opens the build's documentation address; a build whose address is a reserved placeholder offers no
// Help at all, in the frame or in the palette, rather than a link that leads nowhere.
TEST_F(Shell, HelpOnlyForADocumentationAddressThatExists) {
  for (const char* reserved : {"https://docs.tarnwick.example", "https://example.com/help", "https://x.test/",
                               "https://help.invalid", "not an address"})
    EXPECT_TRUE(app::reservedAddress(reserved)) << reserved;
  // Near misses: examples.org and example.community begin like reserved names but are ordinary
  // domains, so a plain prefix match would wrongly refuse them.
  for (const char* real :
       {"https://docs.firm.com/tarnwick", "https://examples.org", "https://example.community"})
    EXPECT_FALSE(app::reservedAddress(real)) << real;
  // The last two are refused for their form: one has nothing before the @, the other has no
  // domain.
  for (const char* reserved :
       {"support@tarnwick.example", "help@example.com", "desk@x.test", "@firm.com", "nobody"})
    EXPECT_TRUE(app::reservedMailbox(reserved)) << reserved;
  EXPECT_FALSE(app::reservedMailbox("desk-support@firm.com"));

  const auto helpRows = [&] {
    int n = 0;
    for (QWidget* w : root_->findChildren<QWidget*>())
      if (w->accessibleName() == "Help" && w->isVisibleTo(root_.get())) ++n;
    return n;
  };
  const auto openHelp = [&]() -> const TnCommand* {
    // Static so that the returned pointer outlives the call. The next call replaces the list and
    // ends the life of any pointer handed out before.
    static std::vector<TnCommand> commands;
    commands = app::paletteCommands(*app_);
    for (const TnCommand& c : commands)
      if (c.title == "Open help") return &c;
    return nullptr;
  };
  local(kRealLibrary, "TN_DEMO");
  ASSERT_TRUE(app::reservedAddress(app_->config().docsUrl)) << "the built-in address is a placeholder";
  spinUntil([] { return false; }, 50);
  EXPECT_EQ(helpRows(), 0);
  EXPECT_EQ(openHelp(), nullptr);

  root_.reset();
  // Booted by hand because local has no way to pass a config to makeApp. Only docsUrl differs from
  // the built-in settings, so the Help row and command can come from nothing else.
  app::AppConfig config = app::AppConfig::builtIn();
  config.docsUrl = "https://docs.firm.com/tarnwick";
  setenv("TN_DEMO", "1", 1);
  setenv("TARNWICK_LIB", kRealLibrary.c_str(), 1);
  AppController& app = makeApp({}, config);
  root_ = std::make_unique<TarnwickApp>(app);
  root_->resize(1440, 900);
  root_->show();
  app.start();
  spinUntil([&] { return app.phase() != app::Phase::starting; });
  root_->refresh();
  spinUntil([] { return false; }, 50);
  EXPECT_EQ(helpRows(), 1);
  const TnCommand* help = openHelp();
  ASSERT_NE(help, nullptr);
  help->action();
  ASSERT_EQ(urls_.opened.size(), 1u);
  EXPECT_EQ(urls_.opened[0].toString(), "https://docs.firm.com/tarnwick");
}

TEST_F(Shell, DeskScreenGates) {
  // A route, the library to load, whether a computed dataset is present, and the view the gates
  // should choose.
  struct Case {
    std::string route;
    std::string lib;
    bool data;
    app::DeskScreen::View view;
  };
  using V = app::DeskScreen::View;
  // Read in pairs, the rows show the order of the gates. desk-indicators fails without an engine
  // even when data is there, yet opens without data once the engine runs. desk-greeks needs both.
  // desk-jobs opens with neither.
  const Case cases[] = {
      {"desk-jobs", "/nonexistent", false, V::screen},   {"desk-about", kRealLibrary, false, V::screen},
      {"desk-greeks", "/nonexistent", false, V::failed}, {"desk-indicators", "/nonexistent", true, V::failed},
      {"desk-greeks", kRealLibrary, false, V::noData},   {"desk-indicators", kRealLibrary, false, V::screen},
      {"workspace", kRealLibrary, false, V::noData},     {"pressure", kRealLibrary, true, V::screen},
      {"unknown-id", kRealLibrary, false, V::noData},    {"unknown-id", kRealLibrary, true, V::screen},
  };
  for (const Case& c : cases) {
    root_.reset();
    app_.reset();
    TarnwickApp& root = local(c.lib);
    if (c.data) {
      ChainSpec spec;
      spec.valuation = *parseIso("2026-01-05T15:00:00Z");
      spec.underlyings = {{"SPY", 500}};
      spec.expiryDays = {30};
      spec.strikes = 4;
      auto ds = std::make_shared<Dataset>("d.csv", syntheticChain(spec), "file");
      app_->desk().addDataset(ds);
      // The dataset must hold computed values, not just quotes. Without an engine nothing can run,
      // so a flat iv of 0.2 per quote is set by hand.
      if (app_->desk().engine() != nullptr) ASSERT_TRUE(waitFor(app_->desk().run(ds)));
      else ds->setSeries({{"iv", std::vector<double>(ds->quotes().size(), 0.2)}}, 1);
    }
    app_->go(c.route);
    root.refresh();
    auto* desk = dynamic_cast<app::DeskScreen*>(root.page());
    ASSERT_NE(desk, nullptr) << c.route;
    EXPECT_EQ(desk->view(), c.view) << c.route << " " << c.lib;
    if (c.view == V::failed) {
      QStringList notes;
      for (auto* n : desk->findChildren<TnNote*>()) notes << n->accessibleName();
      EXPECT_TRUE(notes.contains(QString::fromStdString("The engine could not start: " + *app_->desk().startError())))
          << notes.join("|").toStdString();
    }
  }
  // The unknown route moves from the placeholder to the data screen once a computed dataset appears.
  app_->go("unknown-id");
  // Still the app of the last case, with the engine running and a computed dataset in place.
  root_->refresh();
  auto* desk = dynamic_cast<app::DeskScreen*>(root_->page());
  ASSERT_NE(desk, nullptr);
  EXPECT_EQ(desk->view(), V::screen);
}

TEST_F(Shell, SignInFromTheDemoAndBackToTheDesk) {
  TarnwickApp& root = local(kRealLibrary, "TN_DEMO");
  const std::vector<TnCommand> commands = app::paletteCommands(*app_);
  for (const TnCommand& c : commands)
    if (c.title == "Sign in") c.action();
  root.refresh();
  EXPECT_EQ(root.shown(), "signed-out");
  EXPECT_EQ(root.shell(), nullptr);
  TnButton* back = nullptr;
  // Looks through all widgets of the application, not just those under root, so the button is
  // found whichever window holds it.
  for (auto* b : QApplication::allWidgets())
    if (auto* tb = dynamic_cast<TnButton*>(b); tb != nullptr && tb->accessibleName() == "Back to the desk") back = tb;
  ASSERT_NE(back, nullptr);
  back->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return app_->phase() == app::Phase::signedIn; }));
  root.refresh();
  EXPECT_EQ(root.shown(), "shell");
  // Going back must restore the demo the user left, not merely some signed-in state.
  EXPECT_EQ(app_->localMode(), app::LocalMode::demo);
}

TEST(ShotFiles, DialogsAreAnsweredInTurnThenCancelled) {
  // Open and save requests draw on one list in the order they are made: the open gets a.csv, the
  // save gets b.csv, and the third finds the list empty and is answered with nullopt, as if
  // cancelled.
  app::ShotFileDialogs dialogs({"/tmp/a.csv", "/tmp/b.csv"});
  std::vector<std::optional<QString>> got;
  dialogs.openFile(nullptr, {}, [&](std::optional<QString> p) { got.push_back(p); });
  dialogs.saveFile(nullptr, {}, [&](std::optional<QString> p) { got.push_back(p); });
  dialogs.openFile(nullptr, {}, [&](std::optional<QString> p) { got.push_back(p); });
  ASSERT_TRUE(spinUntil([&] { return got.size() == 3; }));
  EXPECT_EQ(got[0], QString("/tmp/a.csv"));
  EXPECT_EQ(got[1], QString("/tmp/b.csv"));
  EXPECT_EQ(got[2], std::nullopt);
}

TEST_F(Shell, ScreenOptionShowsThatScreen) {
  const std::pair<const char*, const char*> cases[] = {
      {"starting", "starting"}, {"signed-out", "signed-out"}, {"no-such-screen", "shell"}};
  for (auto [value, shown] : cases) {
    root_.reset();
    app_.reset();
    // Set before local builds the app. An unknown name is ignored and the usual shell appears.
    setenv("TN_SCREEN", value, 1);
    EXPECT_EQ(local(kRealLibrary).shown(), shown) << value;
  }
  // The environment belongs to the process, so a value left here would change the first screen of
  // later tests.
  unsetenv("TN_SCREEN");
}

TEST_F(Shell, EveryRouteBuildsInDemoAndInConsoleAccess) {
  // The second pass uses an admin of an internal firm, so the entries gated by role and by firm
  // are open to it as well.
  for (int pass = 0; pass < 2; ++pass) {
    root_.reset();
    app_.reset();
    TarnwickApp& root = pass == 0 ? local(kRealLibrary, "TN_DEMO")
                                  : console(meOf(R"({"email":"a@x.example","role":"admin","firm":{"internal":true}})"));
    for (const app::ScreenDef& d : app::screens(*app_)) {
      app_->go(d.id);
      EXPECT_NO_THROW(root.refresh()) << d.id;
      ASSERT_NE(root.page(), nullptr) << d.id;
      // A route that shows only a placeholder must at least carry its own title from the table,
      // which catches a page left over from the route before.
      if (root.page()->objectName() == "tnPlaceholder") {
        EXPECT_EQ(root.page()->accessibleName(), d.title) << d.id;
      }
    }
  }
}

}  // namespace
}  // namespace tn::testing
