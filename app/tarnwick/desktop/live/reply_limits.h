// The limits every broker GET runs under: a connect limit until the request is sent, a response limit until
// the first answer header, an overall limit on the whole answer (the transfer limit is an idle one, which an
// answer trickling a byte at a time never lets run out) and a cap on the answer's size. A limit that runs out
// writes its sentence to *ended and aborts the reply, so the finished handler reports that sentence instead
// of the transport's error.
#pragma once

#include <QNetworkReply>
#include <QTimer>
#include <chrono>
#include <memory>
#include <string>

#include "tn_core/json.h"

namespace tn::live {

// Seconds as the failure texts write them ("10", "0.25").
inline std::string secondsText(std::chrono::milliseconds ms) {
  return textForm(Json(static_cast<double>(ms.count()) / 1000.0));
}

inline void armReplyLimits(QNetworkReply* reply, std::chrono::milliseconds connect, std::string connectText,
                           std::chrono::milliseconds response, std::chrono::milliseconds whole,
                           const std::string& host, qint64 maxBytes,
                           const std::shared_ptr<std::string>& ended) {
  auto* connectLimit = new QTimer(reply);
  auto* responseLimit = new QTimer(reply);
  auto* wholeLimit = new QTimer(reply);
  connectLimit->setSingleShot(true);
  responseLimit->setSingleShot(true);
  wholeLimit->setSingleShot(true);
  connectLimit->setInterval(connect);
  responseLimit->setInterval(response);
  const std::string responseText = host + " did not answer within " + secondsText(response) + " seconds.";
  const std::string wholeText =
      host + " did not send its whole answer within " + secondsText(whole) + " seconds. Try again.";
  QObject::connect(wholeLimit, &QTimer::timeout, reply, [=] {
    if (ended->empty()) *ended = wholeText;
    reply->abort();
  });
  wholeLimit->start(whole);
  QObject::connect(connectLimit, &QTimer::timeout, reply, [=] {
    *ended = connectText;
    reply->abort();
  });
  QObject::connect(responseLimit, &QTimer::timeout, reply, [=] {
    *ended = responseText;
    reply->abort();
  });
  connectLimit->start();
  QObject::connect(reply, &QNetworkReply::requestSent, reply, [=] {
    connectLimit->stop();
    responseLimit->start();
  });
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [=] { responseLimit->stop(); });
  QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [=](qint64 received, qint64) {
    if (received > maxBytes && ended->empty()) {
      *ended = host + " sent an answer larger than 64 MB.";
      reply->abort();
    }
  });
}

}  // namespace tn::live
