/*
 * Draws numbered steps, each a 20 pixel circle beside its title, laid out by TnWrap. Steps before
 * the current one get a check mark, the current one the accent colour, and later ones stay muted.
 * The state is fixed at construction, and a current equal to the number of steps shows them all as
 * done.
 */
#include "tn_design_system/steps.h"

#include <QColor>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <cmath>
#include <utility>

#include "tn_design_system/icons.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace {
class Step : public QWidget {
 public:
  Step(QWidget* parent, QString title, int index, int current)
      : QWidget(parent), title_(std::move(title)), i_(index), c_(current) {
    const TnTokens& t = TnTokens::of(parent);
    // The circle's 20 and a gap of 8 make the 28 before the title, so a title 43.2 wide gives 72.
    // It is measured in the style it is painted in, as the current step has its own weight.
    setFixedSize(static_cast<int>(std::ceil(28 + tnTextWidth(titleStyle(t), title_))), 20);
  }
  TnTextStyle titleStyle(const TnTokens& t) const {
    return i_ == c_ ? t.text(12.5, {.color = t.ink, .w = 500}) : t.text(12.5, {.color = t.ink3});
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool done = i_ < c_, active = i_ == c_;
    const QColor fill = done ? t.okSoft() : active ? t.accentSoft() : QColor(0, 0, 0, 0);
    const QColor border = done ? t.ok : active ? t.accent : t.line2;
    QPainterPath outer;
    outer.addEllipse(QRectF(0, 0, 20, 20));
    QPainterPath inner;
    inner.addEllipse(QRectF(1, 1, 18, 18));
    // The ring is what the inner circle leaves of the outer one, 1 pixel wide.
    p.fillPath(outer.subtracted(inner), border);
    if (fill.alpha() > 0) p.fillPath(inner, fill);
    if (done) {
      tnPaintIcon(p, TnIcons::check, QRectF(4.5, 4.5, 11, 11), t.ok, 1.8);
    } else {
      tnDrawText(p, t.mono(10.5, active ? t.accent : t.ink3, 1.0), QRectF(0, 0, 20, 20),
                 QString::number(i_ + 1), Qt::AlignCenter, false);
    }
    tnDrawText(p, titleStyle(t), QRectF(28, 0, width() - 28, 20), title_, Qt::AlignLeft | Qt::AlignVCenter,
               false);
  }

 private:
  QString title_;
  int i_, c_;
};
}  // namespace

TnSteps::TnSteps(QStringList steps, int current, QWidget* parent) : QWidget(parent) {
  auto* l = new TnWrap(this, 18, 8);
  for (int i = 0; i < steps.size(); ++i) l->addWidget(new Step(this, steps[i], i, current));
}
