/*
 * Decides which addresses may be called, and prepares network errors, service messages and path
 * text for display, logging or sending. The address check builds on the loopback test, so plain
 * http passes for this machine alone. Both the error text and the log line leave out the query.
 * Nothing is kept between calls.
 */
#include "tn_api/net_text.h"

#include <QHostAddress>
#include <QLoggingCategory>

namespace tn {

namespace {
Q_LOGGING_CATEGORY(apiLog, "tn.api", QtWarningMsg)
}

bool isLoopbackHost(const QString& host) {
  if (host.compare("localhost", Qt::CaseInsensitive) == 0) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

bool isSafeAddress(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && !url.host().isEmpty() &&
         (scheme == "https" || (scheme == "http" && isLoopbackHost(url.host())));
}

std::string transportText(const QString& errorString, const QUrl& url) {
  QString error = errorString;
  const QUrl bare = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::RemoveUserInfo);
  // The whole address goes first, while its text still matches; a query quoted alone is removed
  // after that.
  for (auto form : {QUrl::FullyEncoded, QUrl::PrettyDecoded}) error.replace(url.toString(form), bare.toString(form));
  if (url.hasQuery()) {
    for (auto form : {QUrl::FullyEncoded, QUrl::PrettyDecoded}) {
      const QString query = url.query(form);
      if (!query.isEmpty()) error.replace(query, "");
    }
  }
  return error.toStdString();
}

std::string readableText(std::string_view text, int maxCharacters) {
  const QString all = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  if (all.size() <= maxCharacters) return std::string(text);
  qsizetype cut = maxCharacters;
  if (all.at(cut - 1).isHighSurrogate()) --cut;  // never half a character
  return all.left(cut).trimmed().toStdString() + "\u2026";
}

bool isTransportError(QNetworkReply::NetworkError e) {
  const int code = static_cast<int>(e);
  // Qt numbers connection and proxy errors from 1 to 199; answers such as 404 start above that,
  // and 0 is no error.
  return code >= 1 && code < 200;
}

void logFailedCall(const char* method, const QUrl& url, int status, std::chrono::milliseconds elapsed) {
  qCWarning(apiLog).noquote() << method << url.path(QUrl::FullyEncoded) << status
                              << QString("%1 ms").arg(elapsed.count());
}

std::string percentEncode(std::string_view text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : text) {
    // Unsigned, since a negative char would index outside hex. Work goes byte by byte: "a/b" gives
    // "a%2Fb", "é" gives "%C3%A9".
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

}  // namespace tn
