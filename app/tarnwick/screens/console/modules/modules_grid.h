// The Modules page (a card per module of the catalogue) and the page of one module route, which picks the
// module's own page by its slug.
#pragma once

#include <QWidget>
#include <string>

#include "app/scope.h"
#include "app/screen_context.h"
#include "screens/console/model/module_pages.h"

class TnPage;

namespace tn::console {

class ModulesScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit ModulesScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  app::AppController& app_;
  TnPage* page_;
};

// The route's module is read from the catalogue on every rebuild, so a catalogue refresh shows the server's
// routes and status; a built-in slug the live catalogue omits still shows its built-in entry.
class ModuleScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit ModuleScreen(app::ScreenContext& ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  app::AppController& app_;
  std::string slug_;
  app::Params params_;
  QWidget* inner_ = nullptr;
  bool keepInner_ = false;  // the inner page holds state of its own
};

}  // namespace tn::console
