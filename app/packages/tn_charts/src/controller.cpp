/*
 * Holds the state of a chart, from panes and layers to the time scale and crosshair, and announces
 * changes through signals that views connect to. A change of structure lays the panes out again
 * before it is announced, whereas pans and zooms move the time scale, clamp it to the bars and
 * then repaint. The repaint methods differ in how much of the renderer's kept drawing they
 * discard, so the choice between them matters for cost and correctness. After disposal the view,
 * crosshair and repaint calls return at once.
 */
#include "tn_charts/controller.h"

#include <QMetaObject>
#include <QtGlobal>
#include <algorithm>
#include <cmath>

using tn::detail::toIndex;

namespace {
// Subtracted from the height in layout and in both axis hit tests, which must agree.
constexpr double kTimeAxis = 22;

void installQtErrorHandler() {
  // The static initialiser runs once per process, however many controllers are created.
  static const bool done = [] {
    tn::setChartErrorHandler([](std::string_view t) {
      // A string_view need not end in a zero byte, so the length is passed explicitly.
      qCritical("%.*s", static_cast<int>(t.size()), t.data());
    });
    return true;
  }();
  (void)done;
}

double roundHalfAway(double v) { return std::round(v); }
}  // namespace

// ---- statistics ------------------------------------------------------------------------------------------

void TnChartStats::add(double us) {
  // Writes into a ring: next wraps at kSize and overwrites the oldest value, while count keeps
  // growing.
  samples[static_cast<size_t>(next)] = us;
  next = (next + 1) % kSize;
  ++count;
}

void TnChartStats::reset() {
  count = 0;
  next = 0;
  samples.fill(0);
  growthsAtReset = tn::bufferGrowths();
}

double TnChartStats::percentile(double p) const {
  // Before the ring has filled, only the first count slots hold real values.
  const int m = static_cast<int>(std::min<int64_t>(count, kSize));
  if (m == 0) return 0;
  // True only for NaN, which std::clamp would let through; it is treated as 0, the smallest
  // sample.
  if (!(p == p)) p = 0;
  p = std::clamp(p, 0.0, 1.0);
  // Sorts a copy, because sorting the ring itself would lose which sample is the oldest.
  std::copy(samples.begin(), samples.begin() + m, scratch_.begin());
  std::sort(scratch_.begin(), scratch_.begin() + m);
  // Picks the nearest rank without interpolating: with 100 samples and p = 0.95, 99 * 0.95 = 94.05
  // gives index 94.
  return scratch_[static_cast<size_t>(toIndex(roundHalfAway((m - 1) * p), 0, m - 1))];
}

// ---- panes -----------------------------------------------------------------------------------------------

void TnChartPane::addSeries(const std::shared_ptr<TnChartSeries>& s) {
  if (!s) throw std::invalid_argument("a pane cannot hold an empty series");
  if (controller_->isDisposed()) return;
  // Read before the series is appended, so the first one without a slot of its own gets 0.
  s->colorSlot = s->slot >= 0 ? s->slot : static_cast<int>(series.size());
  series.push_back(s);
  // The callback holds the controller pointer, not the pane. It must be unsubscribed before the
  // controller goes away, which remove and dispose do.
  TnChartController* c = controller_;
  s->subscribe([c] { c->onData(); });
  controller_->structure();
}

void TnChartPane::remove(const std::shared_ptr<TnChartSeries>& s) {
  auto it = std::find(series.begin(), series.end(), s);
  if (it == series.end()) return;
  (*it)->unsubscribe();
  // clear() passes a reference into this same vector, so s no longer names the removed series
  // after this line.
  series.erase(it);
  controller_->structure();
}

// The returned reference points into lines and ends when clear() empties it.
TnPriceLine& TnChartPane::addLine(TnPriceLine line) {
  lines.push_back(line);
  controller_->structure();
  return lines.back();
}

void TnChartPane::clear() {
  while (!series.empty()) remove(series.front());
  lines.clear();
}

// ---- controller ------------------------------------------------------------------------------------------

TnChartController::TnChartController(std::shared_ptr<TnBars> bars, Options o)
    : decimals(o.decimals), wheelZoom(o.wheelZoom), bars_(std::move(bars)), theme_(&TnChartTheme::darkSet()) {
  if (!bars_) throw std::invalid_argument("a chart needs bars");
  installQtErrorHandler();
  timelineListener_ = bars_->addListener([this] { onTimeline(); });
  // Sets the baseline, so the first notice is compared with the bars present at construction.
  lastCount_ = bars_->count();
}

TnChartController::~TnChartController() { dispose(); }

TnChartPane& TnChartController::addPane(TnPriceScale scale, QString title, PaneOptions o) {
  // A NaN or infinite weight would spoil the sum in layout and with it the height of the panes.
  // Zero is allowed.
  if (!std::isfinite(o.weight) || o.weight < 0)
    throw std::invalid_argument("pane weight must be a finite number of at least 0");
  if (!std::isfinite(o.minHeight) || o.minHeight < 0)
    throw std::invalid_argument("pane minimum height must be a finite number of at least 0");
  // Panes are held by pointer, so the returned reference stays valid when others are added or
  // moved, until this pane is removed.
  panes_.push_back(std::unique_ptr<TnChartPane>(
      new TnChartPane(*this, scale, std::move(title), std::move(o.id), o.minHeight, o.weight)));
  TnChartPane& p = *panes_.back();
  structure();
  return p;
}

void TnChartController::removePane(TnChartPane& pane) {
  auto it = std::find_if(panes_.begin(), panes_.end(), [&](const auto& p) { return p.get() == &pane; });
  if (it == panes_.end()) return;
  // Unsubscribes the series while the pane still exists. The caller's reference is dead after the
  // erase below.
  pane.clear();
  panes_.erase(it);
  structure();
}

TnChartPane* TnChartController::paneById(QStringView id) const {
  for (const auto& p : panes_)
    if (p->id == id) return p.get();
  return nullptr;
}

void TnChartController::movePane(TnChartPane& pane, size_t index) {
  auto it = std::find_if(panes_.begin(), panes_.end(), [&](const auto& p) { return p.get() == &pane; });
  if (it == panes_.end()) return;
  std::unique_ptr<TnChartPane> held = std::move(*it);
  panes_.erase(it);
  // The index counts positions after the pane has been taken out. Moving A to 1 in A, B, C gives
  // B, A, C, and too large an index means the end.
  index = std::min(index, panes_.size());
  panes_.insert(panes_.begin() + static_cast<std::ptrdiff_t>(index), std::move(held));
}

void TnChartController::addLayer(std::shared_ptr<TnChartLayer> layer) {
  if (!layer || disposed_) return;
  layers_.push_back(layer);
  layer->attach(*this);
  repaint();
}

void TnChartController::layout(QSizeF size) {
  if (disposed_) return;
  size_ = size;
  // The floor of 1 keeps the width positive when the widget is narrower than the price axis.
  timeScale_.width = std::max(1.0, size.width() - priceAxisWidth);
  double total = 0;
  for (const auto& p : panes_) total += p->weight;
  const double avail = size.height() - kTimeAxis;
  double top = 0;
  for (size_t i = 0; i < panes_.size(); ++i) {
    TnChartPane& p = *panes_[i];
    double h;
    // The last pane takes what is left, so rounding leaves no gap: three equal panes in 400 pixels
    // get 133, 133 and 134. If all weights are 0, the last pane gets the whole height.
    if (i + 1 == panes_.size())
      h = avail - top;
    else
      h = static_cast<double>(toIndex(roundHalfAway(avail * p.weight / (total == 0 ? 1 : total)), -1'000'000'000,
                                      1'000'000'000));
    p.rect = QRectF(QPointF(0, top), QPointF(size.width(), top + h));
    p.plotRect = QRectF(QPointF(0, top), QPointF(timeScale_.width, top + h));
    p.priceScale.height = h;
    top += h;
  }
  const int64_t count = n();
  // The first fit waits for both bars and a real width, as 1 is merely the floor set above. It
  // then runs once, until the number of bars shrinks.
  if (!fitted_ && count > 0 && timeScale_.width > 1) {
    if (initialBars)
      timeScale_.showLast(count, *initialBars);
    else
      timeScale_.fit(count);
    fitted_ = true;
  }
  timeScale_.clamp(count);
}

void TnChartController::structure() {
  if (disposed_) return;
  // Before the first real size there is nothing to divide up, but listeners are still told.
  if (size_.width() > 0 && size_.height() > 0) layout(size_);
  emit structureChanged();
  repaint();
}

void TnChartController::repaint() {
  if (disposed_) return;
  // Anything may have changed (a style, a layer, the view): the next base paint starts afresh.
  if (renderer_) renderer_->forgetKept();
  emit baseRepaint();
  emit overlayRepaint();
}

void TnChartController::layerRepaint() {
  if (disposed_) return;
  if (renderer_) renderer_->layersChanged();
  emit baseRepaint();
  emit overlayRepaint();
}

// Leaves the renderer's kept drawing in place, unlike repaint(), so it suits changes in data but
// not in view or style.
void TnChartController::dataRepaint() {
  if (disposed_) return;
  emit baseRepaint();
  emit overlayRepaint();
}

void TnChartController::followUpdate() {
  // The view follows new bars while it is within half a bar of its latest position. With 500 bars
  // and a padding of 5, that position is 504 and the limit 503.5.
  timeScale_.followLatest = timeScale_.rightIndex >= static_cast<double>(n()) - 1 + timeScale_.rightPadding - 0.5;
}

void TnChartController::onTimeline() {
  const int64_t count = n();
  if (count > lastCount_) {
    timeScale_.onAppend(count);
    // A keyboard crosshair resting on the last bar moves on to the new last one. This compares
    // with the old count, so lastCount_ may only be updated afterwards.
    if (crosshair_.keyboard && crosshair_.index == lastCount_ - 1) crosshair_.index = count - 1;
  }
  if (count < lastCount_) fitted_ = false;
  lastCount_ = count;
  dataRepaint();
}

void TnChartController::pan(double dx) {
  if (disposed_ || !std::isfinite(dx)) return;
  timeScale_.pan(dx);
  timeScale_.clamp(n());
  // Must follow the clamp, which can change the rightIndex that is tested.
  followUpdate();
  repaint();
}

void TnChartController::zoom(double factor, double x) {
  if (disposed_ || !std::isfinite(factor) || factor <= 0 || !std::isfinite(x)) return;
  timeScale_.zoom(factor, x);
  timeScale_.clamp(n());
  followUpdate();
  repaint();
}

void TnChartController::goFirst() {
  if (disposed_) return;
  // Puts index -1 at the left edge, so the first bar stands one spacing in. Width 800 and spacing
  // 8 give 99, before the clamp.
  timeScale_.rightIndex = timeScale_.width / timeScale_.spacing - 1;
  timeScale_.clamp(n());
  followUpdate();
  repaint();
}

void TnChartController::goLatest() {
  if (disposed_) return;
  timeScale_.rightIndex = static_cast<double>(n()) - 1 + timeScale_.rightPadding;
  timeScale_.followLatest = true;
  repaint();
}

void TnChartController::reset() {
  if (disposed_) return;
  if (initialBars)
    timeScale_.showLast(n(), *initialBars);
  else
    timeScale_.fit(n());
  for (auto& p : panes_) p->priceScale.autoFit = true;
  repaint();
}

void TnChartController::setScaleMode(TnScaleMode mode, TnChartPane* pane) {
  if (disposed_) return;
  if (!pane) {
    if (panes_.empty()) throw std::logic_error("the chart has no pane");
    pane = panes_.front().get();
  }
  pane->priceScale.mode = mode;
  // Has the price range fitted again under the new mode.
  pane->priceScale.autoFit = true;
  repaint();
}

void TnChartController::setCrosshair(QPointF position) {
  if (disposed_) return;
  const int64_t count = n();
  // Written as a negated comparison so that a NaN x also clears the crosshair. An x left of the
  // plot is accepted and ends at bar 0 if no earlier bar exists.
  if (count == 0 || !(position.x() <= timeScale_.width) || !std::isfinite(position.y())) {
    clearCrosshair();
    return;
  }
  const double idx = roundHalfAway(timeScale_.rightIndex - (timeScale_.width - position.x()) / timeScale_.spacing);
  crosshair_.index = toIndex(idx, 0, count - 1);
  crosshair_.y = position.y();
  crosshair_.pane = -1;
  for (size_t i = 0; i < panes_.size(); ++i) {
    if (panes_[i]->rect.top() <= position.y() && position.y() < panes_[i]->rect.bottom()) {
      crosshair_.pane = static_cast<int>(i);
      break;
    }
  }
  crosshair_.position = position;
  // Marks the crosshair as the pointer's, so the view may clear it when the mouse leaves.
  crosshair_.keyboard = false;
  emit overlayRepaint();
}

void TnChartController::clearCrosshair() {
  if (disposed_ || !crosshair_.visible()) return;
  crosshair_.hide();
  emit overlayRepaint();
}

void TnChartController::stepCrosshair(int delta) {
  if (disposed_) return;
  const int64_t count = n();
  if (count == 0) return;
  // The first step only shows the crosshair, on the last visible bar; delta is not applied.
  if (!crosshair_.visible())
    crosshair_.index = timeScale_.visible(count).last;
  else
    crosshair_.index = std::clamp<int64_t>(crosshair_.index + delta, 0, count - 1);
  crosshair_.keyboard = true;
  crosshair_.pane = panes_.empty() ? -1 : 0;
  // The keyboard chooses a bar but no price, so there is no height to record.
  crosshair_.y = std::numeric_limits<double>::quiet_NaN();
  const double x = timeScale_.xOf(static_cast<double>(crosshair_.index));
  // Scrolls until the bar stands two spacings inside the edge. With spacing 8, an x of -24 pans by
  // 40 and lands at 16.
  if (x < 0) timeScale_.pan(2 * timeScale_.spacing - x);
  if (x > timeScale_.width) timeScale_.pan(timeScale_.width - x - 2 * timeScale_.spacing);
  timeScale_.clamp(count);
  repaint();
}

// The corner right of the plot and below the panes belongs to neither this axis nor the time axis.
bool TnChartController::inPriceAxis(QPointF p) const {
  return p.x() >= timeScale_.width && p.y() < size_.height() - kTimeAxis;
}

bool TnChartController::inTimeAxis(QPointF p) const {
  return p.y() >= size_.height() - kTimeAxis && p.x() < timeScale_.width;
}

int TnChartController::separatorAt(double y, double slop) const {
  // Starts at 1 because the top of the first pane divides nothing. The result is the index of the
  // pane below the separator.
  for (size_t i = 1; i < panes_.size(); ++i)
    if (std::fabs(panes_[i]->rect.top() - y) <= slop) return static_cast<int>(i);
  return -1;
}

void TnChartController::dragSeparator(int i, double dy) {
  if (disposed_ || i < 1 || static_cast<size_t>(i) >= panes_.size() || !std::isfinite(dy)) return;
  TnChartPane& a = *panes_[static_cast<size_t>(i - 1)];
  TnChartPane& b = *panes_[static_cast<size_t>(i)];
  const double ha = a.rect.height(), hb = b.rect.height();
  // A step that would break a minimum height is refused whole, not shortened.
  if (ha + dy < a.minHeight || hb - dy < b.minHeight || ha + hb <= 0) return;
  // The sum of the two weights is kept, so other panes hold their share. Heights 300 and 100 with
  // weights 3 and 1, dragged by 20, become weights 3.2 and 0.8.
  const double w = a.weight + b.weight;
  a.weight = w * (ha + dy) / (ha + hb);
  b.weight = w * (hb - dy) / (ha + hb);
  layout(size_);
  repaint();
}

void TnChartController::scheduleRelayout() {
  // Queued, so the layout runs from the event loop after the current call has returned. Qt drops
  // the call if this object is destroyed first.
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (disposed_) return;
        layout(size_);
        repaint();
      },
      Qt::QueuedConnection);
}

// Can be called early and again from the destructor. Series may outlive the chart, and their
// callbacks hold a raw pointer to it, so they are unsubscribed here.
void TnChartController::dispose() {
  if (disposed_) return;
  bars_->removeListener(timelineListener_);
  for (auto& p : panes_)
    for (auto& s : p->series) s->unsubscribe();
  for (auto& l : layers_) {
    // Caught for each layer, so one that fails does not keep the others or the renderer from being
    // released.
    try {
      l->detach();
    } catch (const std::exception& e) {
      tn::reportChartError(std::string("A chart layer failed to detach: ") + e.what());
    }
  }
  if (renderer_) renderer_->dispose();
  disposed_ = true;
  disconnect(this, nullptr, nullptr, nullptr);
}
