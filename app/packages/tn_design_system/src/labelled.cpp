/*
 * Stacks a caption over a child widget, both left-aligned at their own width; the layout makes the
 * child a child of this widget, which then owns it.
 */
#include "tn_design_system/labelled.h"

#include <QString>
#include <QVBoxLayout>
#include <QWidget>
#include <utility>

#include "text_widgets.h"

using tn::detail::Caption;

// ---- TnLabelled
// ------------------------------------------------------------------------------------------------

TnLabelled::TnLabelled(QString label, QWidget* child, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(new Caption(std::move(label), this), 0, Qt::AlignLeft);
  l->addWidget(child, 0, Qt::AlignLeft);
}
