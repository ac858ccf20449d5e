// The build's settings (service addresses, documentation and support addresses) and the controller's time
// limits. Settings come from CMake cache variables; TN_SETTINGS may override them for one run against
// loopback test services.
#pragma once

#include <QString>
#include <chrono>
#include <string>
#include <vector>

namespace tn::app {

struct AppConfig {
  std::string consoleUrl, identityUrl, hostedEndpoint, publicApiUrl, consoleWebUrl, docsUrl,
      certificateDocsUrl, supportAddress, uploadHostPattern, deskPaperAccount;
  // The read-only broker hosts (https only), and a PEM file of extra trusted roots that the Alpaca client
  // honours only when all three Alpaca hosts are on this machine (the loopback broker double).
  std::string alpacaDataUrl, alpacaLiveUrl, alpacaPaperUrl, brokerTestCaFile;

  // The compiled values.
  static AppConfig builtIn();
  // The compiled values with the overrides of the TN_SETTINGS file, when the variable is set. Each ignored
  // entry or file is one warning line on standard error, also handed back for the window to show.
  static AppConfig fromEnvironment(std::vector<std::string>* warnings = nullptr);
  // The compiled values with the overrides of the given file; the warning lines are returned too.
  static AppConfig withSettingsFile(const std::string& path, std::vector<std::string>* warnings = nullptr);
};

// True for https, and for http whose host is loopback (127.0.0.0/8, ::1, localhost).
bool serviceUrlAllowed(const std::string& url);
// True for an https address with a host.
bool httpsUrl(const std::string& url);
// True for a host name, or "*." and a host name, of two labels or more ("*.s3.amazonaws.com").
bool uploadHostPatternAllowed(const std::string& pattern);
// True for an address whose host lies under a name reserved for examples (RFC 2606 and 6761: .example,
// .test, .invalid, example.com, example.net, example.org), or that has no host: it never leads anywhere, so
// the screens offer no link to it.
bool reservedAddress(const std::string& url);
// The same for a mail address: its domain is one of those kept for examples and tests (or it has none).
bool reservedMailbox(const std::string& address);

struct AppLimits {
  std::chrono::milliseconds startWait{12000};
  std::chrono::milliseconds saveCoalesce{200};
  std::chrono::milliseconds shotSettle{60000};
  std::chrono::milliseconds shotDelayDefault{800};
  std::chrono::milliseconds activationDelay{15000};
  int activationRetries = 8;
  // Sign-in and console transfers.
  std::chrono::milliseconds identityTimeout{30000};
  qint64 identityReplyLimit = 1 << 20;
  std::chrono::seconds refreshMargin{300};
  std::chrono::milliseconds revokeLimit{5000};
  qint64 consoleReplyLimit = 64LL << 20;
  qint64 downloadLimit = 1LL << 30;
  std::chrono::milliseconds transferStall{60000};
};

}  // namespace tn::app
