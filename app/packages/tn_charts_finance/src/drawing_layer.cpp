#include "tn_charts_finance/drawing_layer.h"

#include <QPainter>
#include <QPointer>
#include <QRegion>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tn_charts/pooled_paint.h"
#include "tn_charts/render.h"
#include "tn_charts/scales_text.h"
#include "tn_charts/theme.h"
#include "tn_design_system/callbacks.h"

namespace tn {

namespace {

constexpr double kAnchorSlop = 8, kBodySlop = 6, kClickSlop = 6, kMagnetPx = 14;
constexpr double kFibLevels[7] = {0, 0.236, 0.382, 0.5, 0.618, 0.786, 1};
constexpr const char* kFibNames[7] = {"0%", "23.6%", "38.2%", "50%", "61.8%", "78.6%", "100%"};

enum StyleKind { kNote = 0, kLevelLabel = 1, kFibLabel = 2 };

double dist(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Distance to the nearest point of a segment; a segment of length 0 is its start.
double segDist(QPointF p, QPointF a, QPointF b) {
  const double dx = b.x() - a.x(), dy = b.y() - a.y(), l2 = dx * dx + dy * dy;
  if (l2 == 0) return dist(p, a);
  const double t = std::clamp(((p.x() - a.x()) * dx + (p.y() - a.y()) * dy) / l2, 0.0, 1.0);
  return dist(p, QPointF(a.x() + t * dx, a.y() + t * dy));
}

// Left and top edges inclusive, right and bottom exclusive.
bool inBox(QPointF p, double l, double t, double r, double b) {
  return p.x() >= l && p.x() < r && p.y() >= t && p.y() < b;
}

QColor withAlpha(QColor c, double a) {
  c.setAlphaF(static_cast<float>(a));
  return c;
}

const TnChartTheme& themeOf(const TnChartController& c) {
  return c.theme() != nullptr ? *c.theme() : TnChartTheme::of(nullptr);
}

// Where a Fibonacci drawing's labels start: 4 px right of its left end, held inside the plot.
double fibLabelLeft(QPointF A, QPointF B, const QRectF& plot) {
  return std::round(std::max(std::min(A.x(), B.x()), plot.left()) + 4);
}

const QColor& paletteColor(const TnChartTheme& theme, int color) {
  return theme.palette[static_cast<size_t>(paletteIndex(color, static_cast<int>(theme.palette.size())))];
}

}  // namespace

TnDrawingLayer::TnDrawingLayer(std::shared_ptr<TnBars> bars, AskText askText, std::shared_ptr<TnDrawingStore> store,
                               QString paneId)
    : bars_(std::move(bars)), askText_(std::move(askText)), store_(std::move(store)), paneId_(std::move(paneId)) {
  pen_.setCapStyle(Qt::FlatCap);
}

TnDrawingLayer::~TnDrawingLayer() = default;

// ---- state changes ----

void TnDrawingLayer::notify(bool save) {
  if (controller_ != nullptr) controller_->layerRepaint();
  emit changed();
  if (save && !chartId_.empty() && store_) store_->save(chartId_, writeDrawings(drawings));
}

void TnDrawingLayer::use(const std::string& chartId, std::function<void()> loaded) {
  const uint64_t gen = ++generation_;
  chartId_ = chartId;
  drawings.clear();
  selected_.reset();
  dragPart_ = -1;
  wholeChange_ = true;
  notify(false);
  if (chartId_.empty() || !store_) {
    tn::detail::invoke(loaded);
    return;
  }
  QPointer<TnDrawingLayer> self(this);
  store_->load(chartId_, [self, gen, loaded = std::move(loaded)](std::optional<std::string> text) {
    // A load for an earlier binding never reaches the drawings of a later one.
    if (!self || self->generation_ != gen) return;
    if (text)
      for (auto& d : readDrawings(*text)) self->drawings.push_back(std::move(d));
    self->wholeChange_ = true;
    self->notify(false);
    tn::detail::invoke(loaded);
  });
}

void TnDrawingLayer::setTool(std::optional<TnDrawKind> kind) {
  tool_ = kind;
  pending_.reset();
  selected_.reset();
  dragPart_ = -1;
  notify(false);
}

void TnDrawingLayer::setColor(int index) {
  color_ = index;
  if (selected_) {
    selected_->color = index;
    notify(true);
  } else {
    emit changed();
  }
}

void TnDrawingLayer::setMagnet(bool on) {
  magnet_ = on;
  emit changed();
}

void TnDrawingLayer::deleteSelected() {
  if (!selected_) return;
  std::erase(drawings, selected_);
  selected_.reset();
  dragPart_ = -1;
  notify(true);
}

void TnDrawingLayer::clearAll() {
  drawings.clear();
  selected_.reset();
  dragPart_ = -1;
  wholeChange_ = true;
  notify(true);
}

void TnDrawingLayer::detach() {
  controller_ = nullptr;
  text_.clear();
  boxes_.clear();
  picture_ = QImage();
  dragged_ = QImage();
  above_ = QImage();
  pictureKey_.clear();
  pictureXs_.clear();
}

void TnDrawingLayer::finish() {
  drawings.push_back(pending_);
  selected_ = pending_;
  pending_.reset();
  tool_.reset();
  notify(true);
}

void TnDrawingLayer::askNote(std::shared_ptr<TnDrawing> note, bool adding) {
  if (!askText_) return;
  const uint64_t gen = generation_;
  QPointer<TnDrawingLayer> self(this);
  askText_([self, gen, note, adding](std::optional<QString> answer) {
    // The answer belongs to the chart that was bound when the prompt opened.
    if (!self || self->generation_ != gen || !answer) return;
    const QString text = answer->trimmed();
    if (text.isEmpty()) return;
    if (adding) {
      note->text = text.toStdString();
      self->drawings.push_back(note);
      self->selected_ = note;
    } else {
      if (std::find(self->drawings.begin(), self->drawings.end(), note) == self->drawings.end()) return;
      note->text = text.toStdString();
    }
    self->notify(true);
  });
}

// ---- geometry ----

double TnDrawingLayer::indexOf(double time) const {
  const int64_t n = bars_->count();
  return drawIndexOf(std::span<const double>(bars_->times().data(), static_cast<size_t>(n)), bars_->minGap(), time);
}

double TnDrawingLayer::timeOf(double index) const {
  const int64_t n = bars_->count();
  return drawTimeOf(std::span<const double>(bars_->times().data(), static_cast<size_t>(n)), bars_->minGap(), index);
}

TnChartPane* TnDrawingLayer::paneOf(TnChartController& c) const {
  if (TnChartPane* p = c.paneById(paneId_)) return p;
  return c.panes().empty() ? nullptr : c.panes().front().get();
}

QPointF TnDrawingLayer::px(TnChartController& c, const TnChartPane& pane, const TnAnchor& a) const {
  return {c.timeScale().xOf(indexOf(a.t)), pane.rect.top() + pane.priceScale.yOf(a.p)};
}

TnAnchor TnDrawingLayer::anchorAt(TnChartController&, const TnChartPane& pane, const TnChartPointer& e) {
  double x = e.index;
  // Over no pane there is no price: the drawing keeps the last finite one and only its time follows.
  double p = std::isfinite(e.price) ? e.price : lastPrice_;
  const int64_t n = bars_->count();
  if (magnet_ && n > 0) {
    const double r = std::round(x);
    const auto k = static_cast<int64_t>(std::clamp(std::isfinite(r) ? r : 0.0, 0.0, static_cast<double>(n - 1)));
    const double yRel = e.position.y() - pane.rect.top();
    const double cands[4] = {bars_->open().data()[k], bars_->high().data()[k], bars_->low().data()[k],
                             bars_->close().data()[k]};
    double best = std::numeric_limits<double>::infinity(), price = p;
    for (double v : cands) {
      const double d = std::fabs(pane.priceScale.yOf(v) - yRel);
      if (d < best) {
        best = d;
        price = v;
      }
    }
    if (best < kMagnetPx) {
      x = static_cast<double>(k);
      p = price;
    }
  }
  if (std::isfinite(p)) lastPrice_ = p;
  return {timeOf(x), p};
}

QPointF TnDrawingLayer::trendEnd(const TnDrawing& d, QPointF A, QPointF B, const QRectF& plot) {
  if (!d.extend || A.x() == B.x()) return B;
  const double edge = B.x() >= A.x() ? plot.right() : plot.left();
  return {edge, A.y() + (B.y() - A.y()) * (edge - A.x()) / (B.x() - A.x())};
}

const TnChartTextStyle& TnDrawingLayer::style(const TnChartTheme& theme, int which, const QColor& color) {
  const uint64_t key = (static_cast<uint64_t>(theme.dark) << 40) | (static_cast<uint64_t>(which) << 32) | color.rgba();
  auto it = styles_.find(key);
  if (it == styles_.end()) {
    TnChartTextStyle s = which == kNote         ? theme.label(color, 11.5, 600)
                         : which == kLevelLabel ? theme.mono(10.5, color, 500)
                                                : theme.mono(9.5, color, 400);
    it = styles_.emplace(key, std::move(s)).first;
  }
  return it->second;
}

QRectF TnDrawingLayer::noteBox(const TnChartTheme& theme, const TnDrawing& d, QPointF a) {
  const QString text = d.text.empty() ? QStringLiteral("Note") : QString::fromStdString(d.text);
  const auto laid = text_.get(text, style(theme, kNote, paletteColor(theme, d.color)));
  const double w = laid ? laid->width() : 0, h = laid ? laid->height() : 0;
  return {a.x(), a.y() - h - 4, w + 12, h + 6};
}

std::optional<TnDrawingLayer::Hit> TnDrawingLayer::hitAt(TnChartController& c, QPointF pos) {
  TnChartPane* pane = paneOf(c);
  if (pane == nullptr) return std::nullopt;
  const QRectF plot = pane->plotRect;
  const std::string paneId = paneId_.toStdString();
  const TnChartTheme& theme = themeOf(c);
  for (auto it = drawings.rbegin(); it != drawings.rend(); ++it) {
    const TnDrawing& d = **it;
    if (d.pane != paneId) continue;
    const QPointF A = px(c, *pane, d.a), B = d.b ? px(c, *pane, *d.b) : A;
    if (dist(pos, A) <= kAnchorSlop) return Hit{*it, 0};
    if (d.b && dist(pos, B) <= kAnchorSlop) return Hit{*it, 1};
    bool body = false;
    switch (d.kind) {
      case TnDrawKind::trend: body = segDist(pos, A, trendEnd(d, A, B, plot)) <= kBodySlop; break;
      case TnDrawKind::hline: body = std::fabs(pos.y() - A.y()) <= kBodySlop && pos.x() <= plot.right(); break;
      case TnDrawKind::rect: {
        const double l = std::min(A.x(), B.x()), r = std::max(A.x(), B.x());
        const double t = std::min(A.y(), B.y()), b = std::max(A.y(), B.y());
        const double s = kBodySlop;
        body = inBox(pos, l - s, t - s, r + s, b + s) && !inBox(pos, l + s, t + s, r - s, b - s);
        break;
      }
      case TnDrawKind::fib: {
        const double s = kBodySlop;
        body = inBox(pos, std::min(A.x(), B.x()) - s, std::min(A.y(), B.y()) - s, plot.right() + s,
                     std::max(A.y(), B.y()) + s);
        break;
      }
      case TnDrawKind::text: {
        const QRectF box = noteBox(theme, d, A);
        body = inBox(pos, box.left() - 3, box.top() - 3, box.right() + 3, box.bottom() + 3);
        break;
      }
    }
    if (body) return Hit{*it, 2};
  }
  return std::nullopt;
}

// ---- input ----

void TnDrawingLayer::drag(const TnAnchor& r) {
  if (dragPart_ == 0) {
    selected_->a = r;
  } else if (dragPart_ == 1) {
    if (selected_->b) selected_->b = r;
  } else if (dragPart_ == 2) {
    // Shifted in bars, so the drawing keeps its shape across gaps in the data.
    const double di = indexOf(r.t) - indexOf(dragStart_.t), dp = r.p - dragStart_.p;
    selected_->a = {timeOf(indexOf(pressA_.t) + di), pressA_.p + dp};
    if (selected_->b && pressB_) selected_->b = TnAnchor{timeOf(indexOf(pressB_->t) + di), pressB_->p + dp};
  }
}

bool TnDrawingLayer::pointer(TnChartController& c, const TnChartPointer& e) {
  TnChartPane* pane = paneOf(c);
  if (pane == nullptr) return false;
  const QPointF pos = e.position;
  const bool inside = pos.y() >= pane->rect.top() && pos.y() < pane->rect.bottom() &&
                      pos.x() <= pane->plotRect.right() && std::isfinite(e.price);
  auto repaint = [this, &c] { (controller_ != nullptr ? controller_ : &c)->layerRepaint(); };
  switch (e.phase) {
    case TnPointerPhase::down: {
      if (!inside) return false;
      if (pending_) {
        pending_->b = anchorAt(c, *pane, e);
        finish();
        return true;
      }
      if (!tool_) {
        const auto hit = hitAt(c, pos);
        if (!hit) {
          if (selected_) {
            selected_.reset();
            notify(false);
          }
          return false;
        }
        selected_ = hit->drawing;
        dragPart_ = hit->part;
        dragStart_ = anchorAt(c, *pane, e);
        pressA_ = selected_->a;
        pressB_ = selected_->b;
        notify(false);
        return true;
      }
      auto d = std::make_shared<TnDrawing>();
      d->kind = *tool_;
      d->a = anchorAt(c, *pane, e);
      d->color = color_;
      d->pane = paneId_.toStdString();
      if (*tool_ == TnDrawKind::hline) {
        drawings.push_back(d);
        selected_ = d;
        tool_.reset();
        notify(true);
      } else if (*tool_ == TnDrawKind::text) {
        tool_.reset();
        emit changed();
        askNote(d, true);
      } else {
        d->b = d->a;
        pending_ = d;
        pressPos_ = pos;
        repaint();
      }
      return true;
    }
    case TnPointerPhase::move:
      if (pending_) {
        pending_->b = anchorAt(c, *pane, e);
        return true;
      }
      if (selected_ && dragPart_ >= 0) {
        drag(anchorAt(c, *pane, e));
        return true;
      }
      return false;
    case TnPointerPhase::up:
      if (pending_) {
        pending_->b = anchorAt(c, *pane, e);
        // A click leaves the drawing pending: its end follows the pointer to the next press.
        if (dist(pos, pressPos_) > kClickSlop) finish();
        return true;
      }
      if (dragPart_ >= 0) {
        dragPart_ = -1;
        notify(true);
        return true;
      }
      return false;
    case TnPointerPhase::hover:
      if (pending_) {
        pending_->b = anchorAt(c, *pane, e);
        return true;
      }
      return false;
    case TnPointerPhase::doubleTap: {
      const auto hit = hitAt(c, pos);
      if (!hit) return false;
      if (hit->drawing->kind == TnDrawKind::trend) {
        hit->drawing->extend = !hit->drawing->extend;
        notify(true);
      } else if (hit->drawing->kind == TnDrawKind::text) {
        askNote(hit->drawing, false);
      }
      return true;
    }
    case TnPointerPhase::cancel: break;
  }
  pending_.reset();
  dragPart_ = -1;
  return false;
}

bool TnDrawingLayer::key(const QString& label) {
  if (label == QLatin1String("Escape") && (tool_ || pending_ || selected_)) {
    setTool(std::nullopt);
    return true;
  }
  if ((label == QLatin1String("Delete") || label == QLatin1String("Backspace")) && selected_) {
    deleteSelected();
    return true;
  }
  return false;
}

std::optional<Qt::CursorShape> TnDrawingLayer::cursorAt(TnChartController& c, QPointF position) {
  if (paneOf(c) == nullptr) return std::nullopt;
  if (tool_) return Qt::CrossCursor;
  const auto hit = hitAt(c, position);
  if (!hit) return std::nullopt;
  return hit->part == 2 ? Qt::SizeAllCursor : Qt::OpenHandCursor;
}

// ---- painting ----

void TnDrawingLayer::dashed(QPainter& p, QPointF a, QPointF b) {
  const double len = dist(a, b);
  if (len == 0) return;
  const QPointF u((b.x() - a.x()) / len, (b.y() - a.y()) / len);
  // Explicit dashes: 4 on in every 8 from A, the last one ending at B at the latest.
  for (double s = 0; s < len; s += 8) {
    const double e = std::min(s + 4, len);
    const QPointF from = a + u * s, to = a + u * e;
    // Dashes wholly outside an area painted again leave it as it is (the pad covers the pen's half width).
    if (partial_ && !meetsWithin(std::min(from.x(), to.x()), std::min(from.y(), to.y()), std::max(from.x(), to.x()),
                                 std::max(from.y(), to.y()), 2))
      continue;
    p.drawLine(from, to);
  }
}

void TnDrawingLayer::paintFib(TnChartController& c, const TnChartPane& pane, QPainter& p, const TnChartTheme& theme,
                              const TnDrawing& d, QPointF A, QPointF B, const QColor& col) {
  const QRectF plot = pane.plotRect;
  const double x0 = std::min(A.x(), B.x()), xr = plot.right();
  const double bp = d.b->p, ap = d.a.p;
  double ys[7], prices[7];
  for (int i = 0; i < 7; ++i) {
    prices[i] = bp - (bp - ap) * kFibLevels[i];
    ys[i] = pane.rect.top() + pane.priceScale.yOf(prices[i]);
  }
  const double bandAlpha = theme.dark ? 0.07 : 0.06;
  p.setPen(Qt::NoPen);
  // Painting a part again, bands and levels wholly outside it are passed over (each costs a call into Qt).
  for (int i = 1; i < 7; ++i) {
    const double top = std::min(ys[i - 1], ys[i]), bottom = std::max(ys[i - 1], ys[i]);
    if (partial_ && !meetsWithin(x0, top, xr, bottom, 2)) continue;
    if (xr > x0 && bottom > top)
      p.fillRect(QRectF(QPointF(x0, top), QPointF(xr, bottom)), withAlpha(paletteColor(theme, i + d.color), bandAlpha));
  }
  for (int i = 0; i < 7; ++i) {
    if (partial_ && !meetsWithin(x0, ys[i], xr, ys[i], 2)) continue;
    const bool edge = i == 0 || i == 6;
    const QColor lineColor = edge ? col : paletteColor(theme, i + d.color);
    pen_.setColor(withAlpha(lineColor, 0.9));
    pen_.setWidthF(edge ? 1.4 : 1.0);
    p.setPen(pen_);
    p.drawLine(QPointF(x0, ys[i]), QPointF(xr, ys[i]));
    if (partial_) continue;  // a part painted again keeps the labels it has
    HeldLabel label = fibLabel(c, pane, theme, d, A, B, i);
    if (heldLabels_ != nullptr)
      heldLabels_->push_back(std::move(label));
    else
      text_.draw(p, label.text, style(theme, kFibLabel, lineColor), label.left, label.bottom, 0, 1);
  }
  pen_.setColor(withAlpha(col, 0.5));
  pen_.setWidthF(1);
  p.setPen(pen_);
  dashed(p, A, B);
}

TnDrawingLayer::HeldLabel TnDrawingLayer::fibLabel(TnChartController& c, const TnChartPane& pane,
                                                   const TnChartTheme& theme, const TnDrawing& d, QPointF A, QPointF B,
                                                   int i) {
  const QColor& color = i == 0 || i == 6 ? paletteColor(theme, d.color) : paletteColor(theme, i + d.color);
  const double price = d.b->p - (d.b->p - d.a.p) * kFibLevels[i];
  const double y = pane.rect.top() + pane.priceScale.yOf(price);
  return {QString::fromLatin1(kFibNames[i]) + QStringLiteral("  ") + QString::fromStdString(formatPrice(c.decimals, price)),
          color, fibLabelLeft(A, B, pane.plotRect), std::round(y - 2), nullptr};
}

void TnDrawingLayer::paintOne(TnChartController& c, const TnChartPane& pane, QPainter& p, const TnChartTheme& theme,
                              const TnDrawing& d, bool highlighted) {
  const QColor& col = paletteColor(theme, d.color);
  const QRectF plot = pane.plotRect;
  const QPointF A = px(c, pane, d.a), B = d.b ? px(c, pane, *d.b) : A;
  const double width = highlighted ? 1.8 : 1.4;
  pen_.setColor(col);
  pen_.setWidthF(width);
  p.setBrush(Qt::NoBrush);
  switch (d.kind) {
    case TnDrawKind::trend:
      p.setPen(pen_);
      p.drawLine(A, trendEnd(d, A, B, plot));
      break;
    case TnDrawKind::hline:
      p.setPen(pen_);
      p.drawLine(QPointF(plot.left(), A.y()), QPointF(plot.right(), A.y()));
      break;
    case TnDrawKind::rect: {
      const QRectF box = QRectF(A, B).normalized();
      p.fillRect(box, withAlpha(col, theme.dark ? 0.10 : 0.08));
      p.setPen(pen_);
      p.drawRect(box);
      break;
    }
    case TnDrawKind::fib:
      if (d.b) paintFib(c, pane, p, theme, d, A, B, col);
      break;
    case TnDrawKind::text: {
      const QRectF box = noteBox(theme, d, A);
      paintBox(p, {box, 3, withAlpha(theme.bg, 0.85), withAlpha(col, highlighted ? 1.0 : 0.6), A, 2.5, col});
      const QString text = d.text.empty() ? QStringLiteral("Note") : QString::fromStdString(d.text);
      text_.draw(p, text, style(theme, kNote, col), A.x() + 6, box.top() + 3);
      break;
    }
  }
  if (highlighted) {
    pen_.setColor(col);
    pen_.setWidthF(1.5);
    p.setPen(pen_);
    p.setBrush(theme.bg);
    p.drawEllipse(A, 4.5, 4.5);
    if (d.b) p.drawEllipse(B, 4.5, 4.5);
    p.setBrush(Qt::NoBrush);
  }
}

void TnDrawingLayer::paintBoxShapes(QPainter& p, const BoxLook& look) {
  p.setPen(Qt::NoPen);
  p.setBrush(look.fill);
  p.drawRoundedRect(look.box, look.radius, look.radius);
  if (look.outline.alpha() != 0) {
    pen_.setColor(look.outline);
    pen_.setWidthF(1);
    p.setPen(pen_);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(look.box, look.radius, look.radius);
  }
  if (look.dotRadius > 0) {
    p.setPen(Qt::NoPen);
    p.setBrush(look.dotColor);
    p.drawEllipse(look.dot, look.dotRadius, look.dotRadius);
  }
}

void TnDrawingLayer::paintBox(QPainter& p, const BoxLook& look) {
  QPaintDevice* device = p.device();
  const QTransform t = p.deviceTransform();
  const double dpr = t.m11();
  const bool plain = device != nullptr && device->devType() == QInternal::Image && t.type() <= QTransform::TxScale &&
                     t.m22() == dpr && dpr > 0 && t.dx() == 0 && t.dy() == 0 && p.opacity() == 1.0 &&
                     p.compositionMode() == QPainter::CompositionMode_SourceOver &&
                     p.testRenderHint(QPainter::Antialiasing) && look.box.isValid();
  if (!plain) {
    paintBoxShapes(p, look);
    return;
  }
  // The box, its outline's half width and the dot, and two device pixels of smoothing around them.
  QRectF reach = look.box.adjusted(-0.5, -0.5, 0.5, 0.5);
  if (look.dotRadius > 0) {
    const double r = look.dotRadius;
    reach = reach.united(QRectF(look.dot.x() - r, look.dot.y() - r, 2 * r, 2 * r));
  }
  const double ix = std::floor(reach.left() * dpr) - 2, iy = std::floor(reach.top() * dpr) - 2;
  const double iw = std::ceil(reach.right() * dpr) + 2 - ix, ih = std::ceil(reach.bottom() * dpr) + 2 - iy;
  if (!(iw > 0 && ih > 0 && iw < 4096 && ih < 4096)) {
    paintBoxShapes(p, look);
    return;
  }
  // Where the shapes fall within the small image, in its device pixels: equal places give equal pixels.
  const std::array<double, 16> key = {look.box.left() * dpr - ix, look.box.top() * dpr - iy,
                                      look.box.right() * dpr - ix, look.box.bottom() * dpr - iy,
                                      look.dot.x() * dpr - ix, look.dot.y() * dpr - iy,
                                      look.radius, look.dotRadius, dpr, iw, ih,
                                      static_cast<double>(look.fill.rgba64()),
                                      static_cast<double>(look.outline.rgba64()),
                                      static_cast<double>(look.dotColor.rgba64()), 0, 0};
  auto it = boxes_.find(key);
  if (it == boxes_.end()) {
    if (boxes_.size() >= 512) boxes_.clear();
    QImage img(static_cast<int>(iw), static_cast<int>(ih), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter q(&img);
    q.setRenderHint(QPainter::Antialiasing, true);
    q.setTransform(QTransform(dpr, 0, 0, dpr, -ix, -iy));
    paintBoxShapes(q, look);
    q.end();
    img.setDevicePixelRatio(dpr);
    it = boxes_.emplace(key, std::move(img)).first;
  }
  p.drawImage(QPointF(ix / dpr, iy / dpr), it->second);
}

bool TnDrawingLayer::pictureKey(TnChartController& c, const TnChartPane& pane, QSizeF size, double dpr,
                                std::vector<double>& key, std::vector<double>& xs) {
  const TnChartTheme& theme = themeOf(c);
  key.clear();
  xs.clear();
  const auto rect = [&key](const QRectF& r) { key.insert(key.end(), {r.left(), r.top(), r.width(), r.height()}); };
  const auto color = [&key](const QColor& q) { key.push_back(static_cast<double>(q.rgba64())); };
  key.insert(key.end(), {size.width(), size.height(), dpr, static_cast<double>(c.decimals),
                         static_cast<double>(reinterpret_cast<uintptr_t>(&theme)), theme.dark ? 1.0 : 0.0});
  rect(pane.rect);
  rect(pane.plotRect);
  color(theme.bg);
  for (const QColor& q : theme.palette) color(q);
  scratchSharedKeys_ = key.size();
  // The height of a level's price and of a Fibonacci label, the same for every text of their styles.
  const auto level = text_.get(QStringLiteral("0"), style(theme, kLevelLabel, Qt::white));
  const auto fib = text_.get(QStringLiteral("0%"), style(theme, kFibLabel, paletteColor(theme, 0)));
  levelHeight_ = level ? level->height() : 0;
  fibHeight_ = fib ? fib->height() : 0;
  // The view, which moves every drawing: a change of it is no change of some drawings.
  const TnTimeScale& ts = c.timeScale();
  const TnPriceScale& ps = pane.priceScale;
  scratchView_ = {ts.spacing, ts.rightIndex, ts.width, ps.low, ps.high, ps.height, static_cast<double>(ps.mode)};
  scratchShown_.clear();
  int32_t labels = 0;
  bool pannable = true;
  const auto one = [&](const TnDrawing& d, double flag) {
    ShownDrawing shown{&d, static_cast<uint32_t>(key.size()), 0, static_cast<uint32_t>(xs.size()), 0, 0, 0, -1,
                       flag != 3 && d.kind != TnDrawKind::text};
    if (shown.inPicture && d.kind == TnDrawKind::fib && d.b) {
      shown.labels = labels;
      labels += 7;
    }
    key.insert(key.end(), {flag, static_cast<double>(d.kind), static_cast<double>(d.color), d.extend ? 1.0 : 0.0,
                           d.a.p});
    const QPointF A = px(c, pane, d.a);
    QPointF B = A;
    key.push_back(A.y());
    xs.push_back(A.x());
    if (d.b) {
      B = px(c, pane, *d.b);
      key.insert(key.end(), {d.b->p, B.y()});
      xs.push_back(B.x());
      if (d.kind == TnDrawKind::trend && d.extend && A.x() != B.x() && A.y() != B.y()) pannable = false;
      if (d.kind == TnDrawKind::fib)
        for (double level : kFibLevels) key.push_back(pane.priceScale.yOf(d.b->p - (d.b->p - d.a.p) * level));
    }
    // The note's text as its bytes, six to a number (exact in a double).
    key.push_back(static_cast<double>(d.text.size()));
    for (size_t i = 0; i < d.text.size(); i += 6) {
      uint64_t w = 0;
      for (size_t j = i; j < std::min(d.text.size(), i + 6); ++j) w = (w << 8) | static_cast<unsigned char>(d.text[j]);
      key.push_back(static_cast<double>(w));
    }
    shown.key1 = static_cast<uint32_t>(key.size());
    shown.xs1 = static_cast<uint32_t>(xs.size());
    scratchShown_.push_back(shown);
  };
  const std::string paneId = paneId_.toStdString();
  for (const auto& d : drawings)
    if (d->pane == paneId) one(*d, d == selected_ ? 2 : 1);
  if (pending_) one(*pending_, 3);
  return pannable;
}

void TnDrawingLayer::paintShapes(TnChartController& c, const TnChartPane& pane, QPainter& p,
                                 std::span<const QRectF> within, size_t first, size_t last) {
  const TnChartTheme& theme = themeOf(c);
  const std::string paneId = paneId_.toStdString();
  partial_ = !within.empty();
  heldLabels_ = &labels_;
  within_.assign(within.begin(), within.end());
  // Whether a drawing's lines and fills can reach into the area: its extent, grown by the selection's anchor
  // rings and a stroke's width.
  const QRectF plot = pane.plotRect;
  auto reaches = [&](const TnDrawing& d) {
    if (!partial_) return true;
    const QPointF A = px(c, pane, d.a), B = d.b ? px(c, pane, *d.b) : A;
    double lo = std::min(A.x(), B.x()), hi = std::max(A.x(), B.x());
    double top = std::min(A.y(), B.y()), bottom = std::max(A.y(), B.y());
    if (d.kind == TnDrawKind::hline) {
      lo = std::min(lo, plot.left());
      hi = std::max(hi, plot.right());
    } else if (d.kind == TnDrawKind::fib) {
      hi = std::max(hi, plot.right());
      // The levels lie between the anchors' prices.
    } else if (d.kind == TnDrawKind::trend) {
      const QPointF E = trendEnd(d, A, B, plot);
      lo = std::min(lo, E.x());
      hi = std::max(hi, E.x());
      top = std::min(top, E.y());
      bottom = std::max(bottom, E.y());
    }
    constexpr double kPad = 8;
    return meetsWithin(lo, top, hi, bottom, kPad);
  };
  try {
    detail::pooledPaint(p, [&] {
      for (size_t i = first; i < std::min(last, drawings.size()); ++i) {
        const auto& d = drawings[i];
        if (d->pane == paneId && d->kind != TnDrawKind::text && reaches(*d))
          paintOne(c, pane, p, theme, *d, d == selected_);
      }
    });
  } catch (...) {
    heldLabels_ = nullptr;
    partial_ = false;
    throw;
  }
  heldLabels_ = nullptr;
  partial_ = false;
}

bool TnDrawingLayer::meetsWithin(double left, double top, double right, double bottom, double pad) const {
  for (const QRectF& r : within_)
    if (!(right + pad < r.left() || left - pad > r.right() || bottom + pad < r.top() || top - pad > r.bottom()))
      return true;
  return false;
}

void TnDrawingLayer::areasOf(const TnChartPane& pane, const TnChartTheme& theme, QSizeF size, const TnDrawing& d,
                             QPointF A, QPointF B, bool highlighted, std::vector<QRectF>& areas) {
  const QRectF plot = pane.plotRect;
  // Lines, fills, labels and notes are drawn within the plot; a device pixel of its edge may take some.
  const QRectF inPlot = plot.adjusted(-1, -1, 1, 1);
  // Half the widest stroke and the smoothing around it; the anchor rings of a selected drawing (4.5 and half
  // their pen) and the smoothing around them.
  constexpr double kStroke = 3, kRing = 7;
  const auto add = [&](QRectF r, double pad, const QRectF& within) {
    r = r.adjusted(-pad, -pad, pad, pad).intersected(within);
    if (!r.isEmpty()) areas.push_back(r);
  };
  const auto box = [](QPointF a, QPointF b) { return QRectF(a, b).normalized(); };
  if (highlighted) {
    add(box(A, A), kRing, inPlot);
    if (d.b) add(box(B, B), kRing, inPlot);
  }
  switch (d.kind) {
    case TnDrawKind::trend: {
      const QPointF E = trendEnd(d, A, B, plot);
      // A slanted line in pieces about 24 px long, so that its rectangles keep near it.
      const double w = std::fabs(E.x() - A.x()), h = std::fabs(E.y() - A.y());
      const int pieces =
          std::isfinite(w + h) && std::min(w, h) > 8 ? static_cast<int>(std::clamp(std::max(w, h) / 24, 1.0, 32.0)) : 1;
      for (int k = 0; k < pieces; ++k)
        add(box(A + (E - A) * (static_cast<double>(k) / pieces), A + (E - A) * (static_cast<double>(k + 1) / pieces)),
            kStroke, inPlot);
      break;
    }
    case TnDrawKind::hline: {
      add(QRectF(QPointF(plot.left(), A.y()), QPointF(plot.right(), A.y())), kStroke, inPlot);
      // The level's price on the axis, as paint places it (the height is the same for every price).
      const double y = A.y();
      if (!(y >= pane.rect.top() && y <= pane.rect.bottom())) break;
      const double bh = levelHeight_ + 5;
      const double top = std::clamp(y - bh / 2, pane.rect.top(), std::max(pane.rect.top(), pane.rect.bottom() - bh));
      add(QRectF(QPointF(plot.right(), top), QPointF(size.width(), top + bh)), 3, pane.rect.adjusted(0, -1, 0, 1));
      break;
    }
    case TnDrawKind::rect: add(box(A, B), kStroke, inPlot); break;
    case TnDrawKind::fib: {
      if (!d.b) break;
      // The bands and levels run to the plot's right edge; the labels stand above their levels.
      const double above = fibHeight_ + 3;
      const QRectF r = box(A, B);
      add(QRectF(QPointF(r.left(), r.top() - above), QPointF(std::max(r.right(), plot.right()), r.bottom())), kStroke,
          inPlot);
      break;
    }
    case TnDrawKind::text:
      // The box and its anchor dot are blended from small images two device pixels wider.
      add(noteBox(theme, d, A), kStroke, inPlot);
      add(box(A, A), 5, inPlot);
      break;
  }
}

bool TnDrawingLayer::placeLabels(TnChartController& c, const TnChartPane& pane) {
  const std::string paneId = paneId_.toStdString();
  size_t k = 0;
  for (const auto& d : drawings) {
    if (d->pane != paneId || d->kind != TnDrawKind::fib || !d->b) continue;
    if (k + 7 > labels_.size()) return false;
    const double left = fibLabelLeft(px(c, pane, d->a), px(c, pane, *d->b), pane.plotRect);
    for (int i = 0; i < 7; ++i) labels_[k++].left = left;
  }
  return k == labels_.size();
}

std::pair<int, int> TnDrawingLayer::contentRows(TnChartController& c, const TnChartPane& pane, double dpr,
                                                int height) {
  const QRectF plot = pane.plotRect;
  const std::string paneId = paneId_.toStdString();
  double lo = INFINITY, hi = -INFINITY;
  for (const auto& d : drawings) {
    if (d->pane != paneId || d->kind == TnDrawKind::text) continue;
    const QPointF A = px(c, pane, d->a), B = d->b ? px(c, pane, *d->b) : A;
    if (d->kind == TnDrawKind::trend && d->extend && A.x() != B.x() && A.y() != B.y()) {
      // Runs on to the plot's edge, anywhere in its height.
      lo = plot.top();
      hi = plot.bottom();
      break;
    }
    lo = std::min({lo, A.y(), B.y()});
    hi = std::max({hi, A.y(), B.y()});
  }
  // The anchor rings, the widest stroke and a device pixel of smoothing.
  constexpr double kPad = 8;
  lo = std::max(lo - kPad, plot.top());
  hi = std::min(hi + kPad, plot.bottom());
  if (!(hi > lo)) return {0, 0};
  const int top = std::clamp(static_cast<int>(std::floor(lo * dpr)) - 1, 0, height);
  const int bottom = std::clamp(static_cast<int>(std::ceil(hi * dpr)) + 1, 0, height);
  return {top, bottom};
}

bool TnDrawingLayer::shiftPicture(TnChartController& c, const TnChartPane& pane, double dpr, int shift) {
  const int w = picture_.width(), h = picture_.height();
  const QRectF plot = pane.plotRect;
  // The plot in whole device pixels, taken wide: what lies outside it stays transparent.
  const int left = std::clamp(static_cast<int>(std::floor(plot.left() * dpr)), 0, w);
  const int right = std::clamp(static_cast<int>(std::ceil(plot.right() * dpr)), 0, w);
  // Rows without lines or fills stay transparent, moved or not.
  const int top = std::clamp(pictureRows_.first, 0, h), bottom = std::clamp(pictureRows_.second, 0, h);
  // Lines cut off at a plot edge (levels, Fibonacci lines, extended trends) and their smoothed ends reach a
  // few pixels in from it: those columns are painted again at both edges.
  const int margin = static_cast<int>(std::ceil(3 * dpr)) + 1;
  const int moved = std::abs(shift);
  const int keep = right - left - 2 * margin - moved;
  if (keep <= 0 || moved > (right - left) / 2) return false;
  // Until the edges are painted the picture stands for no view (a throw from a paint leaves it so).
  pictureKey_.clear();
  const int from = shift < 0 ? left + margin + moved : left + margin;
  const int to = from + shift;
  // The columns painted again: the uncovered ones with the edge's margin on one side, the margin on the other.
  const int stripA = left + margin + std::max(shift, 0), stripB = right - margin - std::max(-shift, 0);
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(picture_.scanLine(y));
    std::memmove(row + to, row + from, static_cast<size_t>(keep) * sizeof(uint32_t));
    std::fill(row + left, row + stripA, 0u);
    std::fill(row + stripB, row + right, 0u);
  }
  QPainter p(&picture_);
  p.setRenderHint(QPainter::Antialiasing, true);
  for (const auto& [x0, x1] : {std::pair{left, stripA}, std::pair{stripB, right}}) {
    const QRectF strip(QPointF(x0 / dpr, plot.top()), QPointF(x1 / dpr, plot.bottom()));
    p.setClipRect(plot);
    p.setClipRect(strip, Qt::IntersectClip);
    paintShapes(c, pane, p, std::span<const QRectF>(&strip, 1));
  }
  p.end();
  return true;
}

void TnDrawingLayer::areasInto(TnChartController& c, const TnChartPane& pane, const TnChartTheme& theme, QSizeF size,
                               ShownDrawing& n) {
  n.area0 = static_cast<uint32_t>(scratchAreas_.size());
  const TnDrawing& d = *n.drawing;
  const QPointF A = px(c, pane, d.a), B = d.b ? px(c, pane, *d.b) : A;
  areasOf(pane, theme, size, d, A, B, scratchKey_[n.key0] >= 2, scratchAreas_);
  n.area1 = static_cast<uint32_t>(scratchAreas_.size());
}

void TnDrawingLayer::allAreas(TnChartController& c, const TnChartPane& pane, QSizeF size) {
  const TnChartTheme& theme = themeOf(c);
  scratchAreas_.clear();
  for (ShownDrawing& n : scratchShown_) areasInto(c, pane, theme, size, n);
}

bool TnDrawingLayer::changedSince(TnChartController& c, const TnChartPane& pane, QSizeF size,
                                  std::vector<QRectF>& out, bool pictureOnly) {
  out.clear();
  if (sharedKeys_ != scratchSharedKeys_ || view_ != scratchView_ || pictureKey_.size() < sharedKeys_ || scratchKey_.size() < sharedKeys_ ||
      !std::equal(pictureKey_.begin(), pictureKey_.begin() + static_cast<ptrdiff_t>(sharedKeys_), scratchKey_.begin()))
    return false;
  const auto equal = [this](const ShownDrawing& o, const ShownDrawing& n) {
    return o.key1 - o.key0 == n.key1 - n.key0 && o.xs1 - o.xs0 == n.xs1 - n.xs0 &&
           std::equal(pictureKey_.begin() + o.key0, pictureKey_.begin() + o.key1, scratchKey_.begin() + n.key0) &&
           std::equal(pictureXs_.begin() + o.xs0, pictureXs_.begin() + o.xs1, scratchXs_.begin() + n.xs0);
  };
  matched_.assign(scratchShown_.size(), -1);
  oldKept_.assign(shown_.size(), 0);
  // Mostly the same drawings at the same places in the list; else found by their address.
  bool inPlace = shown_.size() == scratchShown_.size();
  for (size_t i = 0; inPlace && i < shown_.size(); ++i) inPlace = shown_[i].drawing == scratchShown_[i].drawing;
  if (!inPlace) {
    byDrawing_.clear();
    for (size_t i = 0; i < shown_.size(); ++i) byDrawing_[shown_[i].drawing] = static_cast<uint32_t>(i);
  }
  // The unchanged drawings must keep their order: where two overlap, the later one is on top.
  int64_t last = -1;
  size_t changed = 0;
  constexpr size_t kMostChanged = 24;
  for (size_t j = 0; j < scratchShown_.size(); ++j) {
    int64_t i = -1;
    if (inPlace) {
      i = static_cast<int64_t>(j);
    } else if (auto it = byDrawing_.find(scratchShown_[j].drawing); it != byDrawing_.end()) {
      i = it->second;
    }
    if (i >= 0 && equal(shown_[static_cast<size_t>(i)], scratchShown_[j])) {
      if (i <= last) return false;
      last = i;
      matched_[j] = static_cast<int32_t>(i);
      oldKept_[static_cast<size_t>(i)] = 1;
    } else if (++changed > kMostChanged) {
      return false;
    }
  }
  for (size_t i = 0; i < shown_.size(); ++i)
    if (!oldKept_[i] && ++changed > 2 * kMostChanged) return false;
  // The areas of the unchanged drawings are as they were; those of the others are found anew.
  const TnChartTheme& theme = themeOf(c);
  scratchAreas_.clear();
  for (size_t j = 0; j < scratchShown_.size(); ++j) {
    ShownDrawing& n = scratchShown_[j];
    if (matched_[j] < 0) {
      areasInto(c, pane, theme, size, n);
      continue;
    }
    const ShownDrawing& o = shown_[static_cast<size_t>(matched_[j])];
    n.area0 = static_cast<uint32_t>(scratchAreas_.size());
    scratchAreas_.insert(scratchAreas_.end(), areas_.begin() + o.area0, areas_.begin() + o.area1);
    n.area1 = static_cast<uint32_t>(scratchAreas_.size());
  }
  for (size_t j = 0; j < scratchShown_.size(); ++j) {
    const ShownDrawing& n = scratchShown_[j];
    if (matched_[j] < 0 && (n.inPicture || !pictureOnly))
      out.insert(out.end(), scratchAreas_.begin() + n.area0, scratchAreas_.begin() + n.area1);
  }
  for (size_t i = 0; i < shown_.size(); ++i) {
    const ShownDrawing& o = shown_[i];
    if (!oldKept_[i] && (o.inPicture || !pictureOnly))
      out.insert(out.end(), areas_.begin() + o.area0, areas_.begin() + o.area1);
  }
  return true;
}

bool TnDrawingLayer::changedRegion(TnChartController& c, QSizeF size, double dpr, std::vector<QRectF>& out) {
  TnChartPane* pane = paneOf(c);
  if (pane == nullptr || wholeChange_ || pictureKey_.empty() || picture_.isNull()) return false;
  pictureKey(c, *pane, size, dpr, scratchKey_, scratchXs_);
  if (!changedSince(c, *pane, size, dirty_, false)) return false;
  if (const TnDrawing* by = splitBy(pictureChanged()); by != split_) {
    // Blended apart or together, the drawings from the split on differ by a level where they overlap others.
    constexpr size_t kMostMoved = 64;
    size_t moved = 0;
    const auto from = [&](const std::vector<ShownDrawing>& list, const std::vector<QRectF>& areas,
                          const TnDrawing* at) {
      if (at == nullptr) return true;
      auto it =
          std::find_if(list.begin(), list.end(), [at](const ShownDrawing& n) { return n.drawing == at; });
      if (it == list.end()) return false;
      for (; it != list.end(); ++it) {
        if (!it->inPicture) continue;
        if (++moved > kMostMoved) return false;
        dirty_.insert(dirty_.end(), areas.begin() + it->area0, areas.begin() + it->area1);
      }
      return true;
    };
    if (!from(shown_, areas_, split_) || !from(scratchShown_, scratchAreas_, by)) return false;
  }
  out.insert(out.end(), dirty_.begin(), dirty_.end());
  return true;
}

bool TnDrawingLayer::pictureChanged() const {
  for (size_t j = 0; j < scratchShown_.size(); ++j)
    if (scratchShown_[j].inPicture && matched_[j] < 0) return true;
  for (size_t i = 0; i < shown_.size(); ++i)
    if (shown_[i].inPicture && !oldKept_[i]) return true;
  return false;
}

const TnDrawing* TnDrawingLayer::splitBy(bool changed) const {
  const std::string paneId = paneId_.toStdString();
  // Looked up by address first: the last one dragged may have been removed since.
  const auto inPicture = [&](const TnDrawing* d) {
    return d != nullptr &&
           std::any_of(drawings.begin(), drawings.end(), [d](const auto& x) { return x.get() == d; }) &&
           d->pane == paneId && d->kind != TnDrawKind::text;
  };
  if (dragPart_ >= 0 && inPicture(selected_.get())) return selected_.get();
  if (!changed && inPicture(split_)) return split_;
  return nullptr;
}

QRect TnDrawingLayer::deviceBounds(std::span<const QRectF> areas, double dpr, int w, int h) {
  QRectF u;
  for (const QRectF& r : areas) u = u.united(r);
  if (u.isEmpty()) return {};
  const int x0 = std::clamp(static_cast<int>(std::floor(u.left() * dpr)) - 1, 0, w);
  const int x1 = std::clamp(static_cast<int>(std::ceil(u.right() * dpr)) + 1, x0, w);
  const int y0 = std::clamp(static_cast<int>(std::floor(u.top() * dpr)) - 1, 0, h);
  const int y1 = std::clamp(static_cast<int>(std::ceil(u.bottom() * dpr)) + 1, y0, h);
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

namespace {

// Makes a device rectangle of a premultiplied image transparent.
void clearRect(QImage& img, const QRect& r) {
  const QRect in = r.intersected(img.rect());
  for (int y = in.top(); y <= in.bottom(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    std::fill(row + in.left(), row + in.left() + in.width(), 0u);
  }
}

}  // namespace

void TnDrawingLayer::paintSplit(TnChartController& c, const TnChartPane& pane, double dpr, QSize device,
                                const TnDrawing& by, bool othersKept) {
  const int w = device.width(), h = device.height();
  const std::string paneId = paneId_.toStdString();
  const size_t at = static_cast<size_t>(
      std::find_if(drawings.begin(), drawings.end(), [&by](const auto& x) { return x.get() == &by; }) -
      drawings.begin());
  const auto shown = std::find_if(scratchShown_.begin(), scratchShown_.end(),
                                  [&by](const ShownDrawing& n) { return n.drawing == &by; });
  const std::span<const QRectF> areas(scratchAreas_.data() + shown->area0, shown->area1 - shown->area0);
  const bool anyAbove = std::any_of(
      drawings.begin() + static_cast<ptrdiff_t>(std::min(at + 1, drawings.size())), drawings.end(),
      [&paneId](const auto& d) { return d->pane == paneId && d->kind != TnDrawKind::text; });
  const auto fits = [w, h](const QImage& img) { return img.width() == w && img.height() == h; };
  const auto stroke = [&](QImage& img, size_t first, size_t last) {
    QPainter p(&img);
    p.setClipRect(pane.plotRect);
    p.setRenderHint(QPainter::Antialiasing, true);
    paintShapes(c, pane, p, {}, first, last);
  };
  // A kept image of the device's size, transparent where it held anything.
  const auto prepare = [&](QImage& img, const QRect& held) {
    if (!fits(img)) {
      img = QImage(w, h, QImage::Format_ARGB32_Premultiplied);
      img.fill(Qt::transparent);
    } else {
      clearRect(img, held);
    }
    img.setDevicePixelRatio(dpr);
  };
  const auto rowsRect = [w](std::pair<int, int> rows) {
    return QRect(0, rows.first, w, rows.second - rows.first);
  };
  if (othersKept && fits(picture_) && fits(dragged_) && (!anyAbove || fits(above_))) {
    if (matched_[static_cast<size_t>(shown - scratchShown_.begin())] >= 0) {
      pictureUse_ = PictureUse::kept;
      return;
    }
    // Only the dragged drawing changed: its picture alone is painted again, and its labels replaced.
    pictureUse_ = PictureUse::patched;
    pictureKey_.clear();  // until painted
    const QRect held = draggedRect_;
    draggedRect_ = QRect(0, 0, w, h);
    clearRect(dragged_, held);
    std::vector<HeldLabel> after(
        labels_.begin() + static_cast<ptrdiff_t>(draggedLabels_ + draggedLabelCount_), labels_.end());
    labels_.resize(draggedLabels_);
    stroke(dragged_, at, at + 1);
    draggedLabelCount_ = labels_.size() - draggedLabels_;
    labels_.insert(labels_.end(), std::make_move_iterator(after.begin()),
                   std::make_move_iterator(after.end()));
    draggedRect_ = deviceBounds(areas, dpr, w, h);
    return;
  }
  pictureUse_ = PictureUse::painted;
  pictureKey_.clear();  // until painted
  labels_.clear();
  // Until painted, any pixel may hold something (a throw leaves the pictures for a whole clear).
  prepare(picture_, rowsRect(pictureRows_));
  pictureRows_ = {0, h};
  stroke(picture_, 0, at);
  draggedLabels_ = labels_.size();
  prepare(dragged_, draggedRect_);
  draggedRect_ = QRect(0, 0, w, h);
  stroke(dragged_, at, at + 1);
  draggedLabelCount_ = labels_.size() - draggedLabels_;
  if (anyAbove) {
    prepare(above_, rowsRect(aboveRows_));
    aboveRows_ = {0, h};
    stroke(above_, at + 1, drawings.size());
  } else {
    above_ = QImage();
  }
  // The rows of every drawing's lines and fills hold those of the drawings below and above.
  pictureRows_ = contentRows(c, pane, dpr, h);
  aboveRows_ = anyAbove ? pictureRows_ : std::pair{0, 0};
  draggedRect_ = deviceBounds(areas, dpr, w, h);
}

bool TnDrawingLayer::patchPicture(TnChartController& c, const TnChartPane& pane, double dpr) {
  const int w = picture_.width(), h = picture_.height();
  QRegion region;
  for (const QRectF& r : dirty_) {
    const QRectF a = detail::alignedOut(r, dpr);
    if (a.isNull()) return false;
    region += a.toRect();
  }
  // Qt cuts a line at the clip's bounding rectangle before smoothing it, which moves its pixels by a level:
  // the clip also holds the plot's two far corners, so that its bounds are the plot's as in a whole paint,
  // and those corners are painted again too.
  const QRectF plot = pane.plotRect;
  std::array<QRectF, 2> corners = {QRectF(plot.topLeft() - QPointF(1, 1), QSizeF(2, 2)),
                                   QRectF(plot.bottomRight() - QPointF(1, 1), QSizeF(2, 2))};
  if (!region.isEmpty()) {
    for (QRectF& r : corners) {
      r = detail::alignedOut(r, dpr);
      if (r.isNull()) return false;
      region += r.toRect();
    }
  }
  // Until the patch is done the picture stands for no view (a throw from a paint leaves it so).
  pictureKey_.clear();
  int top = pictureRows_.first, bottom = pictureRows_.second;
  for (const QRect& r : region) {
    const int x0 = std::clamp(static_cast<int>(std::lround(r.left() * dpr)), 0, w);
    const int x1 = std::clamp(static_cast<int>(std::lround((r.right() + 1) * dpr)), x0, w);
    const int y0 = std::clamp(static_cast<int>(std::lround(r.top() * dpr)), 0, h);
    const int y1 = std::clamp(static_cast<int>(std::lround((r.bottom() + 1) * dpr)), y0, h);
    for (int y = y0; y < y1; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(picture_.scanLine(y));
      std::fill(row + x0, row + x1, 0u);
    }
    if (y1 > y0) {
      top = std::min(top, y0);
      bottom = std::max(bottom, y1);
    }
  }
  if (top >= bottom) top = bottom = 0;
  pictureRows_ = {top, bottom};
  if (!region.isEmpty()) {
    QPainter p(&picture_);
    p.setClipRect(pane.plotRect);
    p.setClipRegion(region, Qt::IntersectClip);
    p.setRenderHint(QPainter::Antialiasing, true);
    std::vector<QRectF> within;
    for (const QRect& r : region) within.emplace_back(r.left(), r.top(), r.width(), r.height());
    paintShapes(c, pane, p, within);
    p.end();
  }
  // The Fibonacci labels in list order: those of unchanged drawings as they were, the others laid out anew.
  const TnChartTheme& theme = themeOf(c);
  std::vector<HeldLabel> labels;
  labels.reserve(labels_.size());
  for (size_t j = 0; j < scratchShown_.size(); ++j) {
    const ShownDrawing& n = scratchShown_[j];
    if (n.labels < 0) continue;
    if (matched_[j] >= 0 && shown_[static_cast<size_t>(matched_[j])].labels >= 0 &&
        static_cast<size_t>(shown_[static_cast<size_t>(matched_[j])].labels) + 7 <= labels_.size()) {
      const auto from = labels_.begin() + shown_[static_cast<size_t>(matched_[j])].labels;
      labels.insert(labels.end(), from, from + 7);
    } else {
      const TnDrawing& d = *n.drawing;
      const QPointF A = px(c, pane, d.a), B = px(c, pane, *d.b);
      for (int i = 0; i < 7; ++i) labels.push_back(fibLabel(c, pane, theme, d, A, B, i));
    }
  }
  labels_ = std::move(labels);
  return true;
}

void TnDrawingLayer::paint(TnChartController& c, QPainter& canvas, QSizeF size) {
  TnChartPane* pane = paneOf(c);
  if (pane == nullptr) return;
  wholeChange_ = false;
  const TnChartTheme& theme = themeOf(c);
  const std::string paneId = paneId_.toStdString();
  QPaintDevice* device = canvas.device();
  // The kept picture stands for a plain paint into an image: any other canvas state paints directly. A clip
  // (a kept chart image brought up to date in a strip) blends the same picture, so that the strip's pixels are
  // those of a whole paint; what lies wholly outside the clip is not drawn at all.
  const bool keepable = device != nullptr && device->devType() == QInternal::Image &&
                        canvas.worldTransform().isIdentity() && canvas.opacity() == 1.0 &&
                        canvas.compositionMode() == QPainter::CompositionMode_SourceOver;
  const QRectF reach = canvas.hasClipping() ? canvas.clipBoundingRect() : QRectF(QPointF(0, 0), size);
  // A part painted again for an edit is a clip of a few rectangles, whose bounds hold many texts that meet
  // none of them: such a text would leave no pixel, so it is passed over too.
  const QRegion clip = canvas.hasClipping() ? canvas.clipRegion() : QRegion();
  const bool pieces = clip.rectCount() > 1;
  // Text and boxes reach a little beyond their measured box (glyph overhang, smoothing).
  const auto meets = [&](const QRectF& r) {
    const QRectF grown = r.adjusted(-3, -3, 3, 3);
    return reach.intersects(grown) && (!pieces || clip.intersects(grown.toAlignedRect()));
  };
  // Fibonacci labels and notes are drawn within the plot only.
  const QRectF plotReach = reach.intersected(pane->plotRect);
  const auto meetsPlot = [&](const QRectF& r) {
    const QRectF grown = r.adjusted(-3, -3, 3, 3);
    return plotReach.intersects(grown) && (!pieces || clip.intersects(grown.toAlignedRect()));
  };
  canvas.save();
  canvas.setClipRect(pane->plotRect, Qt::IntersectClip);
  canvas.setRenderHint(QPainter::Antialiasing, true);
  // The lines and large translucent fills go first, in list order, in one stretch on a pooled thread: Qt
  // would otherwise hand every large fill to its pool and wait, hundreds of times a frame. They are kept as a
  // picture while nothing they depend on changes, so a frame that only moves the crosshair blends one image.
  // Text is drawn on this thread only and always into the canvas (text blended into a transparent picture
  // would not look the same), so the Fibonacci labels follow above them, then the notes (boxes with text),
  // then the drawing being made.
  try {
    if (!keepable) {
      picture_ = QImage();
      dragged_ = QImage();
      above_ = QImage();
      pictureKey_.clear();
      labels_.clear();
      paintShapes(c, *pane, canvas);
    } else {
      const double dpr = device->devicePixelRatioF();
      const bool pannable = pictureKey(c, *pane, size, dpr, scratchKey_, scratchXs_);
      // Split while a drawing is dragged (and after, while nothing in the picture changes).
      const TnDrawing* by = nullptr;
      bool told = false;
      if (split_ != nullptr || dragPart_ >= 0) {
        told = !pictureKey_.empty() && changedSince(c, *pane, size, dirty_, true);
        by = splitBy(!pictureKey_.empty() && (!told || pictureChanged()));
        if (by == nullptr && split_ != nullptr) {
          // Back to one picture, painted whole (the kept one holds only the drawings below the split).
          split_ = nullptr;
          dragged_ = QImage();
          above_ = QImage();
          pictureKey_.clear();
        }
      }
      const bool same = !picture_.isNull() && scratchKey_ == pictureKey_ && picture_.width() == device->width() &&
                        picture_.height() == device->height() && scratchXs_.size() == pictureXs_.size();
      // A pan moves every anchor by the same whole number of device pixels: the picture moves with them.
      int shift = 0;
      if (same && pannable && !scratchXs_.empty() && scratchXs_ != pictureXs_) {
        const double d = scratchXs_.front() - pictureXs_.front();
        bool alike = std::isfinite(d);
        for (size_t i = 1; alike && i < scratchXs_.size(); ++i)
          alike = std::fabs(scratchXs_[i] - pictureXs_[i] - d) <= 1e-9 * std::max(1.0, std::fabs(scratchXs_[i]));
        const double devicePx = d * dpr;
        if (alike && std::fabs(devicePx - std::round(devicePx)) <= 1e-6 && std::fabs(devicePx) < 1e6)
          shift = static_cast<int>(std::round(devicePx));
      }
      const auto keepScratch = [this] {
        std::swap(pictureKey_, scratchKey_);
        std::swap(pictureXs_, scratchXs_);
        std::swap(shown_, scratchShown_);
        std::swap(areas_, scratchAreas_);
        sharedKeys_ = scratchSharedKeys_;
        view_ = scratchView_;
      };
      const bool sized = !picture_.isNull() && picture_.width() == device->width() &&
                         picture_.height() == device->height();
      // Every drawing in the picture but the split one as it was, with as many below it as before.
      const auto othersKept = [&] {
        if (!told || by != split_) return false;
        size_t below = 0, oldBelow = 0;
        bool seen = false, oldSeen = false;
        for (size_t j = 0; j < scratchShown_.size(); ++j) {
          const ShownDrawing& n = scratchShown_[j];
          if (!n.inPicture) continue;
          if (n.drawing == by) {
            seen = true;
          } else if (matched_[j] < 0) {
            return false;
          } else if (!seen) {
            ++below;
          }
        }
        for (size_t i = 0; i < shown_.size(); ++i) {
          const ShownDrawing& o = shown_[i];
          if (!o.inPicture) continue;
          if (o.drawing == split_) {
            oldSeen = true;
          } else if (!oldKept_[i]) {
            return false;
          } else if (!oldSeen) {
            ++oldBelow;
          }
        }
        return seen && oldSeen && below == oldBelow;
      };
      if (by != nullptr) {
        if (!told) allAreas(c, *pane, size);
        paintSplit(c, *pane, dpr, QSize(device->width(), device->height()), *by, othersKept());
        split_ = by;
        keepScratch();
      } else if (same && scratchXs_ == pictureXs_ && scratchShown_.size() == shown_.size()) {
        pictureUse_ = PictureUse::kept;
        // The same drawings as the picture's, in the same places: their areas are as they were.
        for (size_t i = 0; i < shown_.size(); ++i) shown_[i].drawing = scratchShown_[i].drawing;
        view_ = scratchView_;
      } else if (shift != 0 && shiftPicture(c, *pane, dpr, shift) && placeLabels(c, *pane)) {
        pictureUse_ = PictureUse::shifted;
        allAreas(c, *pane, size);
        keepScratch();
      } else if (sized && !pictureKey_.empty() && changedSince(c, *pane, size, dirty_, true) &&
                 patchPicture(c, *pane, dpr)) {
        pictureUse_ = PictureUse::patched;
        keepScratch();
      } else {
        pictureUse_ = PictureUse::painted;
        pictureKey_.clear();
        if (picture_.width() != device->width() || picture_.height() != device->height()) {
          picture_ = QImage(device->width(), device->height(), QImage::Format_ARGB32_Premultiplied);
          picture_.fill(Qt::transparent);
        } else {
          // Only the rows of the last lines and fills hold anything (a whole plot at dpr 2 is 20 MB to clear).
          const int top = std::clamp(pictureRows_.first, 0, picture_.height());
          const int bottom = std::clamp(pictureRows_.second, top, picture_.height());
          if (bottom > top)
            std::memset(picture_.scanLine(top), 0, static_cast<size_t>(bottom - top) * picture_.bytesPerLine());
        }
        // Until the paint is done any row may hold something (a throw leaves the picture for a whole clear).
        pictureRows_ = {0, picture_.height()};
        picture_.setDevicePixelRatio(dpr);
        QPainter p(&picture_);
        p.setClipRect(pane->plotRect);
        p.setRenderHint(QPainter::Antialiasing, true);
        labels_.clear();
        paintShapes(c, *pane, p);
        p.end();
        pictureRows_ = contentRows(c, *pane, dpr, picture_.height());
        allAreas(c, *pane, size);
        keepScratch();
      }
      // Only the rows that hold lines or fills, across the plot: the rest of the picture is transparent.
      const QRectF plot = pane->plotRect;
      const int left = std::clamp(static_cast<int>(std::floor(plot.left() * dpr)), 0, picture_.width());
      const int right = std::clamp(static_cast<int>(std::ceil(plot.right() * dpr)), 0, picture_.width());
      const auto blend = [&](const QImage& img, QRect r) {
        if (!r.isEmpty())
          canvas.drawImage(QRectF(r.left() / dpr, r.top() / dpr, r.width() / dpr, r.height() / dpr), img,
                           QRectF(r));
      };
      const auto rows = [&](std::pair<int, int> r) {
        return QRect(left, r.first, right - left, r.second - r.first);
      };
      blend(picture_, rows(pictureRows_));
      if (by != nullptr) {
        blend(dragged_, draggedRect_);
        if (!above_.isNull()) blend(above_, rows(aboveRows_));
      }
    }
  } catch (...) {
    canvas.restore();
    throw;
  }
  const auto labelBox = [](const HeldLabel& l) {
    return QRectF(l.left, l.bottom - l.laid->height(), l.laid->width(), l.laid->height());
  };
  for (HeldLabel& l : labels_) {
    // Most labels lie outside a clip that repaints a part: they are passed over without a look-up.
    if (l.laid && !meetsPlot(labelBox(l))) continue;
    const TnChartTextStyle& st = style(theme, kFibLabel, l.color);
    if (!l.laid) {
      l.laid = text_.get(l.text, st);
      if (!meetsPlot(labelBox(l))) continue;
    }
    text_.draw(canvas, *l.laid, l.text, st, l.left, l.bottom, 0, 1);
  }
  for (const auto& d : drawings) {
    if (d->pane != paneId || d->kind != TnDrawKind::text) continue;
    // The box with its outline and anchor dot; a note far above or below the clip, or right of it, is passed
    // over before its text is looked up (its box stands within 60 px above its anchor).
    const QPointF A = px(c, *pane, d->a);
    if (!meetsPlot(QRectF(QPointF(A.x() - 3, A.y() - 60), QPointF(std::max(A.x() + 3, plotReach.right() + 4), A.y() + 3))))
      continue;
    if (!meetsPlot(noteBox(theme, *d, A).united(QRectF(A.x() - 3, A.y() - 3, 6, 6)))) continue;
    paintOne(c, *pane, canvas, theme, *d, d == selected_);
  }
  if (pending_) paintOne(c, *pane, canvas, theme, *pending_, true);
  canvas.restore();

  // Level prices stand on the price axis, outside the plot's clip.
  const double plotRight = pane->plotRect.right();
  for (const auto& d : drawings) {
    if (d->pane != paneId || d->kind != TnDrawKind::hline) continue;
    const double y = pane->rect.top() + pane->priceScale.yOf(d->a.p);
    if (!(y >= pane->rect.top() && y <= pane->rect.bottom())) continue;
    // A label far above or below the clip is passed over before its price is written (its box is about 20 px).
    if (!meets(QRectF(QPointF(plotRight + 1, y - 30), QPointF(size.width(), y + 30)))) continue;
    const QString text = QString::fromStdString(formatPrice(c.decimals, d->a.p));
    const TnChartTextStyle& st = style(theme, kLevelLabel, Qt::white);
    const auto laid = text_.get(text, st);
    const double bh = (laid ? laid->height() : 0) + 5;
    const double top = std::clamp(y - bh / 2, pane->rect.top(), std::max(pane->rect.top(), pane->rect.bottom() - bh));
    if (!meets(QRectF(QPointF(plotRight + 1, top), QPointF(size.width(), top + bh)))) continue;
    canvas.save();
    canvas.setRenderHint(QPainter::Antialiasing, true);
    paintBox(canvas, {QRectF(QPointF(plotRight + 1, top), QPointF(size.width(), top + bh)), 2,
                      paletteColor(theme, d->color), Qt::transparent, {}, 0, Qt::transparent});
    canvas.restore();
    text_.draw(canvas, text, st, plotRight + 8, top + 2.5);
  }
}

}  // namespace tn
