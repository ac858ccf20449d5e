/*
 * Asks the IBKR gateway for its login status and for the option chain of one symbol. Both go
 * through get, which sends one request and ends in ok or fail, and quotes are read through
 * snapshot, which asks twice. chain sends its requests one after another: symbol search,
 * underlying price, then for each month the strikes, the contracts and their quotes in batches.
 * Its steps share one Run, which holds the cursors and results, and call each other until the
 * months are used up or something fails.
 */
#include "desktop/live/ibkr.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include "desktop/live/promise_helpers.h"
#include "desktop/live/reply_limits.h"
#include "tn_desk_io/tws_wire.h"

Q_LOGGING_CATEGORY(lcIbkr, "tarnwick.ibkr")

namespace tn::live {

namespace {

std::exception_ptr ibkrError(const std::string& text) {
  return std::make_exception_ptr(IbkrError(text));
}

// Compares the text only, so other spellings of this machine, such as ::1, do not match and keep
// the normal certificate checks.
bool gatewayHost(const QString& host) {
  return host == "localhost" || host == "127.0.0.1";
}

}  // namespace

Ibkr::Ibkr(int port, PortalOptions options, QObject* parent)
    : QObject(parent), port_(port), options_(std::move(options)),
      net_(std::make_unique<QNetworkAccessManager>()) {
  net_->setProxy(QNetworkProxy::NoProxy);  // the gateway runs on this machine
  // The gateway presents its own self-signed certificate; it is accepted from this machine's names only.
  QObject::connect(net_.get(), &QNetworkAccessManager::sslErrors, this,
                   [](QNetworkReply* reply, const QList<QSslError>& errors) {
                     // Must be called while the signal is being handled, or the handshake fails.
                     // It covers just this reply, whose host is tested because options_ may name
                     // another one.
                     if (gatewayHost(reply->url().host())) reply->ignoreSslErrors(errors);
                   });
}

Ibkr::~Ibkr() {
  // The replies are children of net_; aborting them while it and the other members still exist
  // lets their handlers fail the open calls.
  const auto replies = net_->findChildren<QNetworkReply*>();
  for (QNetworkReply* r : replies) r->abort();
}

// Sends one GET below /v1/api. The outcome arrives later from the finished signal, and an
// exception thrown by ok is passed to fail.
void Ibkr::get(const QString& path, const Query& query, Ok ok, Fail fail) {
  QUrl url;
  url.setScheme("https");
  url.setHost(options_.host);
  url.setPort(port_);
  url.setPath("/v1/api" + path, QUrl::StrictMode);
  QUrlQuery q;
  // Encoding keys and values first keeps characters such as & or + in a symbol from changing the
  // query.
  for (const auto& [key, value] : query)
    q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                   QString::fromLatin1(QUrl::toPercentEncoding(value)));
  if (!q.isEmpty()) url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
  const std::string host = options_.host.toStdString();

  QNetworkRequest request(url);
  // A redirect is not followed; its 3xx status goes to statusFailure like other answers.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("User-Agent", "TarnwickDesktop");
  request.setTransferTimeout(static_cast<int>(options_.timings.transfer.count()));

  QNetworkReply* reply = net_->get(request);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto ended = std::make_shared<std::string>();  // why the client itself ended the reply
  const auto transferMs = options_.timings.transfer;
  // The handler works from local copies of the port, host and timeout and so does not read the
  // client's members itself.
  const int port = port_;
  armReplyLimits(reply, options_.timings.connect, ibkr::unreachableText(port), options_.timings.response,
                 options_.timings.whole, host, kMaxAnswerBytes, ended);

  const std::string logPath = url.path().toStdString();
  QObject::connect(reply, &QNetworkReply::finished, reply, [=, ok = std::move(ok), fail = std::move(fail)] {
    reply->deleteLater();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    qCInfo(lcIbkr, "GET %s %s -> %d in %lld ms", host.c_str(), logPath.c_str(), status,
           static_cast<long long>(clock->elapsed()));
    // Checked before the error code, since a reply ended by a limit would otherwise show up as a
    // closed connection.
    if (!ended->empty()) return fail(ibkrError(*ended));
    const QNetworkReply::NetworkError error = reply->error();
    // Only transport errors stop here. A 401 has error 204 and status 401, so it goes on to
    // statusFailure, which also sees the body.
    if (error != QNetworkReply::NoError && (error < 200 || status == 0)) {
      switch (error) {
        case QNetworkReply::TimeoutError:
          return fail(ibkrError(host + " did not answer within " + secondsText(transferMs) + " seconds."));
        case QNetworkReply::SslHandshakeFailedError:
          return fail(ibkrError("The secure connection to " + host + " failed (" +
                                reply->errorString().toStdString() + ")."));
        // With ended empty, this is a reply the destructor aborted.
        case QNetworkReply::OperationCanceledError:
          return fail(ibkrError("The IBKR gateway connection was closed."));
        default:  // refused, unreachable, closed before the answer
          return fail(ibkrError(ibkr::unreachableText(port)));
      }
    }
    const QByteArray body = reply->readAll();
    const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
    try {
      if (auto failure = ibkr::statusFailure(status, bytes, port)) throw IbkrError(*failure);
      ok(ibkr::decodeAnswer(host, bytes));
    } catch (...) {
      fail(std::current_exception());
    }
  });
}

// Sends the same request twice with a pause between: the first makes the gateway start the data
// for these contracts and its answer is ignored, the second reads the values. A failure of either
// one ends in fail.
void Ibkr::snapshot(const QString& conids, const QString& fields, std::function<void(std::vector<Json>)> ok,
                    Fail fail) {
  const Query query{{"conids", conids}, {"fields", fields}};
  get(
      "/iserver/marketdata/snapshot", query,
      [this, query, ok = std::move(ok), fail](std::optional<Json>) {
        // With this as context the timer does not fire once the client is gone, so the second
        // request never uses a deleted object.
        QTimer::singleShot(options_.timings.snapshotPause, this, [this, query, ok, fail] {
          get(
              "/iserver/marketdata/snapshot", query,
              [ok, fail](std::optional<Json> answer) {
                try {
                  ok(ibkr::snapshotRows(answer));
                } catch (...) {
                  fail(std::current_exception());
                }
              },
              fail);
        });
      },
      fail);
}

// The answer may hold no JSON; it is passed on as it is, and statusText turns it into the sentence
// or throws.
QFuture<QString> Ibkr::status() {
  auto p = startedPromise<QString>();
  get(
      "/iserver/auth/status", {},
      [this, p](std::optional<Json> answer) {
        try {
          finishWith(p, QString::fromStdString(ibkr::statusText(answer, port_)));
        } catch (...) {
          failWith(p, std::current_exception());
        }
      },
      [p](std::exception_ptr e) { failWith(p, e); });
  return p->future();
}

// Walks the months in order: nextMonth gets the strikes, nextInfo the contracts, nextBatch the
// quotes, then back to nextMonth. Only one request is open at a time, so the steps can share their
// cursors without mixing answers.
QFuture<std::vector<Quote>> Ibkr::chain(QString symbolText, int days, double rate) {
  auto p = startedPromise<std::vector<Quote>>();
  const QString symbol = symbolText.trimmed().toUpper();
  if (symbol.isEmpty()) {
    failWith(p, ibkrError("Enter a symbol."));
    return p->future();
  }
  // The steps hold the run and the run holds them; done() breaks that cycle once the call has ended.
  struct Run {
    std::string symbol;
    ibkr::SearchHit hit;
    double spot = 0;
    Time now;
    // Positions of the next month, strike and batch to ask for; put tells whether the put of the
    // current strike is due.
    std::size_t month = 0, strike = 0, batch = 0;
    bool put = false;
    std::vector<double> strikes;
    // Contracts, strikes and batches belong to the current month, while quotes grows over all
    // months.
    ibkr::Contracts contracts;
    std::vector<std::string> batches;
    std::vector<Quote> quotes;
    std::function<void()> nextMonth, nextInfo, nextBatch;
    // The steps may be running when the call ends, so they are released from the event loop afterwards.
    void done() {
      // The functions move into a vector held by the queued empty call, so their captures are
      // destroyed when that event has run and not under a step still on the stack.
      auto steps = std::make_shared<std::vector<std::function<void()>>>();
      steps->push_back(std::move(nextMonth));
      steps->push_back(std::move(nextInfo));
      steps->push_back(std::move(nextBatch));
      // A moved-from function has an unspecified state, so the members are emptied explicitly to
      // be sure the cycle is broken.
      nextMonth = nextInfo = nextBatch = nullptr;
      QMetaObject::invokeMethod(QCoreApplication::instance(), [steps] {}, Qt::QueuedConnection);
    }
  };
  auto run = std::make_shared<Run>();
  run->symbol = symbol.toStdString();
  const auto fail = [p, run](std::exception_ptr e) {
    run->done();
    failWith(p, e);
  };
  // Wraps a step or an answer handler so that whatever it throws ends the whole call through fail.
  const auto guarded = [fail](auto step) {
    return [fail, step = std::move(step)](auto&&... args) {
      try {
        step(std::forward<decltype(args)>(args)...);
      } catch (...) {
        fail(std::current_exception());
      }
    };
  };
  run->nextBatch = guarded([this, run, p, fail, guarded, rate] {
    // Also true at once for a month that gave no batches, which then simply leads to the next
    // month.
    if (run->batch >= run->batches.size()) {
      ++run->month;
      return run->nextMonth();
    }
    // The cursor moves on before the answer arrives, so nextBatch called from the handler asks for
    // the following batch.
    snapshot(QString::fromStdString(run->batches[run->batch++]), ibkr::kOptionFields,
             guarded([run, rate](std::vector<Json> rows) {
               ibkr::readOptionRows(rows, run->contracts, run->symbol, run->spot, rate, run->now, run->quotes);
               run->nextBatch();
             }),
             fail);
  });
  run->nextInfo = guarded([this, run, fail, guarded, days] {
    // Quotes are requested only when every strike of the month has been looked up, as the batches
    // are built from the complete set of contracts.
    if (run->strike >= run->strikes.size()) {
      run->batches = ibkr::batchesOf(run->contracts.order());
      run->batch = 0;
      return run->nextBatch();
    }
    // Strike and side are copied before the cursors move, because the handler must file the answer
    // under what was asked.
    const double k = run->strikes[run->strike];
    const bool call = !run->put;
    // The strike advances only after its put: strikes 95 and 100 give call 95, put 95, call 100,
    // put 100, four requests.
    if (run->put) ++run->strike;
    run->put = !run->put;
    get("/iserver/secdef/info",
        {{"conid", QString::fromStdString(run->hit.conid)},
         {"sectype", "OPT"},
         {"month", QString::fromStdString(run->hit.months[run->month])},
         {"strike", QString::fromStdString(tws::wireDouble(k))},
         {"right", call ? "C" : "P"}},
        guarded([run, k, call, days](std::optional<Json> answer) {
          ibkr::readContractInfo(answer, k, call, days, run->now, run->contracts);
          run->nextInfo();
        }),
        fail);
  });
  run->nextMonth = guarded([this, run, p, fail, guarded] {
    if (run->month >= run->hit.months.size()) {
      // A chain without a single quote, including a symbol with no months, is an error and not an
      // empty result.
      if (run->quotes.empty()) throw IbkrError(ibkr::noQuotesText(run->symbol));
      // The quotes are taken out and the steps released before the future finishes, so nothing of
      // the run is needed afterwards.
      auto quotes = std::move(run->quotes);
      run->done();
      return finishWith(p, std::move(quotes));
    }
    // Resets the state of the month before; contracts left over would be batched and quoted a
    // second time.
    run->contracts = {};
    run->strike = 0;
    run->put = false;
    get("/iserver/secdef/strikes",
        {{"conid", QString::fromStdString(run->hit.conid)},
         {"sectype", "OPT"},
         {"month", QString::fromStdString(run->hit.months[run->month])}},
        guarded([run](std::optional<Json> answer) {
          // Needs the spot, which is why the underlying is read before the first month.
          run->strikes = ibkr::readStrikes(answer, run->spot);
          run->nextInfo();
        }),
        fail);
  });

  get("/iserver/secdef/search", {{"symbol", symbol}},
      guarded([this, run, fail, guarded](std::optional<Json> answer) {
        run->hit = ibkr::readSearch(answer, run->symbol);
        snapshot(QString::fromStdString(run->hit.conid), ibkr::kUnderlyingFields,
                 guarded([this, run](std::vector<Json> rows) {
                   const auto u = ibkr::readUnderlying(rows, run->symbol);
                   run->spot = u.spot;
                   // Kept on the client and not in the run, so it describes the latest chain to
                   // get this far.
                   delayLabel_ = QString::fromStdString(u.delayLabel);
                   // One time for the whole chain, used for both the contract dates and the
                   // quotes, however long the requests take.
                   run->now = options_.now();
                   run->month = 0;
                   run->nextMonth();
                 }),
                 fail);
      }),
      fail);
  return p->future();
}

}  // namespace tn::live
