/*
 * Supplies the app's service addresses and related settings, and decides which overrides are
 * acceptable. The compiled macros fill a config, then a JSON settings file may replace single
 * fields, each looked up in one table that says which checks its value must pass. A rejected entry
 * or an unreadable file never stops the start: the compiled value stays and a warning line is
 * collected. The address checks are free functions that work on the text alone, without any
 * network access.
 */
#include "app/config.h"

#include <QFile>
#include <QHostAddress>
#include <QUrl>
#include <fstream>

#include "app/logging.h"
#include "tn_core/json.h"

#ifndef TN_CONSOLE_URL
// Each of these defaults applies only when the build defines no value of its own.
#define TN_CONSOLE_URL "https://console.tarnwick.example/api"
#endif
#ifndef TN_IDENTITY_URL
#define TN_IDENTITY_URL "https://id.tarnwick.example"
#endif
#ifndef TN_HOSTED_ENDPOINT
#define TN_HOSTED_ENDPOINT "https://engine.tarnwick.example"
#endif
#ifndef TN_PUBLIC_API_URL
#define TN_PUBLIC_API_URL "https://api.tarnwick.example"
#endif
#ifndef TN_CONSOLE_WEB_URL
#define TN_CONSOLE_WEB_URL "https://console.tarnwick.example"
#endif
#ifndef TN_DOCS_URL
#define TN_DOCS_URL "https://docs.tarnwick.example"
#endif
#ifndef TN_CERT_DOCS_URL
#define TN_CERT_DOCS_URL "https://docs.tarnwick.example/certificates"
#endif
#ifndef TN_SUPPORT_ADDRESS
#define TN_SUPPORT_ADDRESS "support@tarnwick.example"
#endif
#ifndef TN_UPLOAD_HOST_PATTERN
#define TN_UPLOAD_HOST_PATTERN "*.storage.tarnwick.example"
#endif
#ifndef TN_DESK_PAPER_ACCOUNT
#define TN_DESK_PAPER_ACCOUNT ""
#endif
#ifndef TN_ALPACA_DATA_URL
#define TN_ALPACA_DATA_URL "https://data.alpaca.markets"
#endif
#ifndef TN_ALPACA_LIVE_URL
#define TN_ALPACA_LIVE_URL "https://api.alpaca.markets"
#endif
#ifndef TN_ALPACA_PAPER_URL
#define TN_ALPACA_PAPER_URL "https://paper-api.alpaca.markets"
#endif

namespace tn::app {

namespace {

// 65536 bytes; a file of exactly this size is still accepted.
constexpr qint64 kMaxSettingsBytes = 64 * 1024;

// Ties a JSON key to the config member it replaces and to the checks for its value. A new setting
// needs a row in the table below, or its key is reported as not a setting.
struct Field {
  const char* key;
  std::string AppConfig::*member;
  bool url;  // addresses must be https or loopback http
  // Stricter than url: with this set, http is refused for loopback hosts too.
  bool httpsOnly = false;
};

const Field kFields[] = {
    {"console_url", &AppConfig::consoleUrl, true},
    {"identity_url", &AppConfig::identityUrl, true},
    {"hosted_endpoint", &AppConfig::hostedEndpoint, true},
    {"public_api_url", &AppConfig::publicApiUrl, true},
    {"console_web_url", &AppConfig::consoleWebUrl, true},
    {"docs_url", &AppConfig::docsUrl, true},
    {"certificate_docs_url", &AppConfig::certificateDocsUrl, true},
    {"support_address", &AppConfig::supportAddress, false},
    {"upload_host_pattern", &AppConfig::uploadHostPattern, false},
    {"desk_paper_account", &AppConfig::deskPaperAccount, false},
    // The broker keys travel in headers: https only, also on this machine.
    {"alpaca_data_url", &AppConfig::alpacaDataUrl, true, true},
    {"alpaca_live_url", &AppConfig::alpacaLiveUrl, true, true},
    {"alpaca_paper_url", &AppConfig::alpacaPaperUrl, true, true},
    {"broker_test_ca", &AppConfig::brokerTestCaFile, false},
};

std::string ignoredLine(const std::string& what, const std::string& reason) {
  return "TN_SETTINGS: " + what + ": " + reason + "; the built-in value is used.";
}

}  // namespace

AppConfig AppConfig::builtIn() {
  // The values are matched to the members by position. All of them are strings, so a changed order
  // in the struct would still compile and put addresses in the wrong fields.
  return AppConfig{TN_CONSOLE_URL,         TN_IDENTITY_URL,
                   TN_HOSTED_ENDPOINT,     TN_PUBLIC_API_URL,
                   TN_CONSOLE_WEB_URL,     TN_DOCS_URL,
                   TN_CERT_DOCS_URL,       TN_SUPPORT_ADDRESS,
                   TN_UPLOAD_HOST_PATTERN, TN_DESK_PAPER_ACCOUNT,
                   TN_ALPACA_DATA_URL,     TN_ALPACA_LIVE_URL,
                   TN_ALPACA_PAPER_URL,    ""};
}

bool httpsUrl(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  return url.isValid() && !url.host().isEmpty() && url.scheme().toLower() == QLatin1String("https");
}

bool uploadHostPatternAllowed(const std::string& text) {
  // An optional "*." and then a host name of two labels at least: "*" or "*.com" would tell the user's IT
  // to open the network to any host.
  std::string_view rest = text;
  if (rest.starts_with("*.")) rest.remove_prefix(2);
  int labels = 0;
  std::size_t at = 0;
  // Walks the labels between the dots. The test is <= so that a trailing dot still gives one more,
  // empty label, which is refused: "a.b." yields "a", "b" and an empty one. Empty text fails in
  // the same way on its first round.
  while (at <= rest.size()) {
    // find gives npos for the last label, and min turns that into the end of the text.
    const std::size_t dot = std::min(rest.find('.', at), rest.size());
    const std::string_view label = rest.substr(at, dot - at);
    if (label.empty() || label.size() > 63) return false;
    for (const char c : label)
      if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'))
        return false;
    ++labels;
    at = dot + 1;
  }
  // The leading "*." is not counted: "*.com" has one label and fails, "*.storage.tarnwick.example"
  // has three and passes.
  return labels >= 2;
}

bool reservedAddress(const std::string& text) {
  const QString host = QUrl(QString::fromStdString(text), QUrl::StrictMode).host().toLower();
  if (host.isEmpty()) return true;
  for (const char* tld : {".example", ".test", ".invalid"})
    if (host.endsWith(QLatin1String(tld)) || host == QLatin1String(tld + 1)) return true;
  for (const char* domain : {"example.com", "example.net", "example.org"})
    if (host == QLatin1String(domain) || host.endsWith(QLatin1String(".") + QLatin1String(domain)))
      return true;
  return false;
}

bool reservedMailbox(const std::string& address) {
  const std::size_t at = address.rfind('@');
  if (at == std::string::npos || at == 0) return true;
  return reservedAddress("https://" + address.substr(at + 1));
}

bool serviceUrlAllowed(const std::string& text) {
  const QUrl url(QString::fromStdString(text), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http")) return false;
  const QString host = url.host().toLower();
  if (host == QLatin1String("localhost")) return true;
  // The host must itself be a loopback address. No name is looked up, so any http host name other
  // than localhost is refused, even one that leads to this machine.
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

// A problem with the whole file returns the compiled values at once. A problem with one entry
// skips only that entry, so the good ones still apply.
AppConfig AppConfig::withSettingsFile(const std::string& path, std::vector<std::string>* warnings) {
  AppConfig config = builtIn();
  auto warn = [&](const std::string& line) {
    if (warnings != nullptr) warnings->push_back(line);
  };
  QFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    warn(ignoredLine(path, "the file cannot be read (" + file.errorString().toStdString() + ")"));
    return config;
  }
  // Reads one byte more than allowed: getting it proves the file too long without loading the
  // rest.
  const QByteArray bytes = file.read(kMaxSettingsBytes + 1);
  if (bytes.size() > kMaxSettingsBytes) {
    warn(ignoredLine(path, "the file holds more than 64 KiB"));
    return config;
  }
  const std::optional<Json> doc = parseJsonBounded(std::string_view(bytes.constData(), bytes.size()));
  if (!doc || !doc->is_object()) {
    warn(ignoredLine(path, "the file is not a JSON object"));
    return config;
  }
  for (const auto& [key, value] : doc->items()) {
    const Field* field = nullptr;
    for (const Field& f : kFields)
      if (key == f.key) field = &f;
    if (field == nullptr) {
      warn(ignoredLine(key, "not a setting"));
      continue;
    }
    if (!value.is_string()) {
      warn(ignoredLine(key, "the value is not a text"));
      continue;
    }
    const std::string text = value.get<std::string>();
    // Comes before the general address check, so that http on loopback is refused for the broker
    // hosts with the reason that fits them.
    if (field->httpsOnly && !httpsUrl(text)) {
      warn(ignoredLine(key, "the address must use https"));
      continue;
    }
    if (field->url && !serviceUrlAllowed(text)) {
      warn(ignoredLine(key, "the address must use https, or http on this machine"));
      continue;
    }
    // The only field with a check of its own, recognised by its member pointer instead of a flag
    // in the table.
    if (field->member == &AppConfig::uploadHostPattern && !uploadHostPatternAllowed(text)) {
      warn(ignoredLine(key,
                       "the pattern must name the storage hosts (such as *.s3.amazonaws.com), not any host"));
      continue;
    }
    // Reached only when every check for this field has passed. The support address, the paper
    // account and the test CA file are taken as given.
    config.*(field->member) = text;
  }
  return config;
}

AppConfig AppConfig::fromEnvironment(std::vector<std::string>* warnings) {
  const QByteArray path = qgetenv("TN_SETTINGS");
  if (path.isEmpty()) return builtIn();
  std::vector<std::string> lines;
  AppConfig config = withSettingsFile(path.toStdString(), &lines);
  // The line goes through "%s" because it can hold keys from the file, and a percent sign in one
  // must not be read as a format.
  for (const std::string& line : lines) qCWarning(lcApp, "%s", line.c_str());
  // Replaces what the caller's list held. With TN_SETTINGS unset or empty, the early return leaves
  // that list untouched.
  if (warnings != nullptr) *warnings = std::move(lines);
  return config;
}

}  // namespace tn::app
