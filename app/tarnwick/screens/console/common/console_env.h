// What the console pages take from their surroundings rather than from the console: the certificate trust
// (the pinned root and the device check). Tests put a root of their own here; the application never does.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/certificate_check.h"

namespace tn::console {

struct CertificateTrust {
  std::string rootHex = app::pinnedRootKeyHex();  // shown and copied, never edited
  std::function<app::CertificateCheck(std::string_view)> verify = [](std::string_view t) {
    return app::verifyCertificate(t);
  };
};

struct ConsoleEnv {  // AppController::extension<ConsoleEnv>()
  CertificateTrust trust;
};

}  // namespace tn::console
