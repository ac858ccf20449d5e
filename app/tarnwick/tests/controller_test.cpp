// The controller: preferences and setters, start options, the start limit, memoised loads and the scopes.
#include <QFile>
#include <QPromise>
#include <QSignalSpy>
#include <cmath>
#include <limits>

#include "app/routes.h"
#include "app/scope.h"
#include "app_fixture.h"
#include "http_double.h"
#include "tn_core/modules.h"
#include "tn_design_system/zoom.h"

namespace tn::testing {
namespace {

using app::Access;
using app::AppController;
using app::Phase;

using Controller = AppFixture;

// Each row stores up to four preferences, starts a new controller and compares what it reads. An
// empty optional leaves the key out, which is how the defaults are tested: dark, expanded, no
// closed groups, scale 1.0.
TEST_F(Controller, StoredPreferencesReadAsTheirValuesAndBadOnesAsDefaults) {
  struct Case {
    std::optional<PrefValue> theme, sidebar, closed, scale;
    bool dark, collapsed;
    QSet<QString> groups;
    double uiScale;
  };
  // Values of the wrong type or spelling fall back: "LIGHT" is not "light", and the text "1.5" is
  // not a scale. A single text is accepted as a list of one group, and the integer 2 as 2.0.
  // Numbers out of range are clamped instead, 7.0 to 2.0 and 0.2 to 0.9, while NaN gives 1.0.
  const Case cases[] = {
      {{}, {}, {}, {}, true, false, {}, 1.0},
      {QString("light"), QString("collapsed"), QStringList{"Desk", "Console"}, 1.3, false, true, {"Desk", "Console"}, 1.3},
      {QString("dark"), QString("expanded"), QString("Desk"), std::int64_t{2}, true, false, {"Desk"}, 2.0},
      {true, std::int64_t{1}, std::int64_t{3}, QString("1.5"), true, false, {}, 1.0},
      {QString("LIGHT"), QString("yes"), 0.5, 7.0, true, false, {}, 2.0},
      {{}, {}, {}, 0.2, true, false, {}, 0.9},
      {{}, {}, {}, std::numeric_limits<double>::quiet_NaN(), true, false, {}, 1.0},
  };
  for (const Case& c : cases) {
    prefs_.values.clear();
    if (c.theme) prefs_.values["tn-theme"] = *c.theme;
    if (c.sidebar) prefs_.values["tn-sidebar"] = *c.sidebar;
    if (c.closed) prefs_.values["tn-nav-closed"] = *c.closed;
    if (c.scale) prefs_.values["tn-ui-scale"] = *c.scale;
    const auto before = prefs_.values;
    // Offline mode signs in locally without a restore, so the values can be read straight after
    // start().
    setenv("TN_OFFLINE", "1", 1);
    AppController& app = makeApp();
    app.start();
    EXPECT_EQ(app.dark(), c.dark);
    EXPECT_EQ(app.sidebarCollapsed(), c.collapsed);
    EXPECT_EQ(app.closedGroups(), c.groups);
    EXPECT_DOUBLE_EQ(app.uiScale(), c.uiScale);
    // Compares the number of keys, so a default written for a missing preference would show up
    // here.
    EXPECT_EQ(prefs_.values.size(), before.size()) << "nothing is rewritten at start";
  }
}

TEST_F(Controller, SettersWriteTheirStoredFormsAndNotifyAlsoWhenUnchanged) {
  setenv("TN_OFFLINE", "1", 1);
  AppController& app = makeApp();
  app.start();
  // The spy is attached after start(), so signals sent while starting are not counted.
  QSignalSpy spy(&app, &AppController::changed);
  app.setDark(false);
  // Repeats the value on purpose: the five calls must give five signals, this one included.
  app.setDark(false);
  app.setSidebar(true);
  app.setClosedGroups({"Desk"});
  app.setUiScale(1.3);
  EXPECT_EQ(spy.count(), 5);
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-theme"]), "light");
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-sidebar"]), "collapsed");
  EXPECT_EQ(std::get<QStringList>(prefs_.values["tn-nav-closed"]), QStringList{"Desk"});
  EXPECT_DOUBLE_EQ(std::get<double>(prefs_.values["tn-ui-scale"]), 1.3);
  app.setSidebar(false);
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-sidebar"]), "expanded");

  // Pairs of the scale asked for and the scale in force: finite values are clamped to 0.9 and 2.0,
  // and values that are not finite become 1.0. Infinity is therefore not treated as a very large
  // scale.
  const std::pair<double, double> scales[] = {{0.5, 0.9}, {2.5, 2.0}, {1.3, 1.3},
                                              {std::numeric_limits<double>::quiet_NaN(), 1.0},
                                              {std::numeric_limits<double>::infinity(), 1.0}};
  for (auto [in, out] : scales) {
    app.setUiScale(in);
    EXPECT_DOUBLE_EQ(app.uiScale(), out) << in;
  }
}

// An option from the environment overrides the stored value for this run but must leave the store
// alone, or a one-off start would change the user's choice.
TEST_F(Controller, ThemeAndScaleOptionsApplyWithoutWriting) {
  prefs_.values["tn-theme"] = QString("light");
  setenv("TN_OFFLINE", "1", 1);
  setenv("TN_DARK", "1", 1);
  setenv("TN_UI_SCALE", "1.3", 1);
  AppController& app = makeApp();
  app.start();
  EXPECT_TRUE(app.dark());
  EXPECT_DOUBLE_EQ(app.uiScale(), 1.3);
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-theme"]), "light");
  EXPECT_FALSE(prefs_.values.contains("tn-ui-scale"));
  // The store already holds "light" here, so it is the later switch to dark that proves a setter
  // still writes after an override.
  app.setDark(false);
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-theme"]), "light");
  app.setDark(true);
  EXPECT_EQ(std::get<QString>(prefs_.values["tn-theme"]), "dark");
}

TEST_F(Controller, UiScaleOptionClampsOrIsIgnored) {
  // A number out of range is clamped, 9 to 2.0. Text that is no number, and an empty value, leave
  // the stored 1.2 in force.
  const std::pair<const char*, double> cases[] = {{"9", 2.0}, {"big", 1.2}, {"", 1.2}};
  for (auto [value, scale] : cases) {
    prefs_.values["tn-ui-scale"] = 1.2;
    setenv("TN_OFFLINE", "1", 1);
    setenv("TN_UI_SCALE", value, 1);
    AppController& app = makeApp();
    app.start();
    EXPECT_DOUBLE_EQ(app.uiScale(), scale) << value;
  }
}

// Starts offline with different TN_GOTO values and checks the route and its decoded parameters. No
// event loop is run, so the route must be settled when start() returns.
TEST_F(Controller, GotoPicksAnOfferedRouteOrTheDefault) {
  struct Case {
    const char* value;
    std::string route;
    app::Params params;
  };
  // In the second row %41 decodes to A. A broken escape such as %zz or a lone % rejects the whole
  // value, so the route falls back to workspace too, even though desk-jobs is offered.
  const Case cases[] = {
      {"desk-jobs", "desk-jobs", {}},
      {"desk-jobs?job=x&b=%41", "desk-jobs", {{"b", "A"}, {"job", "x"}}},
      {"overview", "workspace", {}},
      {"no-such-route", "workspace", {}},
      {"desk-jobs?x=%zz", "workspace", {}},
      {"desk-jobs?x=%", "workspace", {}},
      {"", "workspace", {}},
  };
  for (const Case& c : cases) {
    setenv("TN_OFFLINE", "1", 1);
    setenv("TN_GOTO", c.value, 1);
    AppController& app = makeApp();
    app.start();
    EXPECT_EQ(app.phase(), Phase::signedIn);
    EXPECT_EQ(app.access(), Access::local);
    EXPECT_EQ(app.localMode(), app::LocalMode::offline);
    EXPECT_EQ(app.route(), c.route) << c.value;
    EXPECT_EQ(app.params(), c.params) << c.value;
  }
}

// The same option with a signed-in account: the console route has to survive until the restore has
// answered.
TEST_F(Controller, GotoReachesAConsoleRouteOnceSignedIn) {
  auto signIn = std::make_unique<TestSignIn>();
  signIn->answerAtOnce = true;
  signIn->answer = {true, {}};
  // The role in this answer is what the admin() check at the end depends on.
  signIn->me = console::Me(Json::parse(R"({"email":"a@b.example","role":"admin","firm":{"name":"F"}})"));
  // The escaped slash must come out as part of the parameter, giving "a/b".
  setenv("TN_GOTO", "jobs?job=a%2Fb", 1);
  AppController& app = makeApp(std::move(signIn));
  app.start();
  ASSERT_TRUE(spinUntil([&] { return app.phase() != Phase::starting; }));
  EXPECT_EQ(app.phase(), Phase::signedIn);
  EXPECT_EQ(app.access(), Access::console);
  EXPECT_EQ(app.route(), "jobs");
  EXPECT_EQ(app.params().at("job"), "a/b");
  EXPECT_TRUE(app.admin());
}

// No sign-in object is passed, so the start ends signed out. The desk routes stay on offer in that
// state, while console routes, unknown names and the empty route do not.
TEST_F(Controller, SignedOutWithoutSignInAndConsoleRoutesNotOfferedLocally) {
  AppController& app = makeApp();
  app.start();
  ASSERT_TRUE(spinUntil([&] { return app.phase() != Phase::starting; }));
  EXPECT_EQ(app.phase(), Phase::signedOut);
  EXPECT_EQ(app.access(), Access::none);
  EXPECT_FALSE(app::routeOffered(app, ""));
  EXPECT_FALSE(app::routeOffered(app, "fd-pnl"));
  EXPECT_TRUE(app::routeOffered(app, "desk-jobs"));
  EXPECT_FALSE(app::routeOffered(app, "nothing"));
}

TEST_F(Controller, AHungRestoreEndsSignedOutAfterTheLimitAndALateAnswerIsDropped) {
  auto signIn = std::make_unique<TestSignIn>();
  // The controller takes ownership, so this plain pointer is kept to answer later; it stays valid
  // as long as the controller does.
  TestSignIn* s = signIn.get();
  AppController& app = makeApp(std::move(signIn));
  QFuture<void> started = app.start();
  EXPECT_EQ(app.phase(), Phase::starting);
  // The restore is never answered, so the start finishes through the 300 ms limit. The 5000 ms
  // here just bounds the test itself.
  ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }, 5000));
  EXPECT_EQ(app.phase(), Phase::signedOut);
  EXPECT_EQ(app.phaseReason(), "Restoring your sign-in took too long. Sign in again.");
  // Answers after the limit has passed. The event turns that follow give a queued continuation the
  // chance to run, so the checks would notice a late sign-in.
  s->complete({true, {}});
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  EXPECT_EQ(app.phase(), Phase::signedOut);
  EXPECT_EQ(app.access(), Access::none);
}

// Follows one key through a pending load, a result and an invalidation, and a second key through a
// failure.
TEST_F(Controller, LoadsAreMemoisedPerKeyUntilInvalidated) {
  AppController& app = makeApp();
  int calls = 0;
  auto pending = std::make_shared<QPromise<int>>();
  auto loader = [&]() -> QFuture<int> {
    ++calls;
    pending->start();
    return pending->future();
  };
  // Three requests for one key while the load is still pending share a single call of the loader;
  // c later yields the same 7.
  QFuture<int> a = app.load<int>("k", loader), b = app.load<int>("k", loader), c = app.load<int>("k", loader);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(app.loadsPending());
  pending->addResult(7);
  pending->finish();
  EXPECT_FALSE(app.loadsPending());
  EXPECT_EQ(c.result(), 7);
  // The key is bound to the type of its first load, so asking for it as another type throws at
  // once and the new loader is not used.
  EXPECT_THROW(app.load<std::string>("k", [] { return QFuture<std::string>(); }), std::logic_error);

  // A failure stays cached.
  int failing = 0;
  // This loader throws instead of returning a future. load() has to turn that into a failed
  // future, so the exception appears at result() and not at the call.
  auto thrower = [&]() -> QFuture<int> {
    ++failing;
    throw std::runtime_error("down");
  };
  QFuture<int> f = app.load<int>("bad", thrower);
  app.load<int>("bad", thrower);
  EXPECT_EQ(failing, 1);
  EXPECT_THROW(f.result(), std::runtime_error);

  // The two signals expected at the end match the two invalidate calls, one for a single key and
  // one for all keys.
  QSignalSpy spy(&app, &AppController::changed);
  app.invalidate("k");
  app.load<int>("k", [&] {
    ++calls;
    // The promise is local, but its future keeps the shared state alive, so the result can still
    // be read after the loader returns.
    QPromise<int> p;
    p.start();
    p.addResult(1);
    p.finish();
    return p.future();
  });
  EXPECT_EQ(calls, 2);
  app.invalidate();
  // The cached failure is gone after the full invalidation, so the loader runs a second time.
  app.load<int>("bad", thrower);
  EXPECT_EQ(failing, 2);
  EXPECT_EQ(spy.count(), 2);
}

// Counts its rebuilds, so a test can tell merged notifications from separate ones.
class Probe : public QWidget, public app::TnRebuildable {
 public:
  int rebuilds = 0;
  void rebuild() override { ++rebuilds; }
};

// At scale 1.3 the page is hosted in a graphics view, where the plain parent chain ends before the
// root. The scope lookup has to get past that break to find the controller.
TEST_F(Controller, ScopesReachTheRootThroughAScaledPageAndCoalesceRebuilds) {
  AppController& app = makeApp();
  app::AppRoot root(app);
  root.resize(800, 600);
  auto* probe = new Probe;
  auto* page = new QWidget;
  probe->setParent(page);
  auto* scale = new TnUiScale({.scale = 1.3, .child = page}, &root);
  scale->resize(800, 600);
  root.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(scale->scaled()) << "the page sits in a graphics view";
  EXPECT_EQ(&app::AppScope::of(probe), &app);
  EXPECT_EQ(&app::DeskAppScope::of(probe), &app.desk());
  // Asking again must not subscribe again, or the rebuild counts below would double.
  EXPECT_EQ(&app::AppScope::of(probe), &app) << "a second subscription is the same one";
  // Five notifications within one turn of the event loop end in a single rebuild.
  for (int i = 0; i < 5; ++i) app.go("desk-jobs");
  QCoreApplication::processEvents();
  EXPECT_EQ(probe->rebuilds, 1);
  // One change comes from the controller and one from the desk. They are merged per notifier, not
  // across both, so the count goes from 1 to 3.
  app.setMe(std::nullopt);
  app.desk().select(nullptr);
  QCoreApplication::processEvents();
  EXPECT_EQ(probe->rebuilds, 3) << "one per notifier and turn";

  // A widget outside any root has no scope, and the lookup throws instead of returning a null.
  QWidget stray;
  EXPECT_THROW(app::AppScope::read(&stray), std::logic_error);
  EXPECT_THROW(app::DeskAppScope::read(&stray), std::logic_error);
}

// An extension is created on first request and kept, so both calls give the same address. Made
// takes the controller in its constructor, while Plain has no such constructor and is
// default-constructed.
TEST_F(Controller, ExtensionsAreOnePerController) {
  struct Made {
    explicit Made(AppController& a) : app(&a) {}
    AppController* app;
  };
  struct Plain {
    int n = 3;
  };
  AppController& app = makeApp();
  EXPECT_EQ(&app.extension<Made>(), &app.extension<Made>());
  EXPECT_EQ(app.extension<Made>().app, &app);
  EXPECT_EQ(app.extension<Plain>().n, 3);
}

TEST_F(Controller, ModulesFromTheConsoleReplaceTheCatalogueAndFailuresAreIgnored) {
  HttpDouble server;
  // The catalogue is global to the process, so it is saved here and put back at the end for the
  // tests that follow.
  const std::vector<TnModule> before = tnModules();
  server.on("/hosted/v1/modules", [](const HttpRequest&) {
    return HttpResponse::json(200, Json::parse(R"({"modules":[{"slug":"zz-test","title":"Test module","icon":"doc"}]})"));
  });
  auto signIn = std::make_unique<TestSignIn>();
  signIn->answerAtOnce = true;
  signIn->answer = {true, {}};
  app::AppConfig config = app::AppConfig::builtIn();
  // Points the console client at the local test server; this must happen before the controller is
  // made, as it takes the config over.
  config.consoleUrl = server.baseUrl().toString().toStdString();
  AppController& app = makeApp(std::move(signIn), config);
  app.start();
  QSignalSpy spy(&app, &AppController::changed);
  app.loadModules();
  ASSERT_TRUE(spinUntil([&] { return !app.loadsPending(); }));
  QCoreApplication::processEvents();
  ASSERT_FALSE(tnModules().empty());
  // The slug is read back from the catalogue, and the later checks compare with that value.
  const std::string slug = tnModules()[0].slug;
  EXPECT_EQ(tnModules()[0].title, "Test module");
  EXPECT_GE(spy.count(), 1);
  EXPECT_TRUE(app::routeInfo(slug).has_value()) << "module routes follow the catalogue";
  app.loadModules();
  EXPECT_EQ(server.requestsTo("/hosted/v1/modules").size(), 1u) << "memoised";

  // Without this the memoised answer would be used again and the failing handler below would never
  // be asked.
  app.invalidate("modules-live");
  server.on("/hosted/v1/modules", [](const HttpRequest&) { return HttpResponse::json(500, Json{{"error", "down"}}); });
  app.loadModules();
  ASSERT_TRUE(spinUntil([&] { return !app.loadsPending(); }));
  QCoreApplication::processEvents();
  EXPECT_EQ(tnModules()[0].slug, slug) << "a failure changes nothing";
  setTnModules(before);
}

// Checks that a bad entry loses its own override while the good entries around it still apply, and
// that a file which is bad as a whole gives the built-in values.
TEST(Settings, OverridesAreCheckedEntryByEntry) {
  QTemporaryDir dir;
  // Overwrites one file in the temporary folder and returns its path. The file object closes when
  // the lambda returns, so the content is on disk before it is read.
  auto write = [&](const QByteArray& bytes) {
    const QString path = dir.path() + "/settings.json";
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
    return path.toStdString();
  };
  const app::AppConfig builtIn = app::AppConfig::builtIn();
  std::vector<std::string> warnings;
  app::AppConfig c = app::AppConfig::withSettingsFile(
      write(R"({"console_url":"https://c.example/api","identity_url":"http://127.0.0.1:8080",
               "hosted_endpoint":"http://engine.example","docs_url":["x"],"colour":"blue",
               "support_address":"help@x.example"})"),
      &warnings);
  EXPECT_EQ(c.consoleUrl, "https://c.example/api");
  EXPECT_EQ(c.identityUrl, "http://127.0.0.1:8080");
  EXPECT_EQ(c.hostedEndpoint, builtIn.hostedEndpoint);
  EXPECT_EQ(c.docsUrl, builtIn.docsUrl);
  EXPECT_EQ(c.supportAddress, "help@x.example");
  ASSERT_EQ(warnings.size(), 3u);
  EXPECT_EQ(warnings[0],
            "TN_SETTINGS: hosted_endpoint: the address must use https, or http on this machine; the built-in "
            "value is used.");
  EXPECT_EQ(warnings[1], "TN_SETTINGS: docs_url: the value is not a text; the built-in value is used.");
  EXPECT_EQ(warnings[2], "TN_SETTINGS: colour: not a setting; the built-in value is used.");

  // The third input is valid JSON with an acceptable address, but its padding of 65 * 1024 bytes
  // makes it too large. As with the other two, one warning stands for the whole file.
  for (const QByteArray& bad : {QByteArray("not json"), QByteArray("[1]"),
                                QByteArray("{\"console_url\":\"https://x.example\",\"pad\":\"") +
                                    QByteArray(65 * 1024, 'a') + "\"}"}) {
    warnings.clear();
    c = app::AppConfig::withSettingsFile(write(bad), &warnings);
    EXPECT_EQ(c.consoleUrl, builtIn.consoleUrl);
    ASSERT_EQ(warnings.size(), 1u);
  }
  warnings.clear();
  app::AppConfig::withSettingsFile("/nonexistent/settings.json", &warnings);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_TRUE(warnings[0].starts_with("TN_SETTINGS: /nonexistent/settings.json: the file cannot be read"));
  // Loopback addresses may use plain http, in the IPv6 form with a port as well as by name; other
  // schemes are refused.
  EXPECT_TRUE(app::serviceUrlAllowed("http://[::1]:9/x"));
  EXPECT_TRUE(app::serviceUrlAllowed("http://localhost/"));
  EXPECT_FALSE(app::serviceUrlAllowed("ftp://x.example"));

  // The upload host pattern names storage hosts: a pattern that lets any host through is refused.
  for (const char* pattern :
       {"*", "*.", "*.com", "", "*.*.example", "bucket", "a b.example", "*.s3..example"}) {
    // Emptied on each round so that the count of one belongs to this pattern.
    warnings.clear();
    c = app::AppConfig::withSettingsFile(write(QByteArray(R"({"upload_host_pattern":")") + pattern + "\"}"),
                                         &warnings);
    EXPECT_EQ(c.uploadHostPattern, builtIn.uploadHostPattern) << pattern;
    ASSERT_EQ(warnings.size(), 1u) << pattern;
    EXPECT_EQ(warnings[0],
              "TN_SETTINGS: upload_host_pattern: the pattern must name the storage hosts (such as "
              "*.s3.amazonaws.com), not any host; the built-in value is used.");
  }
  // Accepted forms: a wildcard in front of a named storage domain, or a full host name without a
  // wildcard.
  for (const char* pattern : {"*.s3.amazonaws.com", "storage.example.test", "*.blob.core.windows.net"}) {
    warnings.clear();
    c = app::AppConfig::withSettingsFile(write(QByteArray(R"({"upload_host_pattern":")") + pattern + "\"}"),
                                         &warnings);
    EXPECT_EQ(c.uploadHostPattern, pattern);
    EXPECT_TRUE(warnings.empty()) << pattern;
  }
}

}  // namespace
}  // namespace tn::testing
