// Navigation by screen label (Shell::go) and by symbol (openSymbol), for screens that know only a widget.
#pragma once

#include <string>
#include <string_view>

class QWidget;

namespace tn::app {

struct Shell {
  // The route of a screen label ("Data" → "desk-data", …; any other label → "workspace").
  static std::string routeOfLabel(std::string_view label);
  static void go(const QWidget* context, std::string_view label);
};

// Puts the symbol into link group 0 (the workspace follows it).
void openSymbol(const QWidget* context, std::string symbol);

}  // namespace tn::app
