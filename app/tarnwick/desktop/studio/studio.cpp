/*
 * Shows a fitted volatility surface as an interactive widget with a 3-D or heatmap canvas, a
 * read-out, a smile chart and a term-structure chart. The constructor checks the market, fits it
 * and builds the views; a market with a problem yields just a note and leaves field_ null, which
 * the handlers test. Input on the canvas or the pills changes state held in Studio, and the child
 * widgets read that state back when they paint. Changes to the pills or the mode go through
 * rebuild(), while hover and camera moves repaint only what depends on them.
 */
#include "desktop/studio/studio.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>

#include "desktop/studio/view/flat_painters.h"
#include "desktop/studio/view/palette.h"
#include "tn_charts/chart_view.h"
#include "tn_core/format.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/note.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"
#include "tn_design_system/zoom.h"

namespace tn::studio {

namespace {

// These strings are more than captions: press() matches pill labels against them, and the
// constructor compares their lower-case form with the "overlay" option. Renaming one changes both.
const char* greekName(Greek g) {
  switch (g) {
    case Greek::iv:
      return "IV";
    case Greek::delta:
      return "Delta";
    case Greek::gamma:
      return "Gamma";
    case Greek::vega:
      return "Vega";
    case Greek::theta:
      return "Theta";
  }
  return "IV";
}

// One toggle chip in the studio palette.
class Pill : public TnHover {
 public:
  // The pill keeps a reference to the palette, not a copy, so the palette must outlive it. The
  // label also becomes the accessible name, which Studio::pills() reads back.
  Pill(QString label, bool active, bool compact, const Tn& tn, std::function<void()> onTap)
      : TnHover({.onTap = onTap}, nullptr), label_(std::move(label)), active_(active), tn_(tn) {
    style_ = tn.text(compact ? 10.5 : 11.5, active ? tn.accent : tn.ink, false, 500);
    setAccessibleName(label_);
    setCursor(Qt::PointingHandCursor);
    // The text width is rounded up before 20 pixels of padding are added, so a fractional width
    // can't clip the label.
    const int w = static_cast<int>(std::ceil(tnTextWidth(style_, label_))) + 20;
    setFixedSize(w, compact ? 24 : 26);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = tn_.panel, line = tn_.border;
    if (active_) {
      fill = tn_.accent;
      fill.setAlphaF(0.12);
      line = tn_.accent;
    }
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    tnDrawText(p, style_, QRectF(rect()), label_, Qt::AlignCenter, false);
  }

 private:
  QString label_;
  bool active_;
  const Tn& tn_;
  TnTextStyle style_;
};

// A fixed-height strip whose painting is supplied from outside: the Studio constructor sets draw,
// and until then a paint leaves it blank.
class StudioHeader : public QWidget {
 public:
  explicit StudioHeader(Studio* s) : s_(s) { setFixedHeight(24); }
  std::function<void(QPainter&)> draw;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    if (draw) draw(p);
  }

 private:
  Studio* s_;
};

}  // namespace

// ---- canvas

class StudioCanvas : public QWidget {
 public:
  // Without mouse tracking, moves would arrive only while a button is held and hovering would not
  // work. The opaque attribute tells Qt not to erase the widget first, so paintEvent has to cover
  // all of it.
  explicit StudioCanvas(Studio* s) : s_(s) {
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const double dpr = tnDeviceScale(this);
    // The frame buffer is kept between paints: a fresh one of a full-screen canvas at a device scale of 2
    // (38 MB) costs more in page faults than the whole paint does.
    const QSize device(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
    // The buffer is measured in device pixels: a canvas of 800 by 500 at a scale of 1.5 needs 1200
    // by 750. A change of scale alone, as on a move to another screen, also forces a new one.
    if (buffer_.size() != device || buffer_.devicePixelRatio() != dpr) {
      buffer_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
      buffer_.setDevicePixelRatio(dpr);
    }
    QImage& buffer = buffer_;
    const Tn& tn = s_->tn();
    // The 3-D painter fills the background itself, band by band with its floor.
    if (s_->heatmap_) buffer.fill(tn.bg);
    {
      // The enclosing block ends this painter before the buffer is drawn onto the widget.
      QPainter p(&buffer);
      const Field& f = s_->shownField();
      if (s_->heatmap_) {
        HeatmapPainter{&f, s_->greek_, &tn, s_->selectedRow(), s_->contours_, s_->hover_}.paint(p, size());
      } else {
        // The callback stores the projected node positions in the studio, where hover3d() searches
        // them. Hit testing in 3-D therefore follows the last painted surface, not the current
        // camera.
        SurfacePainter painter{{&f, s_->greek_, s_->camera_, &tn, s_->selectedRow(), s_->contours_, s_->compact_, s_->hover_},
                               [this](std::vector<double> pr) { s_->projected_ = std::move(pr); },
                               &s_->flushes_};
        painter.fillBackground = true;
        painter.paint(p, size());
      }
    }
    QPainter out(this);
    out.drawImage(QPointF(0, 0), buffer);
  }
  // Records the start of a possible tap or drag. Which one it is gets decided later, by the
  // distance in mouseMoveEvent and the time in mouseReleaseEvent.
  void mousePressEvent(QMouseEvent* e) override {
    press_ = e->position();
    last_ = press_;
    dragging_ = false;
    clock_.start();
    s_->startGesture();
    if (!s_->heatmap_) setCursor(Qt::ClosedHandCursor);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    const QPointF at = e->position();
    if (e->buttons() == Qt::NoButton) {
      if (s_->heatmap_)
        s_->hoverFlat(at, size());
      else
        s_->hover3d(at);
      return;
    }
    // Moves of up to 3 pixels don't start a drag, and last_ stays at the press point meanwhile. A
    // move of 2 pixels and then one to 5 pixels from the press therefore orbits by the full 5.
    // Once dragging, the threshold no longer applies.
    if (!dragging_ && QLineF(press_, at).length() <= 3) return;
    dragging_ = true;
    if (s_->heatmap_)
      s_->hoverFlat(at, size());
    else
      s_->orbit(at - last_);
    last_ = at;
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    updateCursor();
    // A release counts as a tap if no drag began, at most 320 ms passed and the pointer is within
    // 3 pixels of the press. The hover is set first because select() acts on hover_, and a tap on
    // a touch screen may come without an earlier hover.
    if (!dragging_ && clock_.isValid() && clock_.elapsed() <= 320 && QLineF(press_, e->position()).length() <= 3) {
      if (s_->heatmap_)
        s_->hoverFlat(e->position(), size());
      else
        s_->hover3d(e->position());
      s_->select();
    }
    dragging_ = false;
  }
  void leaveEvent(QEvent*) override { s_->clearHover(); }
  void wheelEvent(QWheelEvent* e) override {
    // An ignored wheel event goes on to the parent widget, so a page around the heatmap can still
    // scroll. Wheel turns with Ctrl held are passed on in both views.
    if (s_->heatmap_ || (e->modifiers() & Qt::ControlModifier)) {
      e->ignore();
      return;
    }
    s_->wheelZoom(tnScrollDelta(e).y());
    e->accept();
  }
  bool event(QEvent* e) override {
    if (e->type() == QEvent::NativeGesture) {
      auto* g = static_cast<QNativeGestureEvent*>(e);
      if (g->gestureType() == Qt::BeginNativeGesture) {
        s_->startGesture();
        pinch_ = 1;
      } else if (g->gestureType() == Qt::ZoomNativeGesture && !s_->heatmap_) {
        // The gesture reports increments, so they are multiplied into a total since its start: two
        // steps of 0.1 give 1.1 · 1.1 = 1.21. Studio::pinch() expects that total.
        pinch_ *= 1 + g->value();
        s_->pinch(pinch_);
      }
      return true;
    }
    if (e->type() == QEvent::TouchBegin || e->type() == QEvent::TouchUpdate) {
      auto* t = static_cast<QTouchEvent*>(e);
      if (t->points().size() >= 2 && !s_->heatmap_) {
        const double d = QLineF(t->points()[0].position(), t->points()[1].position()).length();
        // The second finger often lands after TouchBegin, so the first update with two points also
        // sets the starting distance. Testing for <= 0 keeps a zero distance from becoming the
        // divisor below.
        if (e->type() == QEvent::TouchBegin || touchStart_ <= 0) {
          touchStart_ = d;
          s_->startGesture();
        } else if (touchStart_ > 0) {
          s_->pinch(d / touchStart_);
        }
      }
      // Qt sends the later updates of a touch only if its TouchBegin was accepted, so one finger
      // is accepted too.
      e->accept();
      return true;
    }
    if (e->type() == QEvent::TouchEnd || e->type() == QEvent::TouchCancel) {
      // Zero marks that no pinch is under way, so the next touch measures its own starting
      // distance.
      touchStart_ = 0;
      return true;
    }
    return QWidget::event(e);
  }

 public:
  // The cursor depends on the view, so this must run after heatmap_ changes as well as at the end
  // of a drag.
  void updateCursor() { setCursor(s_->heatmap_ ? Qt::CrossCursor : Qt::OpenHandCursor); }

 private:
  Studio* s_;
  QPointF press_, last_;
  bool dragging_ = false;
  QElapsedTimer clock_;
  QImage buffer_;
  double pinch_ = 1, touchStart_ = 0;
};

// ---- read-out

class StudioReadout : public QWidget {
 public:
  explicit StudioReadout(Studio* s, QWidget* parent) : QWidget(parent), s_(s) {
    // The read-out lies on top of the canvas; if it took mouse events, hovering and dragging would
    // stop beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  void refresh() {
    const auto lines = s_->readoutLines();
    // Each line takes 16 pixels plus 12 of padding: seven lines give 124, and the six of the
    // compact form give 108.
    const int h = static_cast<int>(lines.size()) * 16 + 12;
    resize(s_->compact_ ? 150 : 180, h);
    // On a compact studio the box appears only while a node is hovered, as it would otherwise
    // cover much of the canvas.
    setVisible(!s_->compact_ || s_->hover_.has_value());
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tn& tn = s_->tn();
    QColor fill = tn.panel;
    fill.setAlphaF(0.92);
    p.setPen(QPen(tn.border, 1));
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const auto lines = s_->readoutLines();
    const double labelW = s_->compact_ ? 52 : 70;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      const double y = 6 + 16 * static_cast<double>(i);
      // The first entry is the heading; it has no value and takes the full width.
      if (i == 0) {
        tnDrawText(p, tn.text(11, {}, false, 600), QRectF(8, y, width() - 16, 16), lines[i].first);
        continue;
      }
      tnDrawText(p, tn.text(10.5, tn.muted), QRectF(8, y, labelW, 16), lines[i].first);
      // The vol line is found by its label, so this text must match the one in readoutLines().
      tnDrawText(p, tn.text(10.5, lines[i].first == "IV" ? tn.highlight : tn.ink, true),
                 QRectF(8 + labelW, y, width() - 16 - labelW, 16), lines[i].second);
    }
  }

 private:
  Studio* s_;
};

// ---- a chart in its card

class StudioChart : public QWidget {
 public:
  StudioChart(Studio* s, bool smile) : s_(s), smile_(smile) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Tn& tn = s_->tn();
    p.setPen(QPen(tn.border, 1));
    p.setBrush(tn.panel);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    const ChartPainter c = smile_ ? smileChart() : termChart();
    c.paint(p, size());
  }

 private:
  ChartPainter smileChart() const {
    const Field& f = s_->shownField();
    // The chart follows the hovered row and falls back to the selected one. The row indexes
    // shownField(), so it is a replay row in 0DTE mode.
    const int row = s_->hover_ ? s_->hover_->first : s_->selectedRow();
    // The field's xs are counted in ATM standard deviations of the row; multiplying by sd turns
    // them into log-moneyness.
    const double sd = f.atmSd[static_cast<std::size_t>(row)];
    ChartPainter c{&s_->tn(), s_->zeroDte_ ? QStringLiteral("Smile, 0DTE") : QStringLiteral("Smile"), qs(f.rowLabels[static_cast<std::size_t>(row)]), {}, {}, {},
                   f.xs.front() * sd, f.xs.back() * sd, {}, {}};
    // Rows without a slice of their own have no quotes to plot and show the curve alone.
    if (const auto& sl = f.slices[static_cast<std::size_t>(row)]) {
      c.dotX = sl->ks;
      c.dotY = sl->ivs;
    }
    const Field* fp = &f;
    // The curve holds a bare pointer to the field. That works because paintEvent draws the chart
    // at once and doesn't keep it.
    c.curve = [fp, row](double k) { return fp->smile(row, k); };
    // A narrow strike range would repeat whole-percent labels. From k = -0.03 to 0.03 the range is
    // 0.06 of the forward, below 0.08, so one decimal is shown.
    const bool fine = std::exp(c.xMax) - std::exp(c.xMin) < 0.08;
    c.xLabel = [fine](double k) { return qs(tnFixed(std::exp(k) * 100, fine ? 1 : 0) + "%"); };
    if (s_->hover_) c.marker = f.xs[static_cast<std::size_t>(s_->hover_->second)] * sd;
    return c;
  }
  ChartPainter termChart() const {
    // Reads field_ rather than shownField(): the term structure covers the expiries in replay mode
    // too.
    const Field& f = *s_->field_;
    const Ssvi& fit = s_->fit_;
    ChartPainter c{&s_->tn(),
                   QStringLiteral("ATM term structure"),
                   qs("SSVI rho " + tnFixed(fit.rho, 2) + " eta " + tnFixed(fit.eta, 2) + " gamma " + tnFixed(fit.gamma, 2)),
                   {}, {}, {}, 0, 1, {}, {}};
    for (const Slice& sl : s_->market_.slices) {
      // The horizontal axis is the square root of time, which spreads out the short expiries; the
      // curve and the labels square x to get back to years.
      c.dotX.push_back(std::sqrt(sl.t));
      c.dotY.push_back(sl.atmVol());
    }
    c.xMin = std::sqrt(s_->market_.slices.front().t);
    c.xMax = std::sqrt(s_->market_.slices.back().t);
    const Ssvi* fp = &fit;
    c.curve = [fp](double x) { return fp->iv(0, std::fmax(x * x, 1e-6)); };
    c.xLabel = [](double x) {
      // Picks the unit by length: a quarter of a year has x = 0.5, so 91.25 days and "3m"; two
      // years are 730 days and "2.0y".
      const double d = x * x * 365;
      if (d < 60) return qs(tnFixed(std::round(d), 0) + "d");
      if (d < 540) return qs(tnFixed(std::round(d / 30.4), 0) + "m");
      return qs(tnFixed(d / 365, 1) + "y");
    };
    const int row = std::clamp(s_->hover_ ? s_->hover_->first : s_->expiryRow_, 0, kRows - 1);  // expiry rows
    c.marker = std::sqrt(f.ts[static_cast<std::size_t>(row)]);
    return c;
  }
  Studio* s_;
  bool smile_;
};

// ---- the studio

int firstExpiryRow(const Field& f) {
  // Picks the row with a slice of its own whose time is nearest 21 days; the earlier row wins a
  // tie. If no row has a slice, the fallback is a third of the way up.
  std::optional<int> best;
  const double target = 21.0 / 365;
  for (int r = 0; r < kRows; ++r) {
    if (!f.slices[static_cast<std::size_t>(r)]) continue;
    if (!best || std::fabs(f.ts[static_cast<std::size_t>(r)] - target) <
                     std::fabs(f.ts[static_cast<std::size_t>(*best)] - target))
      best = r;
  }
  return best.value_or(kRows / 3);
}

// Passes no intraday field, so the replay pill is not offered and the "0dte" and "play" options
// have no effect.
Studio::Studio(Market market, Embed, bool dark, std::map<std::string, std::string> options, QWidget* parent)
    : Studio(std::move(market), dark, std::move(options), parent, nullptr, {}) {}

// Supplies the intraday field that enables the replay. The studio has no parent here, so the
// returned pointer is its sole owner.
std::unique_ptr<Studio> Studio::forTests(Market market, Field intraday, std::vector<Ssvi> frameFits,
                                         std::map<std::string, std::string> options) {
  return std::unique_ptr<Studio>(new Studio(std::move(market), false, std::move(options), nullptr,
                                            std::make_unique<Field>(std::move(intraday)), std::move(frameFits)));
}

Studio::Studio(Market market, bool dark, std::map<std::string, std::string> options, QWidget* parent,
               std::unique_ptr<Field> intraday, std::vector<Ssvi> frameFits)
    : QWidget(parent), market_(std::move(market)), intraday_(std::move(intraday)), frameFits_(std::move(frameFits)),
      dark_(dark) {
  setObjectName(QStringLiteral("tnStudio"));
  setAutoFillBackground(false);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(10, 8, 10, 10);
  l->setSpacing(8);
  // This check comes before the fit, which relies on non-empty slices in ascending time. After the
  // early return the views and the ticker don't exist, so code that runs later must test field_
  // first.
  problem_ = marketProblem(market_);
  if (problem_) {
    auto* note = new TnNote({.text = QStringLiteral("The surface cannot be drawn: ") + qs(*problem_), .tone = TnTone::warn});
    note->setAccessibleName(QStringLiteral("The surface cannot be drawn: ") + qs(*problem_));
    l->addWidget(note);
    l->addStretch(1);
    return;
  }
  fit_ = fitSsvi(market_.slices);
  field_ = std::make_unique<Field>(surfaceField(market_, fit_));
  expiryRow_ = firstExpiryRow(*field_);
  heatmap_ = options["view"] == "heatmap";
  // Matches the overlay option in lower case, such as "vega"; an unknown name leaves greek_ at its
  // default.
  for (Greek g : kGreeks) {
    std::string name = greekName(g);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (options["overlay"] == name) greek_ = g;
  }
  zeroDte_ = options["data"] == "0dte" && intraday_ != nullptr;
  // The callbacks hold a guarded pointer, which turns null when the studio is destroyed, so a late
  // call does nothing.
  QPointer<Studio> self(this);
  ticker_ = new TnTicker(
      [self](int elapsed) {
        if (self) self->tick(elapsed);
      },
      this);
  // Playing implies replay mode, whatever the "data" option says. The ticker itself waits until
  // the end of the constructor.
  if (options["play"] == "1" && intraday_ != nullptr) {
    zeroDte_ = true;
    playing_ = true;
  }
  auto* header = new StudioHeader(this);
  header->draw = [this, header](QPainter& p) {
    const Tn& t = tn();
    TnTextStyle title = t.text(11, t.ink, false, 600);
    title.letterSpacing = 0.8;
    const QString head = zeroDte_ ? QStringLiteral("0DTE SESSION") : QStringLiteral("VOLATILITY SURFACE");
    const double w = tnTextWidth(title, head);
    tnDrawText(p, title, QRectF(0, 0, w + 2, header->height()), head, Qt::AlignLeft | Qt::AlignVCenter, false);
    const QString hint = compact_ ? QString() : QStringLiteral("Drag to orbit \u00B7 scroll to zoom");
    const TnTextStyle muted = t.text(10.5, t.muted);
    const double hw = hint.isEmpty() ? 0 : tnTextWidth(muted, hint) + 4;
    const QString what = qs(market_.symbol) + QStringLiteral(" \u00B7 ") +
                         (market_.synthetic ? QStringLiteral("synthetic model data") : qs(market_.name));
    // The description gets the width left between title and hint, never less than zero on a narrow
    // header.
    tnDrawText(p, muted, QRectF(w + 14, 0, std::max(0.0, header->width() - w - 14 - hw - 8), header->height()), what,
               Qt::AlignLeft | Qt::AlignVCenter, true);
    if (!hint.isEmpty())
      tnDrawText(p, muted, QRectF(header->width() - hw, 0, hw, header->height()), hint, Qt::AlignRight | Qt::AlignVCenter, false);
  };
  header_ = header;
  l->addWidget(header_);
  // This holder must stay the second item of the layout: the first rebuild() finds it with
  // itemAt(1).
  auto* pillsHolder = new QWidget;
  auto* pl = new QVBoxLayout(pillsHolder);
  pl->setContentsMargins(0, 0, 0, 0);
  l->addWidget(pillsHolder);
  body_ = new QWidget;
  canvas_ = new StudioCanvas(this);
  // The canvas and both charts are children of body_ without a layout; layoutBody() places them by
  // hand.
  canvas_->setParent(body_);
  readout_ = new StudioReadout(this, canvas_);
  readout_->move(4, 4);
  smile_ = new StudioChart(this, true);
  smile_->setParent(body_);
  term_ = new StudioChart(this, false);
  term_->setParent(body_);
  l->addWidget(body_, 1);
  canvas_->updateCursor();
  rebuild();
  // Started once the views exist: the ticker's first step already rebuilds them.
  if (playing_) ticker_->start();
}

Studio::~Studio() {
  // The ticker is null when the market had a problem.
  if (ticker_ != nullptr) ticker_->stop();
}

int Studio::selectedRow() const {
  if (!zeroDte_) return std::clamp(expiryRow_, 0, kRows - 1);
  // replayPos_ moves in fractions of a row, so it is rounded: 3.6 shows row 4.
  return std::clamp(static_cast<int>(std::llround(replayPos_)), 0, kRows - 1);
}

void Studio::togglePlay() {
  playing_ = !playing_;
  if (playing_) {
    if (ticker_->state() != QAbstractAnimation::Running) {
      // Zero makes the first tick count as no time passed, so the replay doesn't jump by the
      // length of the pause.
      lastTick_ = 0;
      ticker_->start();
    }
  } else {
    ticker_->stop();
  }
  rebuild();
}

void Studio::tick(double elapsedMs) {
  // elapsedMs is a running total, so the step is its difference from the last tick. From 1000 to
  // 1016 ms is 0.016 s, which moves the replay by 7 · 0.016 = 0.112 rows.
  const double dt = lastTick_ != 0 ? (elapsedMs - lastTick_) / 1000 : 0;
  lastTick_ = elapsedMs;
  if (playing_ && intraday_ != nullptr) {
    replayPos_ += 7 * dt;
    if (replayPos_ > kRows - 1) replayPos_ = 0;  // past the last frame, not at it
  }
  rebuild();
}

QWidget* Studio::canvas() const { return canvas_; }

const Tn& Studio::tn() const { return Tn::of(dark_); }

void Studio::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  if (!field_) return;
  const bool compact = width() < 760, beside = width() >= 980;
  // rebuild() replaces all the pills, so it runs only when the width crosses 760 or 980, whereas
  // the geometry is updated on each resize.
  if (compact != compact_ || beside != beside_) {
    compact_ = compact;
    beside_ = beside;
    rebuild();
  }
  layoutBody();
}

void Studio::layoutBody() {
  if (!field_) return;
  const QSize s = body_->size();
  const int gap = 8;
  if (beside_) {
    // The charts keep a fixed column of 320 pixels and the canvas takes the rest, down to zero.
    const int right = 320, left = std::max(0, s.width() - right - gap);
    canvas_->setGeometry(0, 0, left, s.height());
    const int h = (s.height() - gap) / 2;
    smile_->setGeometry(left + gap, 0, right, h);
    term_->setGeometry(left + gap, h + gap, right, s.height() - h - gap);
  } else {
    const int shares = compact_ ? 2 : 3;
    // The canvas takes five shares of the height and the charts three, or two when compact. At a
    // height of 608, less the gap of 8, that is 375 pixels, or 428 when compact.
    const int top = (s.height() - gap) * 5 / (5 + shares);
    canvas_->setGeometry(0, 0, s.width(), top);
    const int w = (s.width() - gap) / 2;
    smile_->setGeometry(0, top + gap, w, s.height() - top - gap);
    // The last chart gets the remainder instead of w, so an odd width leaves no empty column.
    term_->setGeometry(w + gap, top + gap, s.width() - w - gap, s.height() - top - gap);
  }
}

std::vector<QString> Studio::pills() const {
  std::vector<QString> out;
  if (pills_ == nullptr) return out;
  for (auto* p : pills_->findChildren<Pill*>()) out.push_back(p->accessibleName());
  return out;
}

// Acts on a pill by its label, so the strings here must match those in rebuild(). A label that
// matches nothing changes no state but still rebuilds.
void Studio::press(const QString& label) {
  if (!field_) return;
  if (label == "3D") heatmap_ = false;
  else if (label == "Heatmap") heatmap_ = true;
  else if (label == "Expiries") {
    zeroDte_ = false;
    // A hovered node is a row and column of the field on show; after a switch of field the same
    // row would mean another time, so it is dropped.
    hover_.reset();
  } else if (label == "0DTE replay" && intraday_ != nullptr) {
    zeroDte_ = true;
    hover_.reset();
  } else if ((label == "Play" || label == "Pause") && zeroDte_) {
    togglePlay();
    // togglePlay() has already rebuilt the studio.
    return;
  }
  else if (label == "Contours") contours_ = !contours_;
  else if (label == "Reset view") camera_ = Camera{};
  else if (label == "Dark" || label == "Light") dark_ = !dark_;
  else
    for (Greek g : kGreeks)
      if (label == greekName(g)) greek_ = g;
  canvas_->updateCursor();
  rebuild();
}

void Studio::rebuild() {
  if (!field_) return;
  // Pills, in four groups.
  auto* holder = pills_ != nullptr ? pills_->parentWidget() : layout()->itemAt(1)->widget();
  // This often runs inside a tap on one of these very pills, so they can't be deleted on the spot.
  // Hiding them frees their place in the layout until the event loop deletes them.
  if (pills_ != nullptr) {
    pills_->hide();
    pills_->deleteLater();
  }
  QPointer<Studio> self(this);
  const Tn& t = tn();
  std::vector<std::vector<QWidget*>> groups(4);
  const auto pill = [&](int g, const QString& label, bool active) {
    // The label is captured by value, since the tap comes long after this function has returned.
    // New pills are also what carries a changed palette or active state.
    groups[static_cast<std::size_t>(g)].push_back(new Pill(label, active, compact_, t, [self, label] {
      if (self) self->press(label);
    }));
  };
  pill(0, QStringLiteral("3D"), !heatmap_);
  pill(0, QStringLiteral("Heatmap"), heatmap_);
  pill(1, QStringLiteral("Expiries"), !zeroDte_);
  if (intraday_ != nullptr) pill(1, QStringLiteral("0DTE replay"), zeroDte_);
  if (zeroDte_) pill(1, playing_ ? QStringLiteral("Pause") : QStringLiteral("Play"), playing_);
  for (Greek g : kGreeks) pill(2, QString::fromUtf8(greekName(g)), greek_ == g);
  pill(3, QStringLiteral("Contours"), contours_);
  if (!compact_) pill(3, QStringLiteral("Reset view"), false);
  // The caption names the palette a tap switches to, not the one in use.
  pill(3, dark_ ? QStringLiteral("Light") : QStringLiteral("Dark"), false);
  auto* line = new QWidget;
  if (compact_) {
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(6);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (g > 0) rl->addSpacing(10);
      for (QWidget* w : groups[g]) rl->addWidget(w);
    }
    // Compact pills stay on one line that scrolls sideways without visible bars; 26 pixels leave
    // room for their height of 24.
    auto* scroll = new QScrollArea(line);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(row);
    scroll->viewport()->setAutoFillBackground(false);
    row->setAutoFillBackground(false);
    scroll->setFixedHeight(26);
    auto* ll = new QVBoxLayout(line);
    ll->setContentsMargins(0, 0, 0, 0);
    ll->addWidget(scroll);
  } else {
    auto* wrap = new TnWrap(line, 6, 6, TnWrap::RunAlign::start);
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (g > 0) {
        // An empty widget of 8 pixels sets the groups apart, as the wrapping layout spaces all its
        // items alike.
        auto* gap = new QWidget;
        gap->setFixedSize(8, 1);
        wrap->addWidget(gap);
      }
      for (QWidget* w : groups[g]) wrap->addWidget(w);
    }
  }
  pills_ = line;
  holder->layout()->addWidget(pills_);
  // The studio sits on its own background.
  QPalette pal = palette();
  pal.setColor(QPalette::Window, t.bg);
  setPalette(pal);
  setAutoFillBackground(true);
  // refresh() rather than update(): the number of lines, and so the size of the box, depends on
  // compact_.
  readout_->refresh();
  header_->update();
  canvas_->update();
  smile_->update();
  term_->update();
}

void Studio::setHover(std::optional<Node> h) {
  // Most mouse moves stay on the same node; returning here avoids repainting four widgets for each
  // of them.
  if (h == hover_) return;
  hover_ = h;
  readout_->refresh();
  canvas_->update();
  smile_->update();
  term_->update();
}

void Studio::clearHover() { setHover(std::nullopt); }

void Studio::hover3d(QPointF at) {
  if (!projected_ || !field_) return;
  const std::vector<double>& p = *projected_;
  std::optional<std::size_t> best;
  double bestScore = 0;
  // projected_ holds three numbers per node: the x and y on the canvas and a third that ranks the
  // candidates.
  for (std::size_t i = 0; i + 2 < p.size(); i += 3) {
    const double dx = p[i] - at.x(), dy = p[i + 1] - at.y();
    const double d2 = dx * dx + dy * dy;
    // Only nodes closer than 22 pixels count (22² = 484). Written this way, the test also skips a
    // NaN position.
    if (!(d2 < 484)) continue;
    // A smaller third value can outweigh a shorter distance: 5 pixels with a value of 2 scores 25
    // + 80 = 105, while 9 pixels with 0.2 scores 81 + 8 = 89 and wins.
    const double score = d2 + 40 * p[i + 2];
    if (!best || score < bestScore) {
      best = i / 3;
      bestScore = score;
    }
  }
  if (!best) return setHover(std::nullopt);
  // The nodes are stored row after row with kCols in each, so the quotient is the row and the
  // remainder the column.
  setHover(Node{static_cast<int>(*best / kCols), static_cast<int>(*best % kCols)});
}

void Studio::hoverFlat(QPointF at, QSizeF size) {
  if (!field_) return;
  const QRectF pl = HeatmapPainter::plot(size);
  if (!pl.contains(at)) return setHover(std::nullopt);
  // Rows count from the bottom of the plot, so the fraction is 0 at the lower edge and 1 at the
  // upper.
  const int row = shownField().nearestRow((pl.bottom() - at.y()) / (pl.bottom() - pl.top()));
  const int col = std::clamp(static_cast<int>(std::round((at.x() - pl.left()) / (pl.right() - pl.left()) * (kCols - 1))),
                             0, kCols - 1);
  setHover(Node{row, col});
}

// Makes the hovered row the selected one. In replay mode this moves the replay position, so a
// running replay continues from the chosen row.
void Studio::select() {
  if (!hover_) return;
  if (zeroDte_) {
    replayPos_ = hover_->first;
  } else {
    expiryRow_ = hover_->first;
  }
  rebuild();
}

void Studio::orbit(QPointF d) {
  // A drag of 100 pixels downwards adds 0.6 to the pitch, and one to the right takes 0.8 from the
  // yaw. The charts don't depend on the camera, so only the canvas is repainted.
  camera_ = camera_.copyWith(camera_.pitch + 0.006 * d.y(), camera_.yaw - 0.008 * d.x());
  canvas_->update();
}

void Studio::wheelZoom(double dy) {
  // The exponential makes equal turns equal ratios: a dy of -120 multiplies the zoom by 1.22 and
  // 120 by 0.82, and the two factors cancel.
  camera_ = camera_.copyWith({}, {}, camera_.zoom * std::exp(-dy / 600));
  canvas_->update();
}

void Studio::pinch(double scale) {
  // scale is the total since the gesture began, so it applies to the zoom held at that moment.
  // Applied to the current zoom, updates of 1.1 and 1.2 would compound to 1.32.
  camera_ = camera_.copyWith({}, {}, zoomAtStart_ * scale);
  canvas_->update();
}

std::vector<std::pair<QString, QString>> Studio::readoutLines() const {
  if (!field_) return {};
  const Field& f = shownField();
  // With nothing hovered, the read-out describes the middle column of the selected row.
  const Node n = hover_.value_or(Node{selectedRow(), kCols / 2});
  const std::size_t r = static_cast<std::size_t>(n.first), c = static_cast<std::size_t>(n.second);
  // k converts the column from standard deviations to log-moneyness: x = 1 with an atmSd of 0.05
  // gives k = 0.05 and a K / F of 105.1%.
  const double k = f.xs[c] * f.atmSd[r], t = f.ts[r], iv = f.ivs[r * kCols + c];
  std::vector<std::pair<QString, QString>> out{
      {qs(f.rowLabels[r]), {}},
      {QStringLiteral("K / F"), qs(tnFixed(std::exp(k) * 100, 1) + "%")},
      {QStringLiteral("IV"), qs(tnFixed(iv * 100, 2) + "%")},
      {QStringLiteral("Delta"), qs(tnFixed(greekAt(Greek::delta, k, t, iv), 3))},
      {QStringLiteral("Gamma"), qs(tnFixed(greekAt(Greek::gamma, k, t, iv), 4))},
      {QStringLiteral("Vega"), qs(tnFixed(greekAt(Greek::vega, k, t, iv), 3))}};
  if (!compact_) out.push_back({QStringLiteral("Theta"), qs(tnFixed(greekAt(Greek::theta, k, t, iv), 3))});
  return out;
}

QWidget* makeStudio(const Market& market, Embed embed, bool dark, std::map<std::string, std::string> options,
                    QWidget* parent) {
  // The market is copied into the studio, so the caller's need not outlive it. With a parent, Qt
  // deletes the widget along with that parent; without one, the caller owns it.
  return new Studio(market, embed, dark, std::move(options), parent);
}

}  // namespace tn::studio
