// The sign-in of a Tarnwick account against the identity service, behind the shell's SignIn seam: session
// restore, password and second factor, authenticator enrolment, sign-up, password reset, the onboarding of a
// firm's attestation, and the sign-out that leaves nothing of the user behind. The screens (auth/*.cpp) read
// the flow state and call the steps; every answer that arrives after "Back" or a newer attempt is dropped.
// UI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <optional>
#include <string>

#include "app/config.h"
#include "app/sign_in_seam.h"
#include "app/start_options.h"
#include "tn/platform.h"
#include "tn_api/identity_client.h"
#include "tn_api/session_store.h"
#include "tn_design_system/tokens.h"

namespace tn::app {

// Where the signed-out and signing-in screens stand.
struct SignInFlow {
  std::string screen = "sign-in";  // a screen name of the sign-in family
  std::string email;               // kept across screens and failed attempts
  std::string codeSentTo;          // the masked address of the last e-mailed code
  QString note;                    // the current error or outcome
  TnTone noteTone = TnTone::neutral;
  std::optional<Challenge> challenge;
  std::shared_ptr<TotpEnrolment> enrolment;
  bool busy = false;
  bool example = false;  // shown through TN_SCREEN with example content
};

class ConsoleSignIn : public QObject, public SignIn {
  Q_OBJECT
 public:
  ConsoleSignIn(SecureStorage& storage, const AppConfig& config, const AppLimits& limits);
  ~ConsoleSignIn() override;

  void attach(AppController& app) override;
  QFuture<RestoreResult> restore(const StartOptions& options) override;
  void restored() override;
  std::optional<std::string> idToken() const override;
  void sessionEnded() override;
  void signOut(QString reason) override;
  QWidget* screen(std::string_view name, ScreenContext& ctx) override;
  Cognito* cognito() override { return cognito_.get(); }
  QFuture<void> freshen() override;
  std::optional<std::string> accountError() const override { return meError_; }
  void reloadAccount() override;

  SessionStore& store() { return *store_; }
  const SignInFlow& flow() const { return flow_; }
  // The last failure of loading "me" (other than a 401), shown by the console routes; none after success.
  const std::optional<std::string>& meError() const { return meError_; }

  // The steps the screens take.
  void show(std::string screen, QString note = {}, TnTone tone = TnTone::neutral);
  void submitPassword(const std::string& email, std::string password);
  void submitCode(std::string code);
  void back();  // to the sign-in screen; a pending answer is dropped
  void signUp(const std::string& email, std::string password);
  void confirmSignUp(std::string code);
  void resendSignUpCode();
  void beginReset(const std::string& email);
  void completeReset(std::string code, std::string password);
  void recordAttestation(const std::string& value);
  void dismissOnboarding();
  void loadMe();
  // Example content for TN_SCREEN (registered nowhere).
  void showExample(std::string_view name);

 signals:
  void flowChanged();

 private:
  int nextAttempt();
  bool current(int attempt) const { return attempt == attempt_; }
  void failed(int attempt, const std::exception_ptr& e);
  void acceptTokens(const std::string& email, Tokens tokens);
  void changed();

  SecureStorage& storage_;
  AppConfig config_;
  AppLimits limits_;
  std::unique_ptr<Cognito> cognito_;
  std::unique_ptr<SessionStore> store_;
  AppController* app_ = nullptr;
  SignInFlow flow_;
  int attempt_ = 0;
  bool onboardingDismissed_ = false;
  bool signingOut_ = false;
  std::optional<std::string> meError_;
  // A TN_GOTO console route asked for before "me" said whether it is offered; taken when "me" first arrives.
  std::optional<RouteRequest> pendingGoto_;
};

// The sign-in of a Tarnwick build: the console sign-in when the platform has secure storage.
std::unique_ptr<SignIn> makeConsoleSignIn(PlatformServices& platform, const AppConfig& config,
                                          const AppLimits& limits);

}  // namespace tn::app
