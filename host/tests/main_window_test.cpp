/*
 * Builds the main window with a stub entry callback that counts its calls and records the central
 * widget, then checks that the constructor ran it once, with that widget already in place.
 */
#include "main_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>

namespace {

TEST(MainWindow, CallsTheEntryOnceAndIsTitledTarnwick) {
  // QApplication keeps a reference to argc, so it must outlive app.
  int argc = 1;
  char name[] = "tarnwick_host_tests";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  int calls = 0;
  QWidget* container_seen = nullptr;
  tn::PlatformServices services;
  tn::host::MainWindow window(
      [&](QMainWindow& w, tn::PlatformServices&) {
        ++calls;
        container_seen = w.centralWidget();
        new QLabel("stub", w.centralWidget());
      },
      services);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(window.windowTitle(), "Tarnwick");
  EXPECT_NE(container_seen, nullptr);
  EXPECT_EQ(container_seen, window.centralWidget());
}

}  // namespace
