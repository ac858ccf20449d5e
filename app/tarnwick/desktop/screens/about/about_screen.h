// The desk's About screen: the engine and its instruction path, the desk folder, what the application sends
// (nothing of its own), and whom to contact. No controls, no state.
#pragma once

#include <QString>
#include <QWidget>

#include "app/scope.h"
#include "app/screen_context.h"

class TnPage;

namespace tn::desk {

// "Engine <version> · CPU path <path>": the local engine's version and kernel path, or the hosted engine's
// version with an empty path.
QString engineLine(const AppState& desk);

class AboutScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  explicit AboutScreen(tn::app::ScreenContext ctx, QWidget* parent = nullptr);
  void rebuild() override;

 private:
  tn::app::ScreenContext ctx_;
  TnPage* page_ = nullptr;
};

}  // namespace tn::desk
