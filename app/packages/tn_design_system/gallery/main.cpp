// tn_gallery --out DIR [--dpr 1|2] [--theme light|dark|both] [--only SHEET]: draws every sheet to PNG files.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <cstdio>

#include "sheets.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/tooltip.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QString out, only, theme = "both";
  double dpr = 1;
  const QStringList args = app.arguments();
  for (int i = 1; i + 1 < args.size(); ++i) {
    if (args[i] == "--out")
      out = args[++i];
    else if (args[i] == "--dpr")
      dpr = args[++i].toDouble();
    else if (args[i] == "--theme")
      theme = args[++i];
    else if (args[i] == "--only")
      only = args[++i];
  }
  if (out.isEmpty() || (dpr != 1 && dpr != 2)) {
    std::fprintf(stderr,
                 "usage: tn_gallery --out DIR [--dpr 1|2] [--theme light|dark|both] [--only SHEET]\n");
    return 2;
  }
  if (!TnFonts::registerAll()) std::fprintf(stderr, "tn_gallery: some bundled fonts were refused\n");
  TnTestClock::install(1000000);
  QDir().mkpath(out);
  tnInstallTooltips();
  int written = 0;
  for (const QString& th : {QStringLiteral("light"), QStringLiteral("dark")}) {
    if (theme != "both" && theme != th) continue;
    const TnTokens& set = th == "light" ? TnTokens::lightSet() : TnTokens::darkSet();
    TnTheme::setActive(set);
    for (const QString& name : tn::gallery::sheetNames()) {
      if (!only.isEmpty() && only != name) continue;
      QWidget root;
      root.setAttribute(Qt::WA_DontShowOnScreen);
      TnTokens::setOverride(&root, &set);
      TnOverlay::install(&root);
      QWidget* sheet = tn::gallery::buildSheet(name, &root);
      root.resize(sheet->size());
      root.show();
      for (int i = 0; i < 3; ++i) {  // heights that follow from widths settle after a layout pass
        TnTestClock::advance(20);
        QCoreApplication::processEvents();
        tn::gallery::fitSheet(sheet);
        root.resize(sheet->size());
      }
      TnTestClock::advance(400);  // transitions at their end
      QImage img(QSize(static_cast<int>(root.width() * dpr), static_cast<int>(root.height() * dpr)),
                 QImage::Format_ARGB32_Premultiplied);
      img.setDevicePixelRatio(dpr);
      img.fill(set.bg);
      root.render(&img);
      const QString file = QStringLiteral("%1/%2-%3@%4x.png").arg(out, name, th).arg(static_cast<int>(dpr));
      if (!img.save(file)) {
        std::fprintf(stderr, "tn_gallery: cannot write %s\n", qPrintable(file));
        return 1;
      }
      ++written;
      tnHideTooltip();
    }
  }
  std::printf("tn_gallery: %d sheets written to %s\n", written, qPrintable(out));
  return 0;
}
