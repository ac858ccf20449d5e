/*
 * Shared start-up for gallery programs: reads the command line, sets up fonts, clock and output
 * directory, and writes the theme colours as CMake variables. Arguments are read through
 * QCoreApplication, so the application object must exist first. The colour file needs its
 * directory to be there already, which the prepare step sees to.
 */
#include "tn_charts/testing/gallery_run.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <cstdio>
#include <string_view>

#include "tn_charts/theme.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"

std::optional<TnGalleryArgs> tnGalleryArgs(const char* program, bool dprOption) {
  TnGalleryArgs a;
  const QStringList args = QCoreApplication::arguments();
  // Stopping one short guarantees a value after each option, so a trailing option without one is
  // ignored. A repeated option keeps its last value.
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--out")
      a.out = args[++i];
    else if (args[i] == "--theme")
      a.theme = args[++i];
    else if (args[i] == "--only")
      a.only = args[++i];
    else if (dprOption && args[i] == "--dpr")
      a.dpr = args[++i].toDouble();
  }
  if (a.out.isEmpty() || (a.dpr != 0 && a.dpr != 1 && a.dpr != 2)) {
    std::fprintf(stderr, "usage: %s --out DIR%s [--theme light|dark|both] [--only SHEET]\n", program,
                 dprOption ? " [--dpr 1|2]" : "");
    return std::nullopt;
  }
  return a;
}

void tnGalleryPrepare(const char* program, const TnGalleryArgs& args) {
  if (!TnFonts::registerAll()) std::fprintf(stderr, "%s: some bundled fonts were refused\n", program);
  TnTestClock::install(1000000);
  QDir().mkpath(args.out);
}

bool tnGalleryWriteColors(const QString& out) {
  // Opening truncates an earlier file but creates no directories. name() writes #rrggbb without
  // alpha.
  QFile colors(out + "/colors.cmake");
  if (!colors.open(QIODevice::WriteOnly)) return false;
  for (const char* th : {"light", "dark"}) {
    const TnChartTheme& ct =
        TnChartTheme::forTokens(std::string_view(th) == "light" ? TnTokens::lightSet() : TnTokens::darkSet());
    colors.write(
        QStringLiteral("set(up_%1 \"%2\")\nset(down_%1 \"%3\")\n").arg(th, ct.up.name(), ct.down.name()).toUtf8());
  }
  return true;
}
