// What every network call of the App shares: which addresses may carry a request, the text of a transport
// failure (without the query, fragment or user info of the address, which may hold what was asked for) and
// the one warning line a call may log (never a header, a body or a token).
#pragma once

#include <QNetworkReply>
#include <QString>
#include <QUrl>
#include <chrono>
#include <string>
#include <string_view>

namespace tn {

// "localhost", 127.0.0.0/8 or ::1.
bool isLoopbackHost(const QString& host);
// https, or http to a loopback host.
bool isSafeAddress(const QUrl& url);

// Every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) as %XX, upper-case hex.
std::string percentEncode(std::string_view text);

// The reply's error text with the request's address shown bare and its query removed.
std::string transportText(const QString& errorString, const QUrl& url);

// A service's own text (an error message) at a readable length: at most maxCharacters characters, cut on a
// character boundary and ended with "…" when cut. A service may send a megabyte; the page shows a sentence.
std::string readableText(std::string_view text, int maxCharacters = 300);

// Network-layer and proxy failures: no usable answer even when a status line arrived. (Qt reports HTTP
// error statuses as content, protocol and server errors; those are answers.)
bool isTransportError(QNetworkReply::NetworkError e);

// Category "tn.api", warnings only: the method, the path without its query, the status and the time taken.
void logFailedCall(const char* method, const QUrl& url, int status, std::chrono::milliseconds elapsed);

}  // namespace tn
