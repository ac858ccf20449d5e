// How the workspace shares its room: the side columns and the lower chart keep the sizes the user gave them
// while the chain between them keeps a usable size. When the window is too small for both (a larger text
// size, a smaller window), the analysis pane gives way first, then the watchlist, each down to its smallest
// width; when that is still too little, the analysis pane folds into its rail (unless it holds legs), then
// the watchlist folds away, until the chain has its width. The lower chart gives its height to the chain. The
// user's sizes and choices are kept: this only decides what the present room shows. Logical pixels.
#pragma once

#include <optional>

namespace tn::workspace {

// The chain's own needs: its tab row with the Greek sets beside it, calls, strike and puts, and a few rows.
inline constexpr double kChainMinWidth = 560, kChainMinHeight = 240;
inline constexpr double kWatchMinWidth = 180, kAnalysisMinWidth = 320, kLowerMinHeight = 140;
// What the body takes besides its columns: a splitter beside a shown side column (and above the chart), and
// the rail that stands for a folded analysis pane.
inline constexpr double kSplitter = 5, kAnalysisRail = 6 + 28;

struct WorkspaceFit {
  std::optional<double> watch, analysis, lower;  // none for a part not shown
};

// body: the width and height inside the body's margins (the desk bar taken off); 0 when not known yet, which
// keeps the wanted sizes. wanted: the parts the user shows, at the sizes the user left them. keepAnalysis:
// the analysis pane holds legs and is never folded.
WorkspaceFit fitWorkspace(double bodyWidth, double bodyHeight, const WorkspaceFit& wanted, bool keepAnalysis);

}  // namespace tn::workspace
