// The page of a hosted module the app has no form for: its live status, its routes as the server listed
// them, and the way to the hosted API's reference.
#pragma once

#include <QWidget>

#include "tn_core/modules.h"

namespace tn::app {
class AppController;
}

namespace tn::console {

// The header text under the title: the live status (else "Available") on the hosted engine.
QString routesDescription(const TnModule& module);
// The reference address as the button shows it: host and path, without the scheme.
QString referenceLabel(const std::string& docsUrl);

class RoutesPage : public QWidget {
 public:
  RoutesPage(app::AppController& app, const TnModule& module, QWidget* parent = nullptr);
};

}  // namespace tn::console
