// The studio's two palettes (light, dark) with the value ramps — sequential for iv, gamma and vega,
// diverging for delta and theta — its text style and the anchored text draw the painters share.
#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <optional>

#include "tn_design_system/tokens.h"

class QPainter;

namespace tn::studio {

struct Tn {
  bool dark;
  QColor bg, panel, ink, muted, border, grid, accent, seqLo, seqHi, highlight;

  static const Tn& light();
  static const Tn& darkSet();
  static const Tn& of(bool dark) { return dark ? darkSet() : light(); }

  // v clamped to 0..1, each channel linear from seqLo to seqHi, halves rounded away from zero.
  QColor seq(double v) const;
  // v clamped to −1..1: from #8A949C at 0 towards seqHi (negative) or highlight (positive).
  QColor div(double v) const;
  TnTextStyle text(double size, std::optional<QColor> colour = {}, bool mono = false, int weight = 400) const;
};

// Paints a one-line text so that `at` lies at the fraction `anchor` of its width and half its line box.
void drawText(QPainter& p, const QString& text, QPointF at, const TnTextStyle& style, double anchor = 0.5);

}  // namespace tn::studio
