// The workbench renderers: each turns a hosted answer and the request as sent into the blocks the bench
// draws and the table its CSV export writes. Pure functions of answer and request that never throw on any
// JSON, so they can be fuzzed.
#pragma once

#include <string>
#include <vector>

#include "screens/console/model/result.h"
#include "tn_core/json.h"

namespace tn::console {

// σ per quote ("sigma", else "iv", else "result") beside the request's inputs and the answer's greeks.
Result renderSigmaTable(const Json& answer, const Json& request, const std::vector<std::string>& inputs,
                        const std::string& stem);
Result renderIvSpot(const Json& answer, const Json& request);
Result renderIvForward(const Json& answer, const Json& request);
Result renderAmericanIv(const Json& answer, const Json& request);
Result renderAmericanValue(const Json& answer, const Json& request);
Result renderExerciseDecision(const Json& answer, const Json& request);
Result renderExerciseValue(const Json& answer, const Json& request);
Result renderExerciseIv(const Json& answer, const Json& request);

}  // namespace tn::console

namespace tn::console {

Result renderSurrogatePrices(const Json& answer, const Json& request);
Result renderSurrogateIv(const Json& answer, const Json& request);
// The fitted parameters as "name" / "value" rows; one list per maturity gives "<name> (maturity i)" rows.
TableBlock fitTable(const Json& answer, const std::vector<std::string>& names);
Result renderHeston(const Json& answer, const Json& request);
Result renderSabr(const Json& answer, const Json& request);
// The figures and parameter table of a rough Bergomi fit; the fit chart is drawn from slice calls.
Result renderRBergomi(const Json& answer, const Json& request);

// The slice calls that draw a rough Bergomi fit: one body per slice 0..last, in order, and the request
// positions of its quotes. Throws std::runtime_error with the note's text when the fit cannot be drawn.
struct RBergomiSlice {
  int slice;
  Json body;
  std::vector<std::size_t> quotes;
};
std::vector<RBergomiSlice> rbergomiSlices(const Json& answer, const Json& request);
// The "market" dots of the fit chart.
XYSeries rbergomiMarket(const Json& request);
// The fitted series of one slice from its answer; throws when "iv" is missing or shorter than the quotes.
XYSeries rbergomiFit(const RBergomiSlice& slice, const Json& request, const Json& answer);
// The fit chart from the market dots and the fitted series.
ChartBlock rbergomiChart(XYSeries market, std::vector<XYSeries> fits);

}  // namespace tn::console

namespace tn::console {

Result renderExposure(const Json& answer, const Json& request);
Result renderMaxPain(const Json& answer, const Json& request);
Result renderTviStrip(const Json& answer, const Json& request);
Result renderTviConstant(const Json& answer, const Json& request);
Result renderEventImplied(const Json& answer, const Json& request);
Result renderEventAtm(const Json& answer, const Json& request);

}  // namespace tn::console

namespace tn::console {

Result renderIndicators(const Json& answer, const Json& request);
Result renderChainIndicators(const Json& answer, const Json& request);
Result renderScan(const Json& answer, const Json& request);

}  // namespace tn::console

namespace tn::console {

Result renderReplay(const Json& answer, const Json& request);

}  // namespace tn::console
