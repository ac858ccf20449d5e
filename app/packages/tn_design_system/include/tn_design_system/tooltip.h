// The themed tooltip: shown for any widget with a toolTip(), for a box of a widget, or with its own timing.
#pragma once

#include <QRect>
#include <QString>
#include <QWidget>

// The themed tooltip shown for any widget with a toolTip(); installed once per application.
void tnInstallTooltips();
// The same tooltip for a rectangle of w (a table cell), placed as for a widget of that box; false when w is
// outside any overlay root (the caller may fall back to QToolTip). Hidden when the pointer leaves w.
bool tnShowTooltipAt(QWidget* w, QRect box, const QString& text);
void tnHideTooltip();
QWidget* tnCurrentTooltip();
// A tooltip of its own timing and width: shown after delayMs of hover (dropped on leave or press), wrapped at
// maxWidth instead of 360.
struct TnTipOptions {
  int delayMs = 250;
  double maxWidth = 460;
};
void tnSetTip(QWidget* w, const QString& text, TnTipOptions options = {});
