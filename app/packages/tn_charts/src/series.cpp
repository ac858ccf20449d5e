/*
 * Draws a chart's series (candles, lines, baselines, histograms, volume and bands) into a frame,
 * and gives the value ranges, legend entries and last values that go with them. A paint method
 * reads its data columns, maps bars and values through the frame, and works by slots of several
 * bars where they are dense. Line-like series share buildLinePath, stroke and fillArea;
 * column-like ones collect rectangles in the frame's batch and flush it at the end. Paths, points
 * and rectangles are scratch buffers held by the frame, so painters clear or flush what they use.
 * Data changes reach a listener through the base class's subscriptions.
 */
#include "tn_charts/series.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>
#include <cmath>

#include "tn_charts/mesh.h"
#include "tn_charts/pooled_paint.h"
#include "tn_charts/scales_text.h"
#include "tn_core/format.h"

using tn::TnFrame;
using tn::TnRange;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

inline bool isFin(double v) { return std::isfinite(v); }
inline uint32_t argb(const QColor& c) { return c.rgba(); }
QString price(int d, double v) { return QString::fromStdString(tn::formatPrice(d, v)); }

// Guarded path points: a non-finite point breaks the line, finite ones are kept near the canvas.
inline QPointF gp(double x, double y) { return {tn::detail::guard(x), tn::detail::guard(y)}; }

// A bar series' count and price columns, as the painters' loops read them.
struct BarColumns {
  int64_t n;
  const double *O, *H, *L, *C;
};
BarColumns barColumns(const TnBars& S) {
  return {S.count(), S.open().data(), S.high().data(), S.low().data(), S.close().data()};
}

// The fill under (or over) the frame's line path: the line, then straight down (or up) to y at both of its
// ends, closed.
void closeToLevel(TnFrame& frame, double y) {
  const QRectF b = frame.linePath.boundingRect();
  frame.fillPath.clear();
  frame.fillPath.addPath(frame.linePath);
  frame.fillPath.lineTo(b.right(), y);
  frame.fillPath.lineTo(b.left(), y);
  frame.fillPath.closeSubpath();
}

// Lines are stroked as separate flat-capped segments: Qt's path stroker builds joins at a cost that grows
// faster than the point count (130 ms for a fitted dense line), while separate segments take the raster
// engine's line path (3 ms). The segment list is shared scratch, reused by every stroke (UI thread only).
// In a dense path, a slanted step between neighbouring slots no farther apart than the line is wide joins the
// next slot's span (the two spans' bands touch across it, and a slanted band costs several times a span to
// rasterise); a span left shorter than the line's width is grown to it about its middle, so a shallow line
// keeps its thickness. Level steps stay as they are: a flat stretch is drawn by them alone.
void stroke(QPainter& p, const QPainterPath& path, QColor color, double width, bool dense = false) {
  static std::vector<QLineF> segments;
  segments.clear();
  const int n = path.elementCount();
  for (int i = 1; i < n; ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (!e.isLineTo()) continue;
    const QPointF a = path.elementAt(i - 1), b = e;
    // A dense slot's points lie on one vertical: its run becomes one span from the lowest to the highest.
    if (a.x() == b.x() && !segments.empty() && segments.back().x1() == a.x() && segments.back().x2() == a.x()) {
      // Within a slot, y values 50, 40, 70 and 60 at one x grow a single span from 40 to 70, which
      // covers all that the separate strokes would.
      QLineF& v = segments.back();
      v = QLineF(a.x(), std::min({v.y1(), v.y2(), b.y()}), a.x(), std::max({v.y1(), v.y2(), b.y()}));
      continue;
    }
    if (dense && a.x() != b.x() && a.y() != b.y() && std::fabs(b.x() - a.x()) <= width) {
      // The step's own start needs a span to touch: a level slot before it has none of any height yet.
      if (!segments.empty() && segments.back().p1() == a && segments.back().p2() == a)
        segments.back() = QLineF(a.x(), a.y() - width / 2, a.x(), a.y() + width / 2);
      // The step becomes a vertical span at the next slot's x, which that slot's own points then
      // extend through the branch above: from (10, 60) to (11, 64) it is 60 to 64 at x = 11.
      segments.emplace_back(b.x(), std::min(a.y(), b.y()), b.x(), std::max(a.y(), b.y()));
      continue;
    }
    segments.emplace_back(a, b);
  }
  if (segments.empty()) return;
  if (dense) {
    for (QLineF& v : segments) {
      const double h = v.y2() - v.y1();
      if (v.x1() != v.x2() || !(h > 0) || h >= width) continue;
      const double mid = (v.y1() + v.y2()) / 2;
      v = QLineF(v.x1(), mid - width / 2, v.x1(), mid + width / 2);
    }
  }
  // drawSegments tells whether it has drawn the lines itself; only if not does the painter stroke
  // them.
  if (tn::detail::drawSegments(p, segments, color.rgba(), width)) return;
  tn::detail::pooledPaint(p, [&] {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, width, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    p.drawLines(segments.data(), static_cast<int>(segments.size()));
  });
}

// An anti-aliased fill of a large area, handed to a pooled thread (see pooled_paint.h).
void fillArea(QPainter& p, const QPainterPath& path, const QBrush& brush) {
  if (tn::detail::fillLinePath(p, path, brush)) return;
  tn::detail::pooledPaint(p, [&] {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(brush);
    p.drawPath(path);
  });
}

}  // namespace

QString toString(TnCandleStyle s) {
  // Indexed by the enum's value, so the names must stay in its order and a new style needs an
  // entry here.
  static const char* names[] = {"candles", "hollow", "heikinAshi", "bars", "line", "area"};
  return QStringLiteral("TnCandleStyle.") + QLatin1String(names[static_cast<int>(s)]);
}

// Entries are overwritten in place and the list only grows, so a sink can be refilled without
// adding items again. Only the first count entries are current; later ones may be left from a
// longer legend.
void legendPut(TnLegendSink& sink, const QString& label, const QString& value, QColor color) {
  while (sink.items.size() <= static_cast<size_t>(sink.count)) sink.items.emplace_back();
  TnLegendItem& it = sink.items[static_cast<size_t>(sink.count++)];
  it.label = label;
  it.value = value;
  it.color = color;
}

// ---- base ------------------------------------------------------------------------------------------------

TnChartSeries::~TnChartSeries() { unsubscribe(); }

QColor TnChartSeries::colorOf(const TnFrame& frame) const {
  const auto& pal = frame.theme().palette;
  const int n = static_cast<int>(pal.size());
  // Slots wrap in both directions: with 8 colours, 9 gives 1 and -1 gives 7. The palette must not
  // be empty, as its size is the divisor.
  return pal[static_cast<size_t>(((colorSlot % n) + n) % n)];
}

// Replaces any earlier subscription, so a series has one listener at a time. Each source is stored
// beside the id it returned, so unsubscribe reaches the same objects even if sources() has since
// changed.
void TnChartSeries::subscribe(std::function<void()> listener) {
  unsubscribe();
  listener_ = std::move(listener);
  for (auto& s : sources()) {
    if (!s) continue;
    auto l = listener_;
    subscribed_.emplace_back(s, s->addListener([l] { l(); }));
  }
}

void TnChartSeries::unsubscribe() {
  if (!listener_) return;
  for (auto& [src, id] : subscribed_) src->removeListener(id);
  subscribed_.clear();
  listener_ = nullptr;
}

// Meant for use after the set of sources changes. It does nothing without a listener; otherwise it
// moves the subscriptions to the new sources and calls the listener once, since the swap itself
// can alter what is drawn.
void TnChartSeries::resubscribe() {
  if (!listener_) return;
  auto l = listener_;
  subscribe(l);
  l();
}

// ---- shared line drawing ---------------------------------------------------------------------------------

namespace tn {

// Rebuilds frame.linePath for the visible bars and returns whether it holds a point. In a frame
// that is not dense each finite value is a point; in a dense one each slot of k bars gives up to
// four points at one x. mm may be null, in which case the slot's extremes are found by scanning.
bool buildLinePath(TnFrame& frame, const F64Buf& column, const MinMaxPyramid* mm) {
  frame.linePath.clear();
  const int64_t n = column.length();
  if (n == 0) return false;
  // One bar past each end is included so that the line runs on to the edges of the view instead of
  // stopping at the outermost visible bar.
  const int64_t lo = std::max<int64_t>(frame.drawStart() - 1, 0), hi = std::min<int64_t>(frame.last + 1, n - 1);
  if (hi < lo) return false;
  const double* v = column.data();
  // down tells whether the path has a current point to continue from; a gap clears it, so the next
  // finite value starts with moveTo.
  bool any = false, down = false;
  QPainterPath& path = frame.linePath;
  if (!frame.dense()) {
    for (int64_t i = lo; i <= hi; ++i) {
      if (!isFin(v[i])) {
        down = false;
        continue;
      }
      const double x = frame.x(i), y = frame.y(v[i]);
      if (!isFin(x) || !isFin(y)) {
        down = false;
        continue;
      }
      if (down) {
        path.lineTo(gp(x, y));
      } else {
        path.moveTo(gp(x, y));
        any = true;
      }
      down = true;
    }
    return any;
  }
  const int64_t k = frame.slotBars();
  // Slots start at multiples of k, whatever lo is, so scrolling does not regroup the bars and
  // change the line's shape: k = 4 and lo = 10 start at 8, then 12.
  for (int64_t s = k * (lo / k); s <= hi; s += k) {
    const int64_t e = std::min(s + k - 1, hi);
    int64_t f = s, l = e;
    while (f <= e && !isFin(v[f])) ++f;
    if (f > e) {
      down = false;
      continue;
    }
    while (!isFin(v[l])) --l;
    double mn, mx;
    if (mm) {
      const TnRange r = mm->range(s, e);
      mn = r.min, mx = r.max;
    } else {
      mn = INFINITY, mx = -INFINITY;
      for (int64_t i = s; i <= e; ++i) {
        mn = v[i] < mn ? v[i] : mn;
        mx = v[i] > mx ? v[i] : mx;
      }
    }
    const double x = frame.x((s + e) / 2);
    // First and last join the line to the neighbouring slots; min and max keep spikes that a
    // single sample per slot would lose.
    const double ys[4] = {frame.y(v[f]), frame.y(mn), frame.y(mx), frame.y(v[l])};
    if (!isFin(x)) {
      down = false;
      continue;
    }
    for (int j = 0; j < 4; ++j) {
      if (!isFin(ys[j])) continue;
      if (down) {
        path.lineTo(gp(x, ys[j]));
      } else {
        path.moveTo(gp(x, ys[j]));
        any = true;
        down = true;
      }
    }
  }
  return any;
}

// Draws a column as a line, with a fading fill down to the frame's bottom if area is set. The fill
// goes first so that the line lies on top of it, and drawFrom is put back before the early return
// so that later series see the frame's own value.
void paintLine(TnFrame& frame, const F64Buf& column, QColor color, double width, bool area, const MinMaxPyramid* mm) {
  // An area's gradient starts at the top of the whole visible line: it is never drawn from a later bar.
  const int64_t drawFrom = frame.drawFrom;
  if (area) frame.drawFrom = frame.first;
  const bool any = buildLinePath(frame, column, mm);
  frame.drawFrom = drawFrom;
  if (!any) return;
  QPainter& p = frame.canvas();
  if (area) {
    const QRectF b = frame.linePath.boundingRect();
    const double bottom = frame.rect.bottom();
    closeToLevel(frame, bottom);
    QLinearGradient g(QPointF(frame.rect.left(), b.top()), QPointF(frame.rect.left(), bottom));
    g.setSpread(QGradient::PadSpread);
    g.setColorAt(0, TnTokens::alpha(color, frame.theme().dark ? 0.28 : 0.2));
    g.setColorAt(1, TnTokens::alpha(color, 0));
    fillArea(p, frame.fillPath, g);
  }
  stroke(p, frame.linePath, color, width, frame.dense());
}

}  // namespace tn

// ---- candles ---------------------------------------------------------------------------------------------

TnCandles::TnCandles(std::shared_ptr<TnBars> bars, QString name, TnCandleStyle style)
    : TnChartSeries(std::move(name)), style(style), bars_(std::move(bars)) {
  // The check reads bars_ because the parameter has already been moved from.
  if (!bars_) throw std::invalid_argument("candles need bars");
}

// A null ha is accepted and brings back the plain bars. Subscribing again makes the series follow
// the new bars and let go of the old ones.
void TnCandles::setHeikinAshi(std::shared_ptr<TnBars> ha) {
  ha_ = std::move(ha);
  resubscribe();
}

// The counts must match because the same bar index is used for both; until they do, the plain bars
// are shown.
bool TnCandles::isHa() const {
  return style == TnCandleStyle::heikinAshi && ha_ && ha_->count() == bars_->count();
}

std::vector<std::shared_ptr<tn::TnData>> TnCandles::sources() const {
  std::vector<std::shared_ptr<tn::TnData>> s{bars_};
  if (ha_) s.push_back(ha_);
  return s;
}

void TnCandles::paint(TnFrame& frame) {
  if (bars_->isEmpty() || frame.last < frame.first) return;
  switch (style) {
    case TnCandleStyle::line:
    case TnCandleStyle::area:
      tn::paintLine(frame, bars_->close(), colorOf(frame), 1.6, style == TnCandleStyle::area, nullptr);
      return;
    case TnCandleStyle::bars:
      paintBars(frame);
      return;
    default:
      paintCandles(frame);
  }
}

// NaN is unequal even to itself, so for an area no two answers match, while the constant 0 of the
// other styles does.
double TnCandles::tailScale(int64_t, int64_t) const {
  // An area's gradient runs from the top of the whole visible line.
  return style == TnCandleStyle::area ? kNaN : 0;
}

void TnCandles::paintCandles(TnFrame& frame) {
  const TnBars& S = isHa() ? *ha_ : *bars_;
  const auto [n, O, H, L, C] = barColumns(S);
  const double s = frame.time().spacing, px = frame.px();
  const TnChartTheme& th = frame.theme();
  const uint32_t up = argb(th.up), down = argb(th.down), upW = argb(th.upWick), downW = argb(th.downWick);
  tn::RectBatch& rb = frame.rects;
  const int64_t first = std::max<int64_t>(frame.drawStart(), 0), last = std::min(frame.last, n - 1);
  // Below 2.5 pixels per bar there is little room for a body, so each slot becomes one high-to-low
  // column, between px and 2 * px wide.
  if (s < 2.5) {
    const double w = std::max(px, std::min(0.8 * s, 2 * px));
    frame.eachSlot([&](int64_t a, int64_t b) {
      if (a < 0 || b >= n) return;
      const double hi = a == b ? H[a] : S.hi().maxOf(a, b);
      const double lo = a == b ? L[a] : S.lo().minOf(a, b);
      if (!isFin(hi) || !isFin(lo)) return;
      const uint32_t c = C[b] >= O[a] ? up : down;
      const double x = frame.snap(frame.x((a + b) / 2));
      const double top = frame.y(hi);
      double bottom = frame.y(lo);
      if (bottom - top < px) bottom = top + px;
      rb.rect(c, x - w / 2, top, x + w / 2, bottom);
    });
  } else {
    // Rounding the whole body down before halving leaves a gap between neighbours: spacing 10
    // gives a body of 7.
    const double half = std::max(1.0, std::floor(0.72 * s)) / 2;
    const double ww = s >= 12 ? std::max(px, 1.0) : px;
    const double ow = std::max(px, 1.0);
    const bool hollow = style == TnCandleStyle::hollow;
    for (int64_t i = first; i <= last; ++i) {
      const double o = O[i], h = H[i], l = L[i], c = C[i];
      if (!isFin(c)) continue;
      // Hollow candles carry two signals: the colour compares with the previous close, the outline
      // with the bar's own open. Open 10 and close 11 after a close of 12 is an outline in the
      // falling colour. The first bar has no previous close and uses its open.
      const bool rising = hollow ? c >= (i == 0 ? o : C[i - 1]) : c >= o;
      const double x = frame.snap(frame.x(i));
      const double left = frame.snap(x - half), right = frame.snap(x + half);
      const double yo = frame.y(o), yc = frame.y(c), yh = frame.y(h), yl = frame.y(l);
      const double bodyTop = std::min(yo, yc);
      // A bar that closes where it opened keeps a body px high and stays visible.
      const double bodyBottom = std::max({yo, yc, bodyTop + px});
      const double wx = frame.snap(x - ww / 2);
      const uint32_t wc = rising ? upW : downW;
      // The wick is drawn in two parts outside the body, so it does not show through an outlined
      // one.
      if (yh < bodyTop) rb.rect(wc, wx, yh, wx + ww, bodyTop);
      if (yl > bodyBottom) rb.rect(wc, wx, bodyBottom, wx + ww, yl);
      const uint32_t bc = rising ? up : down;
      if (hollow && o < c)
        rb.outline(bc, left, frame.snap(bodyTop), right, frame.snap(bodyBottom), ow);
      else
        rb.rect(bc, left, frame.snap(bodyTop), right, frame.snap(bodyBottom));
    }
  }
  rb.flush(frame.canvas());
}

void TnCandles::paintBars(TnFrame& frame) {
  const TnBars& S = *bars_;
  const auto [n, O, H, L, C] = barColumns(S);
  const double s = frame.time().spacing, px = frame.px();
  const uint32_t up = argb(frame.theme().up), down = argb(frame.theme().down);
  const double sw = s >= 10 ? 1.5 : px;
  const double t = std::max(px, std::floor(0.38 * s));
  tn::RectBatch& rb = frame.rects;
  frame.eachSlot([&](int64_t a, int64_t b) {
    if (a < 0 || b >= n) return;
    const double hi = a == b ? H[a] : S.hi().maxOf(a, b);
    const double lo = a == b ? L[a] : S.lo().minOf(a, b);
    if (!isFin(hi)) return;
    const uint32_t c = O[a] <= C[b] ? up : down;
    const double x = frame.snap(frame.x((a + b) / 2));
    const double yh = frame.y(hi);
    rb.rect(c, x - sw / 2, yh, x + sw / 2, std::max(frame.y(lo), yh + px));
    // The open is a tick to the left and the close one to the right; under 3 pixels per bar they
    // would run into the neighbouring bars and are left out.
    if (s >= 3) {
      const double yo = frame.snap(frame.y(O[a])), yc = frame.snap(frame.y(C[b]));
      rb.rect(c, x - sw / 2 - t, yo - sw / 2, x - sw / 2, yo + sw / 2);
      rb.rect(c, x + sw / 2, yc - sw / 2, x + sw / 2 + t, yc + sw / 2);
    }
  });
  rb.flush(frame.canvas());
}

TnRange TnCandles::range(int64_t first, int64_t last) const {
  const bool ha = isHa() && style != TnCandleStyle::line && style != TnCandleStyle::area;
  const TnBars& S = ha ? *ha_ : *bars_;
  return {S.lo().range(first, last).min, S.hi().range(first, last).max};
}

void TnCandles::legend(int64_t bar, TnFrame& frame, TnLegendSink& sink) {
  if (bar < 0 || bar >= bars_->count()) return;
  const int d = decimals.value_or(2);
  // The colour and the change below come from the plain bars even when the four prices shown are
  // Heikin-Ashi ones, so they describe the real closes.
  const double* O = bars_->open().data();
  const double* C = bars_->close().data();
  const QColor c = C[bar] >= O[bar] ? frame.theme().up : frame.theme().down;
  const TnBars& S = isHa() ? *ha_ : *bars_;
  legendPut(sink, QStringLiteral("O"), price(d, S.open().data()[bar]), c);
  legendPut(sink, QStringLiteral("H"), price(d, S.high().data()[bar]), c);
  legendPut(sink, QStringLiteral("L"), price(d, S.low().data()[bar]), c);
  legendPut(sink, QStringLiteral("C"), price(d, S.close().data()[bar]), c);
  if (bar >= 1) {
    const double prev = C[bar - 1];
    const double diff = C[bar] - prev;
    // From 200 to 205 with two decimals this shows +5.00 (+2.50%). A previous close of 0 gives 0
    // percent instead of a division by zero.
    const double pct = prev != 0 ? diff / prev * 100 : 0;
    QString v;
    if (diff >= 0) v += QLatin1Char('+');
    v += price(d, diff);
    v += QStringLiteral(" (");
    if (isFin(pct)) {
      if (pct >= 0) v += QLatin1Char('+');
      v += QString::fromStdString(tn::tnFixed(pct, 2)) + QStringLiteral("%)");
    } else {
      v += QString::fromUtf8("\xE2\x80\x94") + QLatin1Char(')');
    }
    legendPut(sink, QString(), v, diff >= 0 ? frame.theme().up : frame.theme().down);
  }
}

double TnCandles::valueAt(int64_t bar) const {
  if (bar < 0 || bar >= bars_->count()) return kNaN;
  return bars_->close().data()[bar];
}

double TnCandles::lastValue() const {
  const int64_t n = bars_->count();
  return n == 0 ? kNaN : bars_->close().data()[n - 1];
}

QColor TnCandles::lastColor(const TnFrame& frame) const {
  const int64_t n = bars_->count();
  if (n == 0 || bars_->close().data()[n - 1] >= bars_->open().data()[n - 1]) return frame.theme().up;
  return frame.theme().down;
}

// ---- line ------------------------------------------------------------------------------------------------

TnLine::TnLine(std::shared_ptr<TnValues> values, QString name, Options o)
    : TnChartSeries(std::move(name)), width(o.width), dots(o.dots), values_(std::move(values)) {
  if (!values_) throw std::invalid_argument("a line needs values");
  decimals = o.decimals;
}

void TnLine::paint(TnFrame& frame) {
  if (!dots) {
    tn::paintLine(frame, values_->data(), colorOf(frame), width, false, &values_->mm());
    return;
  }
  frame.points.clear();
  const double* v = values_->data().data();
  const int64_t n = values_->length();
  frame.eachSlot([&](int64_t a, int64_t b) {
    // A dot shows the slot's last value, placed at the slot's middle.
    if (b >= n || b < 0 || !isFin(v[b])) return;
    const double x = frame.x((a + b) / 2), y = frame.y(v[b]);
    if (!isFin(x) || !isFin(y)) return;
    frame.points.add2(static_cast<float>(tn::detail::guard(x)), static_cast<float>(tn::detail::guard(y)));
  });
  const int64_t count = frame.points.length() / 2;
  if (count == 0) return;
  QPainter& p = frame.canvas();
  const double d = std::max(2.0, std::min(4.0, 0.35 * frame.time().spacing));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(colorOf(frame), d, Qt::SolidLine, Qt::RoundCap));
  QPointF chunk[256];
  const float* f = frame.points.data();
  for (int64_t i = 0; i < count;) {
    int k = 0;
    for (; k < 256 && i < count; ++k, ++i) chunk[k] = QPointF(f[2 * i], f[2 * i + 1]);
    p.drawPoints(chunk, k);
  }
}

TnRange TnLine::range(int64_t first, int64_t last) const { return values_->mm().range(first, last); }

void TnLine::legend(int64_t bar, TnFrame& frame, TnLegendSink& sink) {
  legendPut(sink, name, price(decimals.value_or(2), values_->at(bar)), colorOf(frame));
}

// Looks at the last two values only, so a newest bar without a value yet still shows the one
// before it. With an empty column the indexes are -1 and -2, so at() must accept indexes outside
// the column.
double TnLine::lastValue() const {
  const int64_t n = values_->length();
  const double a = values_->at(n - 1), b = values_->at(n - 2);
  if (isFin(a)) return a;
  if (isFin(b)) return b;
  return kNaN;
}

// ---- baseline --------------------------------------------------------------------------------------------

namespace {
// Widens a range to include zero: 3 to 8 becomes 0 to 8. The negated test catches both an empty
// range, min above max, and NaN bounds, which give 0 to 0.
TnRange withZero(TnRange r) {
  if (!(r.min <= r.max)) return {0, 0};
  return {std::min(r.min, 0.0), std::max(r.max, 0.0)};
}
}  // namespace

TnBaseline::TnBaseline(std::shared_ptr<TnValues> values, QString name, TnValueOptions o)
    : TnChartSeries(std::move(name)), values_(std::move(values)) {
  if (!values_) throw std::invalid_argument("a baseline needs values");
  decimals = o.decimals;
}

void TnBaseline::paint(TnFrame& frame) {
  if (!tn::buildLinePath(frame, values_->data(), &values_->mm())) return;
  QPainter& p = frame.canvas();
  const QRectF& r = frame.rect;
  double baseY = frame.y(0);
  // A NaN, as zero has no place on a log scale, puts the base at the bottom; it is tested first
  // because std::clamp would let it through.
  baseY = !(baseY == baseY) ? r.bottom() : std::clamp(baseY, r.top(), r.bottom());
  closeToLevel(frame, baseY);
  const double a = frame.theme().dark ? 0.26 : 0.18;
  struct Region {
    QRectF rect;
    QColor color;
    bool above;
  };
  const Region regions[2] = {{QRectF(QPointF(r.left(), r.top()), QPointF(r.right(), baseY)), frame.theme().up, true},
                             {QRectF(QPointF(r.left(), baseY), QPointF(r.right(), r.bottom())), frame.theme().down, false}};
  // The same fill and line are painted twice, each time clipped to one side of the base, so the
  // colour changes exactly where the line crosses it. Without save and restore the second clip
  // would be cut down by the first to nothing.
  for (const Region& g : regions) {
    if (!(g.rect.height() > 0)) continue;
    p.save();
    p.setClipRect(g.rect, Qt::IntersectClip);
    QLinearGradient grad(QPointF(g.rect.left(), g.rect.top()), QPointF(g.rect.left(), g.rect.bottom()));
    grad.setSpread(QGradient::PadSpread);
    grad.setColorAt(0, TnTokens::alpha(g.color, g.above ? a : 0.02));
    grad.setColorAt(1, TnTokens::alpha(g.color, g.above ? 0.02 : a));
    fillArea(p, frame.fillPath, grad);
    stroke(p, frame.linePath, g.color, 1.5, frame.dense());
    p.restore();
  }
  const double px = frame.px();
  // Half a px below the snapped edge, a pen of width px covers one pixel row instead of smearing
  // over two.
  const double y = frame.snap(baseY) + px / 2;
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(TnTokens::alpha(frame.theme().muted, 0.5), px, Qt::SolidLine, Qt::FlatCap));
  p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
}

TnRange TnBaseline::range(int64_t first, int64_t last) const { return withZero(values_->mm().range(first, last)); }

void TnBaseline::legend(int64_t bar, TnFrame& frame, TnLegendSink& sink) {
  const double v = values_->at(bar);
  legendPut(sink, name, price(decimals.value_or(2), v), v >= 0 ? frame.theme().up : frame.theme().down);
}

QColor TnBaseline::lastColor(const TnFrame& frame) const {
  return lastValue() >= 0 ? frame.theme().up : frame.theme().down;
}

// ---- histogram -------------------------------------------------------------------------------------------

TnHistogram::TnHistogram(std::shared_ptr<TnValues> values, QString name, TnValueOptions o)
    : TnChartSeries(std::move(name)), values_(std::move(values)) {
  if (!values_) throw std::invalid_argument("a histogram needs values");
  decimals = o.decimals;
}

// Full colour means moving away from zero, faded means coming back: 5 then 3 is a faded up colour,
// -3 then -5 a full down one. Without a finite previous value the colour stays full.
QColor TnHistogram::columnColor(const TnFrame& frame, int64_t i, double v) const {
  const QColor c = v >= 0 ? frame.theme().up : frame.theme().down;
  const double p = values_->at(i - 1);
  if (!isFin(p) || (v >= 0 ? v >= p : v <= p)) return c;
  return TnTokens::alpha(c, 0.45);
}

void TnHistogram::paint(TnFrame& frame) {
  const double baseY = frame.y(0);
  const double s = frame.time().spacing, px = frame.px();
  const double w = s < 1 ? px : std::max(px, std::floor(0.7 * s));
  const int64_t n = values_->length();
  const double* v = values_->data().data();
  frame.eachSlot([&](int64_t a, int64_t b) {
    if (a < 0 || a >= n) return;
    double val;
    if (a == b) {
      val = v[a];
    } else {
      const TnRange r = values_->mm().range(a, std::min(b, n - 1));
      // The slot shows its value farthest from zero, sign kept: -7 and 4 give -7.
      val = std::fabs(r.max) >= std::fabs(r.min) ? r.max : r.min;
    }
    if (!isFin(val)) return;
    const double x = frame.snap(frame.x((a + b) / 2));
    frame.rects.rect(argb(columnColor(frame, b, val)), x - w / 2, tn::detail::guard(baseY), x + w / 2,
                     tn::detail::guard(frame.y(val)));
  });
  frame.rects.flush(frame.canvas());
}

TnRange TnHistogram::range(int64_t first, int64_t last) const {
  return withZero(values_->mm().range(first, last));
}

void TnHistogram::legend(int64_t bar, TnFrame& frame, TnLegendSink& sink) {
  const double v = values_->at(bar);
  legendPut(sink, name, price(decimals.value_or(2), v),
            isFin(v) ? columnColor(frame, bar, v) : frame.theme().secondary);
}

// ---- volume ----------------------------------------------------------------------------------------------

TnVolume::TnVolume(std::shared_ptr<TnBars> bars, QString name, double heightFraction)
    : TnChartSeries(std::move(name)), heightFraction(heightFraction), bars_(std::move(bars)) {
  if (!bars_) throw std::invalid_argument("volume needs bars");
}

void TnVolume::paint(TnFrame& frame) {
  const int64_t n = bars_->count();
  if (n == 0) return;
  // The maximum is taken over the whole visible range, not only the bars being redrawn, so columns
  // drawn at different times share one scale. A maximum of 0 ends here, before it becomes a
  // divisor.
  const double vmax = bars_->vol().range(frame.first, frame.last).max;
  if (!(vmax > 0) || !isFin(vmax)) return;
  const double H = frame.rect.height() * heightFraction;
  const double bottom = frame.rect.bottom();
  const double s = frame.time().spacing, px = frame.px();
  const double w = s < 1 ? px : std::max(px, std::floor(0.72 * s));
  const double* V = bars_->volume().data();
  const double* O = bars_->open().data();
  const double* C = bars_->close().data();
  const uint32_t up = argb(frame.theme().upVolume), down = argb(frame.theme().downVolume);
  frame.eachSlot([&](int64_t a, int64_t b) {
    if (a < 0 || b >= n) return;
    const double v = a == b ? V[a] : bars_->vol().maxOf(a, b);
    if (!(v > 0) || !isFin(v)) return;
    const uint32_t c = C[b] >= O[a] ? up : down;
    const double x = frame.snap(frame.x((a + b) / 2));
    // Volume ignores the price scale and stands on the frame's bottom: in a frame 400 high with a
    // fraction of 0.2, half the largest volume gives a column of 40.
    frame.rects.rect(c, x - w / 2, bottom - H * v / vmax, x + w / 2, bottom);
  });
  frame.rects.flush(frame.canvas());
}

double TnVolume::tailScale(int64_t first, int64_t last) const {
  // Every column is scaled to the visible bars' largest volume.
  return bars_->count() == 0 ? 0 : bars_->vol().range(first, last).max;
}

void TnVolume::legend(int64_t bar, TnFrame& frame, TnLegendSink& sink) {
  if (bar < 0 || bar >= bars_->count()) return;
  const double v = bars_->volume().data()[bar];
  if (!isFin(v)) return;
  const QColor c = bars_->close().data()[bar] >= bars_->open().data()[bar] ? frame.theme().up : frame.theme().down;
  legendPut(sink, name, QString::fromStdString(tn::formatCompact(v)), c);
}

// ---- band ------------------------------------------------------------------------------------------------

TnBand::TnBand(std::shared_ptr<TnValues> upper, std::shared_ptr<TnValues> lower, QString name, Options o)
    : TnChartSeries(std::move(name)),
      upperLabel(std::move(o.upperLabel)),
      lowerLabel(std::move(o.lowerLabel)),
      upperColor(o.upperColor),
      lowerColor(o.lowerColor),
      quotes(o.quotes),
      upper_(std::move(upper)),
      lower_(std::move(lower)) {
  if (!upper_ || !lower_) throw std::invalid_argument("a band needs two value columns");
}

QColor TnBand::upperEdge(const TnFrame& frame) const {
  if (upperColor) return *upperColor;
  return quotes ? frame.theme().warm : colorOf(frame);
}

QColor TnBand::lowerEdge(const TnFrame& frame) const {
  if (lowerColor) return *lowerColor;
  return quotes ? frame.theme().cool : colorOf(frame);
}

// Builds one closed shape, along the upper edge from left to right and back along the lower, then
// strokes the edges over it. Missing values are skipped, so the fill bridges gaps where the edge
// lines break.
void TnBand::paint(TnFrame& frame) {
  const QColor U = upperEdge(frame), L = lowerEdge(frame);
  frame.fillPath.clear();
  const int64_t k = frame.slotBars();
  // The upper edge's slots run from the bar before the first: a later start keeps their boundaries.
  int64_t lo = std::max<int64_t>(frame.first - 1, 0);
  // Moves in whole slots: lo = 10, a drawStart of 21 and k = 4 give 18, which is still a boundary
  // counted from 10.
  if (frame.drawStart() - 1 > lo) lo += (frame.drawStart() - 1 - lo) / k * k;
  const int64_t hi = std::min<int64_t>(frame.last + 1, std::min(upper_->length(), lower_->length()) - 1);
  if (hi < lo) return;
  bool anyUpper = false;
  for (int64_t f = lo; f <= hi; f += k) {
    const int64_t e = std::min(f + k - 1, hi);
    // A slot takes the highest upper and, further down, the lowest lower value, so the fill covers
    // the band's full reach.
    const double v = k == 1 ? upper_->at(f) : upper_->mm().maxOf(f, e);
    if (!isFin(v)) continue;
    const QPointF q = gp(frame.x((f + e) / 2), frame.y(v));
    if (!isFin(q.x()) || !isFin(q.y())) continue;
    if (!anyUpper) {
      frame.fillPath.moveTo(q);
      anyUpper = true;
    } else {
      frame.fillPath.lineTo(q);
    }
  }
  if (anyUpper) {
    for (int64_t f = k * (hi / k); f >= lo; f -= k) {
      const int64_t e = std::min(f + k - 1, hi);
      const double v = k == 1 ? lower_->at(f) : lower_->mm().minOf(f, e);
      if (!isFin(v)) continue;
      const QPointF q = gp(frame.x((f + e) / 2), frame.y(v));
      if (isFin(q.x()) && isFin(q.y())) frame.fillPath.lineTo(q);
    }
    frame.fillPath.closeSubpath();
    fillArea(frame.canvas(), frame.fillPath,
             TnTokens::alpha(quotes ? frame.theme().accent : colorOf(frame), frame.theme().dark ? 0.09 : 0.07));
  }
  // A fully transparent colour switches an edge line off; the fill stays.
  if (U.alpha() > 0) tn::paintLine(frame, upper_->data(), U, 1.2, false, &upper_->mm());
  if (L.alpha() > 0) tn::paintLine(frame, lower_->data(), L, 1.2, false, &lower_->mm());
}

TnRange TnBand::range(int64_t first, int64_t last) const {
  return {lower_->mm().range(first, last).min, upper_->mm().range(first, last).max};
}

void TnBand::legend(int64_t bar, TnFrame& frame, TnLegendSink& sink) {
  const int d = decimals.value_or(2);
  QColor U = upperEdge(frame), L = lowerEdge(frame);
  // An edge drawn without a line still needs a readable legend, so it takes the series colour.
  if (U.alpha() == 0) U = colorOf(frame);
  if (L.alpha() == 0) L = colorOf(frame);
  const double up = upper_->at(bar), lo = lower_->at(bar);
  legendPut(sink, lowerLabel, price(d, lo), L);
  legendPut(sink, upperLabel, price(d, up), U);
  // A missing value on either side makes the difference non-finite, and the spread is left out.
  if (quotes && isFin(up - lo)) legendPut(sink, QStringLiteral("Spread"), price(d, up - lo), frame.theme().secondary);
}
