/*
 * Draws the logo mark from small rounded cells, and a lockup that sets it beside the name and a
 * caption. Both widgets draw the mark through the static TnMark::paint. The lockup measures itself
 * in sizeHint and places its parts again in paintEvent, so gaps and text styles must match in
 * both.
 */
#include "tn_design_system/brand.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "tn_design_system/tokens.h"

// size is the width; the height follows from the 96.72 × 79.18 drawing and is rounded up, so 20
// gives 20 × 17.
TnMark::TnMark(double size, QWidget* parent) : QWidget(parent), size_(size) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(static_cast<int>(std::ceil(size)), static_cast<int>(std::ceil(size * 79.18 / 96.72)));
}

void TnMark::paint(QPainter& p, const QPointF& at, double size) {
  // First and last filled row, both inclusive, for each of the 11 columns from left to right.
  static const int rows[11][2] = {{0, 2}, {0, 4}, {2, 6}, {4, 7}, {5, 8}, {6, 8},
                                  {5, 8}, {4, 7}, {2, 6}, {0, 4}, {0, 2}};
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(at);
  p.scale(size / 96.72, size / 96.72);
  // Set in drawing units after the scaling, so one gradient runs from bottom left to top right
  // across the whole mark instead of restarting in each cell.
  QLinearGradient g(QPointF(0, 79.18), QPointF(96.72, 0));
  g.setColorAt(0, QColor(0x00, 0x62, 0xE0));
  g.setColorAt(0.25, QColor(0x1E, 0x7E, 0xF0));
  g.setColorAt(0.5, QColor(0x3D, 0x9B, 0xFF));
  g.setColorAt(0.75, QColor(0x64, 0xB0, 0xFF));
  g.setColorAt(1, QColor(0x8C, 0xC4, 0xFF));
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 11; ++i) {
    for (int j = rows[i][0]; j <= rows[i][1]; ++j) {
      p.setBrush(i == 5 && j == 8 ? QBrush(QColor(0x00, 0x7A, 0xFF)) : QBrush(g));
      // Cells of 7.02 repeat every 8.77 from a margin of 1; the last column ends at 1 + 87.7 +
      // 7.02 = 95.72, which leaves 1 on the right.
      p.drawRoundedRect(QRectF(1 + 8.77 * i, 1 + 8.77 * j, 7.02, 7.02), 2.11, 2.11);
    }
  }
  p.restore();
}

void TnMark::paintEvent(QPaintEvent*) {
  QPainter p(this);
  paint(p, QPointF(0, 0), size_);
}

TnLockup::TnLockup(Props props, QWidget* parent) : QWidget(parent) {
  setProps(std::move(props));
}

void TnLockup::setProps(Props props) {
  props_ = std::move(props);
  // The size is fixed to the new content; the explicit update covers a change that leaves the size
  // as it was.
  setFixedSize(sizeHint());
  update();
}

QSize TnLockup::sizeHint() const {
  const double s = props_.scale;
  const double markH = 20 * s * 79.18 / 96.72;
  if (props_.compact) return {static_cast<int>(std::ceil(20 * s)), static_cast<int>(std::ceil(markH))};
  const TnTokens& t = TnTokens::of(this);
  const double w = 20 * s + 9 * s +
                   tnTextWidth(t.text(13 * s, {.height = 1.0, .spacing = -0.065, .w = 600}), "Tarnwick") +
                   6 * s + tnTextWidth(t.text(11 * s, {.height = 1.0, .w = 500}), props_.caption);
  // At scale 1 the mark is 16.37 high, taller than the 13 of the name, so the height becomes 17.
  return {static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(std::max(markH, 13 * s)))};
}

void TnLockup::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  const double s = props_.scale;
  const double markH = 20 * s * 79.18 / 96.72;
  TnMark::paint(p, QPointF(0, (height() - markH) / 2), 20 * s);
  if (props_.compact) return;
  double x = 20 * s + 9 * s;
  const auto name = t.text(13 * s, {.height = 1.0, .spacing = -0.065, .w = 600});
  tnDrawText(p, name, QRectF(x, 0, width() - x, height()), QStringLiteral("Tarnwick"),
             Qt::AlignLeft | Qt::AlignVCenter, false);
  // Moves past the name as measured with the style it was drawn in, plus the same gap that
  // sizeHint counts; otherwise the caption could overlap or be cut.
  x += tnTextWidth(name, QStringLiteral("Tarnwick")) + 6 * s;
  tnDrawText(p, t.text(11 * s, {.color = t.ink3, .height = 1.0, .w = 500}),
             QRectF(x, 0, width() - x, height()), props_.caption, Qt::AlignLeft | Qt::AlignVCenter, false);
}
