#include "workspace_fit.h"

#include <algorithm>

namespace tn::workspace {

namespace {

// The sides narrowed, analysis first, toward the chain's width; the chain's width that leaves.
double narrow(double width, WorkspaceFit& fit) {
  const double chrome = (fit.watch ? kSplitter : 0) + (fit.analysis ? kSplitter : kAnalysisRail);
  double excess = fit.watch.value_or(0) + fit.analysis.value_or(0) + chrome + kChainMinWidth - width;
  for (auto* side : {&fit.analysis, &fit.watch}) {
    if (excess <= 0 || !*side) continue;
    const double floor = side == &fit.analysis ? kAnalysisMinWidth : kWatchMinWidth;
    const double give = std::clamp(**side - floor, 0.0, excess);
    **side -= give;
    excess -= give;
  }
  return width - chrome - fit.watch.value_or(0) - fit.analysis.value_or(0);
}

}  // namespace

WorkspaceFit fitWorkspace(double bodyWidth, double bodyHeight, const WorkspaceFit& wanted,
                          bool keepAnalysis) {
  WorkspaceFit fit = wanted;
  if (bodyWidth > 0) {
    // Each step folds one more side; the first that leaves the chain its width is taken, else the last.
    for (int folded = 0; folded <= 2; ++folded) {
      WorkspaceFit trial = wanted;
      if (folded >= 1 && !keepAnalysis) trial.analysis.reset();
      if (folded >= 2) trial.watch.reset();
      const double chain = narrow(bodyWidth, trial);
      fit = trial;
      if (chain >= kChainMinWidth) break;
    }
  }
  if (bodyHeight > 0 && fit.lower) {
    const double room = bodyHeight - kSplitter - kChainMinHeight;
    fit.lower = std::max(std::min(*fit.lower, room), std::min(*fit.lower, kLowerMinHeight));
  }
  return fit;
}

}  // namespace tn::workspace
