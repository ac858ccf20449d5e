/*
 * Defines the logging categories; with QtWarningMsg as threshold, debug and info lines stay off by
 * default.
 */
#include "app/logging.h"

namespace tn::app {
Q_LOGGING_CATEGORY(lcApp, "tn.app", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRoute, "tn.app.route", QtWarningMsg)
Q_LOGGING_CATEGORY(lcPhase, "tn.app.phase", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDesk, "tn.app.desk", QtWarningMsg)
}  // namespace tn::app
