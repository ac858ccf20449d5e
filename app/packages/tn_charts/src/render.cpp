/*
 * Paints a chart's base image, the crosshair and legend overlay above it, and PNG snapshots that
 * join the two. paintWhole draws the base from back to front; paintBase runs it unclipped and,
 * when told to keep, records what the picture was made from: a signature, the data versions and
 * the pixel rows under last-price lines. paintBasePart compares that record with the present state
 * and repaints clipped parts of the same image, or returns false before touching a pixel so that
 * the caller can paint it whole. The overlay relies on pane rectangles, price scales and a device
 * pixel ratio left by an earlier base paint. The frame, the text cache and several scratch vectors
 * are shared by these paths, so their contents last just until the next use.
 */
#include "tn_charts/render.h"

#include <QBuffer>
#include <QPainter>
#include <QPromise>
#include <QRegion>
#include <QtGlobal>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "tn_design_system/std_text.h"

using tn::detail::roundHalfAway;

namespace {

// Height in logical pixels of the strip under the panes. The base, the column repaint and the
// overlay subtract it from the chart height, so they must agree on it; the overlay's time tag (1
// to 21 below the strip's top) is sized to fit inside.
constexpr double kTimeAxis = 22;
// Stands for "no value": an unset range in autoscale, an edge not found in alignedOut. It is
// unequal to itself, so it has to be tested with isFin and not with ==.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
inline bool isFin(double v) { return std::isfinite(v); }

// A hairline or thin bar as device-pixel-exact fill (antialiasing off).
void fillHair(QPainter& p, const QRectF& r, QColor c) {
  if (!isFin(r.left()) || !isFin(r.top()) || !isFin(r.width()) || !isFin(r.height())) return;
  p.fillRect(r, c);
}

}  // namespace

// Makes an image for a logical size, rounding device pixels up: 100.3 × 50 at a ratio of 2 gives
// 201 × 100. Zero, negative or NaN sizes yield a null image, because the size test is written so
// that a NaN fails it. The pixels start uninitialised, so the caller has to paint the background.
QImage tnChartImage(QSizeF logical, double dpr) {
  const double w = std::ceil(logical.width() * dpr), h = std::ceil(logical.height() * dpr);
  // Beyond 2 GiB of pixels no chart image is meant: refuse it as the allocator would, without asking it.
  if (!(w >= 1 && h >= 1 && w * h * 4 <= 2147483648.0)) return {};
  QImage img(static_cast<int>(w), static_cast<int>(h), QImage::Format_ARGB32_Premultiplied);
  if (img.isNull()) return img;
  img.setDevicePixelRatio(dpr);
  // Fixes the resolution at about 96 dots per inch (3780 × 0.0254), so that sizes given in points
  // do not follow the machine's default.
  img.setDotsPerMeterX(3780);
  img.setDotsPerMeterY(3780);
  return img;
}

namespace tn::detail {

// Builds the fixed text styles once for a theme and keeps the theme's address for value(), so the
// theme must outlive this object. TnRenderer::frameFor builds a new set when it is given another
// theme object.
ChartStyles::ChartStyles(const TnChartTheme& t)
    : axisText(t.mono(10.5, t.muted, 400)),
      axisStrong(t.mono(10.5, t.text, 500)),
      tagLight(t.mono(10.5, QColor(0xFF, 0xFF, 0xFF), 500)),
      tagDark(t.mono(10.5, QColor(0x0B, 0x0E, 0x13), 500)),
      timeTag(t.mono(10.5, t.tagText, 500)),
      legendLabel(t.label(t.muted, 11, 500)),
      legendTitle(t.label(t.text, 11.5, 600)),
      tipTitle(t.label(t.text, 11, 600)),
      tipLabel(t.label(t.muted, 11, 500)),
      theme_(&t) {}

// Makes the style for a value's colour on first use and returns the stored one afterwards. The key
// has 8 bits a channel, so colours that differ by less share the style of whichever came first.
const TnChartTextStyle& ChartStyles::value(QColor c) {
  auto it = values_.find(c.rgba());
  if (it != values_.end()) return it->second;
  return values_.emplace(c.rgba(), theme_->mono(11, c, 500)).first->second;
}

// Undoes the sRGB transfer curve for each channel and weighs the results; the weights add up to 1,
// so black gives 0 and white 1. Alpha is ignored. tag() puts dark text on colours above 0.45: a
// mid grey of 128 gives about 0.22 and so gets light text.
double relativeLuminance(QColor c) {
  auto lin = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  return 0.2126 * lin(c.red() / 255.0) + 0.7152 * lin(c.green() / 255.0) + 0.0722 * lin(c.blue() / 255.0);
}

// Grows a rectangle until its edges are whole logical pixels that are also whole device pixels, so
// that a clip on it cuts no pixel in two. At a ratio of 1.25 a left edge of 5.3 goes to 4 (5
// device pixels) and a right edge of 9.2 goes to 12 (15 device pixels). A null rectangle means
// that some edge was not finite or found no such place.
QRectF alignedOut(const QRectF& r, double dpr) {
  const auto edge = [dpr](double v, double dir) {
    double x = dir < 0 ? std::floor(v) : std::ceil(v);
    // Tries the rounded edge and the 15 logical pixels beyond it. A ratio that meets whole pixels
    // more rarely than that gives up here, and paintBasePart then falls back to a whole paint.
    for (int k = 0; k < 16; ++k, x += dir)
      if (const double d = x * dpr; d == std::floor(d)) return x;
    return kNaN;
  };
  const double l = edge(r.left(), -1), t = edge(r.top(), -1), rr = edge(r.right(), 1), b = edge(r.bottom(), 1);
  if (!(isFin(l) && isFin(t) && isFin(rr) && isFin(b))) return {};
  return QRectF(QPointF(l, t), QPointF(rr, b));
}

}  // namespace tn::detail

TnRenderer::TnRenderer(TnChartController& controller) : c_(controller) {}

// Runs one piece of a series' or layer's code so that an exception ends that piece and not the
// whole paint. Each failure is counted, but only the first for a given address is logged, since a
// broken series would otherwise fill the log on every repaint.
template <class F>
void TnRenderer::guarded(const void* who, const char* what, F&& f) {
  try {
    f();
  } catch (const std::exception& e) {
    ++failures_;
    if (failed_[who]++ == 0) qCritical("A chart %s failed to paint: %s", what, e.what());
  } catch (...) {
    ++failures_;
    if (failed_[who]++ == 0) qCritical("A chart %s failed to paint with an unknown exception", what);
  }
}

// Returns the frame for this theme, building a new one when the theme object differs; themes are
// compared by address, not by content. A new frame keeps the device pixel ratio but has no canvas,
// time or price scale yet, so callers set those afterwards. Laid-out texts are dropped along with
// the old theme's styles.
tn::TnFrame& TnRenderer::frameFor(const TnChartTheme& theme) {
  if (!frame_ || &frame_->theme() != &theme) {
    if (styles_ && stylesTheme_ != &theme) texts_.clear();
    const double dpr = frame_ ? frame_->dpr : 1.0;
    frame_ = std::make_unique<tn::TnFrame>(theme, texts_);
    frame_->dpr = dpr;
    styles_ = std::make_unique<tn::detail::ChartStyles>(theme);
    stylesTheme_ = &theme;
  }
  return *frame_;
}

bool TnRenderer::intraday() const { return c_.bars()->minGap() < 77'760'000; }

// Fits an auto-fitting pane's price scale to the finite values in view, from its visible series
// and its extra values. It has to run before signature(), which records the fitted bounds: a tick
// that sets a new high then shows up as a changed signature and leads to a whole paint. With no
// finite value at all, fitTo receives an inverted range, +∞ to -∞.
void TnRenderer::autoscale(TnChartPane& pane, int64_t first, int64_t last) {
  TnPriceScale& ps = pane.priceScale;
  if (!ps.autoFit) return;
  double lo = INFINITY, hi = -INFINITY;
  for (auto& s : pane.series) {
    if (!s->visible || !s->autoscales()) continue;
    // Starts as NaN so that a series whose range() throws adds nothing to the bounds.
    tn::TnRange r{kNaN, kNaN};
    guarded(s.get(), "series", [&] { r = s->range(first, last); });
    if (isFin(r.min)) lo = std::min(lo, r.min);
    if (isFin(r.max)) hi = std::max(hi, r.max);
  }
  for (double v : pane.extraValues) {
    if (!isFin(v)) continue;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  // Percentages are relative to the main series' first finite value in view: NaN, 50, 55 gives a
  // base of 50. The search ends at that value even if it is zero, and the base then stays 1 to
  // avoid a division by zero. The base is set before fitTo so that the fit can use it.
  if (ps.mode == TnScaleMode::percent) {
    double base = 1;
    if (TnChartSeries* m = pane.main()) {
      for (int64_t k = first; k <= last; ++k) {
        const double v = m->valueAt(k);
        if (isFin(v)) {
          if (v != 0) base = v;
          break;
        }
      }
    }
    ps.base = base;
  }
  ps.fitTo(lo, hi);
}

void TnRenderer::hline(QPainter& p, QColor color, bool dashed, double x0, double x1, double y) {
  if (!isFin(y) || !isFin(x0) || !isFin(x1)) return;
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(color, 1, Qt::SolidLine, Qt::FlatCap));
  if (!dashed) {
    p.drawLine(QLineF(x0, y, x1, y));
    return;
  }
  // Dashes are built by hand, 3.5 on and 3.5 off, with the last one cut at x1: from 0 to 10 they
  // are 0–3.5 and 7–10. The cap on their number bounds the work when the span is enormous.
  dashes_.clear();
  for (double x = x0; x < x1 && dashes_.size() < 100'000; x += 7) dashes_.emplace_back(x, y, std::min(x + 3.5, x1), y);
  p.drawLines(dashes_.data(), static_cast<int>(dashes_.size()));
}

// Draws a rounded value label in the price axis strip and returns the text's width, which
// paintWhole uses to size the axis. The width is returned even when y is not finite and nothing is
// drawn.
double TnRenderer::tag(QPainter& p, const QRectF& strip, const QString& text, QColor color, double y) {
  const TnChartTextStyle& st =
      tn::detail::relativeLuminance(color) > 0.45 ? styles_->tagDark : styles_->tagLight;
  const auto laid = texts_.get(text, st);
  const double h = laid->height();
  // Centres the tag on y but keeps it within the strip. With text 13 high and y at 50 the box runs
  // from 41 to 59; with y at the strip's top it starts there instead of being cut off.
  const double top = std::clamp(y - (h + 5) / 2, strip.top(), strip.bottom() - (h + 5));
  if (!isFin(top)) return laid->width();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(color);
  p.drawRoundedRect(QRectF(QPointF(strip.left() + 1, top), QPointF(strip.right(), top + h + 5)), 2, 2);
  texts_.draw(p, text, st, strip.left() + 8, roundHalfAway(top + 2.5));
  return laid->width();
}

void TnRenderer::paintBase(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr, bool keep) {
  clock_.restart();
  // Another image (a snapshot) leaves the kept one as it is: the same state paints the same pixels.
  if (keep) {
    // Invalidated before painting, so an exception that leaves paintWhole cannot leave an old
    // record standing for a half-painted image. The kept rows are emptied because keepUnder
    // collects them anew during this paint.
    kept_.valid = false;
    kept_.under.clear();
    layersChanged_ = false;
    lastLayerArea_ = 0;
  } else if (layersChanged_) {
    // The layers paint their new state here, so they could no longer tell the kept image what it lacks.
    kept_.valid = false;
  }
  keepUnder_ = keep;
  paintWhole(p, size, theme, dpr);
  keepUnder_ = false;
  if (keep) {
    // Taken after paintWhole, because layout and autoscaling happen in there and the signature has
    // to describe the state the pixels were made from.
    kept_.tail = signature(kept_.signature, size, theme, dpr);
    // The order here is bars first, then the sources pane by pane and series by series.
    // paintBasePart walks the same order and compares by position, so the two loops have to change
    // together.
    kept_.versions.clear();
    const auto add = [&](const tn::TnData* d) {
      if (d) kept_.versions.emplace_back(d, d->version());
    };
    add(c_.bars().get());
    for (auto& pane : c_.panes())
      for (auto& s : pane->series)
        for (auto& d : s->sources()) add(d.get());
    lastPriceRows(kept_.lastRows);
    kept_.valid = true;
  }
  c_.stats().add(static_cast<double>(clock_.nsecsElapsed()) / 1000.0);
}

namespace {
template <class T>
uint64_t bitsOf(T v) {
  // Values are compared by their bits: a NaN then equals the same NaN and does not force a whole
  // paint each time, while 0.0 and -0.0 count as different, which costs no more than a needless
  // repaint.
  if constexpr (std::is_pointer_v<T>)
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(v));
  else if constexpr (std::is_floating_point_v<T>)
    return std::bit_cast<uint64_t>(static_cast<double>(v));
  else
    return static_cast<uint64_t>(v);
}
}  // namespace

// Writes down what shapes the picture apart from the data itself; if two signatures are equal, the
// old pixels can still be used. The result says whether a change to the last bar may be painted as
// a few columns: it is false if a layer is not tail-safe, there are fewer than two bars, the last
// bar is out of view or a series gives no usable tailScale.
bool TnRenderer::signature(std::vector<uint64_t>& out, QSizeF size, const TnChartTheme& theme, double dpr) {
  out.clear();
  const auto put = [&](auto v) { out.push_back(bitsOf(v)); };
  bool tail = true;
  for (const auto& layer : c_.layers()) {
    tail = tail && layer->tailSafe();
    put(layer.get());
  }
  const TnTimeScale& ts = c_.timeScale();
  const int64_t n = c_.bars()->count();
  const tn::TnVisible vis = ts.visible(n);
  // For a tick the last bar must be in view and the only one a stream changes; the bars left of it fix every slot.
  if (n < 2 || vis.last != n - 1) tail = false;
  for (double v : {size.width(), size.height(), dpr, ts.spacing, ts.rightIndex, ts.width, c_.priceAxisWidth})
    put(v);
  put(&theme);
  // With the bar count in the signature, an appended bar leads to a whole paint; the column
  // repaint serves changes to an existing last bar.
  put(n);
  put(vis.first);
  for (const auto& pane : c_.panes()) {
    const TnPriceScale& ps = pane->priceScale;
    put(pane.get());
    for (double v : {pane->rect.left(), pane->rect.top(), pane->rect.right(), pane->rect.bottom(), pane->plotRect.left(),
                     pane->plotRect.top(), pane->plotRect.right(), pane->plotRect.bottom(), ps.low, ps.high, ps.height,
                     ps.base, ps.topMargin, ps.bottomMargin})
      put(v);
    put(static_cast<int>(ps.mode));
    for (const TnPriceLine& l : pane->lines) {
      put(l.price);
      put(l.dashed);
    }
    put(pane->series.size());
    for (const auto& s : pane->series) {
      put(s.get());
      put(s->visible);
      if (!s->visible) continue;
      const double scale = s->tailScale(vis.first, vis.last);
      // True just for NaN, by which a series says that a change to its last bar can alter more
      // than its last columns.
      if (!(scale == scale)) tail = false;
      put(scale);
    }
  }
  return tail;
}

// Lists where the last-price lines belong now, without drawing them. The conditions, the snapping
// and the colour must match those in paintWhole, or paintBasePart would compare and restore rows
// that hold no line. It needs a frame with its pixel ratio set.
void TnRenderer::lastPriceRows(std::vector<LastRow>& out) {
  out.clear();
  const tn::TnFrame& f = *frame_;
  for (const auto& pane : c_.panes()) {
    const QRectF P = pane->plotRect;
    for (const auto& s : pane->series) {
      if (!s->visible || s->kind() != TnSeriesKind::candles) continue;
      const double last = s->lastValue();
      const double y = P.top() + pane->priceScale.yOf(last);
      if (!isFin(last) || !(y >= P.top() && y <= P.bottom())) continue;
      out.push_back({pane.get(), f.snap(y) + 0.5, s->lastColor(f).rgba()});
    }
  }
}

// The dashes are counted from the plot's left edge whatever the clip, so a line redrawn in a
// narrow band has the same dash pattern as one drawn in a whole paint. The clip is intersected,
// not replaced, which keeps the band set by moveLastLines in force.
void TnRenderer::lastPriceLine(QPainter& p, const QRectF& plot, double y, QColor color) {
  p.save();
  p.setClipRect(plot, Qt::IntersectClip);
  dashes_.clear();
  for (double x = plot.left(); x < plot.right(); x += 7) dashes_.emplace_back(x, y, std::min(x + 3.5, plot.right()), y);
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(TnTokens::alpha(color, 0.55), 1, Qt::SolidLine, Qt::FlatCap));
  p.drawLines(dashes_.data(), static_cast<int>(dashes_.size()));
  p.restore();
}

namespace {
// The image a painter draws on directly in device pixels scaled by dpr, or none.
QImage* plainImage(QPainter& p, double dpr) {
  QPaintDevice* d = p.device();
  if (!d || d->devType() != QInternal::Image) return nullptr;
  auto* img = static_cast<QImage*>(d);
  const QTransform t = p.deviceTransform();
  // Rows are read and written directly, so the format has to be the 4-byte one that the copy
  // assumes, and rotation or shear is ruled out. The image must also be unshared, since scanLine
  // would otherwise detach it while the painter is drawing on it.
  if (img->format() != QImage::Format_ARGB32_Premultiplied || !img->isDetached() || t.type() > QTransform::TxScale ||
      t.m11() != dpr || t.m22() != dpr)
    return nullptr;
  return img;
}

// Device rows whose centres lie in [top, bottom) (logical), within the image.
std::pair<int, int> deviceRows(double top, double bottom, double dpr, int height) {
  // The centre of device row k is k + 0.5, so the first row at or below v is ceil(v × dpr - 0.5).
  // For v = 10.2 at a ratio of 1.5 that is ceil(14.8) = 15, whose centre 15.5 lies just past 15.3.
  // The bottom row is exclusive.
  const auto row = [&](double v) { return static_cast<int>(std::clamp(std::ceil(v * dpr - 0.5), 0.0, double(height))); };
  return {row(top), row(bottom)};
}
}  // namespace

// Saves a plot's rows just before its last-price line is drawn: grid, series and price lines are
// in them, but neither that line nor the layers. If the image cannot be read directly nothing is
// kept, and moveLastLines later reports false so that the rows are painted again.
void TnRenderer::keepUnder(QPainter& p, const TnChartPane& pane) {
  for (const auto& u : kept_.under)
    if (u.pane == &pane) return;  // a second line in the pane: those rows hold the first
  const double dpr = frame_->dpr;
  QImage* img = plainImage(p, dpr);
  if (!img || p.hasClipping()) return;
  const auto [top, bottom] = deviceRows(pane.plotRect.top(), pane.plotRect.bottom(), dpr, img->height());
  if (bottom <= top) return;
  kept_.under.push_back({&pane, top, img->copy(0, top, img->width(), bottom - top)});
}

// Moves the last-price lines in the columns left of device column right, without painting the
// series again. All checks come before the first write, so false means that the image is unchanged
// and the caller can still paint those rows the slow way.
bool TnRenderer::moveLastLines(QPainter& p, QSizeF size, int right) {
  const double dpr = frame_->dpr;
  QImage* img = plainImage(p, dpr);
  if (!img || p.hasClipping() || right <= 0 || right > img->width()) return false;
  // Each line's band: its device rows and one more each side, inside its pane's kept rows, away from their
  // edges (the pane's separator and a plot edge between device rows are drawn after or beside the line).
  struct Band {
    const KeptUnder* under;
    int from, to;
  };
  // Filled with the kept rows' bands first and then the new rows' bands; the line-drawing loop
  // below depends on that order to find the new ones.
  std::vector<Band> bands;
  const auto bandOf = [&](const LastRow& r) {
    const KeptUnder* u = nullptr;
    for (const auto& k : kept_.under)
      if (k.pane == r.pane) u = &k;
    if (!u || u->rows.width() != img->width()) return false;
    // One device row more on either side of the line, with the end exclusive: a line at y = 50.5
    // and a ratio of 2 covers rows 100 and 101, so the band is 99 to 103.
    const int from = static_cast<int>(std::floor((r.y - 0.5) * dpr)) - 1, to = static_cast<int>(std::ceil((r.y + 0.5) * dpr)) + 1;
    if (from < u->top + 2 || to > u->top + u->rows.height() - 2) return false;
    bands.push_back({u, from, to});
    return true;
  };
  for (const std::vector<LastRow>* rows : {&kept_.lastRows, &scratchRows_}) {
    for (size_t i = 0; i < rows->size(); ++i) {
      for (size_t j = 0; j < i; ++j)
        if ((*rows)[j].pane == (*rows)[i].pane) return false;  // the kept rows hold one line's pane only
      if (!bandOf((*rows)[i])) return false;
    }
  }
  // The old and new rows as they were under the lines, then the new lines, then the layers above them.
  for (const Band& b : bands)
    for (int y = b.from; y < b.to; ++y)
      std::memcpy(img->scanLine(y), b.under->rows.constScanLine(y - b.under->top), static_cast<size_t>(right) * 4);
  const double left = static_cast<double>(right) / dpr;
  const size_t old = kept_.lastRows.size();
  for (size_t i = old; i < bands.size(); ++i) {
    const LastRow& r = scratchRows_[i - old];
    const QRectF P = r.pane->plotRect;
    p.save();
    // The clip ends exactly at column right. The columns from there on are repainted by
    // paintWhole, so no pixel gets the line or a translucent layer twice.
    p.setClipRect(QRectF(QPointF(P.left(), bands[i].from / dpr), QPointF(left, bands[i].to / dpr)));
    lastPriceLine(p, P, r.y, QColor::fromRgba(r.color));
    p.restore();
  }
  if (c_.layers().empty()) return true;
  // Overlapping bands (a line moved by a pixel or two) get the layers once.
  std::sort(bands.begin(), bands.end(), [](const Band& a, const Band& b) { return a.from < b.from; });
  // The sort has ended the old-then-new order, so bands can no longer be matched to rows by index.
  // Bands 99–103 and 101–105 become one span 99–105; painted apart, translucent marks would come
  // out darker in rows 101 and 102.
  std::vector<std::pair<int, int>> spans;
  for (const Band& b : bands) {
    if (!spans.empty() && b.from <= spans.back().second)
      spans.back().second = std::max(spans.back().second, b.to);
    else
      spans.emplace_back(b.from, b.to);
  }
  for (auto& layer : c_.layers()) {
    for (const auto& [from, to] : spans) {
      guarded(layer.get(), "layer", [&] {
        p.save();
        p.setClipRect(QRectF(QPointF(0, from / dpr), QPointF(left, to / dpr)));
        layer->paint(c_, p, size);
        p.restore();
      });
    }
  }
  return true;
}

// Brings the kept image up to date; the painter must be drawing on that same image. True means
// that it now shows the current state, also when nothing needed painting. False comes before any
// drawing and asks for a whole paint.
bool TnRenderer::paintBasePart(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr) {
  lastLayerArea_ = 0;
  if (!kept_.valid || !frame_ || &frame_->theme() != &theme || c_.size() != size) return false;
  clock_.restart();
  const TnTimeScale& ts = c_.timeScale();
  const int64_t n = c_.bars()->count();
  const tn::TnVisible vis = ts.visible(n);
  for (auto& pane : c_.panes()) autoscale(*pane, vis.first, vis.last);
  signature(scratchSignature_, size, theme, dpr);
  if (scratchSignature_ != kept_.signature) return false;
  // Every source must be one that was painted, changed (if at all) from the last bar on.
  size_t k = 0;
  // The lowest changed bar index over all sources; the maximum value stands for "no data changed",
  // in which case just the layers may need painting.
  int64_t from = std::numeric_limits<int64_t>::max();
  bool same = true;
  const auto check = [&](const tn::TnData* d) {
    if (!d) return;
    if (k >= kept_.versions.size() || kept_.versions[k].first != d) {
      same = false;
      return;
    }
    from = std::min(from, d->changedSince(kept_.versions[k].second));
    ++k;
  };
  check(c_.bars().get());
  for (auto& pane : c_.panes())
    for (auto& s : pane->series)
      for (auto& d : s->sources()) check(d.get());
  // With 100 bars, a change from bar 99 on can go ahead if the kept picture allows tail painting,
  // and a change from bar 98 cannot. When no data changed, the tail flag does not matter. A source
  // that was added, removed or reordered also ends here.
  if (!same || k != kept_.versions.size() || from < n - 1 || (from <= n - 1 && !kept_.tail)) return false;
  tn::TnFrame& f = *frame_;
  f.dpr = dpr > 0 && isFin(dpr) ? dpr : 1.0;
  // What the layers' changes reach, on whole device pixels, within the image.
  QRegion layerRegion;
  if (layersChanged_) {
    layerRects_.clear();
    for (auto& layer : c_.layers()) {
      bool told = false;
      guarded(layer.get(), "layer", [&] { told = layer->changedRegion(c_, size, f.dpr, layerRects_); });
      // A layer that cannot name its changed area, or throws while doing so, leaves the extent
      // unknown, so the whole image has to be painted.
      if (!told) return false;
    }
    const QRectF image(QPointF(0, 0), size);
    for (const QRectF& r : layerRects_) {
      const QRectF inside = r.intersected(image);
      if (inside.isEmpty()) continue;
      const QRectF a = tn::detail::alignedOut(inside, f.dpr);
      if (a.isNull()) return false;
      layerRegion += a.toRect();
    }
  }
  f.setTime(&ts);
  lastPriceRows(scratchRows_);
  if (from <= n - 1) {
    // From the slot before the previous one: the line into the changed slot starts at the previous slot, and
    // the widest mark (a candle's body, a line's width) stays within a few pixels of its slot.
    const int64_t slot = f.slotBars();
    // Works in slots because several bars can share one. With 100 bars and 4 to a slot, the last
    // bar is in slot 24 and the columns start at slot 22, bar 88, less one spacing and 8 pixels
    // for wide marks.
    double left = std::max(0.0, std::floor(ts.xOf(static_cast<double>(slot * ((n - 1) / slot - 2))) - ts.spacing - 8));
    // On a whole logical pixel that is also a whole device pixel where one is near, so that the rows left of
    // the columns can be copied (-1 when none is).
    int right = -1;
    // At a ratio of 1.5 a left edge of 301 falls on 451.5 device pixels, so it moves to 300 and
    // right becomes 450. Moving left is harmless, since it just repaints a little more.
    for (double x = left; x >= std::max(0.0, left - 7); --x) {
      const double d = x * f.dpr;
      if (d == std::floor(d) && d <= std::ceil(size.width() * f.dpr)) {
        left = x;
        right = static_cast<int>(d);
        break;
      }
    }
    const double axisTop = size.height() - kTimeAxis;
    // Left, top, right and bottom of the changed columns. They run to the image's right edge to
    // take in the price labels and tags, and stop above the time axis.
    const std::array<double, 4> columns{left, 0, size.width(), axisTop};
    std::vector<QRectF> rects{QRectF(QPointF(columns[0], columns[1]), QPointF(columns[2], columns[3]))};
    // A last-price line that moved or changed colour: left of the columns, its old and new rows are copied
    // from the kept rows under the line and the line drawn again; or, where they cannot be, painted again,
    // together when they are near (each pass costs the series' outlines again).
    lastLines_ = LastLines::unchanged;
    if (kept_.lastRows != scratchRows_) {
      lastLines_ = LastLines::copied;
      if (right < 0 || !moveLastLines(p, size, right)) {
        lastLines_ = LastLines::painted;
        std::vector<double> ys;
        for (const std::vector<LastRow>* rows : {&kept_.lastRows, &scratchRows_})
          for (const LastRow& r : *rows) ys.push_back(std::floor(r.y));
        std::sort(ys.begin(), ys.end());
        // Strip edges on whole device pixels too where one is near (a clip between device rows is rounded
        // one way for the background and another for the plot inside it).
        const auto aligned = [&](double y, double step) {
          for (int k = 0; k < 8; ++k)
            if (const double v = y + k * step; v * f.dpr == std::floor(v * f.dpr)) return v;
          return y;
        };
        // Rows within 48 pixels of a group's first row share a strip. At a ratio of 1, rows 100,
        // 120 and 160 give the strips 98–123 and 158–163. The strips end at the columns' left
        // edge, so the two do not overlap.
        for (size_t i = 0; i < ys.size();) {
          size_t j = i;
          while (j + 1 < ys.size() && ys[j + 1] - ys[i] <= 48) ++j;
          rects.emplace_back(QPointF(0, aligned(ys[i] - 2, -1)), QPointF(columns[0], aligned(ys[j] + 3, 1)));
          i = j + 1;
        }
      }
    }
    kept_.valid = false;  // until every rectangle is painted
    for (const QRectF& r : rects) {
      if (r.isEmpty()) continue;
      p.save();
      p.setClipRect(r);
      paintWhole(p, size, theme, dpr);
      p.restore();
    }
    kept_.valid = true;
  }
  if (!layerRegion.isEmpty()) {
    for (const QRect& r : layerRegion) lastLayerArea_ += static_cast<double>(r.width()) * r.height();
    kept_.valid = false;  // until the region is painted
    p.save();
    p.setClipRegion(layerRegion);
    paintWhole(p, size, theme, dpr);
    p.restore();
    kept_.valid = true;
  }
  layersChanged_ = false;
  // The kept signature already equals the current one, so just the versions and line rows move on.
  // The rows under the lines are not taken again, because moveLastLines copies from them just the
  // columns left of the changed slots.
  for (auto& [d, version] : kept_.versions) version = d->version();
  std::swap(kept_.lastRows, scratchRows_);
  c_.stats().add(static_cast<double>(clock_.nsecsElapsed()) / 1000.0);
  return true;
}

int64_t TnRenderer::firstDrawn(const tn::TnFrame& f, double left) const {
  // Two slots and 24 px before the slot under the clip's left edge: every mark of a later slot (a candle's
  // body, a line's width, the step into it) lies right of the first drawn slot, and that slot's own marks,
  // which lack the step from the slot before, lie wholly left of the clip.
  const TnTimeScale& ts = c_.timeScale();
  // The bar position 24 pixels left of the clip. With rightIndex 100, width 800, spacing 8 and a
  // clip at 704 it is 100 - 120 / 8 = 85, so drawing starts at bar 83 with one bar to a slot, or
  // at bar 76 with four.
  const double at = ts.rightIndex - (ts.width - left + 24) / ts.spacing;
  // Negated so that a NaN position also falls back to the first visible bar. The minimum below
  // keeps a huge position from overflowing the integer conversion.
  if (!(at > static_cast<double>(f.first))) return f.first;
  const int64_t slot = f.slotBars();
  const auto bar = static_cast<int64_t>(std::min(at, static_cast<double>(f.last) + 1));
  return std::max(f.first, slot * (bar / slot) - 2 * slot);
}

// Draws the entire base, or the part inside the painter's clip, with the same code, so that a
// repainted strip matches its surroundings. The order matters: grid, series and price lines, then
// the axis strip with its labels and tags, then the time axis, and the layers on top.
void TnRenderer::paintWhole(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr) {
  tn::TnFrame& f = frameFor(theme);
  c_.setTheme(&theme);
  if (c_.size() != size) c_.layout(size);
  f.setCanvas(&p);
  f.dpr = dpr > 0 && isFin(dpr) ? dpr : 1.0;
  f.setTime(&c_.timeScale());
  const double hair = f.px();
  const TnBars& bars = *c_.bars();
  const TnTimeScale& ts = c_.timeScale();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.fillRect(QRectF(0, 0, size.width(), size.height()), theme.bg);

  const int64_t n = bars.count();
  const tn::TnVisible vis = ts.visible(n);
  f.first = vis.first;
  f.last = vis.last;
  tn::timeTicks(bars, ts, timeTicks_);
  double widest = 0;
  const uint32_t grid = theme.grid.rgba(), gap = theme.gapLine.rgba();

  // A pane wholly outside the painter's clip (a kept image's row strip) would draw nothing.
  const QRectF clipBox = p.hasClipping() ? p.clipBoundingRect() : QRectF(QPointF(0, 0), size);
  for (auto& pane : c_.panes()) {
    const QRectF P = pane->plotRect, F = pane->rect;
    f.rect = P;
    f.setPrice(&pane->priceScale);
    // Done before the clip test, so the scales of panes that are skipped are current too; the
    // signature and last-price rows taken later read all of them.
    autoscale(*pane, vis.first, vis.last);
    if (!clipBox.intersects(F)) continue;
    f.drawFrom = p.hasClipping() ? firstDrawn(f, clipBox.left() - P.left()) : vis.first;
    const TnPriceScale& ps = pane->priceScale;
    tn::priceTicks(ps, priceTicks_, 30);
    for (double v : priceTicks_) {
      const double y = f.snap(P.top() + ps.yOf(v));
      if (P.top() + 2 <= y && y <= P.bottom() - 2) f.rects.rect(grid, P.left(), y, P.right(), y + hair);
    }
    for (const auto& t : timeTicks_) {
      const double x = f.snap(P.left() + t.x);
      if (P.left() <= x && x <= P.right()) f.rects.rect(grid, x, P.top(), x + hair, P.bottom());
    }
    if (n > 0 && ts.spacing >= 2 && vis.last - vis.first < 6000) {
      const uint8_t* w = bars.weightBuf().data();
      // Starts at bar 1 because a gap line stands between a bar and the one before it, half a
      // spacing to the left: a bar at x = 300 with a spacing of 8 gets its line at 296.
      for (int64_t k = std::max<int64_t>(vis.first, 1); k <= vis.last; ++k) {
        if (w[k] < 128) continue;
        const double x = f.snap(P.left() + ts.xOf(static_cast<double>(k)) - ts.spacing / 2);
        f.rects.rect(gap, x, P.top(), x + hair, P.bottom());
      }
    }
    // The grid has to reach the painter before the series do, or it would lie on top of them.
    f.rects.flush(p);

    p.save();
    p.setClipRect(P, Qt::IntersectClip);
    for (auto& s : pane->series) {
      if (!s->visible) continue;
      guarded(s.get(), "series", [&] {
        // A series must flush its own rectangles while painting. Whatever an earlier one left
        // behind, for instance by throwing halfway, is dropped here so that it cannot appear among
        // the next one's marks.
        f.rects.clear();
        s->paint(f);
      });
    }
    f.rects.clear();
    const QColor lineColor = TnTokens::alpha(theme.muted, 0.8);
    for (const TnPriceLine& l : pane->lines) {
      const double y = f.snap(P.top() + ps.yOf(l.price));
      if (!(y >= P.top() && y <= P.bottom())) continue;
      hline(p, lineColor, l.dashed, P.left(), P.right(), y + 0.5);
    }
    p.restore();

    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(QPointF(P.right(), F.top()), QPointF(size.width(), F.bottom())), theme.bg);
    // Label decimals follow the distance between the first two ticks, up to 6; a lone tick counts
    // as a step of 1.
    const double step = priceTicks_.size() >= 2 ? std::fabs(priceTicks_[1] - priceTicks_[0]) : 1.0;
    const int decimals = std::min(tn::decimalsFor(step), 6);
    for (double v : priceTicks_) {
      const double y = P.top() + ps.yOf(v);
      // Labels closer than 7 pixels to a plot edge are left out, as half their height would stick
      // out; the grid line may still be there.
      if (!(P.top() + 7 <= y && y <= P.bottom() - 7)) continue;
      const QSizeF sz = texts_.draw(p, qs(tn::formatPrice(decimals, v)), styles_->axisText, P.right() + 8, y, 0, 0.5);
      widest = std::max(widest, sz.width());
    }
    const QRectF strip(QPointF(P.right(), F.top()), QPointF(size.width(), F.bottom()));
    for (auto& s : pane->series) {
      if (!s->visible) continue;
      const TnSeriesKind kind = s->kind();
      if (kind != TnSeriesKind::candles && kind != TnSeriesKind::baseline) continue;
      guarded(s.get(), "series", [&] {
        const double last = s->lastValue();
        if (!isFin(last)) return;
        const double y = P.top() + ps.yOf(last);
        if (!(y >= P.top() && y <= P.bottom())) return;
        const QColor c = s->lastColor(f);
        if (kind == TnSeriesKind::candles) {
          // Has to come before the line is drawn, otherwise the saved rows would contain the very
          // line they are meant to erase.
          if (keepUnder_) keepUnder(p, *pane);
          lastPriceLine(p, P, f.snap(y) + 0.5, c);
        }
        widest = std::max(widest, tag(p, strip, qs(tn::formatPrice(s->decimals.value_or(c_.decimals), last)), c, y));
      });
    }
    p.setRenderHint(QPainter::Antialiasing, false);
    fillHair(p, QRectF(P.right(), F.top(), hair, F.height()), theme.axisLine);
    if (pane != c_.panes().back()) fillHair(p, QRectF(0, F.bottom() - hair, size.width(), hair), theme.axisLine);
  }

  p.setRenderHint(QPainter::Antialiasing, false);
  const double axisTop = size.height() - kTimeAxis;
  p.fillRect(QRectF(0, axisTop, size.width(), kTimeAxis), theme.bg);
  fillHair(p, QRectF(0, axisTop, size.width(), hair), theme.axisLine);

  const bool intra = intraday();
  double prevEnd = -1e9;
  for (const auto& t : timeTicks_) {
    if (!(t.x >= 0 && t.x <= ts.width)) continue;
    const TnChartTextStyle& st =
        t.weight >= 9 || (t.weight == 8 && intra) ? styles_->axisStrong : styles_->axisText;
    const QString text = qs(tn::timeLabel(bars.local(t.index), t.weight, intra));
    const auto laid = texts_.get(text, st);
    const double w = laid->width(), left = t.x - w / 2;
    // Keeps 6 pixels between labels: after one that ends at 100, the next has to start at 106 or
    // later. A skipped label does not move prevEnd, so it takes no room from those after it.
    if (left < 2 || left < prevEnd + 6 || left + w > ts.width) continue;
    texts_.draw(p, text, st, roundHalfAway(left), roundHalfAway(axisTop + (kTimeAxis - laid->height()) / 2));
    prevEnd = left + w;
  }

  for (auto& layer : c_.layers()) {
    guarded(layer.get(), "layer", [&] {
      p.save();
      layer->paint(c_, p, size);
      p.restore();
    });
  }

  // 8 pixels on either side of the widest label: 47.3 needs 64. The axis only ever widens here,
  // which keeps it from jittering as prices change. This paint still used the old width, so a
  // relayout is asked for.
  const double needed = std::ceil(widest + 16);
  if (needed > c_.priceAxisWidth) {
    c_.priceAxisWidth = needed;
    c_.scheduleRelayout();
  }
}

// ---- overlay ---------------------------------------------------------------------------------------------

int TnRenderer::legendOf(TnChartSeries& s, int64_t bar) {
  // The items go into the shared legendItems_. Just the first count entries belong to this call,
  // and the next call overwrites them.
  TnLegendSink sink{legendItems_, 0};
  guarded(&s, "legend", [&] { s.legend(bar, *frame_, sink); });
  return sink.count;
}

// Writes a pane's legend for one bar. Panes of 260 pixels or more get a 16-pixel line per series;
// lower panes put all series on one line with one backdrop. Texts are measured and collected
// first, because the backdrop lies under them and needs their total width.
void TnRenderer::legendOfPane(QPainter& p, TnChartPane& pane, int64_t bar) {
  const QRectF P = pane.plotRect, F = pane.rect;
  const double x0 = P.left() + 8;
  double y = F.top() + 6;
  const bool compact = F.height() < 260;
  if (compact) placed_.clear();
  double x = x0;
  bool first = true;
  const QColor backdrop = TnTokens::alpha(frame_->theme().bg, 0.72);
  auto place = [&](const QString& text, const TnChartTextStyle& st) {
    auto laid = texts_.get(text, st);
    const double w = laid->width();
    placed_.push_back({std::move(laid), text, st, x});
    return w;
  };
  auto drawPlaced = [&] {
    for (const Placed& pl : placed_) texts_.draw(p, pl.text, pl.style, roundHalfAway(pl.x), roundHalfAway(y));
  };
  for (auto& sp : pane.series) {
    TnChartSeries& s = *sp;
    if (!s.visible) continue;
    const int n = legendOf(s, bar);
    // A titled pane still shows its title when its first visible series has no legend items.
    if (!(n > 0 || (first && !pane.title.isEmpty()))) continue;
    if (!compact) {
      placed_.clear();
      x = x0;
    } else if (!first) {
      x += 6;
    }
    const bool candles = s.kind() == TnSeriesKind::candles;
    const bool titleHead = first && !pane.title.isEmpty();
    if (titleHead) {
      x += place(pane.title, styles_->legendTitle) + 8;
      if (!candles && !s.name.isEmpty() && s.name != pane.title) x += place(s.name, styles_->legendLabel) + 6;
    } else if (!candles && !s.name.isEmpty()) {
      x += place(s.name, styles_->legendLabel) + 8;
    }
    for (int k = 0; k < n; ++k) {
      if (x > P.right() - 40) break;
      const TnLegendItem& it = legendItems_[static_cast<size_t>(k)];
      // A lone item named like its series or pane goes without a label, since that name already
      // stands at the head of the line.
      if (!it.label.isEmpty() && (n != 1 || (it.label != s.name && it.label != pane.title)))
        x += place(it.label, styles_->legendLabel) + 3;
      x += place(it.value, styles_->value(it.color)) + 8;
    }
    if (!compact) {
      p.setRenderHint(QPainter::Antialiasing, true);
      p.setPen(Qt::NoPen);
      p.setBrush(backdrop);
      p.drawRoundedRect(QRectF(QPointF(x0 - 4, y - 1.5), QPointF(x - 4, y + 14.5)), 3, 3);
      drawPlaced();
      y += 16;
      first = false;
      if (y > F.bottom() - 16) break;
      continue;
    }
    first = false;
  }
  if (compact && !placed_.empty()) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(backdrop);
    p.drawRoundedRect(QRectF(QPointF(x0 - 4, y - 1.5), QPointF(std::min(x - 4, P.right() - 4), y + 14.5)), 3, 3);
    p.save();
    p.setClipRect(QRectF(QPointF(P.left(), F.top()), QPointF(P.right() - 4, F.bottom())), Qt::IntersectClip);
    drawPlaced();
    p.restore();
  }
}

// Collects the rows of all visible series at the crosshair's bar, measures them, then draws the
// box beside the pointer. The frame is set to each pane in turn because legend() reads it.
void TnRenderer::tooltip(QPainter& p, QSizeF size) {
  const TnCrosshair& ch = c_.crosshair();
  tn::TnFrame& f = *frame_;
  rows_.clear();
  for (auto& pane : c_.panes()) {
    f.rect = pane->plotRect;
    f.setPrice(&pane->priceScale);
    for (auto& sp : pane->series) {
      if (!sp->visible) continue;
      const int n = legendOf(*sp, ch.index);
      const bool candles = sp->kind() == TnSeriesKind::candles;
      for (int k = 0; k < n; ++k) {
        const TnLegendItem& it = legendItems_[static_cast<size_t>(k)];
        QString label;
        // An unlabelled candle item is shown as "Change"; the single labelled item of another
        // series takes the series' name, which says more once rows from several panes are listed
        // together.
        if (candles && it.label.isEmpty())
          label = QStringLiteral("Change");
        else if (!it.label.isEmpty())
          label = !candles && n <= 1 ? sp->name : it.label;
        rows_.push_back({label, it.value, it.color});
      }
    }
  }
  if (rows_.empty()) return;
  const QString header = qs(tn::timeLabelFull(c_.bars()->local(ch.index), intraday()));
  const auto head = texts_.get(header, styles_->tipTitle);
  double L = 0, V = 0;
  for (const Row& r : rows_) {
    if (!r.label.isEmpty()) L = std::max(L, texts_.get(r.label, styles_->tipLabel)->width());
    V = std::max(V, texts_.get(r.value, styles_->value(r.color))->width());
  }
  // A header 90 wide, labels of 40 and values of 50 give max(90, 102) + 16 = 118: 12 between the
  // two columns and 8 of padding on each side.
  const double W = std::max(head->width(), L + 12 + V) + 16;
  const double H = head->height() + 16 + 4 + static_cast<double>(rows_.size()) * 15;
  const QPointF pos = ch.position;
  const double plotWidth = c_.timeScale().width;
  double x = pos.x() + 16;
  // Flips to the pointer's left if the box would pass the plot's edge: with a plot of 600, the
  // pointer at 520 and a box of 118, 536 + 118 is too far, so x becomes 386. The lower limit of 4
  // is applied last and wins.
  if (x + W > plotWidth - 4) x = pos.x() - 16 - W;
  double y = pos.y() + 16;
  if (y + H > size.height() - kTimeAxis - 4) y = std::max(4.0, pos.y() - 16 - H);
  if (x < 4) x = 4;
  const TnChartTheme& th = f.theme();
  const QRectF box(x, y, W, H);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  p.setBrush(TnTokens::alpha(th.tokens().shadow, th.dark ? 0.5 : 0.12));
  p.drawRoundedRect(box.translated(0, 2), 4, 4);
  p.setBrush(th.tooltipBg);
  p.drawRoundedRect(box, 4, 4);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(th.tooltipBorder, 1));
  p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
  texts_.draw(p, header, styles_->tipTitle, x + 8, y + 8);
  double ry = y + 8 + head->height() + 4;
  for (const Row& r : rows_) {
    if (!r.label.isEmpty()) texts_.draw(p, r.label, styles_->tipLabel, roundHalfAway(x + 8), roundHalfAway(ry));
    const TnChartTextStyle& vs = styles_->value(r.color);
    const double vw = texts_.get(r.value, vs)->width();
    texts_.draw(p, r.value, vs, roundHalfAway(x + W - 8 - vw), roundHalfAway(ry));
    ry += 15;
  }
}

// Draws legends, crosshair, tags and tooltip without filling a background or laying out the chart.
// It leaves the frame's pixel ratio as it finds it, so the ratio of the last base paint decides
// how lines snap.
void TnRenderer::paintOverlay(QPainter& p, QSizeF size, const TnChartTheme& theme) {
  tn::TnFrame& f = frameFor(theme);
  f.setCanvas(&p);
  f.setTime(&c_.timeScale());
  const TnBars& bars = *c_.bars();
  const int64_t n = bars.count();
  if (n == 0) return;
  const TnCrosshair& ch = c_.crosshair();
  // Without a crosshair the legends show the last bar. A crosshair index past the end is limited
  // to the last bar as well, so a shortened data set is not read beyond its end.
  const int64_t bar = ch.visible() ? std::min(ch.index, n - 1) : n - 1;
  for (auto& pane : c_.panes()) {
    f.rect = pane->plotRect;
    f.setPrice(&pane->priceScale);
    legendOfPane(p, *pane, bar);
  }
  if (!ch.visible()) return;
  const TnTimeScale& ts = c_.timeScale();
  const double X = f.snap(ts.xOf(static_cast<double>(bar)));
  const double B = size.height() - kTimeAxis;
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(theme.crosshair, 1, Qt::SolidLine, Qt::FlatCap));
  dashes_.clear();
  if (isFin(X)) {
    for (double y = 0; y < B; y += 6) dashes_.emplace_back(X + 0.5, y, X + 0.5, std::min(y + 3, B));
    p.drawLines(dashes_.data(), static_cast<int>(dashes_.size()));
  }
  const auto& panes = c_.panes();
  if (ch.pane >= 0 && static_cast<size_t>(ch.pane) < panes.size() && isFin(ch.y)) {
    TnChartPane& pane = *panes[static_cast<size_t>(ch.pane)];
    const QRectF P = pane.plotRect, F = pane.rect;
    const double Y = f.snap(ch.y);
    dashes_.clear();
    for (double x = 0; x < P.right(); x += 6) dashes_.emplace_back(x, Y + 0.5, std::min(x + 3, P.right()), Y + 0.5);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QPen(theme.crosshair, 1, Qt::SolidLine, Qt::FlatCap));
    p.drawLines(dashes_.data(), static_cast<int>(dashes_.size()));
    const double price = pane.priceScale.valueAt(ch.y - F.top());
    tag(p, QRectF(QPointF(P.right(), F.top()), QPointF(size.width(), F.bottom())),
        qs(tn::formatPrice(c_.decimals, price)), theme.tagBg, ch.y);
  }
  const QString label = qs(tn::timeLabelFull(bars.local(bar), intraday()));
  const auto laid = texts_.get(label, styles_->timeTag);
  const double W = laid->width() + 14;
  // Centres the time tag on the crosshair but keeps it over the plot. The inner maximum keeps the
  // upper limit from falling below zero when the tag is wider than the plot, which std::clamp does
  // not allow.
  const double left = std::clamp(X + 0.5 - W / 2, 0.0, std::max(0.0, ts.width - W));
  if (isFin(left)) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(theme.tagBg);
    p.drawRoundedRect(QRectF(QPointF(left, B + 1), QPointF(left + W, B + 21)), 2, 2);
    texts_.draw(p, label, styles_->timeTag, left + 7, roundHalfAway(B + (kTimeAxis - laid->height()) / 2));
  }
  if (!ch.keyboard && ch.pane >= 0) tooltip(p, size);
}

// Frees the cached texts and kept pixel rows. The renderer stays usable: the next paintBasePart
// returns false and a whole paint builds everything again.
void TnRenderer::dispose() {
  texts_.clear();
  kept_.valid = false;
  kept_.under.clear();
}

// ---- snapshot --------------------------------------------------------------------------------------------

TnRenderer& TnChartController::renderer() {
  // Created on first use and owned by the controller, to which it refers back, so it must not
  // outlive the controller.
  if (!renderer_) renderer_ = std::make_unique<TnRenderer>(*this);
  return static_cast<TnRenderer&>(*renderer_);
}

// Paints and encodes before it returns, so the future is already finished by then. Failures,
// including a chart that was never laid out, arrive as the future's exception and are not thrown
// at the caller.
QFuture<QByteArray> TnChartController::snapshotPng(const TnChartTheme& theme) {
  QPromise<QByteArray> promise;
  QFuture<QByteArray> future = promise.future();
  promise.start();
  try {
    const QSizeF s = size();
    if (!(s.width() > 0 && s.height() > 0)) throw std::logic_error("the chart has not been laid out");
    QImage img = tnChartImage(s, 2.0);
    if (img.isNull())
      throw std::runtime_error("the chart snapshot could not be made: no memory for a " +
                               std::to_string(static_cast<long long>(std::ceil(s.width() * 2))) + " × " +
                               std::to_string(static_cast<long long>(std::ceil(s.height() * 2))) + " image");
    TnRenderer& r = renderer();
    // The frame is shared with the on-screen painting, and paintOverlay does not set the ratio
    // itself. Without putting it back, the next overlay would snap its lines for this image's
    // ratio of 2.
    const double oldDpr = r.frame() ? r.frame()->dpr : 1.0;
    {
      // The painter lives in a scope of its own so that it has finished with the image before the
      // image is encoded.
      QPainter p(&img);
      r.paintBase(p, s, theme, 2.0);
      r.paintOverlay(p, s, theme);
    }
    if (r.frame()) r.frame()->dpr = oldDpr;
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!img.save(&buffer, "PNG") || bytes.isEmpty())
      throw std::runtime_error("the chart snapshot could not be encoded as PNG");
    promise.addResult(bytes);
  } catch (...) {
    promise.setException(std::current_exception());
  }
  promise.finish();
  return future;
}
