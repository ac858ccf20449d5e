// The loopback broker double for trying the live panel by hand and for the screenshot world "brokers":
// Alpaca's three hosts, a Client Portal gateway and a TWS socket over a synthetic SPY, QQQ and SPX market
// that moves a little on every request. Writes a settings file for TN_SETTINGS (the three Alpaca addresses
// and the test CA) into the current folder, prints "settings <path>", "portal <port>", "tws <port>" and
// then "ready". Standard input: "down" (every Alpaca request is answered by closing the connection),
// "trickle" (every Alpaca answer comes one byte every 200 ms) and "up". Any key id and secret are accepted
// except the key id "refused". Stops on Ctrl+C or SIGTERM.
//
// With --recordings it starts no double: it writes two recordings of the sample book's SPY chain, valued by
// the desk's engine, dated the two previous UTC days, into the desk folder, prints "ready" and waits.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <csignal>
#include <iostream>
#include <string>

#include "desktop/live/tools/broker_world.h"
#include "desktop/live/tools/sample_recordings.h"
#include "stdin_commands.h"

namespace {

int signalPipe[2];

void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] const ssize_t n = ::write(signalPipe[1], &c, 1);
}

void say(const std::string& line) {
  std::cout << line << std::endl;
}

bool writeFile(const std::string& path, const std::string& text, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return false;
  ::fchmod(fd, mode);
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string https(const tn::testing::HttpDouble& d) {
  return "https://" + tn::live::doubles::AlpacaWorld::authority(d).toStdString();
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The desk folder is the application's: the same name as the desktop's.
  QCoreApplication::setApplicationName(QStringLiteral("Tarnwick"));
  bool recordings = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--recordings") {
      recordings = true;
    } else {
      std::cerr << "usage: tn_broker_double [--recordings]\n";
      return 2;
    }
  }
  if (::pipe(signalPipe) != 0) return 1;
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  QSocketNotifier stop(signalPipe[0], QSocketNotifier::Read);
  QObject::connect(&stop, &QSocketNotifier::activated, &app, &QCoreApplication::quit);

  if (recordings) {
    try {
      for (const std::string& folder : tn::live::doubles::writeSampleRecordings()) say("recording " + folder);
    } catch (const std::exception& e) {
      std::cerr << "tn_broker_double: " << e.what() << "\n";
      return 1;
    }
    say("ready");
    return app.exec();
  }

  const tn::testing::TlsIdentity tls = tn::testing::makeTestTls();
  tn::live::doubles::MovingMarket market;
  tn::live::doubles::AlpacaWorld alpaca(tls, market);
  tn::live::doubles::PortalWorld portal(tls, market);
  tn::live::doubles::TwsWorld tws(market);

  const std::string dir = QDir::currentPath().toStdString();
  const std::string caPath = dir + "/tn_broker_ca.pem", settings = dir + "/tn_broker_settings.json";
  tn::Json s = tn::Json::object();
  s["alpaca_data_url"] = https(alpaca.market);
  s["alpaca_live_url"] = https(alpaca.live);
  s["alpaca_paper_url"] = https(alpaca.paper);
  s["broker_test_ca"] = caPath;
  if (!writeFile(caPath, tls.ca.toPem().toStdString(), 0644) || !writeFile(settings, s.dump(2) + "\n", 0600)) {
    std::cerr << "tn_broker_double: cannot write into " << dir << "\n";
    return 1;
  }
  say("settings " + settings);
  say("portal " + std::to_string(portal.http.port()));
  say("tws " + std::to_string(tws.port()));

  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  tn::testing::readCommands(input, [&](const std::string& line) {
    if (line == "down") {
      alpaca.down = true;
      say("alpaca down");
    } else if (line == "trickle") {
      alpaca.trickle(std::chrono::milliseconds(200));
      say("alpaca trickle");
    } else if (line == "up") {
      alpaca.down = false;
      alpaca.trickle(std::chrono::milliseconds(0));
      say("alpaca up");
    } else if (!line.empty()) {
      say("commands: down, trickle, up");
    }
  });
  say("ready");
  const int rc = app.exec();
  ::unlink(settings.c_str());
  ::unlink(caPath.c_str());
  return rc;
}
