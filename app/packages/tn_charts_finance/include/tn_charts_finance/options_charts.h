// Builders of the option plots: exposure by strike, payoff by spot, term structure, smiles, Greek profiles
// and heat maps. Each returns the settings of one TnPlotView; a screen hands them to the view it keeps, so
// the user's zoom survives rebuilds unless the x range changes.
#pragma once

#include <QString>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "tn_charts/plot_view.h"

class QWidget;

namespace tn {

TnPlotFormat plotFormat(std::string (*f)(double));

struct StrikePlotArgs {
  std::vector<double> strikes, calls, puts;
  double spot = 0, callWall = 0, putWall = 0;
  std::optional<double> zeroGamma;
  std::vector<std::pair<QString, std::vector<double>>> previous;  // most recent first
  std::function<std::vector<TnPlotRow>(int strikeIndex)> rowsFor;
  std::function<void(double)> onPick;
  QString label;
};

struct PayoffArgs {
  std::vector<double> breakEvens;
  std::vector<std::pair<QString, std::vector<double>>> curves;  // from now to expiry
  std::vector<double> spots, strikes;
  double spot = 0;
};

struct SmileCurve {
  QString label;
  std::vector<double> strikes, vols, itmStrikes, itmVols;
  bool current = false;
};

struct HeatChartArgs {
  TnPlotFormat valueFormat;
  QString valueLabel;
  TnPlotFormat yFormat;
  QString yTitle;
  std::vector<double> ys;
  double spot = 0;
  std::vector<double> xs;
  std::vector<std::vector<double>> grid;
  std::optional<QColor> positive;
  std::optional<double> height;
};

// Each throws std::invalid_argument when an aligned list differs in length from its x list.
TnPlotView::Props strikePlot(const QWidget* context, StrikePlotArgs a);
TnPlotView::Props payoffChart(const QWidget* context, PayoffArgs a);
TnPlotView::Props termChart(const QWidget* context, std::vector<double> days, std::vector<double> atmVols);
TnPlotView::Props smileChart(const QWidget* context, std::vector<SmileCurve> curves, double spot);
TnPlotView::Props greekProfileChart(const QWidget* context, int colorIndex,
                                    std::vector<std::pair<QString, std::vector<double>>> curves,
                                    std::vector<double> spots, double spot);
TnPlotView::Props heatChart(const QWidget* context, HeatChartArgs a);

}  // namespace tn
