// The API keys and audit pages against a loopback console over HTTP: what each role sees, the requests
// they send, the once-shown secret, and the audit order. Each page is also rendered offscreen to a PNG.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/scope.h"
#include "app_fixture.h"
#include "controls.h"
#include "http_double.h"
#include "overlay.h"
#include "screens/console/audit/audit_screen.h"
#include "screens/console/keys/keys_screen.h"
#include "table.h"
#include "views.h"

namespace tn::testing {

namespace {

constexpr const char* kSecret = "tnk_live_7Qm2Zr9XcVb4Np1Lk8Hs3Dw6Fg0Jt5Ay";

Json keysReply(bool withEndpoint) {
  Json r = Json::parse(R"({"keys":[
    {"key_id":"key_console","name":"Console","last4":"c0n5","status":"active","purpose":"console"},
    {"key_id":"key_ci","name":"ci-runner","last4":"9f2a","status":"active","expires":"2027-03-01T00:00:00Z"},
    {"key_id":"key_old","last4":"77aa","status":"revoked"}
  ]})");
  if (withEndpoint) r["endpoint"] = "https://api.tarnwick.test";
  return r;
}

// Every text a person reads on the page: painted lines, labels and button captions.
QStringList shownTexts(QWidget* root) {
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>()) {
    if (!w->isVisibleTo(root)) continue;
    if (auto* l = qobject_cast<QLabel*>(w)) out << l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) out << e->text();
    if (!w->accessibleName().isEmpty()) out << w->accessibleName();
  }
  return out;
}

bool shows(QWidget* root, const QString& text) { return shownTexts(root).contains(text); }

QStringList toasts(QWidget* root) {
  QStringList out;
  for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("tnToast"))) out << w->property("tnToastText").toString();
  return out;
}

TnButton* button(QWidget* root, const QString& label) {
  for (TnButton* b : root->findChildren<TnButton*>())
    if (b->props().label == label && b->isVisibleTo(root)) return b;
  return nullptr;
}

void press(QWidget* w) {
  QMetaObject::invokeMethod(w, [w] {
    const QPoint c = w->rect().center();
    QMouseEvent down(QEvent::MouseButtonPress, c, w->mapToGlobal(c), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, c, w->mapToGlobal(c), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &down);
    QCoreApplication::sendEvent(w, &up);
  });
  QCoreApplication::processEvents();
}

}  // namespace

class ConsolePages : public AppFixture {
 protected:
  void SetUp() override {
    AppFixture::SetUp();
    server_.allowOverlap(true);
    server_.on("/keys", [this](const HttpRequest& r) {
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
    root_.reset();
    AppFixture::TearDown();
  }
  static Json meJson(const std::string& role) {
    return Json{{"email", "admin@firm.test"}, {"sub", "u1"}, {"role", role}, {"firm", Json{{"name", "Example firm"}}}};
  }

  app::AppController& signIn(const std::string& role) {
    role_ = role;
    auto s = std::make_unique<TestSignIn>();
    s->answerAtOnce = true;
    s->answer = {true, {}};
    s->me = console::Me(meJson(role));
    app::AppConfig config = app::AppConfig::builtIn();
    config.consoleUrl = server_.baseUrl().toString().toStdString();
    config.hostedEndpoint = "https://hosted.default.test";
    config.docsUrl = "https://docs.tarnwick.test";
    app::AppController& a = makeApp(std::move(s), config);
    QFuture<void> started = a.start();
    EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }));
    return a;
  }

  template <class Page>
  Page* open(app::AppController& a, const std::string& route) {
    root_ = std::make_unique<app::AppRoot>(a);
    TnOverlay::install(root_.get());
    auto* l = new QVBoxLayout(root_.get());
    l->setContentsMargins(0, 0, 0, 0);
    app::ScreenContext ctx{a, a.desk(), services_, a.config(), route, {}};
    auto* page = new Page(ctx);
    l->addWidget(page);
    root_->resize(1280, 800);
    root_->show();
    return page;
  }
  void settle() {
    spinUntil([&] { return false; }, 120);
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
  Json audit_ = Json::parse(R"({"events":[
    {"at":"2026-12-20T09:00:00Z","action":"key.create","by":"admin@firm.test","detail":{"text":"hidden","name":"ci"}},
    {"action":"user.invite","by":"admin@firm.test","detail":{"email":"x@firm.test"}},
    {"at":"2026-12-26T10:30:00Z","action":"module.run","by":"analyst@firm.test","detail":{"text":"t","route":"v1/iv","ok":true}},
    {"at":"2026-12-01T08:00:00Z","action":"connection.revoke","by":"<b>admin</b>"}
  ]})");
  std::unique_ptr<app::AppRoot> root_;
};

TEST_F(ConsolePages, KeysForAnAdmin_CreateShowsTheValueOnceAndLeavingForgetsIt) {
  app::AppController& a = signIn("admin");
  auto* page = open<console::KeysScreen>(a, "keys");
  EXPECT_NE(root_->findChild<TnLoading*>(), nullptr);
  settle();
  QWidget* r = root_.get();
  for (const char* t : {"Console", " · console", "ci-runner", "key_ci ····9f2a",
                        "key_old", "key_old ····77aa", "Endpoint ", "https://api.tarnwick.test",
                        "Full reference: https://docs.tarnwick.test"})
    EXPECT_TRUE(shows(r, t)) << t;
  EXPECT_FALSE(shows(r, "Only firm admins create keys."));
  // Only the active key that is not the console's own offers "Revoke".
  int revokes = 0;
  for (TnButton* b : r->findChildren<TnButton*>())
    if (b->props().label == "Revoke" && b->isVisibleTo(r)) ++revokes;
  EXPECT_EQ(revokes, 1);
  EXPECT_TRUE(shownTexts(r).filter("curl -s https://api.tarnwick.test/v1/greeks/named").size() == 1);

  // A blank name is sent as "Programmatic".
  page->findChild<TnField*>()->setText("   ");
  press(button(r, "Create key"));
  settle();
  const auto posts = server_.requestsTo("/keys");
  ASSERT_GE(posts.size(), 2u);
  bool sent = false;
  for (const auto& p : posts)
    if (p.method == "POST") {
      EXPECT_EQ(p.body, R"({"name":"Programmatic"})");
      sent = true;
    }
  EXPECT_TRUE(sent);
  EXPECT_TRUE(shows(r, "Copy this key now. It is shown once."));
  EXPECT_TRUE(shows(r, kSecret));
  EXPECT_TRUE(shows(r, "Valid to 2027-12-27T00:00:00Z"));
  EXPECT_EQ(server_.requestsTo("/keys").back().method, "GET") << "the list reloads after the create";
  shot("keys-created");

  // Leaving the page and coming back: the value is gone.
  root_.reset();
  open<console::KeysScreen>(a, "keys");
  settle();
  EXPECT_FALSE(shownTexts(root_.get()).join("\n").contains(kSecret));
  EXPECT_TRUE(shows(root_.get(), "ci-runner"));
}

TEST_F(ConsolePages, KeysForAnAnalyst_ReadOnly_AndA403FollowsTheRole) {
  withEndpoint_ = false;
  app::AppController& a = signIn("analyst");
  open<console::KeysScreen>(a, "keys");
  settle();
  QWidget* r = root_.get();
  EXPECT_TRUE(shows(r, "Only firm admins create keys."));
  EXPECT_EQ(button(r, "Create key"), nullptr);
  EXPECT_EQ(button(r, "Revoke"), nullptr);
  // No "endpoint" in the reply: the configured default, in the cell and both curl lines.
  EXPECT_TRUE(shows(r, "https://hosted.default.test"));
  const QString code = shownTexts(r).filter("curl -s").join("\n");
  EXPECT_TRUE(code.contains("curl -s https://hosted.default.test/v1/greeks/named"));
  EXPECT_TRUE(code.contains("curl -s https://hosted.default.test/v1/jobs"));
  shot("keys-analyst");
  for (const auto& q : server_.requests()) EXPECT_EQ(q.method, "GET") << q.path;
}

TEST_F(ConsolePages, KeysCreateRefusedWith403_ToastsAndReadsTheRoleAgain) {
  app::AppController& a = signIn("admin");
  open<console::KeysScreen>(a, "keys");
  settle();
  role_ = "analyst";  // demoted meanwhile
  press(button(root_.get(), "Create key"));
  settle();
  EXPECT_TRUE(toasts(root_.get()).contains("Only firm admins can do this.")) << toasts(root_.get()).join("|").toStdString();
  EXPECT_EQ(server_.requestsTo("/me").size(), 1u);
  EXPECT_FALSE(a.admin());
  EXPECT_TRUE(shows(root_.get(), "Only firm admins create keys."));
  EXPECT_FALSE(shows(root_.get(), kSecret));
}

TEST_F(ConsolePages, KeysCreateWithoutValue_NoBoxAndAToast) {
  createReply_ = Json{{"key_id", "key_new"}};
  app::AppController& a = signIn("admin");
  open<console::KeysScreen>(a, "keys");
  settle();
  press(button(root_.get(), "Create key"));
  settle();
  EXPECT_FALSE(shows(root_.get(), "Copy this key now. It is shown once."));
  EXPECT_TRUE(toasts(root_.get()).contains(
      "The console created the key but sent no value. Revoke it and create another."));
}

TEST_F(ConsolePages, KeysRevokeAsksFirst_CancelSendsNothing_ConfirmDeletes) {
  app::AppController& a = signIn("admin");
  open<console::KeysScreen>(a, "keys");
  settle();
  QWidget* r = root_.get();
  press(button(r, "Revoke"));
  ASSERT_TRUE(spinUntil([&] { return r->findChild<QWidget*>("tnConfirmCancel") != nullptr; }));
  press(r->findChild<QWidget*>("tnConfirmCancel"));
  spinUntil([&] { return false; }, 400);
  EXPECT_TRUE(server_.requestsTo("/keys/key_ci").empty());

  press(button(r, "Revoke"));
  ASSERT_TRUE(spinUntil([&] { return r->findChild<QWidget*>("tnConfirmAction") != nullptr; }));
  press(r->findChild<QWidget*>("tnConfirmAction"));
  ASSERT_TRUE(spinUntil([&] { return !server_.requestsTo("/keys/key_ci").empty(); }));
  settle();
  EXPECT_EQ(server_.requestsTo("/keys/key_ci").front().method, "DELETE");
  EXPECT_TRUE(toasts(r).contains("Key revoked."));
}

TEST_F(ConsolePages, AuditForAnAnalyst_NoteAndNoRequest) {
  app::AppController& a = signIn("analyst");
  open<console::AuditScreen>(a, "audit");
  settle();
  EXPECT_NE(root_->findChild<TnNote*>(), nullptr);
  EXPECT_EQ(root_->findChild<tn::detail::TableCore*>(), nullptr);
  EXPECT_TRUE(server_.requestsTo("/audit").empty());
  shot("audit-analyst");
}

TEST_F(ConsolePages, AuditForAnAdmin_NewestFirstUndatedLastInBothDirections) {
  app::AppController& a = signIn("admin");
  open<console::AuditScreen>(a, "audit");
  settle();
  auto* table = root_->findChild<tn::detail::TableCore*>("tnAuditTable");
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->shown(), (std::vector<int>{2, 0, 3, 1}));
  shot("audit");
  press(table->headerCell(0));
  EXPECT_EQ(table->shown(), (std::vector<int>{3, 0, 2, 1}));
  EXPECT_EQ(server_.requestsTo("/audit").size(), 1u);
}

TEST_F(ConsolePages, AuditEmpty_ShowsNoEventsYet) {
  audit_ = Json{{"events", Json::array()}};
  app::AppController& a = signIn("admin");
  open<console::AuditScreen>(a, "audit");
  settle();
  auto* table = root_->findChild<tn::detail::TableCore*>("tnAuditTable");
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->shown().empty());
}

}  // namespace tn::testing
