// The team page against a loopback console and identity service: what an analyst and an admin see, the
// invite, role and removal requests, confirmations, and the passkey list with its deletion.
#include <gtest/gtest.h>

#include <QScrollArea>

#include "page_fixture.h"
#include "screens/console/team/team_screen.h"
#include "tn_api/identity_client.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/select.h"

namespace tn::testing {

namespace {

using console::TeamUser;

// A signed-in seam whose identity-service client talks to the test's server.
class SignInWithIdentity : public TestSignIn {
 public:
  // The token source hands back a future that is already finished, so a passkey request gets its
  // access token without a real session or a wait.
  explicit SignInWithIdentity(const QUrl& base) : cognito_(CognitoConfig{.identityUrl = base}) {
    cognito_.setAccessTokenSource([] { return QtFuture::makeReadyFuture(std::optional<std::string>("access")); });
  }
  // The pointer refers to a member, so it is valid just as long as this object lives. Moving the
  // owning unique_ptr into the app does not move the object itself.
  Cognito* cognito() override { return &cognito_; }

 private:
  Cognito cognito_;
};

// Opens a select's menu and presses its row at index, as a person would.
void choose(TnSelect<std::string>* select, int index) {
  QWidget* menu = select->openMenu();
  ASSERT_NE(menu, nullptr);
  auto* scroll = menu->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  QWidget* list = scroll->widget();
  // The rows are taken to be 26 pixels high, and the point is the middle of the wanted one: index
  // 1 gives y = 1 * 26 + 13 = 39, halfway between 26 and 52. A different row height in the menu
  // would make this press the wrong row.
  const QPoint at(20, index * 26 + 13);
  // childAt returns null where no child widget covers the point; the list then receives the events
  // itself.
  QWidget* target = list->childAt(at) ? list->childAt(at) : list;
  // Mouse events carry coordinates relative to their receiver, so the point is mapped from the
  // list into the child that was hit.
  const QPoint local = target->mapFrom(list, at);
  QMouseEvent down(QEvent::MouseButtonPress, local, target->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  // On release the left button is the one that changed, while the set of buttons still held is
  // empty; Qt reports a real release in the same way.
  QMouseEvent up(QEvent::MouseButtonRelease, local, target->mapToGlobal(local), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &down);
  QCoreApplication::sendEvent(target, &up);
  // Work queued by the click runs here, so a caller can read the select's new value straight after
  // the call.
  QCoreApplication::processEvents();
}

}  // namespace

// The handlers capture the fixture and read its fields when a request arrives. A test can
// therefore change users_, passkeys_ or inviteFails_ between two requests without registering a
// handler again.
class TeamPageTest : public ConsolePages {
 protected:
  void SetUp() override {
    ConsolePages::SetUp();
    // One path serves both the member list and the invitation, told apart by the method: a POST is
    // an invite, anything else gets the list. An accepted invite does not add to users_, so later
    // lists stay the same.
    server_.on("/users", [this](const HttpRequest& r) {
      if (r.method == "POST") {
        if (inviteFails_) return HttpResponse::json(400, Json{{"error", "That address is already in the firm."}});
        return HttpResponse::json(200, Json{{"ok", true}});
      }
      return HttpResponse::json(200, users_);
    });
    // Role changes and removals of this member share the path, so both get the same plain success.
    // The tests tell them apart by their bodies.
    server_.on("/users/u2", [](const HttpRequest&) { return HttpResponse::json(200, Json{{"ok", true}}); });
    server_.on("/ListWebAuthnCredentials", [this](const HttpRequest&) { return HttpResponse::json(200, passkeys_); });
    // Deletion is refused on purpose: it lets a test see both the service's message in a toast and
    // the list being read again after a failure.
    server_.on("/DeleteWebAuthnCredential", [](const HttpRequest&) {
      return HttpResponse::json(400, Json{{"__type", "NotAuthorizedException"}, {"message", "Credential is in use."}});
    });
  }
  // The same role goes into role_ and into the sign-in's own "me" data, so that the two sources
  // agree at the start. A test can change role_ afterwards to let them drift apart.
  app::AppController& signInAs(const std::string& role) {
    role_ = role;
    // The seam must be filled in completely before makeApp, because ownership moves into the app
    // there and s is null afterwards.
    auto s = std::make_unique<SignInWithIdentity>(server_.baseUrl());
    s->answerAtOnce = true;
    s->answer = {true, {}};
    s->me = console::Me(Json{{"role", role},
                             {"user", {{"sub", "u1"}, {"email", "me@firm.test"}}},
                             {"firm", {{"name", "Example firm"}, {"firm_id", "firm_1"}, {"attestation", "weekly-snapshots"},
                                       {"attested_by", "ops@firm.test"}}}});
    app::AppConfig config = app::AppConfig::builtIn();
    // The console address is the loopback server too, so console and identity requests land in one
    // request log, separated by path. The web address differs, as it is only expected as text on
    // the page.
    config.consoleUrl = server_.baseUrl().toString().toStdString();
    config.consoleWebUrl = "https://console.tarnwick.test";
    app::AppController& a = makeApp(std::move(s), config);
    QFuture<void> started = a.start();
    // EXPECT is used because ASSERT needs a function returning void. If the start never finishes,
    // the test is marked failed but still goes on with the app.
    EXPECT_TRUE(spinUntil([&] { return started.isFinished(); }));
    return a;
  }
  // Paths such as /users receive both reads and writes, so the log is narrowed to one method. The
  // order of the log is kept, which lets tests compare the first and second request by index.
  std::vector<HttpRequest> sent(const std::string& path, const std::string& method) {
    std::vector<HttpRequest> out;
    for (const auto& r : server_.requestsTo(path))
      if (r.method == method) out.push_back(r);
    return out;
  }
  // isVisibleTo ignores whether root itself is on screen and asks only about the widgets between
  // it and the button. Hidden buttons count as 0, so a control that exists but is not offered does
  // not raise the total.
  int count(QWidget* root, const QString& label) {
    int n = 0;
    for (TnButton* b : root->findChildren<TnButton*>()) n += b->props().label == label && b->isVisibleTo(root);
    return n;
  }
  // The first member has the same "sub" as the signed-in user and is thus the own row. The second
  // has no "role" at all, and the third is still invited, so missing and extra keys are both
  // covered.
  Json users_ = Json::parse(R"({"users":[
    {"sub":"u1","email":"me@firm.test","role":"admin","added":"2026-11-01T09:00:00Z"},
    {"sub":"u2","email":"colleague@firm.test","added":"2026-12-01T09:00:00Z"},
    {"sub":"u3","email":"new@firm.test","role":"analyst","status":"invited"}]})");
  // The second credential has neither a name nor a creation time, so the page must cope without
  // them. The named one comes first, which makes the first "Delete" button belong to cred-1.
  Json passkeys_ = Json::parse(R"({"Credentials":[
    {"CredentialId":"cred-1","FriendlyCredentialName":"Work laptop","CreatedAt":1767000000},
    {"CredentialId":"cred-2"}]})");
  bool inviteFails_ = false;
};

TEST_F(TeamPageTest, AnAnalystSeesNoAdminControl) {
  auto& a = signInAs("analyst");
  auto* page = open<console::TeamScreen>(a, "team");
  settle();
  // A predicate that is never true makes this a plain wait with the event loop running. Checks for
  // absent controls need it: without it they could pass merely because the page had not loaded
  // yet.
  spinUntil([] { return false; }, 200);
  EXPECT_EQ(button(page, QStringLiteral("Audit log")), nullptr);
  EXPECT_EQ(button(page, QStringLiteral("Send invite")), nullptr);
  EXPECT_EQ(count(page, QStringLiteral("Remove")), 0);
  EXPECT_EQ(firstOf<TnSelect<std::string>>(page, QStringLiteral("tnTeamRole")), nullptr);
  // The restriction covers controls, not information: members, roles and the firm's details remain
  // readable for an analyst.
  for (const char* t : {"me@firm.test", "colleague@firm.test", "analyst", "admin", "weekly-snapshots", "ops@firm.test",
                        "firm_1"})
    EXPECT_TRUE(shows(page, QString::fromUtf8(t))) << t;
}

TEST_F(TeamPageTest, AnAdminInvitesChangesRolesAndRemoves) {
  auto& a = signInAs("admin");
  auto* page = open<console::TeamScreen>(a, "team");
  settle();
  spinUntil([] { return false; }, 200);
  ASSERT_NE(button(page, QStringLiteral("Audit log")), nullptr);
  // Every row but the admin's own has a role select and "Remove".
  EXPECT_EQ(count(page, QStringLiteral("Remove")), 2);
  int selects = 0;
  // findChildren returns hidden widgets as well, so the visible ones are added up as 1 each. Two
  // are expected from three members, since the own row has none.
  for (QWidget* w : page->findChildren<QWidget*>(QStringLiteral("tnTeamRole"))) selects += w->isVisibleTo(page);
  EXPECT_EQ(selects, 2);
  EXPECT_TRUE(shows(page, QStringLiteral("invited")));
  shot(QStringLiteral("team"));

  // The invite: trimmed text and the chosen role; the field is cleared also after a failure, the role kept.
  auto* roleSelect = firstOf<TnSelect<std::string>>(page);  // the invite row's select has no object name
  // Row selects carry the name tnTeamRole, so the one with an empty name is the invite's. The
  // value from firstOf above is just a starting point that this loop replaces.
  for (TnSelect<std::string>* s : page->findChildren<TnSelect<std::string>*>())
    if (s->objectName().isEmpty()) roleSelect = s;
  ASSERT_NE(roleSelect, nullptr);
  ASSERT_EQ(roleSelect->props().value, "analyst");
  choose(roleSelect, 1);
  EXPECT_EQ(roleSelect->props().value, "admin") << "the select shows the chosen role";
  auto* field = firstOf<TnField>(page);
  ASSERT_NE(field, nullptr);
  // The refusal is switched on before pressing, because the handler looks at the flag only when
  // the POST arrives.
  inviteFails_ = true;
  field->setText(QStringLiteral("  someone@firm.test "));
  button(page, QStringLiteral("Send invite"))->props().onPressed();
  // The text comes from the "error" key of the 400 reply. Waiting for the toast also ensures the
  // reply has been handled before the field is inspected.
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains(QStringLiteral("That address is already in the firm.")); }));
  EXPECT_EQ(field->text(), QString());
  inviteFails_ = false;
  // Only the address is entered again. The role is left alone, so the "admin" in the second
  // request shows that it outlived both the failure and the cleared field.
  field->setText(QStringLiteral("other@firm.test"));
  button(page, QStringLiteral("Send invite"))->props().onPressed();
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains(QStringLiteral("Invitation sent.")); }));
  // The refused invite is in the log as well, since it did reach the server; hence two requests
  // for one success.
  const auto invites = sent("/users", "POST");
  ASSERT_EQ(invites.size(), 2u);
  EXPECT_EQ(invites[0].body, R"({"email":"someone@firm.test","role":"admin"})");
  EXPECT_EQ(invites[1].body, R"({"email":"other@firm.test","role":"admin"})");
  EXPECT_EQ(roleSelect->props().value, "admin");

  // A role change is sent at once.
  settle();
  spinUntil([] { return false; }, 150);
  // The own row has no select, so the first one with this name belongs to u2, the second member.
  auto* rowSelect = firstOf<TnSelect<std::string>>(page, QStringLiteral("tnTeamRole"));
  ASSERT_NE(rowSelect, nullptr);
  EXPECT_EQ(rowSelect->height(), rowSelect->sizeHint().height()) << "the row leaves the select its whole height";
  choose(rowSelect, 1);
  ASSERT_TRUE(spinUntil([&] { return !sent("/users/u2", "PATCH").empty(); }));
  EXPECT_EQ(sent("/users/u2", "PATCH")[0].body, R"({"role":"admin"})");
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains(QStringLiteral("Role updated.")); }));

  // Removal asks first: cancelled sends nothing, confirmed sends {"remove": true}.
  settle();
  spinUntil([] { return false; }, 150);
  // The first "Remove" is u2's for the same reason, which is why the requests below are looked up
  // under /users/u2.
  press(button(page, QStringLiteral("Remove")));
  ASSERT_TRUE(spinUntil([&] { return root_->findChild<QWidget*>("tnConfirmCancel") != nullptr; }));
  press(root_->findChild<QWidget*>("tnConfirmCancel"));
  // Nothing can be waited for when no request is expected, so a fixed delay gives a wrongly sent
  // one time to arrive. The single PATCH counted next is the earlier role change.
  spinUntil([] { return false; }, 150);
  EXPECT_EQ(sent("/users/u2", "PATCH").size(), 1u);
  press(button(page, QStringLiteral("Remove")));
  ASSERT_TRUE(spinUntil([&] { return root_->findChild<QWidget*>("tnConfirmAction") != nullptr; }));
  press(root_->findChild<QWidget*>("tnConfirmAction"));
  // The removal is a PATCH on the same path as the role change, so it is recognised as the second
  // entry.
  ASSERT_TRUE(spinUntil([&] { return sent("/users/u2", "PATCH").size() == 2; }));
  EXPECT_EQ(sent("/users/u2", "PATCH")[1].body, R"({"remove":true})");
}

TEST_F(TeamPageTest, PasskeysAreListedAndAFailedDeleteReloadsThem) {
  auto& a = signInAs("admin");
  auto* page = open<console::TeamScreen>(a, "team");
  settle();
  spinUntil([] { return false; }, 200);
  EXPECT_TRUE(shows(page, QStringLiteral("Work laptop")));
  EXPECT_TRUE(shows(page, QStringLiteral("Passkey")));
  EXPECT_TRUE(shows(page, QStringLiteral("me@firm.test · authenticator app (TOTP) is on for every account. Passkeys are "
                                         "added in the browser, at https://console.tarnwick.test.")));
  // This fixes the starting count at one load, so that the second request awaited at the end can
  // only come from the failed deletion.
  EXPECT_EQ(server_.requestsTo("/ListWebAuthnCredentials").size(), 1u);
  press(button(page, QStringLiteral("Delete")));
  ASSERT_TRUE(spinUntil([&] { return root_->findChild<QWidget*>("tnConfirmAction") != nullptr; }));
  press(root_->findChild<QWidget*>("tnConfirmAction"));
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains(QStringLiteral("Credential is in use.")); }))
      << toasts(root_.get()).join("|").toStdString();
  const auto deletes = sent("/DeleteWebAuthnCredential", "POST");
  ASSERT_EQ(deletes.size(), 1u);
  // The body is parsed and one key compared, so other keys in the request do not matter here.
  EXPECT_EQ(Json::parse(deletes[0].body).at("CredentialId"), "cred-1");
  ASSERT_TRUE(spinUntil([&] { return server_.requestsTo("/ListWebAuthnCredentials").size() == 2; }));
}

}  // namespace tn::testing

namespace tn::testing {

// The role changed on the console meanwhile: the refused action toasts the console's text, "me" is read
// again, and the admin controls go away with the role the console now reports.
TEST_F(TeamPageTest, ARefusedAdminActionFollowsTheNewRole) {
  auto& a = signInAs("admin");
  // This handler takes the place of the one from SetUp for the same path, so the role change below
  // is refused with 403 instead of accepted.
  server_.on("/users/u2", [](const HttpRequest&) {
    return HttpResponse::json(403, Json{{"error", "Only firm admins can do this."}});
  });
  auto* page = open<console::TeamScreen>(a, "team");
  settle();
  spinUntil([] { return false; }, 150);
  ASSERT_EQ(count(page, QStringLiteral("Remove")), 2);
  // The count is taken before the refused action, because starting the app may already have read
  // "me".
  const size_t meBefore = server_.requestsTo("/me").size();
  // Only the server side changes here. The page still shows its admin controls, which is what
  // makes the next choice possible.
  role_ = "analyst";
  choose(firstOf<TnSelect<std::string>>(page, QStringLiteral("tnTeamRole")), 1);
  ASSERT_TRUE(spinUntil([&] { return toasts(root_.get()).contains(QStringLiteral("Only firm admins can do this.")); }));
  // The toast and the new role arrive separately: the role follows only after another answer, so
  // it needs its own wait.
  ASSERT_TRUE(spinUntil([&] { return !a.admin(); }));
  EXPECT_GT(server_.requestsTo("/me").size(), meBefore);
  settle();
  spinUntil([] { return false; }, 150);
  EXPECT_EQ(count(page, QStringLiteral("Remove")), 0);
  EXPECT_EQ(button(page, QStringLiteral("Send invite")), nullptr);
  EXPECT_EQ(firstOf<TnSelect<std::string>>(page, QStringLiteral("tnTeamRole")), nullptr);
}

}  // namespace tn::testing
