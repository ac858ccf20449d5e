/*
 * Lays out a bare screen widget and hands back the part to fill, either a page or the column
 * inside a scroll area; the screen must not have a layout yet.
 */
#include "app/screen_frame.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "tn_design_system/page.h"

namespace tn::app {

TnPage* hostPage(QWidget* screen) {
  auto* l = new QVBoxLayout(screen);
  l->setContentsMargins(0, 0, 0, 0);
  auto* page = new TnPage(std::vector<QWidget*>{});
  l->addWidget(page);
  return page;
}

QVBoxLayout* hostScrolledColumn(QWidget* screen, int spacing) {
  auto* outer = new QVBoxLayout(screen);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(24, 20, 24, 20);
  column->setSpacing(spacing);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  // Has to follow setWidget(), which switches the content's background filling on.
  content->setAutoFillBackground(false);
  outer->addWidget(scroll);
  return column;
}

}  // namespace tn::app
