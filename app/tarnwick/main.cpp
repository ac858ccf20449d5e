// Entry point of App: builds the application's root into the host's window and starts it.
#include <QCoreApplication>
#include <QMainWindow>
#include <QVBoxLayout>

#include "app/config.h"
#include "app/controller.h"
#include "app/root.h"
#include "app/screenshot.h"
#include "app/start_options.h"
#include "auth/console_sign_in.h"
#include "tn/platform.h"
#include "tn_data/memory_hint.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tooltip.h"

namespace tn {

namespace {

// What the controller refers to for the whole run: the services (the file dialogs replaced for screenshots).
class ServicesHolder : public QObject {
 public:
  // Copies the host's services, so replacing the file dialogs later changes this copy and leaves
  // the host's own struct alone.
  ServicesHolder(const PlatformServices& s, QObject* parent) : QObject(parent), services(s) {}
  PlatformServices services;
  // Owns the object that services.files points at in a screenshot run, where that member is a
  // plain pointer; empty otherwise.
  std::unique_ptr<FileDialogs> shotFiles;
};

}  // namespace

TN_APP_API void appMain(QMainWindow& window, PlatformServices& hostServices) {
  keepFreedMemory();  // before the first chain load
  TnFonts::registerAll();
  TnTheme::setActive(TnTokens::darkSet());
  tnInstallTooltips();
  QWidget* container = window.centralWidget();
  if (container == nullptr) {
    container = new QWidget(&window);
    window.setCentralWidget(container);
  }
  // A child of the window, so it outlives this function along with the controller built from it.
  auto* holder = new ServicesHolder(hostServices, &window);
  // Being present is enough to select the screenshot run; the value is not looked at here.
  const bool shot = app::startOption("TN_SHOT").has_value();
  if (shot) {
    if (auto files = app::startOption("TN_SHOT_FILES")) {
      std::vector<std::string> paths;
      std::size_t at = 0;
      // Splits at ";" and drops empty parts: "a;;b" gives "a" and "b". After a trailing ";" at
      // equals the size, which substr still accepts.
      while (at <= files->size()) {
        const std::size_t end = files->find(';', at);
        std::string part = files->substr(at, end == std::string::npos ? std::string::npos : end - at);
        if (!part.empty()) paths.push_back(std::move(part));
        if (end == std::string::npos) break;
        at = end + 1;
      }
      holder->shotFiles = std::make_unique<app::ShotFileDialogs>(std::move(paths));
      holder->services.files = holder->shotFiles.get();
    }
  }
  std::vector<std::string> settingsWarnings;
  const app::AppConfig config = app::AppConfig::fromEnvironment(&settingsWarnings);
  const app::AppLimits limits;
  // The controller and the sign-in both get the holder's copy, so the dialogs in it have to be
  // settled before this point.
  auto controller = std::make_unique<app::AppController>(holder->services, config, limits,
                                                         app::makeConsoleSignIn(holder->services, config, limits));
  // Taken before the move below empties the pointer; the controller itself stays where it is, so
  // the reference remains good.
  app::AppController& app = *controller;
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* root = new app::TarnwickApp(std::move(controller), container);
  layout->addWidget(root);
  if (shot) {
    auto* runner = new app::ShotRunner(*root, container, [](int status) { QCoreApplication::exit(status); });
    // Queued, so begin() waits for the event loop instead of running here, ahead of start() below.
    QMetaObject::invokeMethod(runner, [runner] { runner->begin(); }, Qt::QueuedConnection);
  }
  app.start();
  // The warnings were collected before there was a controller to show them, so they are held until
  // now.
  app.noticeSettings(std::move(settingsWarnings));
}

}  // namespace tn
