// The scaling stage of E2: the compact tile of the P&L pane (a click opens the Strategy pane).
#pragma once

#include <QWidget>

#include "tn_core/json.h"

namespace tn::fenwold {

// Nothing (null) for an empty record or one that carries an error.
QWidget* scalingStageTile(const Json& record);

// The full card of the Strategy pane; nothing for an empty record.
QWidget* scalingStageCard(const Json& record);
// Columns of the conditions grid at a width: 4 from 1000, 2 from 560, else 1.
int conditionColumns(double width);

// Stage and stage count as shown: rounded to whole numbers, 1 and 3 when missing or not finite.
struct StageCount {
  std::string stage, of;
};
StageCount stageCount(const Json& record);
// A progress value clamped to [0, 1]; 0 when missing or not finite.
double progressOf(const Json* v);

}  // namespace tn::fenwold
