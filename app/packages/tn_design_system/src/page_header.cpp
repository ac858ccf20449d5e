/*
 * Assembles a page header from a text column and an optional group of action widgets, both placed
 * in one wrapping layout. The whole structure is built once in the constructor from the given
 * props; text styles are passed as functions of the tokens.
 */
#include "tn_design_system/page_header.h"

#include <QVBoxLayout>
#include <QWidget>

#include "text_widgets.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

using tn::detail::Paragraph;
using tn::detail::TextLine;

TnPageHeader::TnPageHeader(Props props, QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 12);
  auto* wrapHost = new QWidget(this);
  auto* wrap = new TnWrap(wrapHost, 16, 10, TnWrap::RunAlign::end, true);
  auto* col = new QWidget(wrapHost);
  col->setMaximumWidth(820);
  auto* cl = new QVBoxLayout(col);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  // The column's own spacing is 0 and each optional line brings its gap with it, so a missing
  // eyebrow or description leaves no hole.
  if (props.eyebrow) {
    cl->addWidget(new TextLine(col, props.eyebrow->toUpper(), [](const TnTokens& k) {
      auto s = k.eyebrow();
      s.color = k.accent;
      return s;
    }));
    cl->addSpacing(5);
  }
  cl->addWidget(new TextLine(col, props.title, [](const TnTokens& k) { return k.h1(); }));
  if (props.description) {
    cl->addSpacing(3);
    cl->addWidget(new Paragraph(col, *props.description,
                                [](const TnTokens& k) { return k.text(12, {.color = k.ink3}); }));
  }
  wrap->addWidget(col);
  // Without actions no second item enters the wrap, so the text column stands alone.
  if (!props.actions.empty()) {
    auto* acts = new QWidget(wrapHost);
    auto* al = new TnWrap(acts, 8, 8);
    for (QWidget* a : props.actions) al->addWidget(a);
    wrap->addWidget(acts);
  }
  outer->addWidget(wrapHost);
}
