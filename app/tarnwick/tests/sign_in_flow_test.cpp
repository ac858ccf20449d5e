// The sign-in flows through the controller and the screens, typed as a person would (offscreen), against
// the loopback identity and console services: sign-up to onboarding, wrong passwords and codes, expired
// challenges, password reset, "Back" during a slow answer, and sign-out that leaves nothing behind.
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "app/root.h"
#include "app/routes.h"
#include "app/screen_context.h"
#include "app_fixture.h"
#include "auth/console_sign_in.h"
#include "auth/sign_in_view.h"
#include "console_double.h"
#include "identity_double.h"
#include "tn_api/console_api.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/tokens.h"
#include "totp.h"

namespace tn::testing {
namespace {

using namespace std::chrono_literals;
using app::Access;
using app::ConsoleSignIn;
using app::Phase;

// Matches on the accessible name, the label a person reads, and takes the first visible hit.
// Hidden fields are passed over, and nullptr comes back when nothing fits, so callers check before
// use.
QLineEdit* field(QWidget* root, const QString& name) {
  for (QLineEdit* e : root->findChildren<QLineEdit*>())
    if (e->accessibleName() == name && e->isVisible()) return e;
  return nullptr;
}

// Same rule as for fields: hidden buttons do not count, so a null result also tells a test that
// the button is not on the screen.
TnButton* button(QWidget* root, const QString& name) {
  for (TnButton* b : root->findChildren<TnButton*>())
    if (b->accessibleName() == name && b->isVisible()) return b;
  return nullptr;
}

// The message is read from the accessible name of the visible widget whose object name is "note".
// An empty string means no note is showing, and the waits below poll for exactly that.
QString noteText(QWidget* root) {
  for (QWidget* w : root->findChildren<QWidget*>(QStringLiteral("note")))
    if (w->isVisible()) return w->accessibleName();
  return {};
}

// Leaves no secret in any file of the home.
void expectNoSecretsIn(const QString& home, const std::vector<std::string>& needles) {
  // Dot files are not listed without the Hidden flag, and settings or caches often live in them.
  // Subdirectories makes the search cover the whole tree.
  QDirIterator it(home, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QFile f(it.next());
    if (!f.open(QIODevice::ReadOnly)) continue;
    const QByteArray bytes = f.readAll();
    // Raw bytes are compared, so a needle is also found inside a binary file or in the middle of a
    // longer string.
    for (const std::string& n : needles)
      EXPECT_FALSE(bytes.contains(QByteArray::fromStdString(n))) << f.fileName().toStdString() << " holds " << n;
  }
}

// Counts the sign-outs it was told about (like the desk's live model).
struct Listener {
  // The connection is made on construction and counts from zero. One listener serves a whole test,
  // so a test that signs out more than once compares with an earlier count.
  explicit Listener(app::AppController& app) {
    QObject::connect(&app, &app::AppController::signingOut, [this] { ++stopped; });
  }
  int stopped = 0;
};

class SignInFlow : public AppFixture {
 protected:
  // The order matters: accounts and addresses first, then the environment hook, then the
  // controller, and the screen last, once the controller has settled in signedOut. Every test of
  // this fixture thus starts on the visible signed-out screen.
  void SetUp() override {
    AppFixture::SetUp();
    // HOME points into the directory that TearDown searches, so files the app writes under the
    // user's home are part of that search.
    setenv("HOME", home_.path().toUtf8().constData(), 1);
    identity.addUser("admin@firm.test", "pw-admin-1");
    console.addMember("admin@firm.test", "admin", "firm-a", "Firm A", "synthetic");
    identity.addUser("analyst@firm.test", "pw-analyst-1");
    console.addMember("analyst@firm.test", "analyst", "firm-b", "Firm B", std::nullopt);
    app::AppConfig config = app::AppConfig::builtIn();
    config.identityUrl = identity.url().toString().toStdString();
    config.consoleUrl = console.url().toString().toStdString();
    app::AppLimits limits = shortLimits();
    limits.identityTimeout = 20000ms;  // no case waits for it; a loaded sanitizer run may be slow
    // Kept tiny because the activation test makes calls that are first refused with 403 and must
    // then be repeated.
    limits.activationDelay = 10ms;
    // Last moment at which a derived fixture can change the environment before the controller is
    // built and started.
    beforeStart();
    auto signIn = std::make_unique<ConsoleSignIn>(secrets_, config, limits);
    // The plain pointer has to be taken before the move below, which leaves signIn empty. The
    // controller owns the object from then on and flow only borrows it.
    flow = signIn.get();
    app::AppController& a = makeApp(std::move(signIn), config, limits);
    listener = std::make_unique<Listener>(a);
    QFuture<void> started = a.start();
    // start() is asynchronous, so the event loop must run until its future finishes; the phase is
    // not worth checking earlier.
    ASSERT_TRUE(spinUntil([&] { return started.isFinished(); }));
    ASSERT_EQ(a.phase(), Phase::signedOut);
    ctx = std::make_unique<app::ScreenContext>(app::ScreenContext{a, a.desk(), services_, a.config(), "", {}});
    view.reset(flow->screen("signed-out", *ctx));
    view->resize(900, 900);
    view->show();
    settle();
  }
  // The view goes first, while the controller it works with still exists. The search for secrets
  // comes last, so that it also sees what is written while the app shuts down.
  void TearDown() override {
    view.reset();
    listener.reset();
    AppFixture::TearDown();
    expectNoSecretsIn(home_.path(), {"tkn-", "pw-admin-1", "pw-analyst-1", "pw-new-user-1"});
  }
  virtual void beforeStart() {}
  // An unchecked cast that relies on view holding the screen made in SetUp. After view.reset()
  // neither this nor waitShown may be called, which is why the tests that switch to the full shell
  // use their own root from there on.
  app::SignInView& sv() { return *static_cast<app::SignInView*>(view.get()); }
  // A short fixed wait for steps that offer no condition to poll, such as a check that fails
  // locally and only puts up a note.
  void settle() { spin(30ms); }
  // The widgets show the flow as it stands: a change of the flow is rebuilt from the event loop, so the flow
  // can be ahead of the screen for a while on a crowded machine.
  bool current() { return !sv().rebuildPending(); }
  // Needs all three at once: no rebuild pending, the named screen showing, and no request running.
  // Typing before that could go into widgets that are about to be replaced.
  bool waitShown(const std::string& name) {
    return spinUntil([&] { return current() && sv().shown() == name && !flow->flow().busy; });
  }
  // Clears the field first, so text kept from an earlier attempt is not added to. A failed ASSERT
  // leaves only this helper, not the calling test, which then runs on with the failure recorded;
  // the same holds for press and enter.
  void type(const QString& label, const QString& text) {
    QLineEdit* e = field(view.get(), label);
    ASSERT_NE(e, nullptr) << label.toStdString() << " on " << sv().shown();
    e->clear();
    e->setFocus();
    QTest::keyClicks(e, text);
  }
  // Sends a real mouse event instead of calling the handler, so the path from the widget to the
  // flow is tested too.
  void press(const QString& label) {
    TnButton* b = button(view.get(), label);
    ASSERT_NE(b, nullptr) << label.toStdString() << " on " << sv().shown();
    QTest::mouseClick(b, Qt::LeftButton);
  }
  // Submits with the Return key from inside a field, the keyboard's way to the same step as the
  // button.
  void enter(const QString& label) {
    QLineEdit* e = field(view.get(), label);
    ASSERT_NE(e, nullptr) << label.toStdString();
    QTest::keyClick(e, Qt::Key_Return);
  }
  // Returns as soon as the keys are sent. The answer arrives through the event loop, so the caller
  // must wait for the screen or state it expects. The sign-in screen has to be showing already.
  void signInAs(const std::string& email, const std::string& password) {
    type("E-mail", QString::fromStdString(email));
    type("Password", QString::fromStdString(password));
    enter("Password");
  }
  std::string stored() const {
    return secrets_.items.value("session " + identity.url().toString()).toStdString();
  }

  IdentityDouble identity;
  // Built from identity, so it must stay declared after it: members are constructed in this order
  // and destroyed in reverse.
  ConsoleDouble console{identity};
  ConsoleSignIn* flow = nullptr;
  std::unique_ptr<Listener> listener;
  std::unique_ptr<app::ScreenContext> ctx;
  // Declared after ctx, from which the screen is built, so the screen is destroyed first even if
  // TearDown did not get to it.
  std::unique_ptr<QWidget> view;
};

TEST_F(SignInFlow, NewAccountToOnboarding) {
  // Both answers to onboarding run in one app, so the second pass also shows that a sign-up works
  // after a sign-out. Each pass has its own address, as the first one is already registered by
  // then.
  for (const char* choice : {"Record", "Not now"}) {
    SCOPED_TRACE(choice);
    const std::string email = std::string(choice) == "Record" ? "new@firm.test" : "later@firm.test";
    press("Create an account");
    ASSERT_TRUE(waitShown("sign-up"));
    type("Work e-mail", QString::fromStdString(email));
    type("Password", "pw-new-user-1");
    type("Repeat password", "pw-new-user-2");
    enter("Repeat password");
    settle();
    EXPECT_EQ(noteText(view.get()), "The two passwords differ.");
    EXPECT_EQ(field(view.get(), "Password")->text(), "");
    EXPECT_TRUE(identity.http().requestsTo("/RegisterUser").empty() || email != "new@firm.test");
    // Typed again because the mismatch emptied the field.
    type("Password", "pw-new-user-1");
    type("Repeat password", "pw-new-user-1");
    press("Create account");
    ASSERT_TRUE(waitShown("confirm-sign-up"));
    type("Code", QString::fromStdString(*identity.lastEmailedCode(email)));
    press("Confirm");
    ASSERT_TRUE(waitShown("sign-in"));
    EXPECT_EQ(noteText(view.get()), "Your account is ready. Sign in to set up your authenticator app.");
    EXPECT_EQ(field(view.get(), "E-mail")->text().toStdString(), email);
    type("Password", "pw-new-user-1");
    enter("Password");
    // Waits for the enrolment as well as the screen, since the screen's name can be right before
    // the key has arrived and the enrolment is dereferenced below.
    ASSERT_TRUE(spinUntil(
        [&] { return current() && sv().shown() == "totp-setup" && flow->flow().enrolment && !flow->flow().busy; }));
    // The password alone does not complete the sign-in; the phase moves on only after the
    // authenticator is set up.
    EXPECT_EQ(app_->phase(), Phase::signingIn);
    // The key as the screen shows it, typed into an "authenticator".
    QWidget* key = view->findChild<QWidget*>(QStringLiteral("key"));
    ASSERT_NE(key, nullptr);
    // Spaces in the displayed key are only for reading: "ABCD EFGH" would become "ABCDEFGH", the
    // form that must equal the flow's secret and that is decoded next.
    const std::string shownKey = static_cast<QLabel*>(key)->text().remove(' ').toStdString();
    EXPECT_EQ(shownKey, flow->flow().enrolment->secret);
    // The code is computed for the identity double's own clock, not the system's, because that is
    // the clock the tests move.
    type("Code", QString::fromStdString(totp(base32Decode(shownKey), identity.now)));
    press("Finish set-up");
    ASSERT_TRUE(spinUntil([&] { return app_->phase() == Phase::onboarding; }));
    EXPECT_EQ(app_->access(), Access::console);
    ASSERT_TRUE(app_->me());
    EXPECT_TRUE(app_->admin());
    ASSERT_TRUE(waitShown("onboarding"));
    EXPECT_NE(button(view.get(), "Record"), nullptr);
    EXPECT_FALSE(button(view.get(), "Record")->props().onPressed);  // unavailable until chosen and ticked
    EXPECT_FALSE(stored().empty());
    if (std::string(choice) == "Record") {
      // findChild returns the first check box, here the choice whose recorded value is
      // "synthetic", as the request body below confirms.
      QTest::mouseClick(view->findChild<TnCheck*>(), Qt::LeftButton);  // the first value
      for (TnCheck* c : view->findChildren<TnCheck*>())
        if (c->accessibleName().startsWith("I confirm this on behalf of Example firm")) QTest::mouseClick(c, Qt::LeftButton);
      settle();
      EXPECT_TRUE(button(view.get(), "Record")->props().onPressed);
      press("Record");
      ASSERT_TRUE(spinUntil([&] { return app_->phase() == Phase::signedIn; }));
      // The phase and the account are waited for separately, as the new attestation is visible
      // only once the account data carries it.
      ASSERT_TRUE(spinUntil([&] { return app_->me() && app_->me()->firm().attestation() == "synthetic"; }));
      EXPECT_EQ(console.http().requestsTo("/firm/attestation").back().body, R"({"attestation":"synthetic"})");
    } else {
      press("Not now");
      // Declining still opens the app, but the firm stays without an attestation.
      ASSERT_TRUE(spinUntil([&] { return app_->phase() == Phase::signedIn; }));
      EXPECT_FALSE(app_->me()->firm().attestation());
    }
    // The console routes are offered now.
    bool console = false;
    // Passes when at least one console route is offered. The local bool hides the fixture's
    // console double until the end of the loop body.
    for (const auto& r : app::routeInfos())
      if (r.kind == app::RouteKind::console) console = console || app::routeOffered(*app_, r.id);
    EXPECT_TRUE(console);
    // The reason given here must come back as the note on the sign-in screen, which is also where
    // the next pass begins.
    flow->signOut("You signed out.");
    ASSERT_TRUE(waitShown("sign-in"));
    settle();
    EXPECT_EQ(noteText(view.get()), "You signed out.");
  }
}

TEST_F(SignInFlow, AnalystSkipsOnboardingAndMistakesAreCleared) {
  signInAs("analyst@firm.test", "wrong password");
  // The screen stays the same after a wrong password, so its name cannot tell that the answer
  // came. The note can.
  ASSERT_TRUE(spinUntil([&] { return !flow->flow().busy && !noteText(view.get()).isEmpty(); }));
  EXPECT_EQ(noteText(view.get()), "The e-mail address or password is not right. Check both and try again.");
  EXPECT_EQ(field(view.get(), "E-mail")->text(), "analyst@firm.test");
  EXPECT_EQ(field(view.get(), "Password")->text(), "");
  // Checks before anything is sent.
  const std::size_t sent = identity.http().requests().size();
  // The address is still filled in but the password was emptied, so the flow must stop by itself;
  // the unchanged request count proves that nothing went out.
  press("Sign in");
  settle();
  EXPECT_EQ(noteText(view.get()), "Enter your password.");
  EXPECT_EQ(identity.http().requests().size(), sent);

  signInAs("analyst@firm.test", "pw-analyst-1");
  ASSERT_TRUE(waitShown("second-factor"));
  // Five digits are one short, which is refused with a different message from that for a complete
  // but wrong code.
  type("Code", "12345");
  enter("Code");
  settle();
  EXPECT_EQ(noteText(view.get()), "Enter the 6 digits your authenticator app shows.");
  const std::string right = identity.codeFor("analyst@firm.test");
  // Guarantees a wrong code: "000000" is used unless it happens to be the right one, and then
  // "111111" is.
  type("Code", right == "000000" ? "111111" : "000000");
  press("Verify");
  ASSERT_TRUE(spinUntil([&] { return !flow->flow().busy && !noteText(view.get()).isEmpty(); }));
  EXPECT_EQ(noteText(view.get()), "That code is not right. Enter the 6-digit code your authenticator app shows now.");
  EXPECT_EQ(field(view.get(), "Code")->text(), "");
  // One wrong code must not use up the challenge. The code read earlier still holds because this
  // test never moves the double's clock.
  type("Code", QString::fromStdString(right));
  enter("Code");
  // The account arriving is the sign of success. An analyst goes straight to signedIn although no
  // attestation was given for the firm.
  ASSERT_TRUE(spinUntil([&] { return app_->me().has_value(); }));
  settle();
  EXPECT_EQ(app_->phase(), Phase::signedIn);
  EXPECT_FALSE(app_->admin());
}

TEST_F(SignInFlow, ExpiredChallengeAndResetForAnUnknownAddress) {
  signInAs("admin@firm.test", "pw-admin-1");
  ASSERT_TRUE(waitShown("second-factor"));
  // The clock moves before the code is computed, so the code is current and only the age of the
  // challenge can be the reason for the refusal.
  identity.now += 181;
  type("Code", QString::fromStdString(identity.codeFor("admin@firm.test")));
  enter("Code");
  ASSERT_TRUE(waitShown("sign-in"));
  EXPECT_EQ(app_->phase(), Phase::signedOut);
  EXPECT_EQ(noteText(view.get()), "The sign-in took too long. Start again with your e-mail and password.");

  // An unknown and a known address must lead to the same screen and the same sentence, so the
  // answer does not tell which accounts exist. The known one comes last, as it goes on to change
  // the password.
  for (const char* who : {"nobody@firm.test", "admin@firm.test"}) {
    press("Forgot your password?");
    ASSERT_TRUE(waitShown("reset"));
    type("E-mail", who);
    press("Send code");
    ASSERT_TRUE(waitShown("confirm-reset"));
    EXPECT_NE(view->findChild<QLabel*>(), nullptr);
    bool said = false;
    // The sentence sits in a label without a name of its own, so all visible labels are compared
    // with the text for this address.
    for (QLabel* l : view->findChildren<QLabel*>())
      said = said || (l->isVisible() && l->text() == QString("If an account exists for %1, we sent a code to it.").arg(who));
    EXPECT_TRUE(said) << who;
    if (std::string(who) == "admin@firm.test") {
      type("Code", QString::fromStdString(*identity.lastEmailedCode(who)));
      type("New password", "pw-admin-2x");
      type("Repeat new password", "pw-admin-2x");
      press("Set password");
      ASSERT_TRUE(waitShown("sign-in"));
      EXPECT_EQ(noteText(view.get()), "Your password is changed. Sign in with the new one.");
      EXPECT_EQ(identity.users["admin@firm.test"].password, "pw-admin-2x");
    } else {
      // No code can be entered for an unknown address; going back returns to the sign-in screen,
      // where the next pass starts.
      flow->back();
      ASSERT_TRUE(waitShown("sign-in"));
    }
  }
}

TEST_F(SignInFlow, BackDropsTheLateAnswer) {
  // The next password request gets a valid challenge, but 600 ms late, which leaves time to go
  // back while it is still under way.
  identity.overrideNext("PasswordSignIn",
                        HttpResponse::json(200, Json{{"challenge", "totp"}, {"challenge_id", "late"}}, 600ms));
  signInAs("admin@firm.test", "pw-admin-1");
  spin(50ms);
  EXPECT_TRUE(flow->flow().busy);
  flow->back();
  // With the 50 ms before it this makes 950 ms, well past the 600 ms delay, so the late answer has
  // had time to arrive before the checks.
  spin(900ms);
  EXPECT_EQ(sv().shown(), "sign-in");
  EXPECT_EQ(app_->phase(), Phase::signedOut);
  // A challenge here would mean that the dropped answer was still taken over, with the id "late".
  EXPECT_FALSE(flow->flow().challenge);
}

TEST_F(SignInFlow, SignOutAndConsole401LeaveNothingBehind) {
  // Points at a library that does not exist; the desk is still expected to start and to have an
  // engine.
  setenv("TARNWICK_LIB", "/nonexistent/libtarnwick.so", 1);
  // Ends the session in two ways, by the user and by the console's refusal. Both must leave the
  // same state, and only the reason differs.
  for (const char* how : {"sign-out", "401"}) {
    SCOPED_TRACE(how);
    signInAs("admin@firm.test", "pw-admin-1");
    ASSERT_TRUE(waitShown("second-factor"));
    type("Code", QString::fromStdString(identity.codeFor("admin@firm.test")));
    enter("Code");
    ASSERT_TRUE(spinUntil([&] { return app_->me().has_value(); }));
    EXPECT_FALSE(stored().empty());
    QFuture<void> desk = app_->startDesk();
    ASSERT_TRUE(spinUntil([&] { return desk.isFinished(); }));
    ASSERT_NE(app_->desk().engine(), nullptr);
    // Starts a load under the key "jobs" that belongs to this session. The end of the test uses
    // the same key to show that it was forgotten.
    QFuture<Json> before = app_->load<Json>("jobs", [&] { return app_->api().call("jobs"); });
    // The count runs on across both passes, 0 before the first and 1 before the second, so the
    // check below is relative.
    const int stops = listener->stopped;
    if (std::string(how) == "sign-out") {
      flow->signOut("You signed out.");
    } else {
      // No sign-out is asked for here: a 401 to an ordinary console call has to end the session by
      // itself.
      console.http().queue(HttpResponse::json(401, Json{{"error", "expired"}}));
      auto f = app_->api().call("keys");
      ASSERT_TRUE(spinUntil([&] { return f.isFinished(); }));
    }
    ASSERT_TRUE(spinUntil([&] { return app_->phase() == Phase::signedOut; }));
    // The extra time lets the clean-up finish and would also reveal a second signingOut, since
    // exactly one is allowed.
    spin(50ms);
    EXPECT_EQ(listener->stopped, stops + 1);
    EXPECT_FALSE(app_->me());
    EXPECT_EQ(app_->access(), Access::none);
    EXPECT_TRUE(stored().empty());
    EXPECT_FALSE(flow->idToken());
    EXPECT_EQ(app_->desk().engine(), nullptr);
    EXPECT_EQ(app_->phaseReason(),
              std::string(how) == "401" ? "Your session ended. Sign in again." : "You signed out.");
    // Every load runs again after the next sign-in.
    int loads = 0;
    app_->load<Json>("jobs", [&] {
      ++loads;
      return app_->api().call("jobs");
    });
    // Load calls its function at once, so no wait is needed. A count of 0 would mean that the
    // result from the ended session was handed out again.
    EXPECT_EQ(loads, 1);
  }
  EXPECT_GE(identity.calls["RevokeSignIn"], 1);
}

TEST_F(SignInFlow, ActivationToastAndAnAccountThatCannotLoad) {
  std::vector<QString> toasts;
  QObject::connect(app_.get(), &app::AppController::notice, [&](const QString& t, TnTone) { toasts.push_back(t); });
  // Queued before the sign-in so that the first console request, the one for the account, receives
  // the 503.
  console.http().queue(HttpResponse::json(503, Json{{"error", "unreachable"}}));
  signInAs("admin@firm.test", "pw-admin-1");
  ASSERT_TRUE(waitShown("second-factor"));
  type("Code", QString::fromStdString(identity.codeFor("admin@firm.test")));
  enter("Code");
  ASSERT_TRUE(spinUntil([&] { return flow->meError().has_value(); }));
  EXPECT_EQ(*flow->meError(), "unreachable");
  EXPECT_FALSE(app_->me());
  // A failed account load does not undo the sign-in: the session stays and only the account is
  // missing.
  EXPECT_EQ(app_->phase(), Phase::signedIn);
  // The shell as the user sees it: the console overview tells why and offers "Try again"; the access status
  // item says the console is unreachable, its tooltip the reason.
  view.reset();
  // The full shell is built on the same controller, already signed in with a failed load, so it
  // must show that state from the start and not only when it changes.
  auto root = std::make_unique<app::TarnwickApp>(*app_);
  root->resize(1200, 760);
  root->show();
  // Both helpers search anew on each call, because the shell may replace these widgets and a kept
  // pointer could dangle.
  const auto statusItem = [&]() -> QWidget* { return root->findChild<QWidget*>(QStringLiteral("tnStatusAccess")); };
  const auto shownPage = [&](const char* name) { return root->findChild<QWidget*>(QString::fromUtf8(name)); };
  ASSERT_TRUE(spinUntil([&] { return shownPage("tnAccountUnavailable") != nullptr; }));
  ASSERT_NE(statusItem(), nullptr);
  EXPECT_EQ(statusItem()->accessibleName(), "Console unreachable");
  EXPECT_EQ(statusItem()->toolTip(), "unreachable");
  bool noted = false;
  for (QWidget* w : shownPage("tnAccountUnavailable")->findChildren<QWidget*>())
    noted = noted || (w->isVisible() && w->accessibleName() == "Could not load your account: unreachable");
  EXPECT_TRUE(noted);
  root->grab().save(QDir::current().absoluteFilePath("account_unavailable.png"));
  // "Try again" loads the account; the overview and the e-mail in the status bar follow.
  TnButton* again = button(root.get(), "Try again");
  ASSERT_NE(again, nullptr);
  // The single 503 has been used up, so this attempt gets the double's normal answer.
  QTest::mouseClick(again, Qt::LeftButton);
  ASSERT_TRUE(spinUntil([&] { return app_->me().has_value(); }));
  EXPECT_FALSE(flow->meError());
  // Page and status item need not change in the same turn of the event loop, so both are awaited
  // together; the null check covers a moment without the item.
  ASSERT_TRUE(spinUntil([&] {
    return shownPage("tnAccountUnavailable") == nullptr && statusItem() != nullptr &&
           statusItem()->accessibleName() == "admin@firm.test";
  })) << (shownPage("tnAccountUnavailable") != nullptr) << " "
             << (statusItem() ? statusItem()->accessibleName().toStdString() : "none");
  EXPECT_EQ(shownPage("tnLoadingAccount"), nullptr);
  // Gone before answers are queued, so that no screen's own request can take one of them.
  root.reset();

  // The queue becomes 403, 200, 403, 200: each call is refused once as "still activating" and
  // succeeds when repeated, so one call uses two answers.
  for (int i = 0; i < 2; ++i) {
    console.http().queue(HttpResponse::json(403, Json{{"error", "Key still activating"}}));
    console.http().queue(HttpResponse::json(200, Json::object()));
  }
  toasts.clear();
  for (int i = 0; i < 2; ++i) {
    auto f = app_->api().call("keys");
    ASSERT_TRUE(spinUntil([&] { return f.isFinished(); }, 40000));
  }
  // Two calls each met the refusal, yet the user is told once.
  EXPECT_EQ(toasts, std::vector<QString>{"Activating your firm's API key. This takes up to two minutes after sign-up."});
}

// An unreadable "me" (status 200, a body that is no JSON) is a failure the shell names, not an empty firm.
TEST_F(SignInFlow, AnUnreadableAccountIsNamedNotShownAsAnEmptyFirm) {
  HttpResponse html;
  html.body = "<html><body>Gateway</body></html>";
  // Must be in the queue before the sign-in, so that it answers the account request.
  console.http().queue(html);
  signInAs("admin@firm.test", "pw-admin-1");
  ASSERT_TRUE(waitShown("second-factor"));
  type("Code", QString::fromStdString(identity.codeFor("admin@firm.test")));
  enter("Code");
  ASSERT_TRUE(spinUntil([&] { return flow->meError().has_value(); }));
  // The user gets a general sentence, not the parser's error or the page's HTML.
  const std::string reason = "The Tarnwick API sent an answer Tarnwick cannot read. Try again.";
  EXPECT_EQ(*flow->meError(), reason);
  EXPECT_FALSE(app_->me());
  view.reset();
  auto root = std::make_unique<app::TarnwickApp>(*app_);
  root->resize(1200, 760);
  root->show();
  ASSERT_TRUE(spinUntil(
      [&] { return root->findChild<QWidget*>(QStringLiteral("tnAccountUnavailable")) != nullptr; }));
  auto* status = root->findChild<QWidget*>(QStringLiteral("tnStatusAccess"));
  ASSERT_NE(status, nullptr);
  EXPECT_EQ(status->accessibleName(), "Console unreachable");
  bool noted = false;
  for (QWidget* w : root->findChildren<QWidget*>())
    noted = noted || (w->isVisible() && w->accessibleName() ==
                                            QString::fromStdString("Could not load your account: " + reason));
  EXPECT_TRUE(noted);
}

// TN_GOTO naming a console page: the page is offered only once "me" has arrived, and is shown then.
class SignInFlowWithGoto : public SignInFlow {
 protected:
  // Called from SetUp ahead of the controller, so the start target is in place when the app
  // starts.
  void beforeStart() override { setenv("TN_GOTO", "jobs?job=j-1", 1); }
};

TEST_F(SignInFlowWithGoto, ConsoleRouteOfTheStartIsShownOnceTheAccountArrives) {
  signInAs("admin@firm.test", "pw-admin-1");
  ASSERT_TRUE(waitShown("second-factor"));
  type("Code", QString::fromStdString(identity.codeFor("admin@firm.test")));
  enter("Code");
  ASSERT_TRUE(spinUntil([&] { return app_->me().has_value(); }));
  settle();
  // "jobs?job=j-1" is split at the question mark into the route "jobs" and the parameter job =
  // "j-1".
  EXPECT_EQ(app_->route(), "jobs");
  EXPECT_EQ(app_->params(), (app::Params{{"job", "j-1"}}));
  // Another "me" (after "Try again", or an attestation) does not move the user again.
  app_->go("keys");
  // The start target must be used only once. If reloading the account applied it again, the user
  // would be thrown from "keys" back to "jobs".
  flow->reloadAccount();
  ASSERT_TRUE(spinUntil([&] { return !app_->loadsPending(); }));
  settle();
  EXPECT_EQ(app_->route(), "keys");
}

// A sign-in kept in the keychain from an earlier run: the next start restores it and loads the account,
// whatever the order in which the restore's steps finish: a keychain that answers late, and a session whose
// tokens have expired (the refresh token renews them first).
class KeptSignIn : public AppFixture {
 protected:
  // No controller is made here: a test first fills the keychain with keep() and then calls
  // start(), since the restore reads it during the start. Overlapping requests are allowed because
  // the restore and the shell may both be asking at once.
  void SetUp() override {
    AppFixture::SetUp();
    identity.addUser("admin@firm.test", "pw-admin-1");
    console.addMember("admin@firm.test", "admin", "firm-a", "Firm A", "synthetic");
    identity.http().allowOverlap(true);
    console.http().allowOverlap(true);
  }
  // The shell refers to the controller, so it is destroyed before the base class takes that down.
  void TearDown() override {
    root.reset();
    AppFixture::TearDown();
  }
  // The tokens are issued by the identity double itself, so the services recognise them as they
  // would those of a real earlier sign-in.
  void keep(bool expired) {
    const Json t = identity.issue("admin@firm.test");
    // The address inside the session is fully encoded and has no trailing slash, unlike the one in
    // the keychain item's name below. Decoding further down passes the same form.
    Session s{
        identity.url().toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString(),
        "admin@firm.test",
        Tokens{t["id_token"], t["access_token"], t["refresh_token"], systemNow() + std::chrono::hours(1)}};
    // Two clocks are involved. The app judges by system time and the double by its own, so both
    // expiries are set ten minutes back (600 seconds); otherwise the two sides would disagree
    // about the same token.
    if (expired) {
      s.tokens.expiresAt = systemNow() - std::chrono::minutes(10);
      identity.tokens[s.tokens.idToken].expiresAt = identity.now - 600;  // the console refuses it too
    }
    secrets_.items.insert("session " + identity.url().toString(),
                          QString::fromStdString(SessionStore::encode(s)));
  }
  // The shell is shown before the controller starts, so it lives through every step of the
  // restore. The future is not awaited; tests poll the phase instead.
  void start() {
    app::AppConfig config = app::AppConfig::builtIn();
    config.identityUrl = identity.url().toString().toStdString();
    config.consoleUrl = console.url().toString().toStdString();
    app::AppLimits limits = shortLimits();
    // Ample room for the 400 ms keychain delay and a slow machine, so that the wait at start does
    // not run out first.
    limits.startWait = 20000ms;
    limits.identityTimeout = 20000ms;
    app::AppController& a =
        makeApp(std::make_unique<ConsoleSignIn>(secrets_, config, limits), config, limits);
    root = std::make_unique<app::TarnwickApp>(a);
    root->resize(1200, 760);
    root->show();
    a.start();
  }
  // The account as the user sees it: the e-mail in the status bar and no loading line.
  bool accountShown() {
    auto* status = root->findChild<QWidget*>(QStringLiteral("tnStatusAccess"));
    return app_->me().has_value() && status != nullptr && status->accessibleName() == "admin@firm.test" &&
           root->findChild<QWidget*>(QStringLiteral("tnLoadingAccount")) == nullptr;
  }

  IdentityDouble identity;
  ConsoleDouble console{identity};
  std::unique_ptr<app::TarnwickApp> root;
};

TEST_F(KeptSignIn, ASlowKeychainReadStillLoadsTheAccount) {
  keep(false);
  // Has to be set before start(), as the restore reads the keychain right away.
  secrets_.readDelay = 400ms;
  start();
  ASSERT_TRUE(spinUntil([&] { return app_->phase() == Phase::signedIn; }));
  EXPECT_EQ(app_->access(), Access::console);
  EXPECT_TRUE(spinUntil([&] { return accountShown(); }));
  // The kept tokens are valid for another hour, so a renewal here would be needless.
  EXPECT_EQ(identity.calls["RenewTokens"], 0);
}

TEST_F(KeptSignIn, ExpiredTokensAreRenewedAndTheAccountLoads) {
  keep(true);
  start();
  ASSERT_TRUE(spinUntil([&] { return app_->phase() == Phase::signedIn; }));
  EXPECT_TRUE(spinUntil([&] { return accountShown(); }));
  // Exactly one renewal, even though several parts of the app may need a valid token during the
  // start.
  EXPECT_EQ(identity.calls["RenewTokens"], 1);
  // The renewed session is the one kept for the next start.
  const std::optional<Session> kept = SessionStore::decode(
      secrets_.items.value("session " + identity.url().toString()).toStdString(),
      identity.url().toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString());
  ASSERT_TRUE(kept);
  // The session put in by keep(true) expired ten minutes ago, so a future expiry can only come
  // from the renewed one.
  EXPECT_GT(kept->tokens.expiresAt, systemNow());
}

TEST_F(SignInFlow, PasskeysThroughTheController) {
  // Without a sign-in the list is refused before any request.
  auto none = app_->cognito().listPasskeys();
  ASSERT_TRUE(spinUntil([&] { return none.isFinished(); }));
  // The refusal travels inside the future and is thrown only when the result is read.
  EXPECT_THROW(none.result(), AuthException);
  EXPECT_TRUE(identity.http().requestsTo("/ListWebAuthnCredentials").empty());

  identity.users["admin@firm.test"].passkeys = Json::array({Json{{"FriendlyCredentialName", "Laptop"}, {"CredentialId", "p1"}}});
  signInAs("admin@firm.test", "pw-admin-1");
  ASSERT_TRUE(waitShown("second-factor"));
  type("Code", QString::fromStdString(identity.codeFor("admin@firm.test")));
  enter("Code");
  ASSERT_TRUE(spinUntil([&] { return app_->me().has_value(); }));
  auto list = app_->load<Json>("passkeys", [&] { return app_->cognito().listPasskeys(); });
  ASSERT_TRUE(spinUntil([&] { return list.isFinished(); }));
  ASSERT_EQ(list.result().size(), 1u);
  EXPECT_EQ(list.result()[0]["CredentialId"], "p1");
  const HttpRequest sent = identity.http().requestsTo("/ListWebAuthnCredentials").back();
  // The passkey request must carry the access token of the current session, not the ID token.
  EXPECT_EQ(sent.headers.at("authorization"), "Bearer " + flow->store().current()->tokens.accessToken);

  // A controller without console sign-in has no identity client.
  app::AppController plain(services_, app::AppConfig::builtIn(), shortLimits());
  // Throws instead of returning an unusable client, so a caller notices the missing console
  // sign-in at once.
  EXPECT_THROW(plain.cognito(), std::logic_error);
}

}  // namespace
}  // namespace tn::testing
