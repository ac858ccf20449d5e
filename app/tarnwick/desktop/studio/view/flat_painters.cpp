/*
 * Draws the flat heat map and the small line chart onto a QPainter. The heat map colours the
 * grid's nodes and hands its cells to BandedDraw, then adds contours and their labels, and finally
 * the selected row, frame, ticks and hover mark. What BandedDraw has recorded must be finished
 * before anything is painted directly over it, and the finish calls mark those points. The chart
 * first settles its y range from dots and curve, then maps everything drawn through it.
 */
#include "desktop/studio/view/flat_painters.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "desktop/studio/view/banded_draw.h"
#include "desktop/studio/view/device_lines.h"
#include "tn_charts/mesh.h"
#include "tn_core/format.h"

namespace tn::studio {

namespace {

bool finite(QPointF p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

}  // namespace

// For the Greeks a level of 0.05 reads "0.050" and one of 0.25 reads "0.25", so small steps stay
// distinguishable.
std::string contourLabel(Greek g, double level) {
  if (g == Greek::iv) return pct(level, 0);
  return tnFixed(level, std::fabs(level) < 0.1 ? 3 : 2);
}

void HeatmapPainter::paint(QPainter& p, QSizeF size) const {
  // Reset before the early return, so a plot too small to draw reports zero labels rather than the
  // last paint's count.
  if (labels != nullptr) *labels = 0;
  const QRectF pl = plot(size);
  if (pl.width() < 20 || pl.height() < 20) return;
  const Field& f = *field;
  const Tn& tn = *palette;
  // u and v run 0..1 from the bottom left, while the painter's y grows downwards. At size 458 ×
  // 240 the plot is 400 × 200, and (0.5, 0.25) lands on (246, 160).
  const auto at = [&](double u, double v) {
    return QPointF(pl.left() + u * pl.width(), pl.bottom() - v * pl.height());
  };
  const std::vector<double>& values = f.values(greek);
  const auto scale = f.scale(greek);
  const bool diverging = greek == Greek::delta || isSigned(greek);
  // Each node's colour once (a cell's two triangles name each of its corners up to twice).
  std::vector<QRgb> colours(static_cast<std::size_t>(kRows * kCols));
  for (std::size_t i = 0; i < colours.size(); ++i) {
    const double v = scale(values[i]);
    colours[i] = (diverging ? tn.div(v) : tn.seq(v)).rgba();
  }
  const auto colour = [&](int r, int c) { return colours[static_cast<std::size_t>(r * kCols + c)]; };
  // Columns are evenly spaced, but rows follow ys, so cell heights vary where a row was moved onto
  // a quoted expiry.
  const auto node = [&](int r, int c) { return at(c / 40.0, f.ys[static_cast<std::size_t>(r)]); };
  // Both triangles share the diagonal from (r, c) to (r + 1, c + 1), so they cover the cell
  // without a gap.
  const auto cell = [&](TnVertexMesh& mesh, int r, int c) {
    mesh.triangle(node(r, c), colour(r, c), node(r, c + 1), colour(r, c + 1), node(r + 1, c + 1), colour(r + 1, c + 1));
    mesh.triangle(node(r, c), colour(r, c), node(r + 1, c + 1), colour(r + 1, c + 1), node(r + 1, c), colour(r + 1, c));
  };
  p.save();
  // The cells and, where no label lies under a later level's line, every contour line are drawn band by band
  // (see BandedDraw), a row of cells to an item so that a band visits only the rows over it; the labels then
  // go over them in order.
  BandedDraw draw(p);
  TnVertexMesh mesh;
  for (int r = 0; r + 1 < kRows; ++r) {
    for (int c = 0; c + 1 < kCols; ++c) cell(mesh, r, c);
    if (draw.recording()) {
      draw.triangles(mesh);
      mesh.clear();
    }
  }
  // Without recording the mesh was never cleared, so it holds the whole grid and goes down in one
  // draw.
  if (!draw.recording()) tnDrawVertexMesh(p, mesh, false);
  p.setRenderHint(QPainter::Antialiasing, true);

  if (contours) {
    QColor line(tn.dark ? "#FFFFFF" : "#12161A");
    // Taken before the alpha is set, so the label text stays opaque while the lines are half
    // transparent.
    const TnTextStyle labelStyle = tn.text(9.5, line, true);
    line.setAlphaF(0.5);
    const std::vector<double> lv = f.levels(greek);
    const std::size_t n = lv.size();
    struct Level {
      std::vector<std::pair<QPointF, QPointF>> segments;
      std::optional<QRectF> label;
      QString text;
    };
    std::vector<Level> levels(n);
    for (std::size_t i = 0; i < n; ++i) {
      // Spreads the labels over the middle 76% of the width so that those of neighbouring levels
      // do not stack up: four levels aim at 0.215, 0.405, 0.595 and 0.785 of it.
      const double target = pl.left() + pl.width() * ((i + 0.5) * 0.76 / static_cast<double>(n) + 0.12);
      std::optional<QPointF> labelAt;
      for (int r = 0; r + 1 < kRows; ++r)
        for (int c = 0; c + 1 < kCols; ++c) {
          const auto v = [&](int rr, int cc) { return values[static_cast<std::size_t>(rr * kCols + cc)]; };
          const std::vector<double> seg = cellContour(v(r, c), v(r, c + 1), v(r + 1, c + 1), v(r + 1, c), lv[i]);
          const double y0 = f.ys[static_cast<std::size_t>(r)], y1 = f.ys[static_cast<std::size_t>(r + 1)];
          for (std::size_t s = 0; s + 3 < seg.size(); s += 4) {
            // The cell's u adds to the column; its v is scaled by the distance between the two
            // rows, which is not constant.
            const QPointF a = at((c + seg[s]) / 40.0, y0 + seg[s + 1] * (y1 - y0));
            const QPointF b = at((c + seg[s + 2]) / 40.0, y0 + seg[s + 3] * (y1 - y0));
            if (!finite(a) || !finite(b)) continue;
            levels[i].segments.emplace_back(a, b);
            // The label sits on the segment start nearest the target x, so it lies on its own
            // line. A level that crosses no cell gets no label.
            if (!labelAt || std::fabs(a.x() - target) < std::fabs(labelAt->x() - target)) labelAt = a;
          }
        }
      if (labelAt) {
        levels[i].text = QString::fromStdString(contourLabel(greek, lv[i]));
        const double w = tnTextWidth(labelStyle, levels[i].text) + 6, h = labelStyle.size * labelStyle.height + 2;
        levels[i].label = QRectF(labelAt->x() - w / 2, labelAt->y() - h / 2, w, h);
      }
    }
    // A label must stay over the lines of its level and under those of the later ones: when a later line
    // comes near an earlier label (or nothing is recorded), each level's lines go before its label.
    bool crossed = !draw.recording();
    for (std::size_t i = 0; i < n && !crossed; ++i) {
      if (!levels[i].label) continue;
      const QRectF box = levels[i].label->adjusted(-4, -4, 4, 4);  // the label's edge and a line's reach
      // Compares bounding boxes, so a diagonal line may count as near when it is not; that merely
      // selects the level-by-level order. The half-pixel margin gives horizontal and vertical
      // segments an area, without which QRectF::intersects would report false.
      for (std::size_t j = i + 1; j < n && !crossed; ++j)
        for (const auto& [a, b] : levels[j].segments)
          if (box.intersects(QRectF(a, b).normalized().adjusted(-0.5, -0.5, 0.5, 0.5))) {
            crossed = true;
            break;
          }
    }
    // The recorded cells must be on the painter before lines are drawn directly over them.
    if (crossed) draw.finish();
    DeviceLines lines = crossed ? DeviceLines(p, line, 1) : DeviceLines(p, line, 1, draw);
    const auto label = [&](const Level& l) {
      if (!l.label) return;
      const QRectF& r = *l.label;
      QColor box = tn.bg;
      box.setAlphaF(0.75);
      p.setPen(Qt::NoPen);
      p.setBrush(box);
      p.drawRoundedRect(r, 3, 3);
      tnDrawText(p, labelStyle, QRectF(r.left() + 3, r.top() + 1, r.width(), r.height() - 2), l.text,
                 Qt::AlignLeft | Qt::AlignVCenter, false);
      if (labels != nullptr) ++*labels;
    };
    // When crossed, a level's label goes down before the next level's lines. Otherwise all lines
    // are recorded first and the labels wait for the finish below.
    for (std::size_t i = 0; i < n; ++i) {
      const auto& segments = levels[i].segments;
      for (std::size_t k = 0; k < segments.size(); ++k) {
        // Two segments ahead, running on into the next level's.
        if (k + 2 < segments.size())
          lines.prefetch(segments[k + 2].first, segments[k + 2].second);
        else if (i + 1 < n && k + 2 - segments.size() < levels[i + 1].segments.size())
          lines.prefetch(levels[i + 1].segments[k + 2 - segments.size()].first,
                         levels[i + 1].segments[k + 2 - segments.size()].second);
        lines.line(segments[k].first, segments[k].second);
      }
      if (crossed) label(levels[i]);
    }
    draw.finish();
    if (!crossed)
      for (const Level& l : levels) label(l);
  }
  // With contours off the recorded cells are still pending here, and they must go down before the
  // selected row's line.
  draw.finish();
  const int row = std::clamp(selectedRow, 0, kRows - 1);
  const double yRow = at(0, f.ys[static_cast<std::size_t>(row)]).y();
  p.setPen(QPen(tn.highlight, 2));
  p.drawLine(QPointF(pl.left(), yRow), QPointF(pl.right(), yRow));
  // Width 0 is Qt's cosmetic pen: one device pixel at any scale.
  p.setPen(QPen(tn.border, 0));
  p.setBrush(Qt::NoBrush);
  p.drawRect(pl);
  const TnTextStyle tick = tn.text(10, tn.muted, true);
  for (const Tick& t : f.xTicks)
    drawText(p, QString::fromStdString(t.label), QPointF(pl.left() + t.pos * pl.width(), pl.bottom() + 10), tick);
  // Anchor 1 ends the text at the given point, so the expiry labels line up on the right, 6 pixels
  // from the plot.
  for (const Tick& t : f.yTicks)
    drawText(p, QString::fromStdString(t.label), QPointF(pl.left() - 6, pl.bottom() - t.pos * pl.height()), tick, 1);
  drawText(p, QStringLiteral("ATM standard deviations from the forward"), QPointF(pl.center().x(), pl.bottom() + 23),
           tn.text(10.5, {}, false, 500));
  if (hover) {
    // Clamped so that a stale or out-of-range node cannot index past ys.
    const QPointF h = node(std::clamp(hover->first, 0, kRows - 1), std::clamp(hover->second, 0, kCols - 1));
    p.setPen(Qt::NoPen);
    p.setBrush(tn.highlight);
    p.drawEllipse(h, 5, 5);
    p.setPen(QPen(tn.bg, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(h, 5, 5);
  }
  p.restore();
}

// Collects the dots within the x range and 101 samples of the curve, ignoring values that are not
// finite, and pads their extent. Unequal dot lists are read up to the shorter one.
std::optional<std::pair<double, double>> ChartPainter::yRange() const {
  std::vector<double> data;
  for (std::size_t i = 0; i < dotX.size() && i < dotY.size(); ++i)
    if (std::isfinite(dotY[i]) && dotX[i] >= xMin && dotX[i] <= xMax) data.push_back(dotY[i]);
  std::vector<double> ys = data;
  for (int i = 0; i <= 100; ++i) {
    const double y = curve ? curve(xMin + (xMax - xMin) * i / 100) : NAN;
    if (std::isfinite(y)) ys.push_back(y);
  }
  // With three or more dots the curve may widen the range by no more than half the dots' spread
  // plus 0.005, so steep wings do not flatten the quotes. Dots at 0.20, 0.22 and 0.24 keep values
  // from 0.175 to 0.265.
  if (data.size() >= 3) {
    const auto [mn, mx] = std::minmax_element(data.begin(), data.end());
    const double band = (*mx - *mn) * 0.5 + 0.005, lo = *mn - band, hi = *mx + band;
    ys.erase(std::remove_if(ys.begin(), ys.end(), [&](double y) { return y < lo || y > hi; }), ys.end());
  }
  if (ys.empty()) return std::nullopt;
  const auto [mn, mx] = std::minmax_element(ys.begin(), ys.end());
  // The least padding of 0.004 gives a flat line some height: a constant 0.2 is drawn over 0.196
  // to 0.204, and paint does not divide by zero.
  const double pad = std::fmax((*mx - *mn) * 0.12, 0.004);
  return std::make_pair(*mn - pad, *mx + pad);
}

void ChartPainter::paint(QPainter& p, QSizeF size) const {
  const QRectF pl(QPointF(42, 26), QPointF(size.width() - 10, size.height() - 22));
  if (pl.width() < 20 || pl.height() < 20) return;
  // With no finite dot or sample there is nothing to scale by, so not even the title is drawn.
  const auto range = yRange();
  if (!range) return;
  const auto [lo, hi] = *range;
  const Tn& tn = *palette;
  const auto at = [&](double x, double y) {
    return QPointF(pl.left() + (x - xMin) / (xMax - xMin) * pl.width(), pl.bottom() - (y - lo) / (hi - lo) * pl.height());
  };
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  drawText(p, title, QPointF(8, 9), tn.text(11.5, {}, false, 600), 0);
  if (!subtitle.isEmpty() && size.width() > 330) drawText(p, subtitle, QPointF(pl.right(), 9), tn.text(10, tn.muted, true), 1);
  const TnTextStyle small = tn.text(9.5, tn.muted, true);
  for (int i = 0; i <= 3; ++i) {
    const double y = lo + (hi - lo) * i / 3;
    const double sy = at(xMin, y).y();
    p.setPen(QPen(tn.grid, 0));
    p.drawLine(QPointF(42, sy), QPointF(pl.right(), sy));
    drawText(p, QString::fromStdString(tnFixed(y * 100, 1) + "%"), QPointF(37, sy), small, 1);
  }
  for (int i = 0; i <= 3; ++i) {
    const double x = xMin + (xMax - xMin) * i / 3;
    // The first label starts at its tick and the last one ends there, so neither runs past the
    // plot's sides.
    drawText(p, xLabel ? xLabel(x) : QString(), QPointF(at(x, lo).x(), pl.bottom() + 10), small,
             i == 0 ? 0 : i == 3 ? 1 : 0.5);
  }
  // Needed because yRange may leave out part of the curve. It is set after the titles and axis
  // labels, which lie outside the plot, and the margin of 4 keeps dots on the edge whole.
  p.setClipRect(pl.adjusted(-4, -4, 4, 4));
  p.setPen(Qt::NoPen);
  p.setBrush(tn.muted);
  for (std::size_t i = 0; i < dotX.size() && i < dotY.size(); ++i) {
    const QPointF d = at(dotX[i], dotY[i]);
    if (finite(d)) p.drawEllipse(d, 2, 2);
  }
  QPainterPath path;
  bool started = false;
  for (int i = 0; i <= 100; ++i) {
    const double x = xMin + (xMax - xMin) * i / 100;
    const QPointF s = at(x, curve ? curve(x) : NAN);
    // A sample that is not finite is skipped without a new moveTo, so the path bridges the gap
    // with a straight line. Without a curve the path stays empty.
    if (!finite(s)) continue;
    if (!started) path.moveTo(s);
    else path.lineTo(s);
    started = true;
  }
  p.setPen(QPen(tn.highlight, 2));
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
  if (marker && std::isfinite(*marker)) {
    p.setPen(QPen(tn.accent, 1.2));
    p.drawLine(at(*marker, lo), at(*marker, hi));
  }
  p.restore();
}

}  // namespace tn::studio
