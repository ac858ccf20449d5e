// The frames a screen builds itself in: a margin-free host for a screen drawn as one page, and a scrolled
// column for a screen that grows downwards.
#pragma once

#include <QWidget>

class QVBoxLayout;
class TnPage;

namespace tn::app {

// Fills screen with an empty page that the screen's rebuild() fills.
TnPage* hostPage(QWidget* screen);

// Fills screen with a frameless scroll area; the column returned (24/20 margins) holds the screen's parts.
QVBoxLayout* hostScrolledColumn(QWidget* screen, int spacing);

}  // namespace tn::app
