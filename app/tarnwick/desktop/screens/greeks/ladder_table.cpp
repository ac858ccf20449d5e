/*
 * Paints a LadderModel and keeps the scroll geometry that goes with it. setModel measures every
 * text once and fixes the column widths and left edges; updateBars turns the totals into scroll
 * ranges, again after each resize; paintEvent uses the bar values as pixel offsets to find the
 * cells in view. The model, widths_ and lefts_ must change together, because painting indexes all
 * of them by the same column number.
 */
#include "desktop/screens/greeks/ladder_table.h"

#include <QPainter>
#include <QScrollBar>
#include <algorithm>

#include "tn_design_system/tokens.h"

namespace tn::desk {

namespace {

TnTextStyle headerStyle(const TnTokens& k) { return k.mono(10.5, k.ink3, 1.2, 600); }
TnTextStyle cellStyle(const TnTokens& k) { return k.mono(11.5, k.ink, 1.2); }

}  // namespace

LadderTable::LadderTable(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setObjectName(QStringLiteral("tnLadderTable"));
  viewport()->setAutoFillBackground(false);
}

// The only place where widths are measured, so a change of text style needs another call to fit
// the columns.
void LadderTable::setModel(LadderModel model) {
  model_ = std::move(model);
  const TnTokens& k = TnTokens::of(this);
  // Headers and cells differ in size and weight, so each text is measured in the style it is
  // painted in.
  const TnTextStyle hs = headerStyle(k), cs = cellStyle(k);
  widths_.assign(model_.header.size(), 0);
  for (std::size_t c = 0; c < model_.header.size(); ++c)
    widths_[c] = tnTextWidth(hs, QString::fromStdString(model_.header[c].text));
  for (const auto& line : model_.cells)
    for (std::size_t c = 0; c < line.size() && c < widths_.size(); ++c)
      if (!line[c].text.empty()) widths_[c] = std::max(widths_[c], tnTextWidth(cs, QString::fromStdString(line[c].text)));
  lefts_.assign(widths_.size(), 0);
  totalWidth_ = 0;
  for (std::size_t c = 0; c < widths_.size(); ++c) {
    // The 16 is the 8 pixels of padding that paintEvent takes off each side. A widest text of 41.3
    // gives 42 + 16 = 58, and whole widths keep the column edges on whole pixels.
    widths_[c] = std::ceil(widths_[c]) + 16;
    lefts_[c] = totalWidth_;
    totalWidth_ += widths_[c];
  }
  updateBars();
  viewport()->update();
}

void LadderTable::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  updateBars();
}

void LadderTable::updateBars() {
  const QSize v = viewport()->size();
  // One row more than the strikes, for the header: 10 strikes make 11 × 24 = 264 pixels.
  const int contentH = static_cast<int>((model_.cells.size() + 1) * kRowHeight);
  // The range is only the part that does not fit, and 0 when everything does.
  horizontalScrollBar()->setRange(0, std::max(0, static_cast<int>(std::ceil(totalWidth_)) - v.width()));
  horizontalScrollBar()->setPageStep(v.width());
  verticalScrollBar()->setRange(0, std::max(0, contentH - v.height()));
  verticalScrollBar()->setPageStep(v.height());
  verticalScrollBar()->setSingleStep(kRowHeight);
}

void LadderTable::paintEvent(QPaintEvent*) {
  QPainter p(viewport());
  const TnTokens& k = TnTokens::of(this);
  const QRectF area = viewport()->rect();
  p.fillRect(area, k.surface);
  const double dx = horizontalScrollBar()->value(), dy = verticalScrollBar()->value();
  const TnTextStyle cs = cellStyle(k);
  const TnTextStyle hs = headerStyle(k);
  // Visible columns.
  std::size_t c0 = 0;
  while (c0 < widths_.size() && lefts_[c0] + widths_[c0] < dx) ++c0;
  // Columns c0 up to but not including c1 touch the viewport. lefts_ ascends, so each scan can
  // stop at the first column that fails its test.
  std::size_t c1 = c0;
  while (c1 < widths_.size() && lefts_[c1] < dx + area.width()) ++c1;
  const double rh = kRowHeight;
  // At dy = 60 the first row is 60 / 24 = 2, painted at y = 24 + 48 - 60 = 12, partly under the
  // header.
  const std::size_t r0 = static_cast<std::size_t>(std::max(0.0, std::floor(dy / rh)));
  // Leaves the header's height out, so a row below the viewport may be included; the painter clips
  // it.
  const std::size_t r1 = std::min(model_.cells.size(), static_cast<std::size_t>(std::ceil((dy + area.height()) / rh)));
  for (std::size_t r = r0; r < r1; ++r) {
    const double y = rh + r * rh - dy;
    const auto& line = model_.cells[r];
    for (std::size_t c = c0; c < c1 && c < line.size(); ++c) {
      const QRectF box(lefts_[c] - dx, y, widths_[c], rh);
      const LadderModel::Cell& cell = line[c];
      if (cell.tint) p.fillRect(box, k.itm());
      if (cell.text.empty()) continue;
      const bool strike = model_.header[c].side == LadderModel::Side::strike;
      TnTextStyle st = cs;
      if (strike) st.color = cell.atm ? k.accent : k.ink;
      tnDrawText(p, st, box.adjusted(8, 0, -8, 0), QString::fromStdString(cell.text),
                 Qt::AlignRight | Qt::AlignVCenter, false);
    }
    p.fillRect(QRectF(0, y + rh - 1, area.width(), 1), k.line2);
  }
  // The header stays on top.
  const QRectF head(0, 0, area.width(), rh);
  // Painted after the rows so that it covers the one scrolled beneath it. It follows dx but not
  // dy.
  p.fillRect(head, k.raisedBg);
  for (std::size_t c = c0; c < c1; ++c) {
    const QRectF box(lefts_[c] - dx, 0, widths_[c], rh);
    TnTextStyle st = hs;
    QColor col = k.ink3;
    if (model_.header[c].side == LadderModel::Side::call) col = k.ok;
    if (model_.header[c].side == LadderModel::Side::put) col = k.bad;
    if (model_.header[c].side != LadderModel::Side::strike) col.setAlphaF(0.85);
    st.color = col;
    tnDrawText(p, st, box.adjusted(8, 0, -8, 0), QString::fromStdString(model_.header[c].text),
               Qt::AlignRight | Qt::AlignVCenter, false);
  }
  p.fillRect(QRectF(0, rh - 1, area.width(), 1), k.line);
  // The box border.
  p.setPen(QPen(k.line, 1));
  p.setBrush(Qt::NoBrush);
  // The half-pixel inset centres the one-pixel pen on the outermost pixels; on the edge itself,
  // half of it would be cut off.
  p.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
}

}  // namespace tn::desk
