// Loopback identity, console and storage services for trying Tarnwick's sign-in by hand and for the
// screenshot world "services": one firm whose attestation is "synthetic" with its enrolled admin
// admin@firm.test (a random password and authenticator key made at start); new accounts get a firm without
// an attestation. Prints the settings file, the admin's password once, every e-mailed code and each
// enrolled user's current authenticator code at every 30-second step. With --expired-session the session
// file's tokens have expired (the console refuses its id token) while its refresh token is good, as a session
// kept from yesterday is. Throwaway secrets of a test program; nothing of it is part of a deliverable. Stops
// on Ctrl+C or SIGTERM.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <memory>

#include "console_double.h"
#include "console_world.h"
#include "engine_routes.h"
#include "hosted_world.h"
#include "identity_double.h"
#include "sample_engine.h"
#include "storage_double.h"
#include "tn_core/time.h"
#include "tn_engine/engine.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/locate.h"

namespace {

int signalPipe[2];

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void say(const std::string& line) {
  std::cout << line << std::endl;
}

bool writePrivate(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string sessionPath;
  std::string dir = QDir::currentPath().toStdString();
  std::string world, variant, analystSessionPath;
  bool expiredSession = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--expired-session") {
      expiredSession = true;
    } else if (a == "--session" && i + 1 < argc) {
      // Absolute: the program that reads the printed path runs in another folder.
      sessionPath = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath().toStdString();
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--world" && i + 1 < argc) {
      world = argv[++i];
    } else if (a == "--variant" && i + 1 < argc) {
      variant = argv[++i];
    } else if (a == "--analyst-session" && i + 1 < argc) {
      analystSessionPath = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath().toStdString();
    } else {
      std::cerr
          << "usage: tn_test_services [--dir FOLDER] [--session PATH [--expired-session]] [--world console"
             " [--variant analyst|demo] [--analyst-session PATH]]\n";
      return 2;
    }
  }
  if (::pipe(signalPipe) != 0) return 1;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

  tn::testing::IdentityDouble identity;
  tn::testing::ConsoleDouble console(identity);
  tn::testing::StorageDouble storage;
  for (auto* h : {&identity.http(), &console.http(), &storage.http()}) h->allowOverlap(true);
  // The hosted engine's routes behind the console, for the module pages.
  console.http().addHostedHandlers("0.9.3-loopback");
  tn::testing::addHostedWorld(console.http());
  // Where the project's own engine can answer, it does: the full set of partials and a chain job priced by it.
  // The console world keeps its own job list, so the chain job is left out of it.
  std::unique_ptr<tn::Engine> engine;
  if (world.empty()) {
    try {
      engine = tn::Engine::open(tn::locateLibrary());
      tn::testing::addEngineRoutes(console.http(), *engine);
    } catch (const std::exception& e) {
      say(std::string("no engine: ") + e.what() + " (the hosted full set answers zeros)");
    }
  }
  // The doubles follow the real clock here.
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&] { identity.now = QDateTime::currentSecsSinceEpoch(); });
  clock.start(500);

  const std::string password = "pw-" + tn::testing::IdentityDouble::randomHex(16);
  identity.addUser("admin@firm.test", password);
  console.addMember("admin@firm.test", "admin", "firm-1", "Firm One", "synthetic");
  // The console world: the demo firm of the console pages, with an analyst of the same firm.
  std::string analystPassword;
  std::unique_ptr<tn::FfiEngine> sampleEngine;
  if (world == "console") {
    analystPassword = "pw-" + tn::testing::IdentityDouble::randomHex(16);
    identity.addUser("analyst@firm.test", analystPassword);
    console.addMember("analyst@firm.test", "analyst", "firm-1", "Firm One", "synthetic");
    tn::testing::ConsoleWorldOptions options{.firmId = "firm-1", .demo = variant == "demo"};
    // The sample job is priced by the engine's test copy, whose root and signer are made now.
    std::string fixtureReason;
    try {
      sampleEngine = tn::testing::openSampleEngine();
      tn::testing::useSampleEngine(*sampleEngine, options);
    } catch (const std::exception& e) {
      fixtureReason = e.what();
    }
    if (!fixtureReason.empty())
      say("world console: results are a 200-row fixture (no engine to price the sample run: " + fixtureReason + ")");
    const tn::testing::ConsoleWorldRoot root = tn::testing::addConsoleWorld(console, storage, identity, options);
    // Its certificates are signed under a root made now, which no build trusts: a check on this device
    // finds the signature valid and the endorsement missing.
    say("world console: certificates signed under the test root " + root.publicHex);
    if (sampleEngine) say("world console: the sample run prices the 10,000-row sample book on the engine " + sampleEngine->version());
  } else if (!world.empty()) {
    std::cerr << "tn_test_services: there is no world " << world << "\n";
    return 2;
  }
  identity.onCode = [](const std::string& email, const std::string& code) { say("code " + email + " " + code); };

  const std::string settings = dir + "/tn_settings.json";
  tn::Json s = tn::Json::object();
  s["console_url"] = console.url().toString().toStdString();
  s["identity_url"] = identity.url().toString().toStdString();
  s["hosted_endpoint"] = console.url().toString().toStdString() + "/hosted";
  if (!writePrivate(settings, s.dump(2) + "\n")) {
    std::cerr << "tn_test_services: cannot write " << settings << "\n";
    return 1;
  }
  say("settings " + settings);
  const auto writeSession = [&](const std::string& email, const std::string& path) {
    tn::Json tokens = identity.issue(email);
    tn::Json session = tn::Json::object();
    session["format"] = "tarnwick-session-1";
    session["identity_url"] = identity.url().toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString();
    session["email"] = email;
    session["id_token"] = tokens["id_token"];
    session["access_token"] = tokens["access_token"];
    session["refresh_token"] = tokens["refresh_token"];
    session["expires_at"] = tn::isoUtc(tn::systemNow() + std::chrono::seconds(tokens["expires_in"].get<int64_t>()));
    if (expiredSession) {
      session["expires_at"] = tn::isoUtc(tn::systemNow() - std::chrono::minutes(10));
      for (const char* kind : {"id_token", "access_token"})
        identity.tokens[tokens[kind].get<std::string>()].expiresAt = QDateTime::currentSecsSinceEpoch() - 600;
    }
    if (!writePrivate(path, session.dump() + "\n")) {
      std::cerr << "tn_test_services: cannot write " << path << "\n";
      return false;
    }
    return true;
  };
  if (!sessionPath.empty()) {
    // With the analyst variant the session of the screenshot world is the analyst's.
    if (!writeSession(variant == "analyst" ? "analyst@firm.test" : "admin@firm.test", sessionPath)) return 1;
    say("session " + sessionPath);
  }
  if (!analystSessionPath.empty() && !analystPassword.empty()) {
    if (!writeSession("analyst@firm.test", analystSessionPath)) return 1;
    say("analyst-session " + analystSessionPath);
  }
  say("password admin@firm.test " + password);
  if (!analystPassword.empty()) say("password analyst@firm.test " + analystPassword);

  // Each enrolled user's current code, at every step.
  std::int64_t lastStep = -1;
  QTimer codes;
  const auto printCodes = [&] {
    const std::int64_t step = QDateTime::currentSecsSinceEpoch() / 30;
    if (step == lastStep) return;
    lastStep = step;
    identity.now = QDateTime::currentSecsSinceEpoch();
    for (const auto& [email, user] : identity.users)
      if (user.totpSecret) say("totp " + email + " " + identity.codeFor(email));
  };
  QObject::connect(&codes, &QTimer::timeout, printCodes);
  codes.start(1000);
  printCodes();
  say("ready");
  const int rc = app.exec();
  ::unlink(settings.c_str());
  return rc;
}
