#include "screens/console/modules/workbenches.h"

#include "screens/console/model/renderers.h"
#include "screens/console/workbench/workbench_page.h"

namespace tn::console {

namespace {

BenchTab tab(std::string id, std::string label, std::string route, std::string hint,
             Result (*render)(const Json&, const Json&), bool certifiable = true,
             std::optional<std::string> csvKey = {}) {
  return BenchTab{std::move(id), std::move(label), std::move(route), std::move(hint), std::move(csvKey), certifiable,
                  pureRenderer(render), {}};
}

}  // namespace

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

WorkbenchPage* workbenchFor(app::AppController& app, std::string_view slug) {
  if (slug == "iv") return ivSolver(app);
  if (slug == "american") return american(app);
  if (slug == "exercise") return exercise(app);
  return nullptr;
}

}  // namespace tn::console
