// The row of study chips above a chart: the "Indicators" button, one chip per study with its exactness
// badge and remove button, and a note.
#pragma once

#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "tn_charts_finance/studies.h"

namespace tn {

// "The exact value, rounded once to float64." and so on, by exactness.
QString exactnessTooltip(TaExactness e);
// "Error", "Exact to rounding" or "Exact".
QString studyBadgeText(const TnStudy& s);

class TnStudyBar : public QWidget {
  Q_OBJECT
 public:
  struct Props {
    std::vector<TnStudy*> studies;
    std::function<void()> onAdd;
    std::function<void(TnStudy&)> onPick, onRemove;
    std::optional<QString> note;
  };
  explicit TnStudyBar(Props props, QWidget* parent = nullptr);
};

}  // namespace tn
