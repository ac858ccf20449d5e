/*
 * Runs console sign-in as a state machine around flow_, the record the cards are built from, and
 * announces changes to it with flowChanged. A password leads to a challenge, then to a code or an
 * authenticator enrolment, and acceptTokens stores the session, opens console access and loads
 * "me". Requests for these steps take a number from nextAttempt, and a continuation whose number
 * has been overtaken drops its answer. signOut undoes all of this in a fixed order. attach has to
 * come before the steps that drive the controller, as they use app_.
 */
#include "auth/console_sign_in.h"

#include <QMetaObject>
#include <QPromise>
#include <QRandomGenerator>
#include <QTimer>

#include "app/controller.h"
#include "app/logging.h"
#include "app/routes.h"
#include "app/screen_context.h"
#include "app/start_options.h"
#include "auth/sign_in_view.h"
#include "desktop/app/state.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_api/otp_uri.h"

namespace tn::app {

namespace {

const char kSessionEnded[] = "Your session ended. Sign in again.";

// Secure storage for a platform that has none: every call answers Unavailable, so the sign-in lives in
// memory for the run.
class NoStorage : public SecureStorage {
 public:
  void read(const QString&, std::function<void(SecretResult)> done) override { later(std::move(done)); }
  void write(const QString&, const QString&, std::function<void(SecretResult)> done) override {
    later(std::move(done));
  }
  void remove(const QString&, std::function<void(SecretResult)> done) override { later(std::move(done)); }

 private:
  // Answers from a zero timer, so done runs from the event loop and not inside the caller's own
  // read, write or remove call.
  static void later(std::function<void(SecretResult)> done) {
    QTimer::singleShot(0, [done] {
      done(SecretResult{SecretStatus::Unavailable, std::nullopt, QStringLiteral("no keychain on this system")});
    });
  }
};

// Rethrowing is how the type inside an exception_ptr is found. The two specific handlers stand
// before std::exception because the first matching handler wins.
QString textOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const AuthException& a) {
    return QString::fromStdString(a.what());
  } catch (const ApiException& a) {
    return QString::fromStdString(a.message());
  } catch (const std::exception& a) {
    return QString::fromStdString(a.what());
  }
  return QStringLiteral("Something went wrong. Try again.");
}

// Anything but an AuthException has no code here and gives "", which matches none of the special
// cases in failed().
std::string codeOf(const std::exception_ptr& e) {
  try {
    std::rethrow_exception(e);
  } catch (const AuthException& a) {
    return a.code();
  } catch (...) {
  }
  return "";
}

}  // namespace

ConsoleSignIn::ConsoleSignIn(SecureStorage& storage, const AppConfig& config, const AppLimits& limits)
    : storage_(storage), config_(config), limits_(limits) {
  const QUrl identity(QString::fromStdString(config_.identityUrl));
  cognito_ = std::make_unique<Cognito>(CognitoConfig{identity, limits_.identityTimeout, limits_.identityReplyLimit});
  // The store is given a reference to the client, so cognito_ has to be built before it.
  store_ = std::make_unique<SessionStore>(storage_, *cognito_, identity, limits_.refreshMargin);
  connect(store_.get(), &SessionStore::ended, this, [this](const QString& reason) { signOut(reason); });
}

ConsoleSignIn::~ConsoleSignIn() = default;

void ConsoleSignIn::attach(AppController& app) {
  app_ = &app;
  // With app as the context object, the connection ends when either the store or the controller is
  // destroyed.
  connect(store_.get(), &SessionStore::notice, &app, [&app](const QString& text) {
    emit app.notice(text, TnTone::warn);
  });
}

void ConsoleSignIn::changed() {
  emit flowChanged();
}

// Raising the number is what cancels: if attempt 4 is waiting and back() makes it 5, the answer to
// 4 no longer counts as current and is dropped.
int ConsoleSignIn::nextAttempt() {
  return ++attempt_;
}

QFuture<RestoreResult> ConsoleSignIn::restore(const StartOptions& options) {
  // Kept for loadMe, since a console route may not be offered until "me" has arrived.
  pendingGoto_ = options.gotoRoute;
  return store_->restore(options.session) | tn::then(this, [this](SessionRestore r) {
           // A restore that signed in loads "me" once the controller has applied it (restored()).
           if (!r.signedIn && !r.reason.isEmpty() && !flow_.example) {
             // An example screen of TN_SCREEN keeps its own content; the reason still reaches the controller.
             flow_.note = r.reason;
             flow_.noteTone = TnTone::bad;
           }
           return RestoreResult{r.signedIn, r.reason};
         });
}

void ConsoleSignIn::restored() {
  if (app_ != nullptr && app_->access() == Access::console && store_->idToken()) loadMe();
}

std::optional<std::string> ConsoleSignIn::idToken() const {
  return store_->idToken();
}

QFuture<void> ConsoleSignIn::freshen() {
  return store_->freshen();
}

void ConsoleSignIn::sessionEnded() {
  // A late 401 for a call made before the sign-out ends nothing more.
  if (!store_->current()) return;
  signOut(kSessionEnded);
}

void ConsoleSignIn::signOut(QString reason) {
  // The signals and controller calls below can lead back here; the flag makes such a nested
  // sign-out do nothing.
  if (signingOut_ || app_ == nullptr) return;
  signingOut_ = true;
  // Answers still on their way to an earlier step must not write into the cleared flow.
  nextAttempt();
  // The desk's live model and any other listener stop before anything is cleared.
  emit app_->signingOut();
  // The refresh token is needed for the revocation, so this comes before store_->clear(). Sign-out
  // does not wait for the reply.
  if (const auto& s = store_->current(); s && !s->tokens.refreshToken.empty())
    cognito_->revoke(s->tokens.refreshToken, limits_.revokeLimit) | tn::then(this, [](QFuture<void> f) {
      // waitForFinished rethrows a failed revocation; it is swallowed because the local sign-out
      // stands either way.
      try {
        f.waitForFinished();
      } catch (...) {
      }
    });
  store_->clear();
  app_->setMe(std::nullopt);
  app_->invalidate();
  app_->dropHostedEngine();
  meError_.reset();
  pendingGoto_.reset();
  onboardingDismissed_ = false;
  // Also drops the challenge and the enrolment. The reason goes both into the new flow and to the
  // controller with the phase.
  flow_ = SignInFlow{};
  flow_.note = reason;
  flow_.noteTone = TnTone::neutral;
  app_->setAccess(Access::none);
  app_->go(app_->defaultRoute());
  // Set after the session, account and flow are cleared, so whoever reacts to the phase finds
  // nothing left of the former user.
  app_->setPhase(Phase::signedOut, reason);
  signingOut_ = false;
  changed();
}

// Replaces the old note and ends the busy state, but leaves the e-mail, challenge and enrolment
// alone; callers that must drop those do so first.
void ConsoleSignIn::show(std::string screen, QString note, TnTone tone) {
  flow_.screen = std::move(screen);
  flow_.note = std::move(note);
  flow_.noteTone = tone;
  flow_.busy = false;
  changed();
}

void ConsoleSignIn::failed(int attempt, const std::exception_ptr& e) {
  // Failures of an overtaken attempt are ignored, so they cannot disturb the card the user has
  // moved on to.
  if (!current(attempt)) return;
  flow_.busy = false;
  const std::string code = codeOf(e);
  // The challenge cannot be answered any more, so the user starts again from the password. The
  // phase goes back only from signingIn; a call made in another phase leaves it as it is.
  if (code == "challenge_expired") {
    flow_.challenge.reset();
    flow_.enrolment.reset();
    if (app_ != nullptr && app_->phase() == Phase::signingIn) app_->setPhase(Phase::signedOut);
    return show("sign-in", textOf(e), TnTone::bad);
  }
  // The password step can end here for an account that was never confirmed. No code is requested
  // at this point, so the typed address is shown as the destination.
  if (code == "not_confirmed") {
    flow_.codeSentTo = flow_.email;
    return show("confirm-sign-up", textOf(e), TnTone::bad);
  }
  // Other errors keep the current screen and the challenge, so a mistyped code can simply be
  // entered again.
  flow_.note = textOf(e);
  flow_.noteTone = TnTone::bad;
  changed();
}

void ConsoleSignIn::submitPassword(const std::string& email, std::string password) {
  // An example has no service behind it. Passing attempt_ itself means failed() sees a current
  // attempt and shows the message.
  if (flow_.example) return failed(attempt_, std::make_exception_ptr(AuthException(
                                                 "challenge_expired", 400,
                                                 "The sign-in took too long. Start again with your e-mail and password.")));
  const int attempt = nextAttempt();
  flow_.email = email;
  flow_.busy = true;
  flow_.note.clear();
  changed();
  cognito_->signIn(email, std::move(password)) | tn::then(this, [this, attempt](QFuture<Challenge> f) {
    if (!current(attempt)) return;
    Challenge c;
    try {
      // result() rethrows what the request failed with, so errors take the catch path.
      c = f.result();
    } catch (...) {
      return failed(attempt, std::current_exception());
    }
    flow_.challenge = c;
    flow_.note.clear();
    if (c.kind == Challenge::totp) {
      flow_.busy = false;
      flow_.screen = "second-factor";
      app_->setPhase(Phase::signingIn);
      return changed();
    }
    // Any kind other than totp needs an authenticator set up first. The screen appears while busy
    // is still true and before the enrolment exists; the second request fills it in.
    flow_.screen = "totp-setup";
    app_->setPhase(Phase::signingIn);
    changed();
    // Keeps the same attempt number, so one back() drops whichever of the two requests is still
    // open.
    cognito_->beginTotpEnrolment(c) | tn::then(this, [this, attempt](QFuture<TotpEnrolment> e) {
      if (!current(attempt)) return;
      try {
        flow_.enrolment = std::make_shared<TotpEnrolment>(e.result());
        flow_.busy = false;
        changed();
      } catch (...) {
        failed(attempt, std::current_exception());
      }
    });
  });
}

void ConsoleSignIn::submitCode(std::string code) {
  // Without a challenge there is nothing to answer, so this is handled just like an expired one
  // and leads back to the password card.
  if (flow_.example || !flow_.challenge) {
    return failed(attempt_, std::make_exception_ptr(AuthException(
                                "challenge_expired", 400,
                                "The sign-in took too long. Start again with your e-mail and password.")));
  }
  const int attempt = nextAttempt();
  flow_.busy = true;
  flow_.note.clear();
  changed();
  // Copied for the continuation, which needs the address the challenge was issued for.
  const std::string email = flow_.challenge->email;
  // The presence of an enrolment decides the call: with one, the code completes the authenticator
  // setup; without one, it answers the existing second factor.
  QFuture<Tokens> f = flow_.enrolment ? cognito_->completeTotpEnrolment(*flow_.enrolment, std::move(code))
                                      : cognito_->answerTotp(*flow_.challenge, std::move(code));
  f | tn::then(this, [this, attempt, email](QFuture<Tokens> done) {
    if (!current(attempt)) return;
    try {
      // Inside the try on purpose: result() throws for a refused code, and failed() then shows the
      // reason.
      acceptTokens(email, done.result());
    } catch (...) {
      failed(attempt, std::current_exception());
    }
  });
}

void ConsoleSignIn::acceptTokens(const std::string& email, Tokens tokens) {
  flow_.busy = false;
  flow_.challenge.reset();
  flow_.enrolment.reset();  // overwrites the secret
  flow_.note.clear();
  // The signed-in user does not see this; it is the card the next visit to sign-in starts from.
  flow_.screen = "sign-in";
  Session s;
  s.email = email;
  s.tokens = std::move(tokens);
  // Saved before access is granted and the phase changes, so code reacting to either can already
  // find the session.
  store_->save(std::move(s));
  app_->setAccess(Access::console);
  const auto& go = app_->startOptions().gotoRoute;
  // A requested route that is already offered is opened at once. Otherwise the default route shows
  // first and loadMe tries the request again.
  if (go && routeOffered(*app_, go->route)) {
    app_->go(go->route, go->params);
  } else {
    app_->go(app_->defaultRoute());
    pendingGoto_ = go;  // a console route is offered once "me" has arrived
  }
  // The route is chosen before this, so the signed-in phase starts on the right page.
  app_->setPhase(Phase::signedIn);
  changed();
  loadMe();
}

void ConsoleSignIn::back() {
  // Makes the answer to a request still under way stale, so it cannot pull the user forward again.
  nextAttempt();
  flow_.challenge.reset();
  flow_.enrolment.reset();
  if (app_ != nullptr && app_->phase() == Phase::signingIn) app_->setPhase(Phase::signedOut);
  show("sign-in");
}

void ConsoleSignIn::signUp(const std::string& email, std::string password) {
  const int attempt = nextAttempt();
  // Kept because confirmSignUp and a resend send this address, while codeSentTo is only what the
  // service reports for display.
  flow_.email = email;
  flow_.busy = true;
  changed();
  cognito_->signUp(email, std::move(password)) | tn::then(this, [this, attempt](QFuture<std::string> f) {
    if (!current(attempt)) return;
    try {
      flow_.codeSentTo = f.result();
      show("confirm-sign-up");
    } catch (...) {
      failed(attempt, std::current_exception());
    }
  });
}

void ConsoleSignIn::confirmSignUp(std::string code) {
  const int attempt = nextAttempt();
  flow_.busy = true;
  changed();
  cognito_->confirmSignUp(flow_.email, std::move(code)) | tn::then(this, [this, attempt](QFuture<void> f) {
    if (!current(attempt)) return;
    try {
      // The future carries no value; waiting on it, though already finished, is what rethrows a
      // stored failure.
      f.waitForFinished();
      // Confirming does not sign in: the user enters the password again, and that sign-in leads on
      // to the authenticator setup.
      show("sign-in", "Your account is ready. Sign in to set up your authenticator app.", TnTone::ok);
    } catch (...) {
      failed(attempt, std::current_exception());
    }
  });
}

void ConsoleSignIn::resendSignUpCode() {
  // Reads the number without raising it, so asking for a new code does not cancel a step under
  // way.
  const int attempt = attempt_;
  // Both code cards use this method; the screen tells which kind of code to ask for.
  const bool reset = flow_.screen == "confirm-reset";
  QFuture<std::string> f =
      reset ? cognito_->beginPasswordReset(flow_.email) : cognito_->resendSignUpCode(flow_.email);
  f | tn::then(this, [this, attempt](QFuture<std::string> done) {
    try {
      flow_.codeSentTo = done.result();
      if (app_ != nullptr)
        emit app_->notice(QString::fromStdString("A new code is on its way to " + flow_.codeSentTo + "."),
                          TnTone::neutral);
      changed();
    } catch (...) {
      failed(attempt, std::current_exception());
    }
  });
}

void ConsoleSignIn::beginReset(const std::string& email) {
  const int attempt = nextAttempt();
  // completeReset and a resend use this address later, as the next card asks only for the code and
  // the password.
  flow_.email = email;
  flow_.busy = true;
  changed();
  cognito_->beginPasswordReset(email) | tn::then(this, [this, attempt](QFuture<std::string> f) {
    if (!current(attempt)) return;
    try {
      flow_.codeSentTo = f.result();
      show("confirm-reset");
    } catch (...) {
      failed(attempt, std::current_exception());
    }
  });
}

void ConsoleSignIn::completeReset(std::string code, std::string password) {
  const int attempt = nextAttempt();
  flow_.busy = true;
  changed();
  cognito_->completePasswordReset(flow_.email, std::move(code), std::move(password)) |
      tn::then(this, [this, attempt](QFuture<void> f) {
        if (!current(attempt)) return;
        try {
          f.waitForFinished();
          show("sign-in", "Your password is changed. Sign in with the new one.", TnTone::ok);
        } catch (...) {
          failed(attempt, std::current_exception());
        }
      });
}

// Run after a sign-in, after a restore and on reload. Success sets the account, follows a waiting
// route, loads the modules and decides about onboarding; failure keeps the text in meError_.
void ConsoleSignIn::loadMe() {
  if (app_ == nullptr) return;
  AppController& app = *app_;
  app.load<console::Me>("me", [&app] { return app.api().me(); }) |
      tn::then(this, [this](QFuture<console::Me> f) {
        // The user may have signed out while the request ran; the answer must not bring the
        // account back.
        if (app_ == nullptr || app_->access() != Access::console) return;
        try {
          const console::Me me = f.result();
          meError_.reset();
          app_->setMe(me);
          qCInfo(lcPhase, "account loaded");
          if (pendingGoto_) {
            // Taken out as it is used, so a later reload of the account does not move the user
            // again.
            const RouteRequest go = *std::exchange(pendingGoto_, std::nullopt);
            // Unless the user has moved on while "me" loaded.
            if (!routeOffered(*app_, go.route))
              qCWarning(lcApp, "TN_GOTO: the route \"%s\" is not offered here; the default route is shown.",
                        go.route.c_str());
            else if (app_->route() == app_->defaultRoute() && go.route != app_->route())
              app_->go(go.route, go.params);
          }
          app_->loadModules();
          // A desk that failed to start gets another try now that the account is known.
          if (app_->desk().startError()) app_->startDesk();
          const std::optional<std::string> attested = me.firm().attestation();
          // No attestation and an empty one count alike. An administrator without one goes to
          // onboarding unless it was dismissed; once it is recorded, the next load takes the other
          // branch and returns to signedIn.
          if (me.admin() && (!attested || attested->empty()) && !onboardingDismissed_) {
            flow_.screen = "onboarding";
            flow_.note.clear();
            app_->setPhase(Phase::onboarding);
            changed();
          } else if (app_->phase() == Phase::onboarding) {
            app_->setPhase(Phase::signedIn);
          }
        } catch (const ApiException& e) {
          if (e.status() == 401) return;  // the sign-in has ended already
          meError_ = e.message();
          // Hands back the record held so far, so a failed reload does not replace a known account
          // with none. meError_ is set first, so its text is there by then.
          app_->setMe(app_->me());
        } catch (const std::exception& e) {
          meError_ = e.what();
          app_->setMe(app_->me());
        }
      });
}

void ConsoleSignIn::reloadAccount() {
  // Without console access there is no account to load, and an earlier error is left as it is.
  if (app_ == nullptr || app_->access() != Access::console) return;
  meError_.reset();
  app_->invalidate("me");  // notifies: the status item and the console pages show the load again
  loadMe();
}

void ConsoleSignIn::recordAttestation(const std::string& value) {
  if (flow_.example) {
    flow_.note = "This is an example; nothing was recorded.";
    flow_.noteTone = TnTone::neutral;
    return changed();
  }
  const int attempt = nextAttempt();
  flow_.busy = true;
  flow_.note.clear();
  changed();
  app_->api().recordAttestation(value) | tn::then(this, [this, attempt](QFuture<Json> f) {
    if (!current(attempt)) return;
    flow_.busy = false;
    try {
      f.result();
      // The phase is not changed here: loadMe fetches the record again and leaves onboarding once
      // it contains the attestation.
      app_->invalidate("me");
      changed();
      loadMe();
    } catch (...) {
      flow_.note = textOf(std::current_exception());
      flow_.noteTone = TnTone::bad;
      changed();
    }
  });
}

void ConsoleSignIn::dismissOnboarding() {
  // Lasts until signOut resets it, so further loads of "me" in this session do not open onboarding
  // again.
  onboardingDismissed_ = true;
  flow_.screen = "sign-in";
  if (app_ != nullptr && app_->phase() == Phase::onboarding) app_->setPhase(Phase::signedIn);
  changed();
}

void ConsoleSignIn::showExample(std::string_view name) {
  flow_ = SignInFlow{};
  // This flag keeps examples away from the service: submitPassword, submitCode and
  // recordAttestation check it before they send anything.
  flow_.example = true;
  flow_.screen = name == "signed-out" ? "sign-in" : std::string(name);
  flow_.email = "you@example.com";
  flow_.codeSentTo = "y***@example.com";
  if (name == "signed-out") flow_.note = "You signed out.";
  if (name == "totp-setup") {
    // A secret for display only, registered nowhere.
    Challenge c{Challenge::totpSetup, "example", "you@example.com"};
    flow_.challenge = c;
    auto e = std::make_shared<TotpEnrolment>();
    std::string raw;
    // 20 random bytes are 160 bits, which make 32 base32 characters of 5 bits each, the shape of a
    // real authenticator secret.
    for (int i = 0; i < 20; ++i) raw += static_cast<char>(QRandomGenerator::system()->bounded(256));
    e->secret = base32Encode(raw);
    e->email = c.email;
    flow_.enrolment = e;
  }
  if (name == "second-factor") flow_.challenge = Challenge{Challenge::totp, "example", "you@example.com"};
  changed();
}

QWidget* ConsoleSignIn::screen(std::string_view name, ScreenContext& ctx) {
  // Names outside this list give nullptr, which tells the caller that sign-in has no such screen.
  static const char* kNames[] = {"sign-in", "signed-out", "second-factor", "totp-setup", "sign-up",
                                 "confirm-sign-up", "reset", "confirm-reset", "onboarding", "signing-in"};
  bool known = false;
  for (const char* n : kNames) known = known || name == n;
  if (!known) return nullptr;
  // Read here, not from the controller's start options: the window builds its first screen before the start.
  const auto asked = startOption("TN_SCREEN");
  // Only the screen asked for by TN_SCREEN is filled with example content; "signing-in" is a known
  // name but has no example.
  if (asked && *asked == name && name != "signing-in") showExample(name);
  // The view is the same class for every known name and is not told the name; what it has to go on
  // is the flow.
  return new SignInView(*this, ctx.app);
}

std::unique_ptr<SignIn> makeConsoleSignIn(PlatformServices& platform, const AppConfig& config,
                                          const AppLimits& limits) {
  // Static because the sign-in and its store keep a reference to the storage, which must outlive
  // this call.
  static NoStorage none;
  SecureStorage& storage = platform.secrets != nullptr ? *platform.secrets : none;
  return std::make_unique<ConsoleSignIn>(storage, config, limits);
}

}  // namespace tn::app
