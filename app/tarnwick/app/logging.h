// The application's logging categories. Silent unless QT_LOGGING_RULES turns them on (warnings of "tn.app"
// always show); they never carry a data value, path, token or parameter, only what the tests read.
#pragma once

#include <QLoggingCategory>

namespace tn::app {
Q_DECLARE_LOGGING_CATEGORY(lcApp)    // "tn.app": warnings about start options and files
Q_DECLARE_LOGGING_CATEGORY(lcRoute)  // "tn.app.route": route "<id>"
Q_DECLARE_LOGGING_CATEGORY(lcPhase)  // "tn.app.phase": phase <name>, and "account loaded" when "me" arrives
Q_DECLARE_LOGGING_CATEGORY(lcDesk)   // "tn.app.desk": job and desk-start lines
}  // namespace tn::app
