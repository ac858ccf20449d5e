// The columns of a table of certified jobs (job, issue time, result digest, engine, rows) and a last column
// whose button opens the job, as the certificates page and the overview show them.
#pragma once

#include <QString>
#include <vector>

#include "tn_core/console_records.h"
#include "tn_design_system/table.h"

namespace tn::app {
class AppController;
}

namespace tn::console {

// action is the button's label (and accessible name); actionWidth the width of its column.
std::vector<TnColumn<Job>> certificateColumns(app::AppController* app, Time now, const QString& action,
                                              int actionWidth);

}  // namespace tn::console
