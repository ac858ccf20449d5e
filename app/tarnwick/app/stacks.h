// Margin-free boxes the screens build their pages from: a column or a row of widgets, a fixed gap, a widget
// centred in the space it is given, and emptying a layout that is built again.
#pragma once

#include <QWidget>
#include <vector>

class QLayout;

namespace tn::app {

// Null children are skipped, so a caller can leave out an optional part in place.
QWidget* column(std::vector<QWidget*> children, int spacing);
// With stretch, the children keep their widths at the left and the rest of the row stays empty.
QWidget* row(std::vector<QWidget*> children, int spacing, bool stretch = true);
QWidget* gap(int height);
QWidget* centred(QWidget* w);
// Takes every item out of the layout; their widgets are deleted later (a handler may still be running in
// one).
void clearLayout(QLayout* l);

}  // namespace tn::app
