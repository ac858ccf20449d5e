// The expected-move cone: the region right of the last bar, captioned "TO EXPIRY", with the one-sigma cone
// of the price up to an option expiry and its two end prices.
#pragma once

#include <QPainterPath>
#include <QPen>
#include <memory>
#include <utility>

#include "tn_charts/controller.h"
#include "tn_charts/data.h"
#include "tn_charts/frame.h"

namespace tn {

class TnConeLayer : public TnChartLayer {
 public:
  static constexpr double kTradingDaysPerDay = 252.0 / 365.0;

  TnConeLayer(TnChartPane& pane, std::shared_ptr<TnBars> bars);

  double sigma = std::numeric_limits<double>::quiet_NaN();  // annualised, as a fraction
  double days = 30.0;                                       // calendar days to expiry
  bool visible = true;

  // (lower, upper) = last close × exp(∓ sigma × √(days / 365)); NaN without bars or a finite sigma.
  std::pair<double, double> ends() const;
  // The pane's extra autoscale values: the two ends while visible, else none.
  void syncScale();

  void paint(TnChartController& controller, QPainter& canvas, QSizeF size) override;
  void detach() override { text_.clear(); }

 private:
  TnChartPane& pane_;
  std::shared_ptr<TnBars> bars_;
  TextCache text_{64};
  QPainterPath upper_, lower_, band_;
  QPen stroke_;
};

}  // namespace tn
