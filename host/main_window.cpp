/*
 * Builds a window around an empty central widget, passes it to the entry callback, then runs the
 * Qt event loop.
 */
#include "main_window.h"

#include <QApplication>
#include <QWidget>

namespace tn::host {

MainWindow::MainWindow(AppEntry entry, PlatformServices& services) {
  setWindowTitle(QStringLiteral("Tarnwick"));
  setCentralWidget(new QWidget(this));
  resize(1440, 900);
  // Called unchecked: an empty entry throws std::bad_function_call.
  entry(*this, services);
}

int runHost(int argc, char** argv, AppEntry entry) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarnwick"));
  QApplication::setQuitOnLastWindowClosed(true);
  PlatformServices services;
  MainWindow window(std::move(entry), services);
  window.show();
  return QApplication::exec();
}

}  // namespace tn::host
