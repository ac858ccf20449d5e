/*
 * Describes each request workbench as data: a title, a description and a list of tabs, each
 * pairing a hosted route with the renderer for its answer. Most renderers are plain functions of
 * answer and request, wrapped by pureRenderer. The rough Bergomi tab is the exception: its
 * renderer sends further calls after the first answer and keeps their state in a shared FitChain
 * until the last one ends. workbenchFor turns a module slug into a newly built page. The builders
 * pass no parent, so placing the page is left to the caller.
 */
#include "screens/console/modules/workbenches.h"

#include <QPromise>
#include <memory>

#include "app/controller.h"
#include "screens/console/common/failure.h"
#include "screens/console/model/renderers.h"
#include "screens/console/modules/pickers.h"
#include "screens/console/workbench/workbench_page.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"

namespace tn::console {

namespace {

// Tabs are certifiable and have no CSV key unless told otherwise. BenchTab takes csvKey before
// certifiable, the reverse of the parameters here, so keep the two orders apart when adding a
// field.
BenchTab tab(std::string id, std::string label, std::string route, std::string hint,
             Result (*render)(const Json&, const Json&), bool certifiable = true,
             std::optional<std::string> csvKey = {}) {
  return BenchTab{std::move(id), std::move(label), std::move(route), std::move(hint), std::move(csvKey), certifiable,
                  pureRenderer(render), {}};
}

// Works on its own copy of the tab and returns it, so a key can wrap a tab() call without spelling
// out the certifiable argument. The keys used below are names that the tabs' hints give to request
// fields: inputs, rows and quotes.
BenchTab withCsv(BenchTab t, std::string key) {
  t.csvKey = std::move(key);
  return t;
}

// The rough Bergomi fit: the figures and parameters at once, then one smile call per slice, each awaited
// before the next; any failure puts its text in place of the chart.
struct FitChain {
  // Held by reference, so the controller must outlive every chain still waiting for an answer.
  app::AppController& app;
  Result result;
  Json request;
  // Slices keep the order in which they were built. Fits are appended in that same order but only
  // for slices with quotes, so the two lists can differ in length and must not be matched by
  // index.
  std::vector<RBergomiSlice> slices;
  std::vector<XYSeries> fits;
  QPromise<Result> promise;
};

// The single exit of the chain, for success and failure alike. It moves the fits and the result
// out of the shared state, so nothing may use them after it has run.
void finishChain(const std::shared_ptr<FitChain>& c, std::optional<std::string> failure) {
  // Needs at least one block in the result. Blocks [figures, parameters] become [figures, chart,
  // parameters], or the same with a note where the chart would be.
  auto at = c->result.blocks.begin() + 1;  // after the figures
  if (failure)
    c->result.blocks.insert(at, NoteBlock{*failure, BlockTone::neutral});
  else
    c->result.blocks.insert(at, rbergomiChart(rbergomiMarket(c->request), std::move(c->fits)));
  // The result must go in before finish(), because a finished promise takes no more results.
  c->promise.addResult(std::move(c->result));
  c->promise.finish();
}

// Starts the call for the first slice at or after i that has quotes, then returns without waiting.
// With 2, 0 and 3 quotes in three slices it asks for slice 0, passes over slice 1, asks for slice
// 2, and ends when i reaches 3. If no slice has quotes it ends at once, with a chart that has no
// fits.
void nextSlice(const std::shared_ptr<FitChain>& c, std::size_t i) {
  while (i < c->slices.size() && c->slices[i].quotes.empty()) ++i;  // a slice without quotes asks nothing
  if (i == c->slices.size()) return finishChain(c, std::nullopt);
  ConsoleApi& api = c->app.api();
  // Each callback holds its own copy of the shared pointer, and that is what keeps the chain alive
  // while a call is pending.
  api.hosted("v1/surrogate/iv", c->slices[i].body) | tn::then(&api, [c, i](const Json& answer) {
    try {
      c->fits.push_back(rbergomiFit(c->slices[i], c->request, answer));
    } catch (const std::exception& e) {
      // Returning here stops the chain: later slices are not asked, and fits already collected are
      // not drawn, since the note takes the chart's place.
      return finishChain(c, failureText(e));
    }
    // The next call is sent only once this answer has been used, so at most one smile call per
    // chain is in flight.
    nextSlice(c, i + 1);
  }) | tn::onFailed(&api, [c](const std::exception& e) {
    // Takes a failure that carries a std::exception; the handler after it, without an argument,
    // covers a failure of any other type, which has no text to show.
    finishChain(c, failureText(e));
  }) | tn::onFailed(&api, [c] { finishChain(c, std::string("The smile call failed.")); });
}

// renderRBergomi runs before the chain exists, so an exception from it leaves this renderer
// directly. From then on failures end as a note inside a result, and the figures and parameters
// stay visible.
Renderer rbergomiRenderer() {
  return [](const Json& answer, const Json& request, WorkbenchContext& ctx) -> QFuture<Result> {
    auto c = std::make_shared<FitChain>(FitChain{ctx.controller, renderRBergomi(answer, request), request, {}, {}, {}});
    c->promise.start();
    // Taken before the chain runs, because nextSlice can finish the promise before it returns. The
    // caller then receives a future that is already complete.
    QFuture<Result> f = c->promise.future();
    try {
      c->slices = rbergomiSlices(answer, request);
    } catch (const std::exception& e) {
      // The slices could not be built, so no smile call is made and the result carries the reason
      // instead.
      finishChain(c, failureText(e));
      return f;
    }
    nextSlice(c, 0);
    return f;
  };
}

}  // namespace

// The two tabs expect prices on different bases. With r = 0.05 continuous and T = 1, a market
// price of 10 goes into the spot tab as 10 and into the forward tab as 10 × e^0.05, about 10.51.
// Mixing them up gives a wrong σ rather than an error as long as the price stays within the
// bounds.
WorkbenchPage* ivSolver(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("Implied Volatility Solver"),
      QStringLiteral("σ inversion of European option prices, on the forward (undiscounted prices) or from spot with "
                     "rate and dividend yield; AVX-512, AVX2, NEON and scalar paths give the same bits. A price outside "
                     "the no-arbitrage bounds has no σ and comes back empty."),
      {tab("spot", "From spot", "v1/iv/european/spot",
           "price (market, discounted), S, K, T, r, q, is_call per quote [, greeks: true for the sensitivities at the "
           "solved σ].",
           renderIvSpot),
       tab("fwd", "On the forward", "v1/iv/european",
           "price (undiscounted, on the forward), F, K, T, is_call per quote [, greeks: true].", renderIvForward)});
}

// Both tabs offer steps and richardson, but only the value tab's hint lists accuracy. Keep each
// hint in step with what its own route accepts.
WorkbenchPage* american(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("American Option Pricer"),
      QStringLiteral("Early-exercise value and its sensitivities, and σ inverted from American prices. Lattice steps, "
                     "Richardson extrapolation and the accuracy setting are request options."),
      {tab("price", "Value", "v1/price/american",
           "S, K, T, r, q, sigma, is_call per contract [, greeks, steps, richardson, accuracy: fast | accurate].",
           renderAmericanValue),
       tab("iv", "σ from price", "v1/iv/american",
           "price (market), S, K, T, r, q, is_call per quote [, greeks, steps, richardson].", renderAmericanIv)});
}

// The three tabs share the divs notation, a list of [t, D] pairs. In the decision tab h is in
// years, so a horizon one calendar day away is 1/365, about 0.00274.
WorkbenchPage* exercise(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("Early-Exercise Monitor"),
      QStringLiteral("Exercise or hold for American options with the exact discrete cash-dividend schedule: calls "
                     "before an ex-date, puts deep in the money; plus American value, delta and σ with dividends."),
      {tab("decision", "Exercise or hold", "v1/exercise/decision",
           "S, K, sigma, r, T, is_call, h (years to the decision horizon, the next close), d_ovn (the overnight to the "
           "ex-date) and divs [[t, D], ...].",
           renderExerciseDecision),
       tab("value", "American value", "v1/exercise/value",
           "S, K, sigma, r, T, is_call and divs [[t, D], ...]: American value and delta with discrete dividends.",
           renderExerciseValue),
       tab("iv", "American σ", "v1/exercise/iv", "price, S, K, r, T, is_call and divs: σ with discrete dividends.",
           renderExerciseIv)});
}

// The price tab works per unit strike: S = 105, K = 100 and a dividend of 2 become m = 1.05 and d
// = 0.02, and a price that comes back is multiplied by 100 to return to currency. The route of the
// second tab is also the one nextSlice calls, so a change to it has to be made in both places.
WorkbenchPage* surrogates(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("Surrogate Pricers"),
      QStringLiteral("Trained pricers for American options with a discrete cash dividend, Asian options, and Heston and "
                     "rough Bergomi implied volatilities, with their sensitivities or the exact parameter Jacobian. "
                     "Weights ship with the engine; every answer carries the weights' SHA-256."),
      {withCsv(tab("price", "American and Asian prices", "v1/surrogate/price",
                   "Prices per unit strike. American inputs: m = S/K, T, sigma, r, d = dividend/K, t1 = years to the "
                   "dividend; Asian: m, T, sigma, r, q.",
                   renderSurrogatePrices),
               "inputs"),
       tab("iv", "Heston and rough Bergomi vols", "v1/surrogate/iv",
           "One parameter set: Heston (v0, kappa, theta, xi, rho) or rough Bergomi (H, eta, rho, xi0); k = ln(K/F) and "
           "T per quote.",
           renderSurrogateIv)});
}

WorkbenchPage* calibration(app::AppController& app) {
  BenchTab rb = tab("rbergomi", "Rough Bergomi", "v1/calib/rbergomi",
                    "Per quote: slice_idx (one flat forward variance per slice; H, eta and rho shared), T, k = ln(K/F), "
                    "iv_mkt. Optional p0, weight, lo, hi.",
                    renderRBergomi);
  // Replaces the plain renderer that tab() wrapped. The new one calls renderRBergomi itself for
  // the first blocks and then adds the smile chart, which needs calls a pure function cannot make.
  rb.render = rbergomiRenderer();
  return new WorkbenchPage(
      app, QStringLiteral("Model Calibrator"),
      QStringLiteral("Heston, SABR and rough Bergomi fits to your option prices or implied volatilities, with exact "
                     "parameter Jacobians. Rough Bergomi runs on the packaged surrogate weights."),
      {tab("heston", "Heston", "v1/calib/heston",
           "Maturities T, F, D, at-the-money vols; per option: mat_idx (which maturity), K, is_call, price_mkt; start "
           "p0 = (v0, kappa, theta, xi, rho).",
           renderHeston),
       tab("sabr", "SABR", "v1/calib/sabr",
           "Per maturity T and F; per option mat_idx, K, iv_mkt; params0 per maturity (alpha, rho, nu); beta.",
           renderSabr),
       std::move(rb)});
}

// Signs in the exposure answer depend on the convention in the request. Max pain depends on open
// interest alone: with 10 calls at 100 and 5 puts at 110, holders' value is 50 at 100 and 100 at
// 110, so the answer is 100.
WorkbenchPage* exposure(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("Dealer Exposure"),
      QStringLiteral("Dealer gamma, delta, vanna and charm exposure (GEX, DEX, VEX, CEX) from open interest, with call "
                     "and put walls, the gamma flip, a 0DTE block, and per-strike and per-expiry tables. The dealer book "
                     "is an assumption you choose; every answer records it."),
      {withCsv(tab("gex", "Exposure", "v1/gex/exposure",
                   "spot, and rows: strike, T, r, q, iv, oi, is_call (or right) [, multiplier, style, expiry, "
                   "dealer_pos]. Convention: dealer_long_calls_short_puts (default), customer_long_calls_short_puts, "
                   "dealer_short_all, dealer_long_all, oi_signed.",
                   renderExposure),
               "rows"),
       tab("mp", "Max pain", "v1/gex/max_pain",
           "K, oi_call and oi_put per strike: the strike where option holders' total intrinsic value at expiry is "
           "smallest.",
           renderMaxPain)});
}

// Expiry terms are given in minutes as well as T; the default horizon of 30 days is 43,200
// minutes.
WorkbenchPage* tvi(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("Implied Variance Index"),
      QStringLiteral("The Tarnwick Vol Index (TVI): model-free variance strips per expiry and a constant-maturity index "
                     "in vol points, on your own option quotes."),
      {tab("strip", "Variance strips and TVI", "v1/ivix/strip",
           "terms: per expiry K, call_bid, call_ask, put_bid, put_ask, T, R and minutes to expiry. With two terms the "
           "index interpolates in total variance; with one it rescales. Add \"strip\": true for the selected strikes.",
           renderTviStrip),
       tab("cm", "Constant maturity", "v1/ivix/constant_maturity",
           "Term variances in: T1, sigma2_1, M1 (minutes) [, T2, sigma2_2, M2], M_cm (default 30 days).",
           renderTviConstant)});
}

// The first tab names each expiry by its date key. The second has no dates: chains, T_cal, T_tr
// and r belong together by position, so they need the same length and order.
WorkbenchPage* events(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("Event Move Calculator"),
      QStringLiteral("The move the options market implies for an event (earnings, a data release) from the term "
                     "structure around it: base and event variance, the implied move, and the straddle move."),
      {tab("implied", "Implied move", "v1/event/implied",
           "event_ts and now (ISO times with a UTC offset), spot, rate, and expiries {YYYY-MM-DD: {C: {strike: mid}, P: "
           "{strike: mid}}} around the event.",
           renderEventImplied),
       tab("atm", "At-the-money per expiry", "v1/event/atm",
           "spot, chains [{C: {strike: mid}, P: {strike: mid}}], T_cal, T_tr (trading time) and r per expiry.",
           renderEventAtm)});
}

// Neither tab is certifiable, hence the explicit false. Inputs are integer ticks by default: with
// a tick of 0.01, a price of 101.25 is sent as 10125.
WorkbenchPage* indicators(app::AppController& app) {
  BenchTab compute = withCsv(
      tab("compute", "Price indicators", "v1/indicators/compute",
          "indicator (sma, ema, wma, bbands, rsi, macd, stoch, atr, adx, keltner, donchian, obv, vwap, ...), inputs "
          "{close, high, low, volume} in integer ticks (or \"prices\": true with \"scale\"), params.",
          renderIndicators, false),
      "inputs");
  // The picker keeps a reference to the request text area and rewrites its text, so it must not
  // outlive that area. It is created without a parent, and the first argument goes unused.
  compute.extra = [](QWidget*, TnTextArea& request, app::AppController& a) -> QWidget* {
    return new IndicatorPicker(request, a);
  };
  return new WorkbenchPage(
      app, QStringLiteral("Indicators"),
      QStringLiteral("Trading indicators on integer price ticks: exact rolling sums, so values never drift and are the "
                     "same on every machine, batch or streaming. Plus option-chain indicators per snapshot."),
      {std::move(compute),
       tab("chain", "Chain indicators", "v1/indicators/chain",
           "snapshots [{S, r, q, contracts: [[K, T, is_call, mid, oi, volume], ...]}]: ATM vol, skew and butterfly at "
           "30 days, term slope, expected move, put/call ratios, gamma exposure.",
           renderChainIndicators, false)});
}

// Expiry is written YYYYMMDD here but YYYY-MM-DD in the event calculator, so values cannot be
// carried over as they are.
WorkbenchPage* scanner(app::AppController& app) {
  return new WorkbenchPage(
      app, QStringLiteral("Rich/Cheap Scanner"),
      QStringLiteral("Arbitrage-free smiles fitted to your quotes, the quotes that sit off them by more than a "
                     "half-spread, whether they revert at the next snapshot, and a static-arbitrage log. Measurement "
                     "only: nothing here sends an order."),
      {withCsv(tab("scan", "Scan", "v1/scanner/scan",
                   "quotes: columns ts (ns UTC), snap, underlying, expiry (YYYYMMDD), right, strike, bid, ask, "
                   "contract, spot. Up to 100,000 rows here; larger files run as a batch job (Strategy Replay page, or "
                   "Data connections with module scanner).",
                   renderScan, false),
               "quotes")});
}

// The quotes key serves the user's own columns; a request with synthetic history has no need of a
// CSV.
WorkbenchPage* replay(app::AppController& app) {
  BenchTab run = withCsv(
      tab("run", "Replay", "v1/replay/run",
          "strategy {name, params} (a built-in), and quotes (your columns: ts, snap, underlying, expiry, right, strike, "
          "bid, ask, contract, spot) or synthetic {sym, days, seed}; fill {kind: natural | mid | given}; settlement "
          "{underlying: value}.",
          renderReplay, false),
      "quotes");
  // As with the indicator picker, the text area is held by reference and has to live at least as
  // long as the picker.
  run.extra = [](QWidget*, TnTextArea& request, app::AppController& a) -> QWidget* {
    return new StrategyPicker(request, a);
  };
  return new WorkbenchPage(
      app, QStringLiteral("Strategy Replay"),
      QStringLiteral("Replay a built-in strategy over your own captured quotes or over Tarnwick's synthetic history, "
                     "with the engine's σ and sensitivities, and see the P/L attribution for every position. Never "
                     "sends an order."),
      {std::move(run)});
}

// The match is exact and case-sensitive, and each call builds a new page. A new workbench needs
// its line here as well as its builder, or its slug falls through to nullptr.
WorkbenchPage* workbenchFor(app::AppController& app, std::string_view slug) {
  if (slug == "iv") return ivSolver(app);
  if (slug == "american") return american(app);
  if (slug == "exercise") return exercise(app);
  if (slug == "surrogates") return surrogates(app);
  if (slug == "calibration") return calibration(app);
  if (slug == "exposure") return exposure(app);
  if (slug == "tvi") return tvi(app);
  if (slug == "events") return events(app);
  if (slug == "indicators") return indicators(app);
  if (slug == "scanner") return scanner(app);
  if (slug == "replay") return replay(app);
  return nullptr;
}

}  // namespace tn::console
