/*
 * Two panels for when there is no content to show yet: one centres a paragraph, the other sets a
 * spinner beside a single line of text. Both hand over a style function of the tokens instead of a
 * fixed colour.
 */
#include "tn_design_system/placeholders.h"

#include <QHBoxLayout>
#include <QString>
#include <QVBoxLayout>
#include <QWidget>

#include "text_widgets.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/tokens.h"

using tn::detail::Paragraph;
using tn::detail::TextLine;

TnEmpty::TnEmpty(QString text, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(16, 24, 16, 24);
  l->addWidget(new Paragraph(
      this, text, [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); }, Qt::AlignHCenter));
}

TnLoading::TnLoading(QString text, QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 28, 0, 28);
  l->setSpacing(10);
  // Equal stretches at both ends keep the spinner and its text centred as a pair.
  l->addStretch(1);
  l->addWidget(new TnSpinner({.size = 16}, this), 0, Qt::AlignVCenter);
  l->addWidget(new TextLine(
                   this, text, [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); }, false),
               0, Qt::AlignVCenter);
  l->addStretch(1);
}
