// The desk's main trading screen for the routes "workspace", "strike-plot" and "pressure": the desk bar,
// the watchlist and quote panes, the centre pane (the option chain), the lower pane (daily chart, smile,
// term structure) and the analysis pane of a hypothetical structure. Nothing in it ever sends an order.
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scope.h"
#include "app/screen_context.h"
#include "legs.h"
#include "pane_stats.h"
#include "structure_pl.h"
#include "tn_design_system/panes.h"
#include "valuer.h"
#include "workspace_fit.h"

namespace tn {
class TnEngine;
}

namespace tn::workspace {

class AnalysisView;
class ChainView;
class GreekProfileView;
class PriceChartPane;
class SmileTermView;

class WorkspaceScreen : public QWidget, public app::TnRebuildable {
 public:
  WorkspaceScreen(app::ScreenContext ctx, QString initialCenter, QWidget* parent = nullptr);
  ~WorkspaceScreen() override;
  void rebuild() override;
  // Runs rebuild() once on the next turn of the event loop, however often it is asked.
  void requestRebuild();

  // State read by tests.
  const std::vector<Leg>& legs() const { return legs_; }
  const std::optional<std::string>& expiry() const { return expiry_; }
  const std::string& center() const { return center_; }
  const std::string& bottom() const { return bottom_; }
  const std::string& greekSet() const { return greekSet_; }
  std::optional<std::string> underlying() const;
  ChainView* chain() const;
  AnalysisView* analysis() const;
  PriceChartPane* priceChart() const;
  SmileTermView* smileTerm() const;
  GreekProfileView* greekProfile() const;
  // Values with the given valuer until the desk's engine changes (benchmarks time the engine's share of a
  // rebuild through a wrapping valuer).
  void useValuer(std::unique_ptr<Valuer> v);
  // Keys reach the screen through this (an application event filter); true when handled.
  bool handleKey(const QString& text);

  // Writes a workspace preference, saves "layout.json" and rebuilds this screen only.
  void setPref(const std::string& key, const Json& value);
  void pick(const std::string& symbol);
  void addLeg(std::size_t contract, int32_t qty);
  // Reads a bars file the user picks into the desk's bars of the symbol.
  void openBars(const std::string& symbol);
  // The strike plot's pick: the chain at an expiry that quotes the strike.
  void openAtStrike(double strike);
  void placeQuick(QuickStructure kind, bool silent);
  void setSpotShift(double v);
  void setVolShift(double v);
  void setDaysForward(double v);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  tn::desk::AppState& desk() const { return ctx_.desk; }
  QWidget* buildBody(const std::shared_ptr<Dataset>& ds, const std::string& und,
                     const std::vector<std::string>& exps);
  QWidget* buildCentre(const std::shared_ptr<Dataset>& ds, const std::string& und,
                       const std::vector<std::string>& exps);
  QWidget* buildLower(const std::shared_ptr<Dataset>& ds, const std::string& und,
                      const std::string& lowerSymbol);
  QWidget* buildAnalysis(const std::shared_ptr<Dataset>& ds, const std::string& und);
  QWidget* buildDeskBar(const std::shared_ptr<Dataset>& ds, bool chartOn, bool analysisOn, bool watchOn);
  QWidget* emptyState();
  // The parts and sizes the present size shows (fitWorkspace over wanted_).
  WorkspaceFit fitted() const;
  void remapLegs(const std::shared_ptr<Dataset>& ds);
  void rememberLegs(const std::shared_ptr<Dataset>& ds);
  Valuer& valuer();
  std::shared_ptr<const StructurePl> structure(const std::shared_ptr<Dataset>& ds,
                                               std::optional<std::string>& error);
  // The recorded volatilities of the underlying, read when it changes; a damaged recording gives none and
  // one toast per underlying.
  std::shared_ptr<const std::map<std::string, std::vector<double>>> ivHistory(const std::string& und);

  app::ScreenContext ctx_;
  // The screen's state.
  std::optional<std::string> chainSymbol_, chartSymbol_, expiry_, lastUnderlying_;
  std::string greekSet_ = "first";
  std::vector<Leg> legs_;
  double spotShift_ = 0, volShift_ = 0, daysForward_ = 0;
  std::string center_, bottom_ = "chart", plView_ = "curve";
  bool envApplied_ = false;
  // The data set and rows the legs were made on.
  const Dataset* legsDataset_ = nullptr;
  std::uint64_t legsQuotesVersion_ = 0;
  std::vector<Quote> legQuotes_;  // the rows of the legs, in leg order
  bool rebuildQueued_ = false;

  std::unique_ptr<Valuer> valuer_;
  const TnEngine* valuerEngine_ = nullptr;
  std::string plKey_;
  std::shared_ptr<const StructurePl> plCache_;
  std::optional<std::string> plError_;
  PaneStatsCache stats_;  // the watchlist and quote rows

  // Retained across builds: the splitters (a drag survives the rebuild it causes) and the stateful views.
  QPointer<QWidget> watchSplit_, lowerSplit_, analysisSplit_;
  QPointer<ChainView> chain_;
  QPointer<PriceChartPane> price_;
  QPointer<SmileTermView> smileTerm_;
  QPointer<AnalysisView> analysis_;
  QPointer<GreekProfileView> profile_;
  QPointer<QWidget> content_;
  QPointer<TnPane<std::string>> centrePane_, lowerPane_;
  QPointer<QWidget> exposure_;  // the strike plot or the pressure map, under exposureKey_
  std::string exposureKey_;
  std::optional<std::string> ivHistFor_;
  std::shared_ptr<const std::map<std::string, std::vector<double>>> ivHist_;
  std::set<std::string> ivHistWarned_;
  const Dataset* exposureDataset_ = nullptr;
  // The parts the user shows at the sizes the user left them, what the last build showed, and the columns
  // fitted again on a resize.
  WorkspaceFit wanted_, built_;
  QPointer<QWidget> leftColumn_, analysisColumn_;
};

// A size from the preferences as widget pixels: negative gives 0, beyond the widget limit gives the limit.
int toPixels(double v);

}  // namespace tn::workspace
