/*
 * Turns GET requests to the market data and trading hosts into futures of quotes, a spot, daily
 * bars or an account text. Every request goes through getBody, which checks the host, sends the
 * keys, arms the time and size limits and ends in the caller's ok or fail; get adds the JSON
 * decoding on top. The longer calls are chains of callbacks: chain reads the spot first, derives
 * its date and strike window from it, then pages through snapshots and contracts, while bars
 * follows page tokens. What such a call gathers lives in shared objects that its callbacks hold,
 * and close() ends whatever is still open.
 */
#include "desktop/live/alpaca.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QLoggingCategory>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPromise>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>
#include <map>
#include <set>

#include "app/config.h"
#include "desktop/live/promise_helpers.h"
#include "desktop/live/reply_limits.h"
#include "tn_core/format.h"

Q_LOGGING_CATEGORY(lcAlpaca, "tarnwick.alpaca")

namespace tn::live {

namespace {

using std::chrono::hours;

// "host" or "host:port" with the host in lower case and 443 written out, so two spellings compare equal.
QString normalAuthority(const QString& authority) {
  // The scheme is put in front so that QUrl reads the text as an authority. "Localhost" and
  // "localhost:443" both become "localhost:443"; text without a usable host becomes empty, which
  // the caller must not take for a match.
  const QUrl url("https://" + authority.trimmed());
  if (!url.isValid() || url.host().isEmpty()) return {};
  return url.host().toLower() + ":" + QString::number(url.port(443));
}

bool isLoopback(const QString& authority) {
  const QString host = QUrl("https://" + authority).host();
  if (host == "localhost") return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

// Text of blanks only becomes empty, which spotThen and bars refuse before sending a request.
QString cleanSymbol(const QString& symbol) {
  return symbol.trimmed().toUpper();
}

std::exception_ptr alpacaError(const std::string& text) {
  return std::make_exception_ptr(AlpacaError(text));
}

// Makes the symbol one path segment: a slash goes out as %2F, so "A/B" cannot add a level to the
// path.
QString segment(const QString& symbol) {
  return QString::fromLatin1(QUrl::toPercentEncoding(symbol));
}

// "host" or "host:port" of an address of the settings.
QString authorityOf(const std::string& text) {
  const QUrl url(QString::fromStdString(text));
  QString host = url.host();
  if (host.contains(':')) host = "[" + host + "]";
  return url.port() == -1 ? host : host + ":" + QString::number(url.port());
}

}  // namespace

// Starts from the defaults, so the timings stay as declared, and replaces the three hosts. An
// address without a host leaves an empty authority, for which getBody later refuses the request.
AlpacaEndpoints AlpacaEndpoints::from(const tn::app::AppConfig& config, std::vector<std::string>* warnings) {
  AlpacaEndpoints e;
  e.marketData = authorityOf(config.alpacaDataUrl);
  e.liveTrading = authorityOf(config.alpacaLiveUrl);
  e.paperTrading = authorityOf(config.alpacaPaperUrl);
  const auto warn = [warnings](const std::string& line) {
    qCWarning(lcAlpaca, "%s", line.c_str());
    if (warnings != nullptr) warnings->push_back(line);
  };
  if (config.brokerTestCaFile.empty()) return e;
  // All three must be local because getBody adds the one certificate list to requests for
  // whichever host; a single remote host would otherwise be checked against the test CA as well.
  if (!isLoopback(e.marketData) || !isLoopback(e.liveTrading) || !isLoopback(e.paperTrading)) {
    warn("TN_SETTINGS: broker_test_ca: honoured only when the three Alpaca addresses are on this machine; "
         "ignored.");
    return e;
  }
  // FixedString takes the path literally, so a * or [ in the file name is not read as a pattern.
  e.extraCa = QSslCertificate::fromPath(QString::fromStdString(config.brokerTestCaFile), QSsl::Pem,
                                        QSslCertificate::PatternSyntax::FixedString);
  if (e.extraCa.isEmpty()) warn("TN_SETTINGS: broker_test_ca: the file holds no certificate; ignored.");
  return e;
}

Alpaca::Alpaca(AlpacaConfig config, AlpacaEndpoints endpoints, std::function<Time()> now, QObject* parent)
    : QObject(parent),
      config_(std::move(config)),
      endpoints_(std::move(endpoints)),
      now_(std::move(now)),
      net_(std::make_unique<QNetworkAccessManager>()) {
  // Requests to this machine go out directly, since a proxy elsewhere would take a loopback
  // address for its own. With even one remote host the manager keeps its usual proxy handling.
  if (isLoopback(endpoints_.marketData) && isLoopback(endpoints_.liveTrading) &&
      isLoopback(endpoints_.paperTrading))
    net_->setProxy(QNetworkProxy::NoProxy);
}

// Closing here lets the open calls fail while the members their handlers read still exist.
Alpaca::~Alpaca() {
  close();
}

void Alpaca::close() {
  // A null net_ is the mark of a closed client: a second close() does nothing and getBody refuses
  // new requests.
  if (!net_) return;
  // Aborting makes each open reply finish and fail its call; the manager goes once they have.
  const auto replies = net_->findChildren<QNetworkReply*>();
  // The replies are children of the manager, so this must come before the reset, which would
  // delete them before their handlers could end the calls.
  for (QNetworkReply* r : replies) r->abort();
  net_.reset();
}

// The account check and the contract pages go to this host; spot, snapshots and bars go to the
// market data host whichever account is configured.
const QString& Alpaca::tradingHost() const {
  return config_.paper ? endpoints_.paperTrading : endpoints_.liveTrading;
}

// Decoding runs inside the handler of getBody, so an answer that cannot be decoded, or an
// exception from ok, ends in fail.
void Alpaca::get(const QString& authority, const QString& path, const Query& query, Ok ok, Fail fail) {
  getBody(
      authority, path, query,
      [ok = std::move(ok)](const std::string& host, std::string_view body) {
        ok(alpaca::decodeAnswer(host, body));
      },
      std::move(fail));
}

// A refused host or a closed client calls fail at once, before this returns; every other outcome
// arrives later from the reply's finished signal.
void Alpaca::getBody(const QString& authority, const QString& path, const Query& query, BodyOk ok,
                     Fail fail) {
  const QString wanted = normalAuthority(authority);
  // The test for empty matters: an unusable authority and an unusable setting both normalise to
  // empty text and would otherwise compare equal.
  const bool allowed = !wanted.isEmpty() && (wanted == normalAuthority(endpoints_.marketData) ||
                                             wanted == normalAuthority(endpoints_.liveTrading) ||
                                             wanted == normalAuthority(endpoints_.paperTrading));
  if (!allowed) return fail(alpacaError("host not allowed"));
  if (!net_) return fail(alpacaError("The Alpaca connection was closed."));

  QUrl url("https://" + authority);
  // The path comes in already percent-encoded. StrictMode keeps its escapes, where the default
  // mode would encode the percent sign again and turn %2F into %252F.
  url.setPath(path, QUrl::StrictMode);
  QUrlQuery q;
  // An entry without a value is left out, which is how the first page goes out with no page_token.
  // Keys and values are encoded first so that a plus sign in a token travels as %2B and not as a
  // bare +, which servers may read as a space.
  for (const auto& [key, value] : query)
    if (value)
      q.addQueryItem(QString::fromLatin1(QUrl::toPercentEncoding(key)),
                     QString::fromLatin1(QUrl::toPercentEncoding(*value)));
  if (!q.isEmpty()) url.setQuery(q.query(QUrl::FullyEncoded), QUrl::StrictMode);
  const std::string host = url.host().toStdString();

  QNetworkRequest request(url);
  // A 3xx answer is not followed and reaches the finished handler with its own status, for
  // statusFailure to judge.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  request.setRawHeader("APCA-API-KEY-ID", config_.keyId.toUtf8());
  request.setRawHeader("APCA-API-SECRET-KEY", config_.secret.toUtf8());
  request.setRawHeader("Accept", "application/json");
  request.setTransferTimeout(static_cast<int>(endpoints_.timings.transfer.count()));
  if (!endpoints_.extraCa.isEmpty()) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The certificates are added to the default ones, not put in their place, and apply to this
    // request alone.
    tls.addCaCertificates(endpoints_.extraCa);
    request.setSslConfiguration(tls);
  }

  QNetworkReply* reply = net_->get(request);
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  // Why the client itself ended the reply, when it did.
  auto ended = std::make_shared<std::string>();
  const std::chrono::milliseconds transferMs = endpoints_.timings.transfer;
  armReplyLimits(
      reply, endpoints_.timings.connect,
      "Could not connect to " + host + " within " + secondsText(endpoints_.timings.connect) + " seconds.",
      endpoints_.timings.response, endpoints_.timings.whole, host, kMaxAnswerBytes, ended);

  const std::string logPath = url.path().toStdString();
  QObject::connect(reply, &QNetworkReply::finished, reply, [=, ok = std::move(ok), fail = std::move(fail)] {
    // The reply is emitting the signal right now, so it may only be deleted once control is back
    // in the event loop.
    reply->deleteLater();
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Zero stands for no HTTP status at all, as when the connection never came up.
    const int status = statusAttr.isValid() ? statusAttr.toInt() : 0;
    qCInfo(lcAlpaca, "GET %s %s -> %d in %lld ms", host.c_str(), logPath.c_str(), status,
           static_cast<long long>(clock->elapsed()));
    // This has to come before the error code: a reply ended by one of the limits would otherwise
    // be reported as an ordinary closed connection.
    if (!ended->empty()) return fail(alpacaError(*ended));
    const QNetworkReply::NetworkError error = reply->error();
    // Errors below 200 are the transport's (sockets, TLS, proxies); the others come with an HTTP status.
    if (error != QNetworkReply::NoError && (error < 200 || status == 0)) {
      switch (error) {
        case QNetworkReply::ConnectionRefusedError:
          return fail(alpacaError("Could not connect to " + host + " (connection refused)."));
        case QNetworkReply::HostNotFoundError:
          return fail(alpacaError(host + " is not known."));
        case QNetworkReply::TimeoutError:
          return fail(alpacaError(host + " did not answer within " + secondsText(transferMs) + " seconds."));
        case QNetworkReply::SslHandshakeFailedError:
          return fail(alpacaError("The secure connection to " + host + " failed (" +
                                  reply->errorString().toStdString() + ")."));
        // With no reason noted in ended, a cancelled reply is one that close() aborted.
        case QNetworkReply::OperationCanceledError:
          return fail(alpacaError("The Alpaca connection was closed."));
        default:
          return fail(
              alpacaError("The connection to " + host + " was closed before the answer was complete."));
      }
    }
    // HTTP failures come this far too, so that their body can be read: a 404 has error 203 and
    // status 404, and neither half of the transport test holds for it.
    const QByteArray body = reply->readAll();
    // The view points into body and is valid only while ok runs; a handler that needs the text
    // later must copy it.
    const std::string_view bytes(body.constData(), static_cast<std::size_t>(body.size()));
    // The try covers the status check and the caller's ok, so handlers passed to get and getBody
    // may throw to fail their call.
    try {
      if (auto failure = alpaca::statusFailure(status, bytes)) throw AlpacaError(*failure);
      ok(host, bytes);
    } catch (...) {
      fail(std::current_exception());
    }
  });
}

// Asks the trading host chosen by config_.paper, so the keys are tried against that account only.
// An exception from checkText reaches failWith through the handler in getBody.
QFuture<QString> Alpaca::check() {
  auto p = startedPromise<QString>();
  get(
      tradingHost(), "/v2/account", {},
      [this, p](Json account) {
        finishWith(p, QString::fromStdString(alpaca::checkText(account, config_.paper)));
      },
      [p](std::exception_ptr e) { failWith(p, e); });
  return p->future();
}

// The callback form of spot(), which lets chain go on from the price without waiting on a future.
// An empty symbol is refused here because it would leave an empty segment in the path.
void Alpaca::spotThen(const QString& symbol, std::function<void(SpotRecord)> ok, Fail fail) {
  if (symbol.isEmpty()) return fail(alpacaError("Enter a symbol."));
  get(
      endpoints_.marketData, "/v2/stocks/" + segment(symbol) + "/snapshot", {{"feed", config_.stockFeed}},
      [this, symbol, ok = std::move(ok), fail](Json snapshot) {
        try {
          ok(alpaca::readSpot(snapshot, symbol.toStdString(), config_.stockFeed.toStdString()));
        } catch (...) {
          fail(std::current_exception());
        }
      },
      fail);
}

QFuture<SpotRecord> Alpaca::spot(QString symbol) {
  auto p = startedPromise<SpotRecord>();
  spotThen(
      cleanSymbol(symbol), [p](SpotRecord s) { finishWith(p, s); },
      [p](std::exception_ptr e) { failWith(p, e); });
  return p->future();
}

// Runs in order: spot, snapshot pages, contract pages, then chainQuotes joins them. A failure in
// the first two fails the call; a failure in the contract pages only leaves open interest out.
QFuture<std::vector<Quote>> Alpaca::chain(QString symbolText, int days, double rate) {
  auto p = startedPromise<std::vector<Quote>>();
  const QString symbol = cleanSymbol(symbolText);
  // The page steps hold the run and the run holds them; done() breaks that cycle once the call has ended.
  struct Run {
    std::function<void(int, std::optional<QString>)> snapshotPage, contractsPage;
    alpaca::Snapshots snapshots;
    std::map<std::string, double, std::less<>> openInterest;
    // Bounds of the expiry dates and strikes as query text, empty until the spot has arrived.
    QString from, to, lo, hi;
    double spot = 0;
    Time now;
    void done() {
      snapshotPage = nullptr;
      contractsPage = nullptr;
    }
  };
  auto run = std::make_shared<Run>();
  const auto fail = [p, run](std::exception_ptr e) {
    run->done();
    failWith(p, e);
  };
  // done() lets go of the page steps only; the snapshots and open interest stay in the run for
  // chainQuotes to read.
  const auto finish = [p, run, symbol, rate] {
    run->done();
    try {
      finishWith(p, alpaca::chainQuotes(run->snapshots, run->openInterest, symbol.toStdString(), run->spot,
                                        rate, run->now));
    } catch (...) {
      failWith(p, std::current_exception());
    }
  };
  // Gives both paged requests the same window, so open interest is asked for the contracts being
  // quoted. The bounds are read when a page is requested, not when this lambda is made, as they
  // are still empty then.
  const auto filters = [run](Query q) {
    q.push_back({"expiration_date_gte", run->from});
    q.push_back({"expiration_date_lte", run->to});
    q.push_back({"strike_price_gte", run->lo});
    q.push_back({"strike_price_lte", run->hi});
    return q;
  };
  run->snapshotPage = [this, run, symbol, filters, fail](int n, std::optional<QString> token) {
    getBody(
        endpoints_.marketData, "/v1beta1/options/snapshots/" + segment(symbol),
        filters({{"feed", config_.optionsFeed}, {"limit", "1000"}, {"page_token", token}}),
        [run, n, fail](const std::string& host, std::string_view body) {
          std::optional<std::string> next;
          try {
            // Each page adds to the same snapshots, and the raw body is read directly instead of
            // being decoded to JSON first.
            next = alpaca::readSnapshotAnswer(host, body, run->snapshots);
          } catch (...) {
            return fail(std::current_exception());
          }
          // Stops after 20 pages of up to 1000 snapshots, 20,000 in all; a token still left then
          // is dropped without an error and the call moves on.
          if (next && n < kSnapshotPages)
            run->snapshotPage(n + 1, QString::fromStdString(*next));
          else
            run->contractsPage(1, std::nullopt);
        },
        fail);
  };
  // Open interest: any failure of this step ends it quietly with what it has.
  run->contractsPage = [this, run, symbol, filters, finish](int n, std::optional<QString> token) {
    get(
        tradingHost(), "/v2/options/contracts",
        filters({{"underlying_symbols", symbol}, {"limit", "10000"}, {"page_token", token}}),
        [run, n, finish](Json page) {
          try {
            alpaca::readContractsPage(page, run->openInterest);
          } catch (...) {
            return finish();
          }
          auto next = alpaca::nextPageToken(page);
          // At the tenth page the rest is left out and the chain still finishes, unlike bars,
          // which fails at its page limit.
          if (next && n < kContractPages)
            run->contractsPage(n + 1, QString::fromStdString(*next));
          else
            finish();
        },
        [finish](std::exception_ptr) { finish(); });
  };
  spotThen(
      symbol,
      [this, run, days](SpotRecord s) {
        // The time is taken once, so the expiry window and chainQuotes work from the same instant.
        run->now = now_();
        run->spot = s.price;
        // The first ten characters of the ISO text are the UTC day; with days at 0 both bounds are
        // today.
        run->from = QString::fromStdString(isoUtc(run->now).substr(0, 10));
        run->to = QString::fromStdString(isoUtc(run->now + hours(24) * days).substr(0, 10));
        // The window is 15 percent either side of the spot: a price of 200 asks for strikes from
        // 170.00 to 230.00.
        run->lo = QString::fromStdString(tnFixed(s.price * 0.85, 2));
        run->hi = QString::fromStdString(tnFixed(s.price * 1.15, 2));
        run->snapshotPage(1, std::nullopt);
      },
      fail);
  return p->future();
}

// The future gets the whole series or an error; bars already read are dropped when a later page
// fails.
QFuture<std::vector<BarRecord>> Alpaca::bars(QString symbolText, int days) {
  auto p = startedPromise<std::vector<BarRecord>>();
  const QString symbol = cleanSymbol(symbolText);
  const Fail fail = [p](std::exception_ptr e) { failWith(p, e); };
  if (symbol.isEmpty()) {
    fail(alpacaError("Enter a symbol."));
    return p->future();
  }
  // Computed once, so every page repeats the same range beside its token.
  const QString start = QString::fromStdString(isoUtc(now_() - hours(24) * days, 6));
  auto all = std::make_shared<std::vector<BarRecord>>();
  auto seen = std::make_shared<std::set<std::string>>();
  // The function is shared because it must call itself from a later answer; it holds its own
  // pointer, so each way out has to clear it.
  auto page = std::make_shared<std::function<void(int, std::optional<QString>)>>();
  *page = [this, p, symbol, start, all, seen, fail, page](int n, std::optional<QString> token) {
    get(
        endpoints_.marketData, "/v2/stocks/" + segment(symbol) + "/bars",
        {{"timeframe", "1Day"},
         {"start", start},
         {"adjustment", "split"},
         {"feed", config_.stockFeed},
         {"limit", "10000"},
         {"page_token", token}},
        [=](Json body) {
          try {
            // Passes the position of the page's first bar, counted from 1: with 10,000 bars held
            // it is 10,001.
            auto got = alpaca::readBarsPage(body, static_cast<int>(all->size()) + 1);
            all->insert(all->end(), got.begin(), got.end());
            auto next = alpaca::nextPageToken(body);
            if (!next) {
              finishWith(p, std::move(*all));
              *page = nullptr;  // ends the cycle of the page function holding itself
              return;
            }
            // insert reports false for a token seen before, which would fetch the same bars again.
            if (!seen->insert(*next).second)
              throw AlpacaError("Alpaca repeated a page token; the bars would never end.");
            // A token on page 50 is an error and not a silent cut, so a shortened series is not
            // taken for a full one.
            if (n >= kBarPages) throw AlpacaError("Alpaca sent more than 50 pages of bars.");
            (*page)(n + 1, QString::fromStdString(*next));
          } catch (...) {
            *page = nullptr;
            fail(std::current_exception());
          }
        },
        [p, page](std::exception_ptr e) {
          *page = nullptr;
          failWith(p, e);
        });
  };
  (*page)(1, std::nullopt);
  return p->future();
}

}  // namespace tn::live
