// What the console pages take from their surroundings rather than from the console: the wall clock of every
// figure and age, the job detail's poll interval and the certificate trust (the pinned root and the device
// check). Tests put a clock and a root of their own here; the application never changes them.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/certificate_check.h"
#include "tn_core/time.h"

class QWidget;

namespace tn::app {
class AppController;
}

namespace tn::console {

struct CertificateTrust {
  std::string rootHex = app::pinnedRootKeyHex();  // shown and copied, never edited
  std::function<app::CertificateCheck(std::string_view)> verify = [](std::string_view t) {
    return app::verifyCertificate(t);
  };
};

struct ConsoleEnv {  // AppController::extension<ConsoleEnv>()
  std::function<Time()> now = systemNow;
  std::chrono::milliseconds jobPoll{3000};
  CertificateTrust trust;
};

ConsoleEnv& consoleEnv(app::AppController& app);
// The environment of the controller that holds page (read without subscribing it to notices).
ConsoleEnv& consoleEnv(const QWidget* page);

}  // namespace tn::console
