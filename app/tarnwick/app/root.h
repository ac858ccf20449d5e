// The root view of the application: the starting screen, the phase screens and, once signed in, the shell
// frame around the current route's page. It shows notices as toasts and owns the shortcuts and the palette.
#pragma once

#include <QPointer>
#include <memory>
#include <optional>

#include "app/scope.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/zoom.h"

namespace tn::app {

class AppController;
class Router;
class ShellShortcuts;

class TarnwickApp : public AppRoot {
  Q_OBJECT
 public:
  explicit TarnwickApp(AppController& app, QWidget* parent = nullptr);
  // The same, owning the controller (destroyed after every page).
  TarnwickApp(std::unique_ptr<AppController> app, QWidget* parent = nullptr);
  ~TarnwickApp() override;

  // Builds what the state of the moment shows now (it also happens once per turn after notifications).
  void refresh();
  // "starting", "signed-out", "signing-in", "onboarding" or "shell".
  const std::string& shown() const { return shown_; }
  TnShell* shell() const { return shell_; }
  Router* router() const { return router_; }
  QWidget* page() const;
  void openPalette();
  bool paletteOpen() const { return palette_ != nullptr; }
  QWidget* palette() const { return palette_; }
  // The first screen after start has been shown.
  bool started() const { return started_; }

 signals:
  void shownChanged();

 private:
  void init();
  void schedule();
  std::string wanted() const;
  QWidget* wrap(QWidget* page);
  QWidget* buildPhaseScreen(const std::string& name);
  TnShell::Props frameProps();

  std::unique_ptr<AppController> owned_;
  std::string shown_;
  std::optional<std::string> screenOverride_;
  QWidget* top_ = nullptr;
  TnShell* shell_ = nullptr;
  Router* router_ = nullptr;
  QPointer<TnUiScale> scale_;
  QPointer<QWidget> palette_;
  bool scheduled_ = false, started_ = false;
};

}  // namespace tn::app
