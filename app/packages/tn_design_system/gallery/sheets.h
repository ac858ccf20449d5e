// The gallery sheets: every control and block of the design system, for the gallery program and App's
// placeholder root.
#pragma once

#include <QStringList>
#include <QWidget>

namespace tn::gallery {

QStringList sheetNames();
// Builds a sheet (its own fixed size) into a new widget; overlays go to `root`, which must have a TnOverlay.
QWidget* buildSheet(const QString& name, QWidget* root);
// Grows a sheet to the height its content needs now (views settle their heights once laid out).
void fitSheet(QWidget* sheet);

}  // namespace tn::gallery
