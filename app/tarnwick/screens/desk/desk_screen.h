// The desk's routes: starts the desk when shown and, until the route's screen can work, shows a spinner
// while the engine starts, the start failure, or the no-data placeholder. The inner screen is built once
// per state, so desk notifications do not rebuild it.
#pragma once

#include <QWidget>

#include "app/scope.h"
#include "app/screen_context.h"

namespace tn::app {

class DeskScreen : public QWidget, public TnRebuildable {
 public:
  enum class View { spinner, failed, noData, screen };
  explicit DeskScreen(ScreenContext ctx, QWidget* parent = nullptr);
  void rebuild() override;
  View view() const { return view_; }
  // What a route shows for the desk state of the moment.
  static View viewFor(const std::string& route, const tn::desk::AppState& desk);

 private:
  QWidget* buildInner();
  ScreenContext ctx_;
  View view_ = View::spinner;
  bool built_ = false;
  QWidget* inner_ = nullptr;
};

}  // namespace tn::app
