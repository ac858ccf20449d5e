// What the console page tests share: a loopback console on 127.0.0.1 answering the keys, audit, me and
// sample routes, a controller signed in with a chosen role, a page inside an application root with its
// overlay, readers of what a person sees (texts, toasts), a press, and a PNG of the page.
#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/scope.h"
#include "app/screen_context.h"
#include "app_fixture.h"
#include "http_double.h"
#include "tn_design_system/button.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::testing {

// Inline, so tests in tn::testing call these helpers without a qualifier.
inline namespace pages {

// The value createReply_ carries by default, so a test can look for it among the shown texts after
// a key is created.
inline constexpr const char* kSecret = "tnv_cijr_0Sm7Uw2JwEp9Ug1Mp3Ln6Yz6Gx1Eo2Jx";

// The three rows differ in their optional fields: only ci-runner has an expiry, and the revoked
// key has no name. Without withEndpoint the reply has no endpoint member at all, rather than an
// empty one.
inline Json keysReply(bool withEndpoint) {
  Json r = Json::parse(R"({"keys":[
    {"key_id":"key_console","name":"Console","last4":"c0n5","status":"active","purpose":"console"},
    {"key_id":"key_ci","name":"ci-runner","last4":"9f2a","status":"active","expires":"2027-03-01T00:00:00Z"},
    {"key_id":"key_old","last4":"77aa","status":"revoked"}
  ]})");
  if (withEndpoint) r["endpoint"] = "https://api.tarnwick.test";
  return r;
}

// The first widget of type T below root (named name when one is given). The design system's widgets carry no
// Q_OBJECT, so findChild<T*> would hand back any QWidget cast to T.
template <class T>
T* firstOf(QObject* root, const QString& name = {}) {
  // With the default null name findChildren returns every descendant widget, and the cast then
  // picks by real type. The root itself is not considered.
  for (QWidget* w : root->findChildren<QWidget*>(name))
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

// Every text a person reads on the page: painted lines, labels and button captions.
inline QStringList shownTexts(QWidget* root) {
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    // isVisibleTo ignores whether root is on screen, so only parts hidden inside the page are
    // skipped.
    if (!w->isVisibleTo(root)) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->text();
    // Text that is neither a label nor a line edit is found through its accessible name. A label
    // that also has one adds both strings, so the list can hold duplicates.
    if (!w->accessibleName().isEmpty()) out << w->accessibleName();
  }
  return out;
}

// Matches a whole entry, case included: a longer line that merely contains the text does not
// count.
inline bool shows(QWidget* root, const QString& text) { return shownTexts(root).contains(text); }

// Toasts are found by object name and read through a property. Visibility is not checked, so a
// hidden toast that still exists is listed too.
inline QStringList toasts(QWidget* root) {
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("tnToast"))) out << w->property("tnToastText").toString();
  return out;
}

inline TnButton* button(QWidget* root, const QString& label) {
  for (TnButton* b : root->findChildren<TnButton*>())
    if (b->props().label == label && b->isVisibleTo(root)) return b;
  return nullptr;
}

// Both events are sent synchronously, so w must survive its own press handler to receive the
// release. Look the widget up again afterwards if the click may rebuild the page.
inline void press(QWidget* w) {
  QMetaObject::invokeMethod(w, [w] {
    const QPoint c = w->rect().center();
    QMouseEvent down(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, c, w->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QCoreApplication::sendEvent(w, &up);
  });
  // Runs what the click queued, so that work which is already due is done when press returns.
  QCoreApplication::processEvents();
}

}  // namespace pages

// A test calls signIn, then open, then usually settle. The route handlers read role_,
// withEndpoint_, createReply_ and audit_ when a request arrives, so a test can change them after
// SetUp.
class ConsolePages : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    server_.allowOverlap(true);
    server_.on("/keys", [this](const HttpRequest& r) {
      // POST creates a key; any other method gets the list, whatever the role.
      if (r.method == "POST") {
        if (role_ != "admin") return HttpResponse::json(403, Json{{"error", "Only firm admins can do this."}});
        return HttpResponse::json(200, createReply_);
      }
      return HttpResponse::json(200, keysReply(withEndpoint_));
    });
    server_.on("/keys/key_ci", [this](const HttpRequest&) {
      if (role_ != "admin") return HttpResponse::json(403, Json{{"error", "Only firm admins can do this."}});
      return HttpResponse::json(200, Json{{"ok", true}});
    });
    server_.on("/audit", [this](const HttpRequest&) { return HttpResponse::json(200, audit_); });
    server_.on("/me", [this](const HttpRequest&) { return HttpResponse::json(200, meJson(role_)); });
  }
  void TearDown() override {
    // The root and its page were built on the controller, so they go before the base fixture is
    // torn down.
    root_.reset();
    AppFixture::TearDown();
  }
  static Json meJson(const std::string& role) {
    return Json{{"email", "admin@firm.test"}, {"sub", "u1"}, {"role", role}, {"firm", Json{{"name", "Example firm"}}}};
  }

  // Against the fixture's server, or a console of the test's own (consoleUrl).
  app::AppController& signIn(const std::string& role, std::string consoleUrl = {}) {
    // Set before the start so that the /me route and the sign-in's own answer name the same role.
    role_ = role;
    auto s = std::make_unique<TestSignIn>();
    s->answerAtOnce = true;
    s->answer = {true, {}};
    s->me = console::Me(meJson(role));
    app::AppConfig config = app::AppConfig::builtIn();
    config.consoleUrl = consoleUrl.empty() ? server_.baseUrl().toString().toStdString() : consoleUrl;
    config.hostedEndpoint = "https://hosted.default.test";
    config.docsUrl = "https://docs.tarnwick.test";
    app::AppController& a = makeApp(std::move(s), config);
    QFuture<void> started = a.start();
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }));
    return a;
  }

  // The layout hands the page to root_, which owns it: the returned pointer is valid until the
  // next open or TearDown.
  template <class Page>
  Page* open(app::AppController& a, const std::string& route, app::Params params = {}) {
    root_ = std::make_unique<app::AppRoot>(a);
    TnOverlay::install(root_.get());
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    app::ScreenContext ctx{a, a.desk(), services_, a.config(), route, std::move(params)};
    auto* page = new Page(ctx);
    l->addWidget(page);
    root_->resize(1280, 800);
    root_->show();
    return page;
  }
  void settle() {
    // A condition that is never true makes this a plain wait, giving the page time to begin its
    // loads. Without it loadsPending could be false simply because nothing had started.
    spinUntil([&] { return false; }, 120);
    // A failure here leaves only settle; the calling test goes on.
    ASSERT_TRUE(spinUntil([&] { return !app_->loadsPending(); }));
    spinUntil([&] { return false; }, 120);
  }
  void shot(const QString& name) {
    const QString dir = QDir::current().absoluteFilePath("console_pages");
    QDir().mkpath(dir);
    root_->grab().toImage().save(dir + "/" + name + ".png");
  }

  HttpDouble server_;
  std::string role_ = "admin";
  bool withEndpoint_ = true;
  Json createReply_ = Json{{"key_id", "key_new"}, {"value", kSecret}, {"expires", "2027-12-27T00:00:00Z"}};
  // Uneven on purpose of coverage: one event has no time, one has no detail and has markup in its
  // author, and the times are not in order.
  Json audit_ = Json::parse(R"({"events":[
    {"at":"2026-12-20T09:00:00Z","action":"key.create","by":"admin@firm.test","detail":{"text":"hidden","name":"ci"}},
    {"action":"user.invite","by":"admin@firm.test","detail":{"email":"x@firm.test"}},
    {"at":"2026-12-26T10:30:00Z","action":"module.run","by":"analyst@firm.test","detail":{"text":"t","route":"v1/iv","ok":true}},
    {"at":"2026-12-01T08:00:00Z","action":"connection.revoke","by":"<b>admin</b>"}
  ]})");
  std::unique_ptr<app::AppRoot> root_;
};

}  // namespace tn::testing
