// The desk screens' log category "tn.desk": one warning line per failed background request.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDeskScreens)
