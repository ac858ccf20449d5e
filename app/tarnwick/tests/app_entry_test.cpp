/*
 * Runs appMain on a bare window and reads back the label that reports the engine, with
 * TARNWICK_LIB choosing the library to load. A last case calls engineBanner directly.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMainWindow>
#include <cstdlib>

#include "engine_banner.h"
#include "tn/platform.h"

namespace {

QString engineLineAfterAppMain() {
  QMainWindow window;
  window.setCentralWidget(new QWidget(&window));
  tn::PlatformServices services;
  tn::appMain(window, services);
  // The label is found by object name; the fallback text makes a missing label fail the
  // comparisons instead of crashing.
  auto* line = window.centralWidget()->findChild<QLabel*>("tnEngineLine");
  return line != nullptr ? line->text() : QString("<no engine line>");
}

TEST(AppEntry, ShowsTheEngineLineFromTheLibrary) {
  setenv("TARNWICK_LIB", TN_TEST_LIBRARY, 1);
  QString line = engineLineAfterAppMain();
  EXPECT_TRUE(line.startsWith("Engine 0.1.0 \u00b7 CPU path ")) << line.toStdString();
  EXPECT_TRUE(line.endsWith("neon2x2") || line.endsWith("scalar")) << line.toStdString();
}

TEST(AppEntry, MissingLibraryIsShownAndNothingStops) {
  setenv("TARNWICK_LIB", "/nonexistent", 1);
  QString line = engineLineAfterAppMain();
  EXPECT_TRUE(line.startsWith("Engine not found: /nonexistent (")) << line.toStdString();
  unsetenv("TARNWICK_LIB");
}

TEST(AppEntry, LibraryWithoutTheExportsIsNotAnEngine) {
  // dlopen with a null name yields a handle to the running program itself, which opens but has no
  // tn_version to find.
  tn::OpenedLibrary self{dlopen(nullptr, RTLD_NOW), "/proc/self", {}};
  EXPECT_EQ(tn::engineBanner(self), "Engine not found: /proc/self (no tn_version)");
}

}  // namespace
