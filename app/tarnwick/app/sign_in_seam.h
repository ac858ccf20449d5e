// The seam between the shell and sign-in: how a start restores a sign-in, where the console client gets its
// id token, and which top-level screens sign-in shows. This build ships NoSignIn, which never signs anyone in.
#pragma once

#include <QFuture>
#include <QString>
#include <optional>
#include <string>
#include <string_view>

class QWidget;

namespace tn {
class Cognito;
}

namespace tn::app {

struct StartOptions;
struct ScreenContext;
class AppController;

struct RestoreResult {
  bool signedIn = false;
  QString reason;  // shown on the signed-out screen
};

class SignIn {
 public:
  virtual ~SignIn() = default;
  // Called once by the controller that owns this sign-in, before anything else.
  virtual void attach(AppController&) {}
  virtual QFuture<RestoreResult> restore(const StartOptions&) = 0;
  // Called by the controller once it has applied a restore that signed in (access and phase are set), so
  // what follows a sign-in (loading the user's record) starts from the one place that owns the access.
  virtual void restored() {}
  virtual std::optional<std::string> idToken() const = 0;
  // A console answer 401: the session has ended.
  virtual void sessionEnded() = 0;
  virtual void signOut(QString reason) = 0;
  // A top-level screen by name ("signed-out", …), or nullptr when this sign-in has none of that name.
  virtual QWidget* screen(std::string_view name, ScreenContext&) = 0;
  // The identity-service client of the signed-in user, none without console sign-in.
  virtual Cognito* cognito() { return nullptr; }
  // Renews the tokens when they are about to expire; bound to every console call.
  virtual QFuture<void> freshen();
  // Why the signed-in user's record could not be loaded (other than an ended session); none while it loads,
  // once it is loaded, and without console sign-in.
  virtual std::optional<std::string> accountError() const { return std::nullopt; }
  // Loads the signed-in user's record again ("Try again").
  virtual void reloadAccount() {}
};

// No sign-in: restore answers signed out at once, there is never a token, signOut shows the signed-out
// screen.
class NoSignIn : public SignIn {
 public:
  void attach(AppController& app) override { app_ = &app; }
  QFuture<RestoreResult> restore(const StartOptions&) override;
  std::optional<std::string> idToken() const override { return std::nullopt; }
  void sessionEnded() override {}
  void signOut(QString reason) override;
  QWidget* screen(std::string_view, ScreenContext&) override { return nullptr; }

 private:
  AppController* app_ = nullptr;
};

}  // namespace tn::app
