/*
 * Defines the category with debug and info messages off by default.
 */
#include "desktop/screens/desk_log.h"

Q_LOGGING_CATEGORY(lcDeskScreens, "tn.desk", QtWarningMsg)
