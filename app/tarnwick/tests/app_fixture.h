// What the shell tests share: a fresh home (XDG folders) per case, the start variables cleared, in-memory
// platform services, and a controller with short limits.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPromise>
#include <QTemporaryDir>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "app/controller.h"
#include "desktop/app/state.h"
#include "platform_testing.h"
#include "tn_design_system/clock.h"
#include "wait_scale.h"

namespace tn::testing {

// Cleared both before and after each case, so a variable set by one test, or by the shell that
// runs it, does not reach the next. A test that sets a new variable should add it here.
inline const char* const kStartVariables[] = {
    "TN_DEMO",       "TN_OFFLINE",    "TN_GOTO",      "TN_SCREEN",    "TN_DARK",     "TN_LIGHT",
    "TN_SHOT",       "TN_SHOT_STEPS", "TN_SHOT_DELAY", "TN_SHOT_PRESS", "TN_SHOT_FILES", "TN_SETTINGS",
    "TN_SESSION",    "TN_UI_SCALE",   "TARNWICK_LIB"};

// Runs the event loop until done() or the time limit (scaled for sanitizer builds); false on time-out.
inline bool spinUntil(const std::function<bool()>& done, int limitMs = 20000) {
  // done() is tested before the clock, so a condition that already holds succeeds even with a
  // limit of 0.
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > scaledWaitMs(limitMs)) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    // processEvents alone leaves deleteLater() objects waiting when no outer event loop runs, so
    // their deletion is forced here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QThread::msleep(1);
  }
  return true;
}

// Short enough for a test to wait out: a restore that never answers ends after 300 ms.
inline app::AppLimits shortLimits() {
  app::AppLimits l;
  l.startWait = std::chrono::milliseconds(300);
  l.saveCoalesce = std::chrono::milliseconds(200);
  l.shotSettle = std::chrono::milliseconds(2000);
  l.shotDelayDefault = std::chrono::milliseconds(0);
  return l;
}

// A sign-in whose restore the test completes (or never completes).
class TestSignIn : public app::SignIn {
 public:
  // Shared ownership lets a test keep the promise beyond the sign-in object. It serves one
  // restore, as a promise can be finished once.
  std::shared_ptr<QPromise<app::RestoreResult>> pending = std::make_shared<QPromise<app::RestoreResult>>();
  bool answerAtOnce = false;
  app::RestoreResult answer;
  std::optional<console::Me> me;
  app::AppController* app = nullptr;
  void attach(app::AppController& a) override { app = &a; }
  QFuture<app::RestoreResult> restore(const app::StartOptions&) override {
    pending->start();
    // The future is then already finished when restore() returns; otherwise it stays open until
    // the test calls complete().
    if (answerAtOnce) complete(answer);
    return pending->future();
  }
  void complete(app::RestoreResult r) {
    // The account is set before the result is published, so whoever waits on the future finds it
    // in place.
    if (r.signedIn && me) app->setMe(me);
    pending->addResult(r);
    pending->finish();
  }
  std::optional<std::string> idToken() const override { return std::string("token"); }
  void sessionEnded() override {}
  void signOut(QString reason) override { app->setPhase(app::Phase::signedOut, reason); }
  QWidget* screen(std::string_view, app::ScreenContext&) override { return nullptr; }
};

// Gives each test its own folders and services. Tests set variables and preferences first and call
// makeApp afterwards, because the controller reads them when it starts.
class AppFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(home_.isValid());
    for (const char* v : kStartVariables) unsetenv(v);
    setenv("XDG_DATA_HOME", (home_.path() + "/data").toUtf8().constData(), 1);
    setenv("XDG_CONFIG_HOME", (home_.path() + "/config").toUtf8().constData(), 1);
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
    services_.preferences = &prefs_;
    services_.secrets = &secrets_;
    services_.urls = &urls_;
    services_.files = &files_;
  }
  void TearDown() override {
    // The controller goes first, while the services it was given and the test clock still exist.
    app_.reset();
    for (const char* v : kStartVariables) unsetenv(v);
    if (TnTestClock::installed()) TnTestClock::uninstall();
  }
  app::AppController& makeApp(std::unique_ptr<app::SignIn> signIn = {}, app::AppConfig config = app::AppConfig::builtIn(),
                               app::AppLimits limits = shortLimits()) {
    // A second call in one test builds the new controller before the old one is destroyed, and
    // references to the old one end there.
    app_ = std::make_unique<app::AppController>(services_, std::move(config), limits, std::move(signIn));
    return *app_;
  }
  // Ends in the application name set in SetUp, below the data folder chosen there.
  std::string deskDir() const { return (home_.path() + "/data/Tarnwick").toStdString(); }

  QTemporaryDir home_;
  InMemoryPreferences prefs_;
  InMemorySecureStorage secrets_;
  RecordingUrlOpener urls_;
  ScriptedFileDialogs files_;
  PlatformServices services_;
  std::unique_ptr<app::AppController> app_;
};

}  // namespace tn::testing
