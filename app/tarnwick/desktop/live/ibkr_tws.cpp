/*
 * Runs one TWS / IB Gateway socket as a chain of callbacks. connectThen opens it and takes it
 * through handshake, API start and data type; chain then goes from contract id to underlying
 * price, option parameters and batches of option quotes. Arriving bytes go through decoder_ into
 * protocol_, where handlers and completions are registered under request ids. Waits are timers on
 * the event loop, and a one-shot gate decides where a timer and an answer could both fire.
 * pending_ holds the running call's failure, so that a stream the decoder refuses ends that call
 * at once.
 */
#include "desktop/live/ibkr_tws.h"

#include <QElapsedTimer>
#include <QNetworkProxy>
#include <QTimer>

#include "desktop/live/promise_helpers.h"

namespace tn::live {

namespace {

std::exception_ptr twsError(const std::string& text) {
  return std::make_exception_ptr(IbkrTwsError(text));
}

// A one-shot gate: the first of several outcomes wins.
struct Once {
  bool done = false;
  // True for the first caller and false for later ones. Callbacks share one gate through a
  // shared_ptr, so they all see the same flag.
  bool take() {
    if (done) return false;
    done = true;
    return true;
  }
};

}  // namespace

IbkrTws::IbkrTws(TwsConfig config, TwsTimings timings, std::function<Time()> now, QObject* parent)
    : QObject(parent), config_(std::move(config)), timings_(timings), now_(std::move(now)) {}

IbkrTws::~IbkrTws() {
  if (socket_) socket_->abort();
}

// Empty while the protocol holds no type; twsDelayLabel then words it like type 3.
std::optional<int> IbkrTws::marketDataType() const {
  const auto t = protocol_.marketDataType();
  if (!t) return std::nullopt;
  return static_cast<int>(*t);
}

void IbkrTws::send(const std::vector<tws::Field>& fields) {
  const std::string bytes = tws::message(fields);  // throws before anything is written
  // Without a socket nothing is sent: a stream whose timer ends after close() can still run its
  // cancels here.
  if (socket_) socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

// One read may bring several frames or only part of one, so the loop takes out what is complete
// and leaves the rest to the decoder. Messages before a bad frame are dispatched first.
void IbkrTws::onData() {
  const QByteArray bytes = socket_->readAll();
  decoder_.feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  while (auto fields = decoder_.next()) protocol_.dispatch(*fields);
  if (decoder_.failed()) {
    socket_->abort();
    // The exchange empties pending_ before the call, so one refused stream reports once and the
    // callback may change pending_ itself.
    if (auto fail = std::exchange(pending_, nullptr)) fail(twsError(decoder_.failure()));
  }
}

void IbkrTws::waitEnd(std::int64_t requestId, std::chrono::milliseconds limit, Next next) {
  auto once = std::make_shared<Once>();
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  // Both the completion and the timer run this, and the gate lets the first one through. The
  // request's data handler stays registered, so callers remove it in next. After a time-out they
  // go on with what has arrived so far.
  const auto finish = [this, once, timer, requestId, next] {
    if (!once->take()) return;
    protocol_.removeCompletion(requestId);
    timer->stop();
    // Deleted later because this may be running inside the timer's own timeout signal.
    timer->deleteLater();
    next();
  };
  protocol_.setCompletion(requestId, finish);
  QObject::connect(timer, &QTimer::timeout, this, finish);
  timer->start(limit);
}

void IbkrTws::pollUntil(std::chrono::milliseconds duration, std::function<bool()> done, Next next) {
  // Here next runs before pollUntil returns. An empty done never ends the wait early: the whole
  // duration passes.
  if (done && done()) return next();
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  auto* timer = new QTimer(this);
  QObject::connect(timer, &QTimer::timeout, this, [=, this] {
    const auto left = duration.count() - clock->elapsed();
    if ((done && done()) || left <= 0) {
      timer->stop();
      timer->deleteLater();
      return next();
    }
    // The last wait is cut to the time left: with a poll of 250 ms and 100 ms to go, the timer
    // fires after 100 ms, not 250.
    timer->start(std::min<qint64>(timings_.poll.count(), left));
  });
  timer->setSingleShot(true);
  timer->start(std::min<qint64>(timings_.poll.count(), duration.count()));
}

void IbkrTws::stream(std::vector<std::pair<tws::Contract, tws::TwsProtocol::Handler>> requests,
                     std::chrono::milliseconds duration, std::function<bool()> done, Next next) {
  std::vector<std::int64_t> ids;
  for (auto& [contract, handler] : requests) {
    const std::int64_t id = protocol_.nextId();
    // The handler is in place before its request goes out, so the first tick already finds it.
    protocol_.setHandler(id, std::move(handler));
    ids.push_back(id);
    send(tws::marketDataRequest(id, contract));
  }
  // Runs on an early end and on a time-out alike: each line opened above is cancelled and its
  // handler dropped before next may open more.
  pollUntil(duration, std::move(done), [this, ids, next] {
    for (std::int64_t id : ids) {
      send(tws::cancelMarketDataRequest(id));
      protocol_.removeHandler(id);
    }
    next();
  });
}

// Each stage has its own gate: once for the socket, step for the handshake, started for the
// session. settled spans them all, so failure runs at most once.
void IbkrTws::connectThen(Next ok, Fail failure) {
  // A refused stream fails the call at once; the waits that then run out must not fail it again.
  auto settled = std::make_shared<Once>();
  const Fail fail = [settled, failure](std::exception_ptr e) {
    if (settled->take()) failure(e);
  };
  const std::string host = config_.host.toStdString(), port = std::to_string(config_.port);
  const std::string unreachable = "No TWS / IB Gateway API on " + host + ":" + port +
                                  ". Start it, log in, and enable the API (Configure > API > Settings: "
                                  "socket port " + port + "; Read-Only API is fine).";
  socket_ = std::make_unique<QTcpSocket>();
  // Connects directly, even where the application has a proxy set.
  socket_->setProxy(QNetworkProxy::NoProxy);
  // A new connection needs an empty decoder: half a frame left from the old one would be read as
  // the start of the new stream.
  decoder_ = {};
  pending_ = fail;
  QTcpSocket* socket = socket_.get();
  auto once = std::make_shared<Once>();
  // A child of the socket, so replacing the socket also removes its limit.
  auto* limit = new QTimer(socket);
  limit->setSingleShot(true);
  const auto refused = [=, this] {
    if (!once->take()) return;
    limit->stop();
    pending_ = nullptr;
    socket->abort();
    fail(twsError(unreachable));
  };
  QObject::connect(limit, &QTimer::timeout, socket, refused);
  // Matters only while connecting. Once connected has taken the gate, refused does nothing.
  QObject::connect(socket, &QTcpSocket::errorOccurred, socket, [socket, refused] {
    if (socket->state() != QAbstractSocket::ConnectedState) refused();
  });
  QObject::connect(socket, &QTcpSocket::readyRead, this, [this] { onData(); });
  QObject::connect(socket, &QTcpSocket::connected, this, [=, this] {
    if (!once->take()) return;
    limit->stop();
    const std::string hello = tws::handshakeBytes();
    socket->write(hello.data(), static_cast<qint64>(hello.size()));
    auto step = std::make_shared<Once>();
    auto* wait = new QTimer(this);
    wait->setSingleShot(true);
    const auto failed = [this, fail](const std::string& text) {
      pending_ = nullptr;
      fail(twsError(text));
    };
    QObject::connect(wait, &QTimer::timeout, this, [step, failed] {
      if (step->take()) failed("TWS did not answer the API handshake");
    });
    // Registered before the wait starts. A server version that comes after the time-out finds step
    // taken and starts no session.
    protocol_.onServerVersion([=, this] {
      if (!step->take()) return;
      wait->stop();
      auto started = std::make_shared<Once>();
      // The same timer now guards the second stage. The handshake's slot is still connected and
      // fires too, but finds step taken.
      QObject::connect(wait, &QTimer::timeout, this, [=, this] {
        if (started->take())
          failed("TWS accepted the socket but not the API session (another client id " +
                 std::to_string(config_.clientId) + "? accept the incoming-connection prompt)");
      });
      protocol_.onNextValidId([=, this] {
        if (!started->take()) return;
        wait->stop();
        wait->deleteLater();
        // A refused stream may already have failed this call; ok must not run after that.
        if (settled->done) return;
        try {
          // The data type is asked for before ok(), so it precedes every market-data request that
          // chain sends.
          send({std::int64_t{59}, std::int64_t{1}, std::int64_t{config_.marketDataType}});
          ok();
        } catch (...) {
          pending_ = nullptr;
          fail(std::current_exception());
        }
      });
      try {
        send({std::int64_t{71}, std::int64_t{2}, std::int64_t{config_.clientId}, std::string()});
      } catch (...) {
        return fail(std::current_exception());
      }
      wait->start(timings_.nextId);
    });
    wait->start(timings_.handshake);
  });
  // Started before connectToHost, so a failure reported at once finds the timer running and stops
  // it.
  limit->start(timings_.connect);
  socket->connectToHost(config_.host, static_cast<quint16>(config_.port));
}

QFuture<QString> IbkrTws::connect() {
  auto p = startedPromise<QString>();
  connectThen(
      [this, p] {
        // The session stands and no call is running, so a later bad stream has nobody to tell.
        pending_ = nullptr;
        finishWith(p, QString::fromStdString(protocol_.greeting(config_.host.toStdString(), config_.port)));
      },
      [p](std::exception_ptr e) { failWith(p, e); });
  return p->future();
}

// The future is already finished when it is returned: a socket that does not disconnect at once is
// aborted. With socket_ empty, the next chain connects anew.
QFuture<void> IbkrTws::close() {
  QPromise<void> p;
  p.start();
  if (socket_) {
    socket_->disconnectFromHost();
    if (socket_->state() != QAbstractSocket::UnconnectedState) socket_->abort();
    socket_.reset();
  }
  pending_ = nullptr;
  p.finish();
  return p.future();
}

// The steps are defined last to first, because each captures the one after it. They run as
// contractId, underlying, parameters, nextBatch once per batch, then finish.
QFuture<std::vector<Quote>> IbkrTws::chain(QString symbolText, int days, double rate) {
  auto p = startedPromise<std::vector<Quote>>();
  struct Run {
    std::string symbol;
    tws::Contract underlying;
    tws::UnderlyingTicks ticks;
    double spot = 0;
    Time now;
    std::vector<tws::OptionParameters> records;
    std::vector<tws::TwsOption> options;
    std::vector<std::pair<std::size_t, std::size_t>> batches;
    std::size_t batch = 0;
    std::int64_t conId = 0;
    // This function holds the Run that holds it. Both outcomes clear it, which breaks the cycle
    // and lets the Run be freed.
    std::function<void()> nextBatch;
    bool ended = false;  // the call has its outcome; steps still pending do nothing
  };
  auto run = std::make_shared<Run>();
  run->symbol = symbolText.trimmed().toUpper().toStdString();
  const auto fail = [this, p, run](std::exception_ptr e) {
    if (std::exchange(run->ended, true)) return;
    pending_ = nullptr;
    run->nextBatch = nullptr;
    failWith(p, e);
  };
  if (run->symbol.empty()) {
    fail(twsError("Enter a symbol."));
    return p->future();
  }
  // Wraps a step that runs from a timer or socket callback: it is skipped once the call has ended,
  // and an exception becomes the call's failure instead of escaping into the event loop.
  const auto guarded = [fail, run](auto step) {
    return [fail, run, step = std::move(step)] {
      if (run->ended) return;
      try {
        step();
      } catch (...) {
        fail(std::current_exception());
      }
    };
  };

  const auto finish = guarded([this, p, run, rate] {
    auto quotes = tws::quotesOf(run->options, run->symbol, run->spot, rate, run->now);
    if (quotes.empty())
      throw IbkrTwsError("no two-sided option quotes for " + run->symbol + " (" + protocol_.lastMessage() + ")");
    pending_ = nullptr;
    run->nextBatch = nullptr;
    run->ended = true;
    finishWith(p, std::move(quotes));
  });
  run->nextBatch = guarded([this, run, finish] {
    // With no options selected there are no batches, so finish runs at once and reports that there
    // are no quotes.
    if (run->batch >= run->batches.size()) return finish();
    // A batch is the half-open range [begin, end) of run->options. The index moves on before
    // streaming, so the next run takes the following batch. Handlers keep indices into that
    // vector, so it must not change size from here on.
    const auto [begin, end] = run->batches[run->batch++];
    std::vector<std::pair<tws::Contract, tws::TwsProtocol::Handler>> requests;
    for (std::size_t i = begin; i < end; ++i)
      requests.emplace_back(tws::optionContract(run->symbol, run->options[i]),
                            [this, run, i](const tws::TwsProtocol::Fields& f) {
                              tws::TwsOption& o = run->options[i];
                              tws::decodeTick(
                                  f, protocol_.serverVersion(),
                                  [&o](int type, std::optional<double> price) {
                                    tws::applyOptionTick(o, type, price);
                                  },
                                  [&o](const tws::IbModel& m) { o.model = m; });
                            });
    // Ends early when twoSidedDone holds for the batch, otherwise after timings_.batch, 8 s by
    // default.
    stream(std::move(requests), timings_.batch,
           [run, begin = begin, end = end] {
             return tws::twoSidedDone(run->options.data() + begin, run->options.data() + end);
           },
           [run] {
             // A copy runs: the last batch ends the call, which clears run->nextBatch while it runs.
             if (auto next = run->nextBatch) next();
           });
  });
  const auto parameters = guarded([this, run, days] {
    const std::int64_t id = protocol_.nextId();
    // The handler can run several times for one request, so the records are collected until the
    // end arrives or the time runs out.
    protocol_.setHandler(id, [run](const tws::TwsProtocol::Fields& f) {
      if (auto r = tws::readOptionParameters(f)) run->records.push_back(std::move(*r));
    });
    send(tws::optionParametersRequest(id, tws::underlyingContract(run->symbol, run->conId)));
    waitEnd(id, timings_.optionParameters, [this, run, id, days] {
      protocol_.removeHandler(id);
      // Read once, so that the selection of expiries and the finished quotes use the same moment.
      run->now = now_();
      run->options = tws::selectOptions(run->records, run->symbol, run->spot, days, run->now);
      run->batches = tws::batchesOf(run->options.size());
      if (auto next = run->nextBatch) next();
    });
  });
  const auto underlying = guarded([this, run, parameters, guarded] {
    std::vector<std::pair<tws::Contract, tws::TwsProtocol::Handler>> one;
    one.emplace_back(tws::underlyingContract(run->symbol, run->conId), [this, run](const tws::TwsProtocol::Fields& f) {
      tws::decodeTick(f, protocol_.serverVersion(),
                      [run](int type, std::optional<double> price) { run->ticks.apply(type, price); });
    });
    // No early end is given, so ticks are gathered for the full timings_.underlying, 3 s by
    // default, before the spot is taken.
    stream(std::move(one), timings_.underlying, nullptr, guarded([this, run, parameters] {
             const auto spot = run->ticks.spot();
             if (!spot)
               throw IbkrTwsError("no price for " + run->symbol + " from IBKR (" + protocol_.lastMessage() + ")");
             run->spot = *spot;
             parameters();
           }));
  });
  const auto contractId = guarded([this, run, underlying, guarded] {
    const std::int64_t id = protocol_.nextId();
    const tws::Contract u = tws::underlyingContract(run->symbol);
    protocol_.setHandler(id, [run](const tws::TwsProtocol::Fields& f) {
      // Zero means no id yet; the first contract reported is kept and later ones are ignored.
      if (run->conId == 0) run->conId = tws::contractIdOf(f);
    });
    send(tws::contractDetailsRequest(id, u));
    waitEnd(id, timings_.contractDetails, guarded([this, run, id, u, underlying] {
              protocol_.removeHandler(id);
              // Also reached when the wait ran out with no contract received.
              if (run->conId == 0)
                throw IbkrTwsError("IBKR does not know " + run->symbol + " (" + u.secType + ")");
              underlying();
            }));
  });
  // An open session is reused. Otherwise connectThen first installs its own failure in pending_,
  // and chain's takes its place once the session stands.
  if (socket_) {
    pending_ = fail;
    contractId();
  } else {
    connectThen(
        [this, fail, contractId] {
          pending_ = fail;
          contractId();
        },
        fail);
  }
  return p->future();
}

}  // namespace tn::live
