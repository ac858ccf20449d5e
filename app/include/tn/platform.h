// The one entry point of the application library, shared by the host and App.
#pragma once

class QMainWindow;

#if defined(TN_BUILDING_APP)
#define TN_APP_API __attribute__((visibility("default")))
#else
#define TN_APP_API
#endif

namespace tn {

// The platform services the host serves to App.
struct PlatformServices {};

// Builds the application into the window's central widget. Called once, before the window is shown.
TN_APP_API void appMain(QMainWindow& window, PlatformServices& services);

}  // namespace tn
