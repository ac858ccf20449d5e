// A TnEngine whose grid answers the test gives by hand, in any order; every other call fails.
#pragma once

#include <QFuture>
#include <QPromise>
#include <memory>
#include <vector>

#include "tn_engine/engine_error.h"
#include "tn_engine/tn_engine.h"

namespace tn::testing {

// Grid, partials, Greeks and the two surface fits are recorded with an open promise, and the test
// settles each by its index, which is the order of the calls. computeBook and impliedVol fail at
// once. An index must belong to a call already made, since none is checked.
class ScriptedEngine : public TnEngine {
 public:
  struct GridCall {
    GridSpec spec;
    // QPromise cannot be copied; the shared pointer lets the record be copied and keeps the
    // promise open until the test settles it.
    std::shared_ptr<QPromise<GridResult>> promise;
  };
  std::vector<GridCall> grids;

  QFuture<GridResult> grid(GridSpec spec) override {
    auto p = std::make_shared<QPromise<GridResult>>();
    // Marked as started before the future is handed out, so the caller holds a running call until
    // the test finishes it.
    p->start();
    grids.push_back({std::move(spec), p});
    return p->future();
  }
  void answer(std::size_t i, GridResult r) {
    // The result goes in before finish(), because a finished promise takes no more results.
    grids[i].promise->addResult(std::move(r));
    grids[i].promise->finish();
  }
  void fail(std::size_t i, std::string message) {
    // The exception travels in the future and is thrown when the caller asks for the result.
    grids[i].promise->setException(std::make_exception_ptr(EngineException(-3, std::move(message))));
    grids[i].promise->finish();
  }

  QFuture<BookResult> computeBook(std::vector<Quote>, std::string) override { return failed<BookResult>(); }
  struct PartialsCall {
    // The arguments are kept so a test can check what was asked for.
    std::vector<Quote> quotes;
    std::vector<double> vols;
    std::shared_ptr<QPromise<Partials>> promise;
  };
  std::vector<PartialsCall> partialCalls;
  QFuture<Partials> partials(std::vector<Quote> quotes, std::vector<double> vols) override {
    auto p = std::make_shared<QPromise<Partials>>();
    p->start();
    partialCalls.push_back({std::move(quotes), std::move(vols), p});
    return p->future();
  }
  void answerPartials(std::size_t i, Partials r) {
    partialCalls[i].promise->addResult(std::move(r));
    partialCalls[i].promise->finish();
  }
  void failPartials(std::size_t i, std::string message) {
    partialCalls[i].promise->setException(std::make_exception_ptr(EngineException(-3, std::move(message))));
    partialCalls[i].promise->finish();
  }
  struct GreeksCall {
    OptionColumns in;
    // Kept beside the columns, which do not say which model the caller wanted.
    bool american;
    std::shared_ptr<QPromise<NamedSeries>> promise;
  };
  std::vector<GreeksCall> greekCalls;
  QFuture<NamedSeries> greeks(OptionColumns in, bool american) override {
    auto p = std::make_shared<QPromise<NamedSeries>>();
    p->start();
    greekCalls.push_back({std::move(in), american, p});
    return p->future();
  }
  void answerGreeks(std::size_t i, NamedSeries r) {
    greekCalls[i].promise->addResult(std::move(r));
    greekCalls[i].promise->finish();
  }
  QFuture<std::vector<double>> impliedVol(std::vector<double>, OptionColumns, bool) override {
    return failed<std::vector<double>>();
  }
  // The two fits keep separate lists, yet answerFits and failSsvi use one index for both. That
  // holds as long as each surface fit starts one call of each kind.
  std::vector<std::shared_ptr<QPromise<SviResult>>> sviCalls;
  std::vector<std::shared_ptr<QPromise<SsviFit>>> ssviCalls;
  QFuture<SviResult> fitSvi(std::vector<std::vector<double>>, std::vector<std::vector<double>>,
                            std::vector<double>) override {
    sviCalls.push_back(std::make_shared<QPromise<SviResult>>());
    sviCalls.back()->start();
    return sviCalls.back()->future();
  }
  QFuture<SsviFit> fitSsvi(std::vector<std::vector<double>>, std::vector<std::vector<double>>,
                           std::vector<double>) override {
    ssviCalls.push_back(std::make_shared<QPromise<SsviFit>>());
    ssviCalls.back()->start();
    return ssviCalls.back()->future();
  }
  void answerFits(std::size_t i, SviResult a, SsviFit b) {
    sviCalls[i]->addResult(std::move(a));
    sviCalls[i]->finish();
    ssviCalls[i]->addResult(std::move(b));
    ssviCalls[i]->finish();
  }
  void failSsvi(std::size_t i, std::string message) {
    // The SVI half succeeds with an empty result, so the error comes from SSVI alone and a caller
    // waiting for both is not left hanging.
    sviCalls[i]->addResult(SviResult{});
    sviCalls[i]->finish();
    ssviCalls[i]->setException(std::make_exception_ptr(EngineException(-11, std::move(message))));
    ssviCalls[i]->finish();
  }
  std::string label() const override { return "Scripted engine"; }
  std::string version() const override { return "0"; }
  // A real calculator, owned by this object; the reference is good only as long as the engine
  // lives.
  GexCalc& exposure() override { return gex_; }

 private:
  template <class T>
  static QFuture<T> failed() {
    // The promise is local, but the future shares its state, so the stored exception outlives this
    // function.
    QPromise<T> p;
    p.start();
    p.setException(std::make_exception_ptr(EngineException(-11, "scripted: not offered")));
    p.finish();
    return p.future();
  }
  GexCalc gex_;
};

// A grid answer with every lens at one value per cell.
inline GridResult flatGrid(std::size_t rows, std::size_t cols, const std::vector<double>& gexRow) {
  // With rows 2, cols 3 and gexRow {1, -1, 2}, gex is that row twice and the other lenses are 1.0.
  // gexRow should have cols values, as its length is not checked.
  GridResult r;
  for (const char* k : {"gex", "dex", "vex", "cex", "speed", "color"})
    r[k] = std::vector<std::vector<double>>(rows, std::vector<double>(cols, 1.0));
  if (!gexRow.empty()) r["gex"] = std::vector<std::vector<double>>(rows, gexRow);
  return r;
}

}  // namespace tn::testing
