// The pop-up menu of rows shown on the overlay.
#pragma once

#include <QColor>
#include <QPoint>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

namespace tn::detail {

// One row of a pop-up menu.
struct MenuRow {
  QString label;
  QColor color;
  std::optional<QColor> swatch = {};
  bool mono = false;
  double size = 12.5;  // text size of a row without mono
};
// Opens a menu as an overlay at `at` (root coordinates). onPick runs after the menu closed; dismissing calls
// nothing. Returns the menu widget, or none when the anchor has no overlay.
QWidget* showMenu(QWidget* anchor, QPoint at, double minWidth, std::vector<MenuRow> rows, int current,
                  std::function<void(int)> onPick);
}  // namespace tn::detail
