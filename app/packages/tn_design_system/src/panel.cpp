/*
 * Builds a framed panel from an optional header strip and an optional body around the caller's
 * child widget. The constructor stacks both in a vertical layout with a one-pixel margin on all
 * sides; the surface fill and the line colour are looked up from the tokens through functions, so
 * they are not fixed at construction.
 */
#include "tn_design_system/panel.h"

#include <QHBoxLayout>
#include <QPaintEvent>
#include <QPainter>
#include <QRectF>
#include <QVBoxLayout>
#include <QWidget>

#include "header_strip.h"
#include "text_widgets.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/padding.h"
#include "tn_design_system/tokens.h"

using tn::detail::HeaderStrip;

using tn::detail::TextLine;

TnPanel::TnPanel(Props props, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(1, 1, 1, 1);
  l->setSpacing(0);
  if (props.title) {
    header_ = new HeaderStrip(this);
    header_->setMinimumHeight(32);
    header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // extra height goes to the body
    auto* hl = new QHBoxLayout(header_);
    hl->setContentsMargins(12, 5, 8, 6);
    hl->setSpacing(0);
    hl->addWidget(new TextLine(
        header_, *props.title, [](const TnTokens& k) { return k.panelTitle(); }, false));
    // A stretch factor of 1 goes either to the subtitle or to an empty stretch, so the actions sit
    // at the right edge in both cases.
    if (props.subtitle) {
      hl->addSpacing(10);
      hl->addWidget(new TextLine(header_, *props.subtitle,
                                 [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); }),
                    1);
    } else {
      hl->addStretch(1);
    }
    for (QWidget* a : props.actions) {
      hl->addSpacing(6);
      hl->addWidget(a, 0, Qt::AlignVCenter);
    }
    l->addWidget(header_);
  }
  if (props.child != nullptr) {
    auto* body = new QWidget(this);
    auto* bl = new QVBoxLayout(body);
    // flush overrides any padding given in the props and lets the child reach the edges of the
    // body.
    const auto pad = props.flush ? tn::detail::Padding{0, 0, 0, 0} : props.padding;
    bl->setContentsMargins(static_cast<int>(pad.left), static_cast<int>(pad.top), static_cast<int>(pad.right),
                           static_cast<int>(pad.bottom));
    bl->addWidget(props.child);
    l->addWidget(body);
  }
  tnSetBackdrop(this, [this] { return TnTokens::of(this).surface; });
  // Created after the header and body so that it stacks above them.
  new TnCornerCover(this, 4, [this] { return TnTokens::of(this).line; });
  // Maximum makes the height hint an upper limit: in a taller column the panel keeps its natural
  // height instead of stretching.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void TnPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TnTokens::of(this).surface);
}
