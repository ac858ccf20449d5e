// The desk panes: each reads the live model and builds its widgets anew; stateful parts come from Kept.
#pragma once

#include <QWidget>
#include <string>

#include "fenwold_desk/desk_views.h"
#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn::fenwold {

class DeskLive;

struct PaneEnv {
  const DeskLive& live;
  Kept& kept;
  std::string paperAccount;  // "—" when not set
  Time now;
};

QWidget* pnlPane(const PaneEnv& env);
QWidget* positionsPane(const PaneEnv& env);
QWidget* fillsPane(const PaneEnv& env);
QWidget* strategyPane(const PaneEnv& env);
QWidget* dataPane(const PaneEnv& env);
QWidget* futuresPane(const PaneEnv& env);
QWidget* analyticsPane(const PaneEnv& env);
QWidget* alertsPane(const PaneEnv& env);

// The book panes of a P&L record ("pnl" section or the Alpaca research history).
QWidget* cumulativePane(const Json& pnl, const std::string& broker);
QWidget* byUnderlyingPane(const Json& pnl);
QWidget* comparePane(const Json& pnl, const std::string& broker);

// The pane of a route; the P&L pane for any id not in the route table.
QWidget* paneFor(const std::string& route, const PaneEnv& env);

}  // namespace tn::fenwold
