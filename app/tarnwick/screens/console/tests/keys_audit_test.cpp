// The API keys and audit pages against a loopback console over HTTP: what each role sees, the requests

#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/note.h"
#include "tn_design_system/placeholders.h"
// they send, the once-shown secret, and the audit order. Each page is also rendered offscreen to a PNG.
#include "page_fixture.h"
#include "scoped_tz.h"
#include "screens/console/audit/audit_screen.h"
#include "screens/console/keys/keys_screen.h"

namespace tn::testing {

// Presses "Revoke" and answers its question with the button of that name.
static void answerRevoke(QWidget* r, const char* answer) {
  press(button(r, "Revoke"));
  ASSERT_TRUE(spinUntil([&] { return r->findChild<QWidget*>(answer) != nullptr; }));
  press(r->findChild<QWidget*>(answer));
}

TEST_F(ConsolePages, KeysForAnAdmin_CreateShowsTheValueOnceAndLeavingForgetsIt) {
  const ScopedTz utc("UTC");  // the expiry dates as a person in UTC reads them
  app::AppController& a = signIn("admin");
  auto* page = open<console::KeysScreen>(a, "keys");
  EXPECT_NE(firstOf<TnLoading>(root_.get()), nullptr);
  settle();
  QWidget* r = root_.get();
  for (const char* t : {"Console", " · console", "ci-runner", "key_ci ····9f2a",
                        "key_old", "key_old ····77aa", "Endpoint ", "https://api.tarnwick.test",
                        "Full reference: https://docs.tarnwick.test"})
    EXPECT_TRUE(shows(r, t)) << t;
  EXPECT_FALSE(shows(r, "Only firm admins create keys."));
  // The expiry as a date a person reads, not the raw time text.
  QStringList cells;
  for (QWidget* w : r->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<tn::detail::TableCore*>(w))
      for (int i = 0; i < static_cast<int>(t->shown().size()); ++i)
        for (int c = 0; c < t->columnCount(); ++c) cells << t->shownText(i, c);
  EXPECT_TRUE(cells.contains("Mar 1, 2027")) << cells.join(" | ").toStdString();
  EXPECT_FALSE(cells.join(" ").contains("2027-03-01T"));
  // Only the active key that is not the console's own offers "Revoke".
  int revokes = 0;
  for (TnButton* b : r->findChildren<TnButton*>())
    if (b->props().label == "Revoke" && b->isVisibleTo(r)) ++revokes;
  EXPECT_EQ(revokes, 1);
  EXPECT_TRUE(shownTexts(r).filter("curl -s https://api.tarnwick.test/v1/greeks/named").size() == 1);

  // A blank name is sent as "Programmatic".
  firstOf<TnField>(page)->setText("   ");
  press(button(r, "Create key"));
  EXPECT_TRUE(spinUntil([&] {
    for (const auto& p : server_.requestsTo("/keys"))
      if (p.method == "POST") return true;
    return false;
  }));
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
  // The box comes with the page's rebuild after the reply, which a slow (sanitized) build may not have made yet.
  EXPECT_TRUE(spinUntil([&] { return shows(r, "Copy this key now. It is shown once."); }));
  EXPECT_TRUE(shows(r, kSecret));
  EXPECT_TRUE(shows(r, "Valid to Dec 27, 2027"));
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
  // The answer is not a load: wait for what it shows, then for the role read again.
  EXPECT_TRUE(spinUntil([&] { return toasts(root_.get()).contains("Only firm admins can do this."); }));
  EXPECT_TRUE(spinUntil([&] { return !a.admin(); }));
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
  EXPECT_TRUE(spinUntil([&] {
    return toasts(root_.get()).contains("The console created the key but sent no value. Revoke it and create another.");
  }));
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
  answerRevoke(r, "tnConfirmCancel");
  spinUntil([&] { return false; }, 400);
  EXPECT_TRUE(server_.requestsTo("/keys/key_ci").empty());

  answerRevoke(r, "tnConfirmAction");
  ASSERT_TRUE(spinUntil([&] { return !server_.requestsTo("/keys/key_ci").empty(); }));
  settle();
  EXPECT_EQ(server_.requestsTo("/keys/key_ci").front().method, "DELETE");
  EXPECT_TRUE(toasts(r).contains("Key revoked."));
}

// Revoking the key whose value the page still shows takes the value off the screen.
TEST_F(ConsolePages, KeysRevokingTheNewKeyTakesItsValueAway) {
  app::AppController& a = signIn("admin");
  open<console::KeysScreen>(a, "keys");
  settle();
  QWidget* r = root_.get();
  press(button(r, "Create key"));
  ASSERT_TRUE(spinUntil([&] { return shows(r, kSecret); }));
  // The list now holds the new key; it is the one revoked.
  server_.on("/keys", [](const HttpRequest&) {
    return HttpResponse::json(200, Json::parse(R"({"keys":[
      {"key_id":"key_new","name":"Programmatic","last4":"t5Ay","status":"active","expires":"2027-12-27T00:00:00Z"}]})"));
  });
  server_.on("/keys/key_new", [](const HttpRequest&) { return HttpResponse::json(200, Json{{"ok", true}}); });
  a.invalidate("keys");
  ASSERT_TRUE(spinUntil([&] { return shows(r, "key_new ····t5Ay") && button(r, "Revoke") != nullptr; }));
  EXPECT_TRUE(shows(r, kSecret)) << "a reload alone keeps the value";
  answerRevoke(r, "tnConfirmAction");
  ASSERT_TRUE(spinUntil([&] { return toasts(r).contains("Key revoked."); }));
  EXPECT_TRUE(spinUntil([&] { return !shownTexts(r).join("\n").contains(kSecret); }));
  EXPECT_FALSE(shows(r, "Copy this key now. It is shown once."));
}

TEST_F(ConsolePages, AuditForAnAnalyst_NoteAndNoRequest) {
  app::AppController& a = signIn("analyst");
  open<console::AuditScreen>(a, "audit");
  settle();
  EXPECT_NE(firstOf<TnNote>(root_.get()), nullptr);
  EXPECT_EQ(firstOf<tn::detail::TableCore>(root_.get()), nullptr);
  EXPECT_TRUE(server_.requestsTo("/audit").empty());
  shot("audit-analyst");
}

TEST_F(ConsolePages, AuditForAnAdmin_NewestFirstUndatedLastInBothDirections) {
  app::AppController& a = signIn("admin");
  open<console::AuditScreen>(a, "audit");
  settle();
  auto* table = firstOf<tn::detail::TableCore>(root_.get(), "tnAuditTable");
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
  auto* table = firstOf<tn::detail::TableCore>(root_.get(), "tnAuditTable");
  ASSERT_NE(table, nullptr);
  EXPECT_TRUE(table->shown().empty());
}

}  // namespace tn::testing
