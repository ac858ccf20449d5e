// The indicators screen (desk route "desk-indicators"): one series of price bars (synthetic at first, a bars
// file or the broker's daily bars) as candles with volume, catalogue studies on them, the export of every
// bar with its study values, and the "Why exact matters" card. Studies need the local engine's catalogue;
// without it the screen shows the bars only and says so.
#pragma once

#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/scope.h"
#include "desktop/live/alpaca.h"
#include "desktop/screens/indicators/indicators_model.h"
#include "tn_charts_finance/picker.h"
#include "tn_charts_finance/studies.h"
#include "tn_engine/tn_engine.h"

class QHBoxLayout;
class QVBoxLayout;
class TnChart;

class TnField;
class TnButton;

namespace tn::desk {

class IndicatorsScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  explicit IndicatorsScreen(QWidget* parent = nullptr);
  ~IndicatorsScreen() override;
  void rebuild() override;

  void setEngine(TnEngine* engine) { engineOverride_ = engine; }  // nullptr: the desk engine
  // Tests point the broker request at a loopback double.
  void setAlpacaEndpoints(tn::live::AlpacaEndpoints e) { alpacaEndpoints_ = std::move(e); }

  void openFile();
  void fromAlpaca();
  void exportBars();
  void setCompare(bool on);
  // Opens the indicator picker to add a study (none) or to edit one; the choice replaces the edited study.
  void pick(TnStudy* editing);
  // Applies the bars of a file (name and bytes) as a finished "Open bars…" would.
  void loadFile(const QString& name, const QByteArray& bytes);

  const BarsPtr& bars() const { return bars_; }
  const QString& sourceLabel() const { return source_; }
  const QString& errorText() const { return error_; }
  bool hasBackend() const { return backend_ != nullptr; }
  bool compareOffered() const;
  std::vector<const TnStudy*> studies() const;
  const std::optional<IndicatorsCompare>& compareResult() const { return compareCache_; }
  TnChartController& chart() const { return *chart_; }
  IndicatorsTable table() const;

 private:
  TnEngine* engine();
  void setUp();
  void show();
  void applyBars(BarsPtr bars, QString source);
  void fail(QString text);
  // False (with the failure in the note) when the study could not be added.
  bool addStudy(const StudyChoice& choice);
  void removeStudy(TnStudy& study);
  QWidget* compareCard();

  TnEngine* engineOverride_ = nullptr;
  tn::live::AlpacaEndpoints alpacaEndpoints_;
  BarsPtr bars_;
  QString source_ = QStringLiteral("Synthetic series (not market data)");
  bool compare_ = false;
  QString error_;
  bool setUp_ = false;
  std::shared_ptr<TnBars> chartBars_;
  std::shared_ptr<TnChartController> chart_;
  TnChartPane* price_ = nullptr;
  std::shared_ptr<TaBackend> backend_;
  std::vector<std::unique_ptr<TnStudy>> studies_;
  const Bars* shownBars_ = nullptr;
  const Bars* compareBars_ = nullptr;
  std::optional<IndicatorsCompare> compareCache_;
  QString compareFailure_;

  QVBoxLayout* layout_ = nullptr;
  QHBoxLayout* controls_ = nullptr;
  QHBoxLayout* chartRow_ = nullptr;
  QWidget* badge_ = nullptr;
  TnButton* chip_ = nullptr;
  TnField* symbol_ = nullptr;
  QWidget* notes_ = nullptr;
  QWidget* bar_ = nullptr;
  QWidget* card_ = nullptr;
  TnChart* view_ = nullptr;
};

}  // namespace tn::desk
