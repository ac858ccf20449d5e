/*
 * Answers each calculation by sending JSON requests to the hosted service and putting the numbers
 * back at the rows they belong to. A method copies its input into a shared Data block, splits the
 * rows into chunks and hands a Sequence two closures: next builds the following request, finish
 * makes the result. The Sequence sends one request at a time and turns the first failure into a
 * failed future. Rows that are not sent keep NaN. The surface fits need a single request, and the
 * grid joins hosted American values with European ones computed locally. All sequences of an
 * engine write the service's version into one State guarded by a mutex.
 */
#include "tn_engine/hosted_engine.h"

#include <QPromise>
#include <QtConcurrent/QtConcurrent>
#include <chrono>
#include <cmath>
#include <functional>
#include <optional>

#include "tn_api/api_exception.h"
#include "tn_engine/batch.h"
#include "tn_engine/engine.h"
#include "tn_engine/formulas.h"

namespace tn {

namespace {

using Indices = std::vector<std::size_t>;

// ---- Requests and answers ---------------------------------------------------------------------------

Json numbers(const std::vector<double>& v, const Indices& idx) {
  // The order of idx is kept, so entry k of the request, and later of the answer, belongs to row
  // idx[k].
  Json out = Json::array();
  for (std::size_t i : idx) out.push_back(v[i]);
  return out;
}

Json integers(const std::vector<int32_t>& v, const Indices& idx) {
  Json out = Json::array();
  for (std::size_t i : idx) out.push_back(v[i]);
  return out;
}

double numberAt(const Json& v) {
  // Null or text in an answer becomes NaN, so one value without a number does not fail the whole
  // list.
  return v.is_number() ? v.get<double>() : kNaN;
}

[[noreturn]] void missingKey(const std::string& route, std::string_view key) {
  throw EngineException(-2,
                        "The hosted engine's answer to " + route + " has no \"" + std::string(key) + "\".");
}

[[noreturn]] void wrongLength(const std::string& route, std::size_t m, std::size_t n,
                              std::string_view what = "rows") {
  throw EngineException(-2, "The hosted engine answered " + route + " with " + std::to_string(m) +
                                " values for " + std::to_string(n) + " " + std::string(what) + ".");
}

const Json& member(const Json& answer, const std::string& route, std::string_view key) {
  const Json* v = jFind(answer, key);
  // A key that holds null counts as missing. The returned reference points into answer and must
  // not outlive it.
  if (v == nullptr || v->is_null()) missingKey(route, key);
  return *v;
}

// The list under key with exactly n entries.
const Json& listOf(const Json& answer, const std::string& route, std::string_view key, std::size_t n) {
  const Json& v = member(answer, route, key);
  // Something other than a list is reported as 0 values, with the same message as a list that is
  // too short.
  if (!v.is_array()) wrongLength(route, 0, n);
  if (v.size() != n) wrongLength(route, v.size(), n);
  return v;
}

// Row indices whose listed inputs are all finite.
Indices finiteRows(std::size_t n, std::initializer_list<const std::vector<double>*> cols) {
  // Each column is indexed up to n, so callers compare the lengths before they come here.
  Indices out;
  for (std::size_t i = 0; i < n; ++i) {
    bool ok = true;
    for (const auto* c : cols) ok = ok && std::isfinite((*c)[i]);
    if (ok) out.push_back(i);
  }
  return out;
}

std::vector<Indices> chunks(const Indices& rows) {
  // The last chunk takes what is left: if kChunk were 1000, 2500 rows would give 1000, 1000 and
  // 500. No rows give no chunks, and then no request is sent.
  std::vector<Indices> out;
  for (std::size_t at = 0; at < rows.size(); at += HostedEngine::kChunk) {
    const std::size_t end = std::min(rows.size(), at + HostedEngine::kChunk);
    out.emplace_back(rows.begin() + static_cast<std::ptrdiff_t>(at),
                     rows.begin() + static_cast<std::ptrdiff_t>(end));
  }
  return out;
}

// The result of a finished future; its failure rethrown, a cancelled future reported as a failed call.
template <class T>
T takeResult(QFuture<T>& f) {
  // result() needs a stored result, so the empty case is settled first. If waiting does not throw,
  // there was no stored failure, which leaves cancellation.
  if (f.resultCount() == 0) {
    f.waitForFinished();  // rethrows a stored failure
    throw ApiException(0, "Could not reach the Tarnwick API (the request was cancelled).");
  }
  return f.result();
}

template <class T>
QFuture<T> failedFuture(std::exception_ptr e) {
  // Input errors found before anything is sent reach the caller this way, through the future, just
  // like failures of a later request. The future keeps the shared state alive after the promise is
  // gone.
  QPromise<T> p;
  QFuture<T> f = p.future();
  p.start();
  p.setException(std::move(e));
  p.finish();
  return f;
}

// ---- Requests one after another ------------------------------------------------------------------------

struct Request {
  std::string route;
  Json body;
  // Runs before next() is asked again, so it may change what next() reads. An exception thrown
  // here fails the whole sequence.
  std::function<void(const Json&)> onAnswer;
};

// Sends the requests that next() gives, each after the answer to the one before; finish() makes the result.
// The first failure (of the call or of reading an answer) fails the whole future.
template <class T>
class Sequence : public std::enable_shared_from_this<Sequence<T>> {
 public:
  Sequence(std::shared_ptr<HostedApi> api, std::shared_ptr<HostedEngine::State> state)
      : api_(std::move(api)), state_(std::move(state)) {}

  // Returns nullopt once there is nothing left to ask. Both next and finish must be set before
  // start().
  std::function<std::optional<Request>()> next;
  // Called once, after next() has returned nullopt, so it may move data out of the shared block.
  // If it throws, the future fails.
  std::function<T()> finish;

  QFuture<T> start() {
    // The future is taken before the first step, because with no request to send pump() finishes
    // the promise at once.
    QFuture<T> f = promise_.future();
    promise_.start();
    pump();
    return f;
  }

 private:
  void pump() {
    // One step of the chain: ask next() for a request, send it, and come back here from the
    // answer's continuation. The following request is built only after the answer was read, which
    // lets it depend on that answer.
    std::optional<Request> req;
    try {
      req = next();
      if (!req) {
        promise_.addResult(finish());
        promise_.finish();
        return;
      }
    } catch (...) {
      return fail(std::current_exception());
    }
    // Callers drop their pointer as soon as start() returns. This copy, held by the continuation,
    // keeps the sequence, its closures and its promise alive until the answer arrives.
    auto self = this->shared_from_this();
    QFuture<Json> answer = api_->hosted(req->route, std::move(req->body));
    // The continuation takes the future and not its value, so that it also runs when the call
    // failed; takeResult() then rethrows the failure into the catch below.
    answer.then([self, onAnswer = std::move(req->onAnswer)](QFuture<Json> done) {
      try {
        const Json a = takeResult(done);
        self->noteVersion(a);
        onAnswer(a);
      } catch (...) {
        return self->fail(std::current_exception());
      }
      self->pump();
    });
  }

  void noteVersion(const Json& answer) {
    const Json* v = jFind(answer, "version");
    // An answer without a version leaves the last known one in place.
    if (v == nullptr || v->is_null()) return;
    // Answers may arrive on another thread than the one that calls version(), and several
    // sequences can share this State.
    std::lock_guard lock(state_->mutex);
    state_->version = textForm(*v);
  }

  void fail(std::exception_ptr e) {
    promise_.setException(std::move(e));
    promise_.finish();
  }

  std::shared_ptr<HostedApi> api_;
  std::shared_ptr<HostedEngine::State> state_;
  QPromise<T> promise_;
};

template <class T>
std::shared_ptr<Sequence<T>> sequence(const std::shared_ptr<HostedApi>& api,
                                      const std::shared_ptr<HostedEngine::State>& state) {
  return std::make_shared<Sequence<T>>(api, state);
}

const char* ivRoute(bool american) {
  return american ? "v1/iv/american" : "v1/iv/european/spot";
}

// Named answers: every list read into the named columns at the chunk's rows.
void readNamed(const Json& answer, const std::string& route, const Indices& rows, std::size_t total,
               NamedSeries& into, bool renamePrice) {
  // The service decides which names come back; each list must match the rows of this request, not
  // the whole input.
  const Json& greeks = member(answer, route, "greeks");
  if (!greeks.is_object()) missingKey(route, "greeks");
  for (auto it = greeks.begin(); it != greeks.end(); ++it) {
    const Json& list = it.value();
    if (!list.is_array()) wrongLength(route, 0, rows.size());
    if (list.size() != rows.size()) wrongLength(route, list.size(), rows.size());
    std::string name = it.key();
    // In a book, price is what the quote itself carries, so the computed one is stored under its
    // own name.
    if (renamePrice && name == "price") name = "model_price";
    // A new column starts at full length with NaN, so rows that were left out, or whose chunk did
    // not return this name, stay NaN.
    if (into.find(name) == nullptr) into.set(name, std::vector<double>(total, kNaN));
    std::vector<double>& col = *into.find(name);
    // With rows {0, 2, 5}, the second number of the list goes to row 2 of the column.
    for (std::size_t k = 0; k < rows.size(); ++k) col[rows[k]] = numberAt(list[k]);
  }
}

std::vector<std::array<int32_t, 5>> gradedExponents() {
  // Graded; inside one order, larger exponents of earlier variables first (the engine's order).
  std::vector<std::array<int32_t, 5>> out;
  // The fifth exponent takes the rest, so each entry adds up to d. Orders 0 to 3 give 1 + 5 + 15 +
  // 35 = 56 entries; order 2 begins with {2,0,0,0,0} and {1,1,0,0,0}.
  for (int32_t d = 0; d <= 3; ++d) {
    for (int32_t a = d; a >= 0; --a)
      for (int32_t b = d - a; b >= 0; --b)
        for (int32_t c = d - a - b; c >= 0; --c)
          for (int32_t e = d - a - b - c; e >= 0; --e) out.push_back({a, b, c, e, d - a - b - c - e});
  }
  return out;
}

}  // namespace

// State is held by shared pointer because a running sequence keeps its own copy and may still
// write the version after this object is gone.
HostedEngine::HostedEngine(std::shared_ptr<HostedApi> api)
    : api_(std::move(api)), state_(std::make_shared<State>()), gex_(nullptr) {}

std::string HostedEngine::version() const {
  std::lock_guard lock(state_->mutex);
  return state_->version;
}

std::string HostedEngine::label() const {
  const std::string v = version();
  // The version is empty until an answer has brought one, so the label can change after the first
  // request.
  return v.empty() ? "Hosted engine" : "Hosted engine " + v;
}

// ---- impliedVol ---------------------------------------------------------------------------------------

QFuture<std::vector<double>> HostedEngine::impliedVol(std::vector<double> prices, OptionColumns in,
                                                      bool american) {
  if (!in.consistent() || prices.size() != in.size()) {
    return failedFuture<std::vector<double>>(
        std::make_exception_ptr(EngineException(-2, "impliedVol: input lists differ in length")));
  }
  // Shared by the closures below, which keep it alive after this method has returned.
  struct Data {
    std::vector<double> prices;
    OptionColumns in;
    std::vector<Indices> chunks;
    std::vector<double> sigma;
    std::size_t at = 0;
  };
  auto d = std::make_shared<Data>();
  d->prices = std::move(prices);
  d->in = std::move(in);
  d->chunks =
      chunks(finiteRows(d->in.size(), {&d->prices, &d->in.S, &d->in.K, &d->in.T, &d->in.r, &d->in.q}));
  // Rows with a non-finite input are in no chunk and keep this NaN, so the result has one entry
  // for each input row.
  d->sigma.assign(d->in.size(), kNaN);
  const std::string route = ivRoute(american);
  auto seq = sequence<std::vector<double>>(api_, state_);
  seq->next = [d, route]() -> std::optional<Request> {
    if (d->at == d->chunks.size()) return std::nullopt;
    // The reference stays valid for the answer's closure: the chunk list is not changed after this
    // point, and the closure holds d as well.
    const Indices& rows = d->chunks[d->at++];
    Json body = Json::object();
    body["price"] = numbers(d->prices, rows);
    body["S"] = numbers(d->in.S, rows);
    body["K"] = numbers(d->in.K, rows);
    body["T"] = numbers(d->in.T, rows);
    body["r"] = numbers(d->in.r, rows);
    body["q"] = numbers(d->in.q, rows);
    Json isCall = Json::array();
    // Every non-zero flag is sent as 1.
    for (std::size_t i : rows) isCall.push_back(d->in.call[i] != 0 ? 1 : 0);
    body["is_call"] = std::move(isCall);
    // Only sigma is read from the answer, so the Greeks are not asked for.
    body["greeks"] = false;
    return Request{route, std::move(body), [d, route, &rows](const Json& a) {
                     const Json& list = listOf(a, route, "sigma", rows.size());
                     for (std::size_t k = 0; k < rows.size(); ++k)
                       d->sigma[rows[k]] = normaliseSigma(numberAt(list[k]));
                   }};
  };
  seq->finish = [d] { return d->sigma; };
  return seq->start();
}

// ---- greeks -------------------------------------------------------------------------------------------

QFuture<NamedSeries> HostedEngine::greeks(OptionColumns in, bool american) {
  if (!in.consistent()) {
    return failedFuture<NamedSeries>(
        std::make_exception_ptr(EngineException(-2, "greeks: input lists differ in length")));
  }
  struct Data {
    OptionColumns in;
    std::vector<Indices> chunks;
    NamedSeries out;
    std::size_t at = 0;
    // Set when an answer arrives; finish uses it to tell whether the columns were ever created.
    bool sent = false;
  };
  auto d = std::make_shared<Data>();
  d->in = std::move(in);
  // Here sigma is an input, so a row without a finite volatility is not sent either.
  d->chunks =
      chunks(finiteRows(d->in.size(), {&d->in.S, &d->in.K, &d->in.T, &d->in.r, &d->in.q, &d->in.sigma}));
  const std::string route = "v1/greeks/named";
  auto seq = sequence<NamedSeries>(api_, state_);
  seq->next = [d, route, american]() -> std::optional<Request> {
    if (d->at == d->chunks.size()) return std::nullopt;
    const Indices& rows = d->chunks[d->at++];
    Json body = Json::object();
    body["S"] = numbers(d->in.S, rows);
    body["K"] = numbers(d->in.K, rows);
    body["T"] = numbers(d->in.T, rows);
    body["r"] = numbers(d->in.r, rows);
    body["q"] = numbers(d->in.q, rows);
    body["sigma"] = numbers(d->in.sigma, rows);
    Json kind = Json::array();
    for (std::size_t i : rows) {
      const int32_t call = d->in.call[i] != 0 ? 1 : 0;
      // The two styles number the kinds the other way round: a call is 1 and a put 0 for American
      // contracts, a call is 0 and a put 1 for European ones.
      kind.push_back(american ? call : 1 - call);
    }
    body["kind"] = std::move(kind);
    body["american"] = american;
    return Request{route, std::move(body), [d, route, &rows](const Json& a) {
                     d->sent = true;
                     // The columns are created at the full input length, not the chunk's, and
                     // price keeps its name.
                     readNamed(a, route, rows, d->in.size(), d->out, false);
                   }};
  };
  seq->finish = [d, american] {
    if (!d->sent) {
      // Nothing was asked: the set's names, every value NaN.
      auto put = [&](auto& names) {
        for (std::string_view n : names) d->out.set(std::string(n), std::vector<double>(d->in.size(), kNaN));
      };
      if (american)
        put(kAmericanGreekNames);
      else
        put(kEuropeanGreekNames);
    }
    return d->out;
  };
  return seq->start();
}

// ---- computeBook --------------------------------------------------------------------------------------

QFuture<BookResult> HostedEngine::computeBook(std::vector<Quote> rows, std::string /*label*/) {
  // A chunk holds one exercise style only, since the style decides the route of the first request
  // and the numbering of kind in the second.
  struct Chunk {
    bool american;
    Indices rows;
  };
  struct Data {
    std::vector<Quote> book;
    std::vector<Chunk> chunks;
    std::vector<double> sigma;
    NamedSeries named;
    std::vector<std::string> certificates;
    std::size_t at = 0;
    bool namedStep = false;  // the chunk's IV answer has arrived; its named request is next
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  };
  auto d = std::make_shared<Data>();
  d->book = std::move(rows);
  const std::size_t n = d->book.size();
  // European rows are queued first, then American ones. Each list keeps book indices, so the
  // answers still land at the quotes' own places.
  for (bool american : {false, true}) {
    Indices style;
    for (std::size_t i = 0; i < n; ++i) {
      const Quote& q = d->book[i];
      if (q.american != american) continue;
      // One non-finite input keeps a quote out of both requests; it stays in the book with NaN in
      // its result columns.
      if (std::isfinite(q.price) && std::isfinite(q.spot) && std::isfinite(q.strike) && std::isfinite(q.T) &&
          std::isfinite(q.r) && std::isfinite(q.q)) {
        style.push_back(i);
      }
    }
    for (Indices& c : chunks(style)) d->chunks.push_back({american, std::move(c)});
  }
  d->sigma.assign(n, kNaN);
  // Only a place holder: the volatilities are complete after the last chunk, and finish puts them
  // in.
  d->named.set("iv", {});
  d->named.set("model_price", std::vector<double>(n, kNaN));
  // These columns exist from the start, so a book in which nothing could be solved still has them,
  // filled with NaN. Price is left out because model_price stands for it.
  for (std::string_view name : kEuropeanGreekNames) {
    if (name != "price") d->named.set(std::string(name), std::vector<double>(n, kNaN));
  }
  const auto keepCertificate = [d](const Json& a) {
    // Certificates are optional and kept as JSON text in the order of arrival, so a chunk's
    // volatility certificate comes before the one for its Greeks.
    const Json* c = jFind(a, "certificate");
    if (c != nullptr && !c->is_null()) d->certificates.push_back(c->dump());
  };

  auto seq = sequence<BookResult>(api_, state_);
  seq->next = [d, keepCertificate]() -> std::optional<Request> {
    // Each chunk takes up to two requests, first the implied volatilities, then the Greeks at
    // those volatilities. The loop moves on without sending when a chunk has nothing for the
    // second.
    while (d->at < d->chunks.size()) {
      const Chunk& chunk = d->chunks[d->at];
      const std::string ivr = ivRoute(chunk.american);
      if (!d->namedStep) {
        Json body = Json::object();
        const auto col = [&](auto field) {
          Json out = Json::array();
          for (std::size_t i : chunk.rows) out.push_back(field(d->book[i]));
          return out;
        };
        body["price"] = col([](const Quote& q) { return q.price; });
        body["S"] = col([](const Quote& q) { return q.spot; });
        body["K"] = col([](const Quote& q) { return q.strike; });
        body["T"] = col([](const Quote& q) { return q.T; });
        body["r"] = col([](const Quote& q) { return q.r; });
        body["q"] = col([](const Quote& q) { return q.q; });
        body["is_call"] = col([](const Quote& q) { return q.call ? 1 : 0; });
        body["greeks"] = false;
        // Asks for the certificate that keepCertificate stores when it comes.
        body["certificate"] = true;
        return Request{ivr, std::move(body), [d, ivr, keepCertificate, &chunk](const Json& a) {
                         const Json& list = listOf(a, ivr, "sigma", chunk.rows.size());
                         for (std::size_t k = 0; k < chunk.rows.size(); ++k) {
                           d->sigma[chunk.rows[k]] = normaliseSigma(numberAt(list[k]));
                         }
                         keepCertificate(a);
                         // at still points to this chunk, so the next call of next() goes on with
                         // its second request and finds the volatilities stored.
                         d->namedStep = true;
                       }};
      }
      // The chunk's solved rows only.
      d->namedStep = false;
      // Advanced before the test for solved rows, so that continue goes to the next chunk. The
      // reference chunk still names the current one.
      ++d->at;
      // Shared because the answer is placed by this list after next() has returned. If rows 0, 1
      // and 2 were sent and row 1 came back NaN, solved is {0, 2} and the second value belongs to
      // row 2.
      auto solved = std::make_shared<Indices>();
      for (std::size_t i : chunk.rows) {
        if (!std::isnan(d->sigma[i])) solved->push_back(i);
      }
      if (solved->empty()) continue;
      const std::string route = "v1/greeks/named";
      Json body = Json::object();
      const auto col = [&](auto field) {
        Json out = Json::array();
        for (std::size_t i : *solved) out.push_back(field(i));
        return out;
      };
      body["S"] = col([&](std::size_t i) { return d->book[i].spot; });
      body["K"] = col([&](std::size_t i) { return d->book[i].strike; });
      body["T"] = col([&](std::size_t i) { return d->book[i].T; });
      body["r"] = col([&](std::size_t i) { return d->book[i].r; });
      body["q"] = col([&](std::size_t i) { return d->book[i].q; });
      body["sigma"] = col([&](std::size_t i) { return d->sigma[i]; });
      const bool american = chunk.american;
      body["kind"] = col([&](std::size_t i) {
        const int call = d->book[i].call ? 1 : 0;
        return american ? call : 1 - call;
      });
      body["american"] = american;
      body["certificate"] = true;
      return Request{route, std::move(body), [d, route, solved, keepCertificate](const Json& a) {
                       // The rows are the solved ones, so quotes without a volatility keep NaN in
                       // every column. The last argument sends price to model_price.
                       readNamed(a, route, *solved, d->book.size(), d->named, true);
                       keepCertificate(a);
                     }};
    }
    return std::nullopt;
  };
  seq->finish = [d] {
    BookResult r;
    // Replaces the empty column from the start. The moves below empty d, which is allowed because
    // finish runs once.
    d->named.set("iv", d->sigma);
    for (double s : d->sigma) r.solved += std::isnan(s) ? 0 : 1;
    r.values = std::move(d->named);
    // The first certificate has a field of its own and the rest follow in a list; four
    // certificates give one and three.
    if (!d->certificates.empty()) {
      r.certificate = d->certificates.front();
      r.moreCertificates.assign(d->certificates.begin() + 1, d->certificates.end());
    }
    // Counted from the creation of the shared block, so the time spent waiting for the service is
    // included.
    r.elapsedMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - d->start).count();
    r.rows = std::move(d->book);
    return r;
  };
  return seq->start();
}

// ---- partials -----------------------------------------------------------------------------------------

QFuture<Partials> HostedEngine::partials(std::vector<Quote> quotes, std::vector<double> vols) {
  // vols is indexed by quote below, so both lists need the same length.
  if (quotes.size() != vols.size()) {
    return failedFuture<Partials>(
        std::make_exception_ptr(EngineException(-2, "partials: input lists differ in length")));
  }
  struct Data {
    std::vector<Quote> quotes;
    std::vector<double> vols;
    std::vector<Indices> chunks;
    Partials out;
    // Tells whether exponents came from an answer; later chunks are then compared with them.
    bool haveMonomials = false;
    std::size_t at = 0;
  };
  auto d = std::make_shared<Data>();
  d->quotes = std::move(quotes);
  d->vols = std::move(vols);
  Indices finite;
  for (std::size_t i = 0; i < d->quotes.size(); ++i) {
    const Quote& q = d->quotes[i];
    if (std::isfinite(q.spot) && std::isfinite(q.strike) && std::isfinite(q.T) && std::isfinite(q.r) &&
        std::isfinite(q.q) && std::isfinite(d->vols[i])) {
      finite.push_back(i);
    }
  }
  d->chunks = chunks(finite);
  // One row of 56 coefficients for each quote. Quotes with a non-finite input keep NaN throughout,
  // so the shape does not depend on the data.
  d->out.values.assign(d->quotes.size(), std::vector<double>(56, kNaN));
  const std::string route = "v1/greeks/european";
  auto seq = sequence<Partials>(api_, state_);
  seq->next = [d, route]() -> std::optional<Request> {
    if (d->at == d->chunks.size()) return std::nullopt;
    const Indices& rows = d->chunks[d->at++];
    Json body = Json::object();
    const auto col = [&](auto field) {
      Json out = Json::array();
      for (std::size_t i : rows) out.push_back(field(i));
      return out;
    };
    body["S"] = col([&](std::size_t i) { return d->quotes[i].spot; });
    body["K"] = col([&](std::size_t i) { return d->quotes[i].strike; });
    body["T"] = col([&](std::size_t i) { return d->quotes[i].T; });
    body["r"] = col([&](std::size_t i) { return d->quotes[i].r; });
    body["q"] = col([&](std::size_t i) { return d->quotes[i].q; });
    body["sigma"] = col([&](std::size_t i) { return d->vols[i]; });
    body["kind"] = col([&](std::size_t i) { return d->quotes[i].call ? 0 : 1; });
    // Five variables up to total order 3 have 56 monomials, the count that the checks on the
    // answer rely on.
    body["nvars"] = 5;
    body["order"] = 3;
    return Request{
        route, std::move(body), [d, route, &rows](const Json& a) {
          const Json& mono = member(a, route, "monomials");
          std::vector<std::array<int32_t, 5>> exps;
          const auto malformed = [&] {
            // Always throws, so the code after each check can rely on the shape just tested.
            throw EngineException(-2,
                                  "The hosted engine's answer to " + route + " has malformed \"monomials\".");
          };
          if (!mono.is_array()) malformed();
          for (const Json& e : mono) {
            if (!e.is_array() || e.size() != 5) malformed();
            std::array<int32_t, 5> x{};
            for (std::size_t v = 0; v < 5; ++v) {
              if (!e[v].is_number_integer()) malformed();
              x[v] = e[v].get<int32_t>();
            }
            exps.push_back(x);
          }
          if (exps.size() != 56) {
            throw EngineException(-2, "The hosted engine answered " + route + " with " +
                                          std::to_string(exps.size()) + " monomials; 56 were asked for.");
          }
          // Five zero exponents mean no derivative at all, so this entry is the price; callers can
          // then count on it being at index 0.
          if (exps[0] != std::array<int32_t, 5>{}) {
            throw EngineException(-2, "partials: the engine's first coefficient is not the price");
          }
          // One exponent list describes the columns of all rows. If two chunks ordered theirs
          // differently, the same column would mean different derivatives.
          if (d->haveMonomials && exps != d->out.exponents) {
            throw EngineException(
                -2, "The hosted engine answered " + route + " with different monomials in two chunks.");
          }
          d->out.exponents = std::move(exps);
          d->haveMonomials = true;
          // Read after the exponents were accepted: coefficient c of each row belongs to
          // exponents[c].
          const Json& der = listOf(a, route, "derivatives", rows.size());
          for (std::size_t k = 0; k < rows.size(); ++k) {
            const Json& one = der[k];
            if (!one.is_array() || one.size() != 56) {
              wrongLength(route, one.is_array() ? one.size() : 0, 56, "coefficients");
            }
            std::vector<double>& into = d->out.values[rows[k]];
            for (std::size_t c = 0; c < 56; ++c) into[c] = numberAt(one[c]);
          }
        }};
  };
  seq->finish = [d] {
    // With no finite quote nothing was sent, and the list is built here so that the 56 columns are
    // still described.
    if (!d->haveMonomials) d->out.exponents = gradedExponents();
    return d->out;
  };
  return seq->start();
}

// ---- surfaces -----------------------------------------------------------------------------------------

namespace {

Json expiriesBody(const std::vector<std::vector<double>>& k, const std::vector<std::vector<double>>& iv,
                  const std::vector<double>& T, std::string_view op) {
  if (k.size() != iv.size() || k.size() != T.size()) throwLengthMismatch(op);
  Json list = Json::array();
  for (std::size_t e = 0; e < k.size(); ++e) {
    if (k[e].size() != iv[e].size()) throwLengthMismatch(op);
    // A bad time fails the call, while a bad point is only dropped. Leaving out an expiry would
    // shift the answer, which is matched to the expiries by position.
    if (!std::isfinite(T[e])) {
      throw EngineException(-2, std::string(op) + ": the time to expiry of expiry " + std::to_string(e) +
                                    " is not a finite number");
    }
    Json ks = Json::array(), ivs = Json::array();
    for (std::size_t i = 0; i < k[e].size(); ++i) {
      if (!std::isfinite(k[e][i]) || !std::isfinite(iv[e][i])) continue;  // a point JSON cannot carry
      ks.push_back(k[e][i]);
      ivs.push_back(iv[e][i]);
    }
    // An expiry whose points were all dropped is still sent, with empty lists, so the number of
    // expiries stays the same.
    Json one = Json::object();
    one["k"] = std::move(ks);
    one["iv"] = std::move(ivs);
    one["T"] = T[e];
    list.push_back(std::move(one));
  }
  Json body = Json::object();
  body["expiries"] = std::move(list);
  return body;
}

double numberIn(const Json& obj, std::string_view key) {
  // For optional values: a missing key gives NaN here, where member() would throw.
  const Json* v = jFind(obj, key);
  return v != nullptr ? numberAt(*v) : kNaN;
}

}  // namespace

QFuture<SviResult> HostedEngine::fitSvi(std::vector<std::vector<double>> k,
                                        std::vector<std::vector<double>> iv, std::vector<double> T) {
  // Built before the sequence starts, so that a length or time error ends in a failed future and
  // nothing is sent.
  Json body;
  try {
    body = expiriesBody(k, iv, T, "fitSvi");
  } catch (...) {
    return failedFuture<SviResult>(std::current_exception());
  }
  const std::size_t nexp = T.size();
  auto out = std::make_shared<SviResult>();
  auto sent = std::make_shared<bool>(false);
  const std::string route = "v1/surface/svi";
  auto seq = sequence<SviResult>(api_, state_);
  // The body is moved into the one request, which is why the closure is mutable. On the second
  // call sent is true and the sequence finishes.
  seq->next = [out, sent, route, nexp, body = std::move(body)]() mutable -> std::optional<Request> {
    if (*sent) return std::nullopt;
    *sent = true;
    return Request{route, std::move(body), [out, route, nexp](const Json& a) {
                     const Json& fits = member(a, route, "fits");
                     if (!fits.is_array()) wrongLength(route, 0, nexp, "expiries");
                     // Fits carry no expiry of their own here; fit e belongs to expiry e, so the
                     // counts must agree.
                     if (fits.size() != nexp) wrongLength(route, fits.size(), nexp, "expiries");
                     for (const Json& f : fits) {
                       SviFit fit;
                       const Json* status = jFind(f, "status");
                       // A status that is missing or not a whole number counts as 0.
                       fit.status =
                           status != nullptr ? static_cast<int32_t>(wholeOf(*status).value_or(0)) : 0;
                       // With status -1 the parameters are not read and keep the defaults of
                       // SviFit.
                       if (fit.status != -1) {
                         fit.a = numberIn(f, "a");
                         fit.b = numberIn(f, "b");
                         fit.rho = numberIn(f, "rho");
                         fit.m = numberIn(f, "m");
                         fit.s = numberIn(f, "s");
                         fit.rmse = numberIn(f, "rmse");
                         fit.minG = numberIn(f, "min_g");
                       }
                       out->fits.push_back(fit);
                     }
                     const Json* cal = jFind(a, "calendar_violations_on_grid");
                     // Also 0 when the service does not report the count.
                     out->calendarViolations = cal != nullptr ? wholeOf(*cal).value_or(0) : 0;
                   }};
  };
  seq->finish = [out] { return *out; };
  return seq->start();
}

QFuture<SsviFit> HostedEngine::fitSsvi(std::vector<std::vector<double>> k,
                                       std::vector<std::vector<double>> iv, std::vector<double> T) {
  Json body;
  try {
    body = expiriesBody(k, iv, T, "fitSsvi");
  } catch (...) {
    return failedFuture<SsviFit>(std::current_exception());
  }
  // The parameters are shared by all expiries, but theta has one value for each, so its length is
  // checked against this count.
  const std::size_t nexp = T.size();
  auto out = std::make_shared<SsviFit>();
  auto sent = std::make_shared<bool>(false);
  const std::string route = "v1/surface/ssvi";
  auto seq = sequence<SsviFit>(api_, state_);
  seq->next = [out, sent, route, nexp, body = std::move(body)]() mutable -> std::optional<Request> {
    if (*sent) return std::nullopt;
    *sent = true;
    return Request{route, std::move(body), [out, route, nexp](const Json& a) {
                     const Json& fit = member(a, route, "fit");
                     if (!fit.is_object()) missingKey(route, "fit");
                     out->rho = numberIn(fit, "rho");
                     out->eta = numberIn(fit, "eta");
                     out->gamma = numberIn(fit, "gamma");
                     out->rmse = numberIn(fit, "rmse");
                     const Json* status = jFind(fit, "status");
                     out->status = status != nullptr ? static_cast<int32_t>(wholeOf(*status).value_or(0)) : 0;
                     const Json& theta = listOf(a, route, "theta", nexp);
                     for (const Json& t : theta) out->theta.push_back(numberAt(t));
                   }};
  };
  seq->finish = [out] { return *out; };
  return seq->start();
}

// ---- grid ---------------------------------------------------------------------------------------------

QFuture<GridResult> HostedEngine::grid(GridSpec spec) {
  // Planning can throw on the given spec; the caller gets that through the future, before any work
  // has started.
  auto plan = std::make_shared<GridPlan>();
  try {
    *plan = planGrid(spec);
  } catch (...) {
    return failedFuture<GridResult>(std::current_exception());
  }
  // Shared because the final step needs the spec after this method has returned; plan is shared
  // for the same reason.
  auto specPtr = std::make_shared<const GridSpec>(std::move(spec));

  // European contracts in closed form, off the UI thread, while the American ones are asked for.
  QFuture<GridGreeks> european = QtConcurrent::run([plan] {
    GridGreeks g;
    // Without European contracts the three lists stay empty.
    if (plan->european.S.empty()) return g;
    const formulas::DeltaGamma base = formulas::formulaDeltaGamma(plan->european);
    OptionColumns up = plan->european;
    // The second pass differs only in volatility: a contract at 0.20 is also valued at 0.21, and
    // of that pass only delta is kept.
    for (double& s : up.sigma) s += 0.01;
    g.delta = base.delta;
    g.gamma = base.gamma;
    g.deltaUp = formulas::formulaDeltaGamma(up).delta;
    return g;
  });

  // American elements at σ' then at σ' + 0.01, one list, in chunks.
  struct Data {
    OptionColumns el;
    std::vector<Indices> chunks;
    std::vector<double> delta, gamma;
    std::size_t at = 0;
  };
  auto d = std::make_shared<Data>();
  const std::size_t na = plan->american.size();
  d->el = plan->american;
  for (std::vector<double>* v : {&d->el.S, &d->el.K, &d->el.T, &d->el.r, &d->el.q}) {
    // A vector cannot insert a range of its own elements, since growing it would invalidate the
    // iterators; hence the copy.
    const std::vector<double> once(*v);
    v->insert(v->end(), once.begin(), once.end());
  }
  // Element e and its raised twin e + na share all other inputs: with na = 3, element 1 has its
  // twin at index 4. Reading stops at na, so the entries added here are not raised again.
  for (std::size_t e = 0; e < na; ++e) {
    d->el.sigma.push_back(d->el.sigma[e] + 0.01);
    d->el.call.push_back(d->el.call[e]);
  }
  Indices all(2 * na);
  for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
  // A pair may fall into different chunks; the results are stored by index, so that makes no
  // difference.
  d->chunks = chunks(all);
  d->delta.assign(2 * na, kNaN);
  d->gamma.assign(2 * na, kNaN);

  const std::string route = "v1/greeks/named";
  auto seq = sequence<GridGreeks>(api_, state_);
  seq->next = [d, route]() -> std::optional<Request> {
    if (d->at == d->chunks.size()) return std::nullopt;
    const Indices& rows = d->chunks[d->at++];
    Json body = Json::object();
    body["S"] = numbers(d->el.S, rows);
    body["K"] = numbers(d->el.K, rows);
    body["T"] = numbers(d->el.T, rows);
    body["r"] = numbers(d->el.r, rows);
    body["q"] = numbers(d->el.q, rows);
    body["sigma"] = numbers(d->el.sigma, rows);
    body["kind"] = integers(d->el.call, rows);
    body["american"] = true;
    return Request{route, std::move(body), [d, route, &rows](const Json& a) {
                     const Json& greeks = member(a, route, "greeks");
                     if (!greeks.is_object()) missingKey(route, "greeks");
                     // Delta and gamma are both required here, unlike in readNamed(), which takes
                     // whatever names come back.
                     const Json& delta = listOf(greeks, route, "delta", rows.size());
                     const Json& gamma = listOf(greeks, route, "gamma", rows.size());
                     for (std::size_t k = 0; k < rows.size(); ++k) {
                       d->delta[rows[k]] = numberAt(delta[k]);
                       d->gamma[rows[k]] = numberAt(gamma[k]);
                     }
                   }};
  };
  seq->finish = [d, na] {
    GridGreeks g;
    // The first na entries are the values at the plan's own volatility, the rest those at the
    // raised one. Gamma of the raised half is not used.
    g.delta.assign(d->delta.begin(), d->delta.begin() + static_cast<std::ptrdiff_t>(na));
    g.gamma.assign(d->gamma.begin(), d->gamma.begin() + static_cast<std::ptrdiff_t>(na));
    g.deltaUp.assign(d->delta.begin() + static_cast<std::ptrdiff_t>(na), d->delta.end());
    return g;
  };

  // The result depends on two futures, so a separate promise, shared by both continuations, joins
  // them.
  auto promise = std::make_shared<QPromise<GridResult>>();
  QFuture<GridResult> result = promise->future();
  promise->start();
  seq->start().then([promise, european, plan, specPtr](QFuture<GridGreeks> american) mutable {
    try {
      GridGreeks am = takeResult(american);
      // Runs once the European part is done too, or at once if it already is. It is attached only
      // after the American part succeeded; if that failed, the European values are not looked at.
      european.then([promise, plan, specPtr, am = std::move(am)](QFuture<GridGreeks> eu) {
        try {
          // A failure of the European part is rethrown here and, like one from the aggregation,
          // stored in the promise.
          promise->addResult(aggregateGrid(*specPtr, *plan, takeResult(eu), am));
        } catch (...) {
          promise->setException(std::current_exception());
        }
        // Reached with a result or with an exception, so the caller's future ends either way.
        promise->finish();
      });
    } catch (...) {
      promise->setException(std::current_exception());
      promise->finish();
    }
  });
  return result;
}

}  // namespace tn
