// Loopback services for trying the internal desk by hand and for the screenshot world "fenwold": the
// identity and console doubles with one signed-in admin of the internal firm, the desk sections and the
// research routes served from the committed fixtures (times "@now-75m" made live), and the event stream
// (hello, then a P&L tick every 5 s, the account every 30 s, an SPY chain every 20 s, an Alpaca decision
// every 15 s, an alert every 45 s, futures and a recorder every 60 s). Commands on standard input:
// "desk drop", "desk bye", "desk refuse", "desk deny", "desk slow", "desk ok". Variants (--variant):
// reconnecting (the stream answers 503), refused, denied and loading (those commands in force from the
// start). Throwaway secrets of a test program. Stops on Ctrl+C or SIGTERM.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <csignal>
#include <iostream>

#include "console_double.h"
#include "desk_world.h"
#include "identity_double.h"
#include "stdin_commands.h"
#include "tn_core/time.h"

namespace {

using tn::Json;
using namespace tn::testing;

// Self-pipe: the signal handler writes to [1], and the event loop watches [0].
int signalPipe[2];
// A signal handler may call only async-signal-safe functions. write() is one and Qt's quit() is
// not, so the handler just leaves a byte for the notifier in main.
void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}
// endl flushes, so a program reading through a pipe gets each line at once instead of when the
// buffer fills.
void say(const std::string& line) { std::cout << line << std::endl; }
// The mode given to open() applies only when the file is created. The fchmod also narrows a file
// that already existed with wider permissions, before any secret is written to it.
bool writePrivate(const std::string& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  ::fchmod(fd, 0600);
  // A short write counts as failure, just like an error.
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string sessionPath, variant;
  std::string dir = QDir::currentPath().toStdString();
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--session" && i + 1 < argc) {
      // The increment consumes the value, so the loop doesn't read the path as an option.
      sessionPath = QFileInfo(QString::fromLocal8Bit(argv[++i])).absoluteFilePath().toStdString();
    } else if (a == "--dir" && i + 1 < argc) {
      dir = argv[++i];
    } else if (a == "--variant" && i + 1 < argc) {
      variant = argv[++i];
    } else if (a == "--desk-stream" && i + 1 < argc && std::string(argv[i + 1]) == "down") {
      // "--desk-stream down" is another spelling of "--variant reconnecting"; any other value
      // falls through to the usage message.
      variant = "reconnecting";
      ++i;
    } else {
      std::cerr << "usage: tn_desk_services [--dir FOLDER] [--session PATH] [--variant reconnecting|refused|denied|loading]\n";
      return 2;
    }
  }
  // The pipe must exist before the handlers are installed, since they write to it.
  if (::pipe(signalPipe) != 0) return 1;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  // A signal that arrives before app.exec() isn't lost: its byte waits in the pipe and the
  // notifier fires once the loop runs.
  QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

  IdentityDouble identity;
  ConsoleDouble console(identity);
  for (auto* h : {&identity.http(), &console.http()}) h->allowOverlap(true);
  QTimer clock;
  QObject::connect(&clock, &QTimer::timeout, [&] { identity.now = QDateTime::currentSecsSinceEpoch(); });
  clock.start(500);
  // New on each run; it is printed below so that a tester can sign in by hand.
  const std::string password = "pw-" + IdentityDouble::randomHex(16);
  identity.addUser("admin@firm.test", password);
  console.addMember("admin@firm.test", "admin", "firm-1", "Fenwold", "synthetic");
  console.firms["firm-1"].internal = true;

  DeskDouble desk(console.http());
  serveFixtures(desk);
  // A missing header means not signed in; otherwise the identity double decides from the header
  // value.
  desk.signedIn = [&](const HttpRequest& r) {
    const auto auth = r.headers.find("authorization");
    return auth != r.headers.end() && identity.userOfIdToken(auth->second).has_value();
  };
  // What the commands and variants switch.
  auto deny = [&](bool on) {
    // The sections take an optional override, so switching off clears it; research holds a plain
    // status and goes back to 200.
    desk.sectionsStatus = on ? std::optional<int>(403) : std::nullopt;
    desk.researchStatus = on ? 403 : 200;
  };
  auto slow = [&](bool on) { desk.sectionDelay = std::chrono::milliseconds(on ? 5000 : 0); };
  desk.streamStatus = variant == "reconnecting" ? 503 : 200;
  desk.ticketStatus = variant == "refused" ? 403 : 200;
  deny(variant == "denied");
  slow(variant == "loading");
  // One counter for all event kinds, raised before use: ids start at 1 and increase across the
  // whole stream.
  int eventId = 0;
  double dayPnl = 412.5;
  auto push = [&](const std::string& kind, const Json& data) { desk.push(kind, data.dump(), std::to_string(++eventId)); };

  std::vector<std::unique_ptr<QTimer>> timers;
  // The vector owns the timers and keeps them running until main returns. The callbacks hold
  // references to main's locals, which live just as long.
  auto every = [&](int ms, std::function<void()> f) {
    auto t = std::make_unique<QTimer>();
    QObject::connect(t.get(), &QTimer::timeout, f);
    t->start(ms);
    timers.push_back(std::move(t));
  };
  every(5000, [&] {
    // The event counter drives a repeatable wobble of at most 25 either way. The first tick has id
    // 0 and sin(0) = 0, so it sends 412.5; the second adds 25 * sin(1) = 21.04 and sends 433.54.
    // Only the sent value is rounded, so rounding errors don't build up.
    dayPnl += 25 * std::sin(static_cast<double>(eventId));
    push("pnl", Json{{"broker", "ibkr"}, {"ts", tn::isoUtc(tn::systemNow())}, {"day_pnl", std::round(dayPnl * 100) / 100}});
  });
  every(30000, [&] { push("account", Json{{"broker", "ibkr"}, {"day_pnl", dayPnl}}); });
  every(20000, [&] { push("chain", Json{{"underlying", "SPY"}, {"snapshot_ts", tn::isoUtc(tn::systemNow())}, {"spot", 598.1}}); });
  every(15000, [&] {
    push("decision", Json{{"broker", "alpaca"}, {"type", "scan"}, {"action", "scan"}, {"ts", tn::isoUtc(tn::systemNow())},
                               {"candidates", 9}, {"top", Json::array({Json{{"leg", "SPY C520"}, {"score", 2.1}}})}});
  });
  every(45000, [&] {
    push("alert", Json{{"kind", "recorder_late"}, {"ts", tn::isoUtc(tn::systemNow())}, {"level", "warn"}, {"broker", "alpaca"},
                            {"text", "The quote recorder fell 60 s behind."}});
  });
  every(60000, [&] {
    push("futures", Json::object());
    push("recorder", Json{{"src", "ibkr"}});
  });

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  auto command = [&](const std::string& line) {
    if (line == "desk drop") {
      desk.dropStreams();
    } else if (line == "desk bye") {
      // Says goodbye before closing, unlike a drop. The blank line ends the event, and writing it
      // raw leaves the event counter unchanged.
      for (auto& s : desk.streams) {
        if (s->closed()) continue;
        s->raw("event: bye\n\n");
        s->end();
      }
    } else if (line == "desk refuse") {
      desk.ticketStatus = 403;
    } else if (line == "desk deny") {
      deny(true);
    } else if (line == "desk slow") {
      slow(true);
    } else if (line == "desk ok") {
      // Also lifts whatever a start variant set, because both switch the same fields.
      desk.ticketStatus = desk.streamStatus = 200;
      deny(false);
      slow(false);
    } else {
      // Unknown lines get no reply, so an "ok" means that the command was recognised and applied.
      return;
    }
    say("ok " + line);
  };
  readCommands(input, command);

  const std::string settings = dir + "/tn_settings.json";
  Json s = Json::object();
  s["console_url"] = console.url().toString().toStdString();
  s["identity_url"] = identity.url().toString().toStdString();
  s["hosted_endpoint"] = console.url().toString().toStdString() + "/hosted";
  s["desk_paper_account"] = "DU1234567";
  if (!writePrivate(settings, s.dump(2) + "\n")) return 1;
  say("settings " + settings);
  if (!sessionPath.empty()) {
    Json tokens = identity.issue("admin@firm.test");
    // The token's lifetime is relative, so it is turned into a UTC time: an expires_in of 3600
    // gives one hour from now.
    Json session{{"format", "tarnwick-session-1"},
                 {"identity_url", identity.url().toString(QUrl::FullyEncoded | QUrl::StripTrailingSlash).toStdString()},
                 {"email", "admin@firm.test"},
                 {"id_token", tokens["id_token"]},
                 {"access_token", tokens["access_token"]},
                 {"refresh_token", tokens["refresh_token"]},
                 {"expires_at", tn::isoUtc(tn::systemNow() + std::chrono::seconds(tokens["expires_in"].get<int64_t>()))}};
    if (!writePrivate(sessionPath, session.dump() + "\n")) return 1;
    say("session " + sessionPath);
  }
  say("password admin@firm.test " + password);
  // Printed last, after the files are written, so a script can wait for it before starting the
  // desk.
  say("ready");
  const int rc = app.exec();
  ::unlink(settings.c_str());
  return rc;
}
