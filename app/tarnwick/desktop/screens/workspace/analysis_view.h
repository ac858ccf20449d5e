// The analysis pane: the hypothetical structure's legs, its P/L by date, date × price or Greeks by spot,
// the key figures and the what-if sliders; the collapsed rail beside the chain when the pane is closed.
#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "structure_pl.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"

class TnPlotView;

namespace tn::workspace {

// A labelled horizontal slider that reports a double on every drag update, click and arrow key.
class WorkspaceSlider : public QWidget {
 public:
  struct Props {
    QString label, valueText;
    double value = 0, min = 0, max = 1;
    std::function<void(double)> onChanged;
  };
  explicit WorkspaceSlider(Props props, QWidget* parent = nullptr);
  // The rail keeps its sliders across builds, so a drag goes on through the rebuilds it causes.
  void setProps(Props props);
  const Props& props() const { return props_; }
  QRectF track() const;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void keyPressEvent(QKeyEvent*) override;

 private:
  void report(double v);
  double at(double x) const;
  Props props_;
};

struct AnalysisProps {
  std::shared_ptr<const Dataset> dataset;
  std::vector<Leg> legs;
  std::string plView = "curve";
  double spotShift = 0, volShift = 0, daysForward = 0;
  // The structure's numbers, or the engine's message when valuing failed.
  std::shared_ptr<const StructurePl> pl;
  std::optional<std::string> error;
  std::function<void(std::size_t i, int32_t delta)> onStep;
  std::function<void(const std::string&)> onView;
  std::function<void(double)> onSpot, onVol, onDays;
  std::function<void()> onCopy;
  std::function<void(QuickStructure)> onQuick;
  // The Greek profile, built by the screen (it waits for the engine); none leaves the slot out.
  std::function<QWidget*()> greekProfile;
};

class AnalysisView : public QWidget {
 public:
  explicit AnalysisView(QWidget* parent = nullptr);
  void setProps(AnalysisProps props);
  TnPlotView* plot() const { return plot_; }
  const AnalysisProps& props() const { return props_; }

 private:
  AnalysisProps props_;
  QWidget* column_ = nullptr;
  QPointer<TnPlotView> plot_;
  QPointer<QWidget> profile_;
  QPointer<WorkspaceSlider> spot_, vol_, days_;
  class TnScrollArea* scroll_;
  // What the column shows; a build that changes none of it keeps the column (its callbacks only reach the
  // screen, so the kept ones act as the new ones would).
  struct Shown {
    const Dataset* dataset = nullptr;
    std::vector<Leg> legs;
    std::string plView;
    double spotShift = 0, volShift = 0, daysForward = 0;
    const StructurePl* pl = nullptr;
    std::optional<std::string> error;
    const TnTokens* tokens = nullptr;
    bool operator==(const Shown&) const = default;
  };
  std::optional<Shown> shown_;
};

// The 28-wide strip shown while the pane is closed.
class AnalysisRail : public TnHover {
 public:
  // Without onOpen the rail only explains, through the tooltip, why the pane is not shown.
  explicit AnalysisRail(std::function<void()> onOpen,
                        QString tooltip = QStringLiteral("Analysis (a): click a bid or an ask to add a leg"),
                        QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

// Key-figure texts of a structure (label, value, tone 1 ok, −1 bad, 0 default).
struct KeyFigure {
  QString label, value;
  int tone = 0;
};
std::vector<KeyFigure> keyFigures(const StructurePl& pl);
QString spotSliderText(double shift, double s0);
QString volSliderText(double shift);
QString daysSliderText(double days);

}  // namespace tn::workspace
