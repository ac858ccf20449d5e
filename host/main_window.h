// The host's main window: a central container that App builds into.
#pragma once

#include <QMainWindow>
#include <functional>

#include "tn/platform.h"

namespace tn::host {

using AppEntry = std::function<void(QMainWindow&, PlatformServices&)>;

class MainWindow : public QMainWindow {
 public:
  // Makes the window titled "Tarnwick" with its central container and calls entry once.
  MainWindow(AppEntry entry, PlatformServices& services);
};

// Runs the host: the application object, the window with App's entry point, the main loop.
int runHost(int argc, char** argv, AppEntry entry);

}  // namespace tn::host
