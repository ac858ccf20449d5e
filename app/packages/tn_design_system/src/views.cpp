/*
 * Supplies the parts a page is built from: text widgets, indicators, transitions, a scrolling page
 * with its layouts, panels, code boxes, badges, toasts and a confirmation dialog. Widgets look up
 * TnTokens while painting, so they follow the token set in force, whereas toasts and dialogs hold
 * on to the tokens of the call that opened them. The custom layouts share one scheme: a single
 * routine either measures or places, and takes its column plan from pure functions in tn::detail.
 * Toasts and dialogs reach the screen through the TnOverlay found from a context widget.
 */
#include "tn_design_system/views.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <cmath>
#include <map>
#include <numbers>
#include <tuple>

#include "tn_design_system/format.h"
#include "tn_design_system/overlay.h"

using tn::detail::invoke;

namespace {

// A label whose font and colour follow the tokens in force when it paints.
class ThemedLabel : public QLabel {
 public:
  ThemedLabel(QWidget* parent, const QString& text, TnStyleFn style)
      : QLabel(text, parent), style_(std::move(style)) {
    // The font is read once, from the parent's tokens; later token changes reach this label
    // through its colour, which paintEvent() refreshes.
    setFont(style_(TnTokens::of(parent)).font());
    // Plain text keeps QLabel from detecting markup, so a value such as <b> appears as typed.
    setTextFormat(Qt::PlainText);
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const TnTextStyle s = style_(TnTokens::of(this));
    // Setting a palette schedules another paint, so it happens only when the colour really
    // differs; without the test the label would keep repainting itself.
    if (palette().color(QPalette::WindowText) != s.color) {
      QPalette pal = palette();
      pal.setColor(QPalette::WindowText, s.color);
      pal.setColor(QPalette::Text, s.color);
      setPalette(pal);
    }
    QLabel::paintEvent(e);
  }

 private:
  TnStyleFn style_;
};

QLabel* styledLabel(QWidget* parent, const QString& text, TnStyleFn style, bool wrap) {
  auto* l = new ThemedLabel(parent, text, std::move(style));
  l->setWordWrap(wrap);
  return l;
}

// Painted text that wraps at word boundaries, in a style taken from the tokens in force when it paints. Its
// natural width is that of its longest line; its height follows from the width it is given.
class Paragraph : public QWidget {
 public:
  Paragraph(QWidget* parent, QString text, TnStyleFn style, Qt::Alignment align = Qt::AlignLeft)
      : QWidget(parent), text_(std::move(text)), style_(std::move(style)), align_(align) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() when the policy carries this flag, which is how a narrower
    // column yields a taller paragraph.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
  }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override {
    const TnTextStyle s = style_(TnTokens::of(this));
    // Rounding up comes after the multiplication: 3 lines of 18.6 px need 55.8 and get 56 px.
    // paintEvent() wraps with the same style and line height, so the painted lines fit the height
    // reported here.
    return static_cast<int>(std::ceil(tnWrapLines(s, text_, w).size() * tnLineBox(s).height));
  }
  QSize sizeHint() const override {
    // The hint is one pixel wider than the rounded-up longest line, which leaves slack before that
    // line has to wrap.
    const int w = static_cast<int>(std::ceil(tnNaturalWidth(style_(TnTokens::of(this)), text_))) + 1;
    return {w, heightForWidth(w)};
  }
  // A minimum width of 0 lets a layout narrow the paragraph freely. The height is measured at Qt's
  // largest widget width, so it is a lower bound and not the height a narrow column needs.
  QSize minimumSizeHint() const override { return {0, heightForWidth(QWIDGETSIZE_MAX)}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTextStyle s = style_(TnTokens::of(this));
    const double lh = tnLineBox(s).height;
    const QStringList lines = tnWrapLines(s, text_, width());
    for (int i = 0; i < lines.size(); ++i)
      tnDrawText(p, s, QRectF(0, i * lh, width(), lh), lines[i], align_ | Qt::AlignVCenter, false);
  }

 private:
  QString text_;
  TnStyleFn style_;
  Qt::Alignment align_;
};

// A one-line painted text sized to its content.
class TextLine : public QWidget {
 public:
  TextLine(QWidget* parent, QString text, TnStyleFn style, bool elide = true)
      : QWidget(parent), text_(std::move(text)), style_(std::move(style)), elide_(elide) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const TnTextStyle s = style_(TnTokens::of(parent));  // sizes do not depend on the token set
    // The text is fixed for the life of the widget, so its width is measured once here and
    // sizeHint() just reads it.
    width_ = tnTextWidth(s, text_);
    setSizePolicy(elide ? QSizePolicy::Preferred : QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedHeight(static_cast<int>(std::ceil(tnLineBox(s).height)));
    if (!elide) setFixedWidth(static_cast<int>(std::ceil(width_)));
  }
  QSize sizeHint() const override { return {static_cast<int>(std::ceil(width_)), height()}; }
  // An eliding line may shrink to nothing and gives way to its neighbours; one that does not elide
  // keeps its full width as a minimum.
  QSize minimumSizeHint() const override { return elide_ ? QSize(0, height()) : sizeHint(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    tnDrawText(p, style_(TnTokens::of(this)), QRectF(rect()), text_);
  }

 private:
  QString text_;
  TnStyleFn style_;
  bool elide_;
  double width_;
};

// Finds the height an item wants at width w. The widget is asked as well as the item because Qt's
// widget item reports no height-for-width while its widget is hidden; the plain size hint is the
// last resort.
int childHeight(QLayoutItem* it, int w) {
  if (it->hasHeightForWidth()) return it->heightForWidth(w);
  if (QWidget* wd = it->widget(); wd != nullptr && wd->hasHeightForWidth()) return wd->heightForWidth(w);
  return it->sizeHint().height();
}

}  // namespace

// ---- indicators
// ------------------------------------------------------------------------------------------------

namespace tn::detail {

// Turns the animation value into one of 8 steps: 0.3 gives floor(2.4) = 2. The clamp matters at
// the end of a cycle, where 1.0 would give 8, one past the last spoke.
int spinnerStep(double v) {
  return std::clamp(static_cast<int>(std::floor(v * 8)), 0, 7);
}

// The brightest spoke is the one just before step, and the spoke at step itself is the faintest
// with 0.34375. Adding 8 before the second remainder keeps negative differences in 0 to 7: for i =
// 0 and step = 3, -3 becomes 5 and the alpha is 6 * 0.75 / 8 + 0.25 = 0.8125.
double spokeAlpha(int i, int step) {
  return (((i - step) % 8 + 8) % 8 + 1) * 0.75 / 8 + 0.25;
}

// The halo grows from 4 to 10 px while it fades from 0.45 to 0; at v = 0.5 it is 7 px wide with
// alpha 0.225. The solid dot drawn over it is 6 px wide, so the halo shows around it once v passes
// one third.
Halo liveDotHalo(double v) {
  return {4 + 6 * v, (1 - v) * 0.45};
}

}  // namespace tn::detail

TnSpinner::TnSpinner(Props props, QWidget* parent) : QWidget(parent), props_(props) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  const int s = static_cast<int>(std::ceil(props_.size));
  setFixedSize(s, s);
  anim_.setStartValue(0.0);
  anim_.setEndValue(1.0);
  anim_.setDuration(800);
  // A loop count of -1 repeats without end; at 800 ms a cycle, each of the 8 steps lasts about 100
  // ms.
  anim_.setLoopCount(-1);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    const int s = tn::detail::spinnerStep(v.toDouble());
    if (s != step_) {  // only 8 repaints per cycle
      step_ = s;
      update();
    }
  });
  anim_.start();
}

void TnSpinner::setProps(Props props) {
  props_ = props;
  const int s = static_cast<int>(std::ceil(props_.size));
  setFixedSize(s, s);
  update();
}

// Freezes the spinner on one step for a steady picture. The animation has to stop first, or its
// next value would overwrite step_; no other method here starts it again.
void TnSpinner::setStepForGallery(int step) {
  anim_.stop();
  step_ = std::clamp(step, 0, 7);
  update();
}

// Freezes the pulse in the same way, with the phase held to 0 to 1 so that the halo stays inside
// the 10 px widget and its alpha does not go negative.
void TnLiveDot::setPhaseForGallery(double v) {
  anim_.stop();
  v_ = std::clamp(v, 0.0, 1.0);
  update();
}

void TnSpinner::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The spokes are drawn in a 24-unit square that is scaled to the requested size: a size of 12
  // halves every coordinate below.
  p.scale(props_.size / 24.0, props_.size / 24.0);
  const QColor base = props_.color.value_or(TnTokens::of(this).ink3);
  p.setPen(Qt::NoPen);
  for (int i = 0; i < 8; ++i) {
    // Each spoke is the same upright bar, 4 to 10 units from the centre, turned by its own
    // multiple of 45 degrees. Saving and restoring the painter keeps the turns from adding up.
    p.save();
    p.translate(12, 12);
    p.rotate(i * 45.0);
    QColor c = base;
    c.setAlphaF(static_cast<float>(tn::detail::spokeAlpha(i, step_)));
    p.setBrush(c);
    p.drawRoundedRect(QRectF(-1, -10, 2, 6), 1, 1);
    p.restore();
  }
}

TnLiveDot::TnLiveDot(TnTone tone, QWidget* parent) : QWidget(parent), tone_(tone) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFixedSize(10, 10);
  anim_.setStartValue(0.0);
  anim_.setEndValue(1.0);
  anim_.setDuration(1800);
  anim_.setLoopCount(-1);
  QObject::connect(&anim_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    v_ = v.toDouble();
    update();
  });
  anim_.start();
}

void TnLiveDot::setTone(TnTone t) {
  tone_ = t;
  update();
}

void TnLiveDot::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const QColor c = TnTokens::of(this).tone(tone_);
  const auto halo = tn::detail::liveDotHalo(v_);
  p.setPen(Qt::NoPen);
  // The halo goes first because the opaque dot has to cover its middle.
  p.setBrush(TnTokens::alpha(c, halo.alpha));
  p.drawEllipse(QPointF(5, 5), halo.diameter / 2, halo.diameter / 2);
  p.setBrush(c);
  p.drawEllipse(QPointF(5, 5), 3, 3);
}

// ---- transitions
// -----------------------------------------------------------------------------------------------

namespace {

// One picture in flight. The layer owns the animation, which has no QObject parent, and must
// delete it whenever it drops the entry; leaving tells a picture fading out from one still fading
// in.
struct Snapshot {
  QPixmap pixmap;
  QVariantAnimation* anim;
  bool leaving;
};

// Paints the backdrop and snapshots over a live content while a transition runs.
class SnapshotLayer : public QWidget {
 public:
  SnapshotLayer(QWidget* parent, double shift) : QWidget(parent), shift_(shift) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  ~SnapshotLayer() override {
    // Shots may still be running when the layer is destroyed, for example with its parent, so the
    // remaining animations are deleted here.
    for (auto& s : shots_) delete s.anim;
  }
  void addShot(QPixmap pm, bool leaving, double from, double to, const QEasingCurve& curve, int ms) {
    auto* a = new QVariantAnimation;
    a->setStartValue(from);
    a->setEndValue(to);
    a->setDuration(ms);
    a->setEasingCurve(curve);
    QObject::connect(a, &QVariantAnimation::valueChanged, this, [this] { update(); });
    // The finished animation is the sender of this signal, so prune() must not delete it until
    // control is back in the event loop.
    QObject::connect(a, &QVariantAnimation::finished, this,
                     [this] { QTimer::singleShot(0, this, [this] { prune(); }); });
    shots_.push_back({std::move(pm), a, leaving});
    a->start();
    show();
    raise();
  }
  // The arriving snapshot becomes a leaving one from its current value.
  void turnArrivingToLeaving(int ms) {
    for (auto& s : shots_) {
      if (!s.leaving) {
        // The value is read before the animation is altered, so the fade-out begins at the opacity
        // on screen. Caught at 0.25 with ms = 200, it lasts 50 ms.
        const double v = s.anim->currentValue().toDouble();
        s.anim->stop();
        s.anim->setStartValue(v);
        s.anim->setEndValue(0.0);
        s.anim->setEasingCurve(TnEase::inCubic());
        s.anim->setDuration(static_cast<int>(ms * v));
        // The flag keeps a further key change from restarting this fade and stretching it.
        s.leaving = true;
        s.anim->start();
      }
    }
  }
  int count() const { return static_cast<int>(shots_.size()); }
  bool idle() const { return shots_.empty(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    if (shots_.empty()) return;
    QPainter p(this);
    // The backdrop hides the live content underneath; without it, the live child would show
    // through the half-transparent pictures at full strength.
    p.fillRect(rect(), tnBackdropOf(parentWidget()));
    for (const auto& s : shots_) {
      const double v = s.anim->currentValue().toDouble();
      p.setOpacity(std::clamp(v, 0.0, 1.0));
      p.drawPixmap(QPointF(0, (1 - v) * shift_), s.pixmap);
    }
  }

 private:
  void prune() {
    for (auto it = shots_.begin(); it != shots_.end();) {
      // One pass removes every shot that has stopped, so several animations ending together are
      // handled by the first deferred call, and later calls find nothing left to do.
      if (it->anim->state() == QAbstractAnimation::Stopped) {
        delete it->anim;
        it = shots_.erase(it);
      } else {
        ++it;
      }
    }
    if (shots_.empty()) hide();
    update();
  }
  double shift_;
  std::vector<Snapshot> shots_;
};

}  // namespace

TnRise::TnRise(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(child_);
}

// The new child must differ from the current one, which is deleted here. The swap comes first,
// while the layout still knows the old child and can put the new one in its place.
void TnRise::setChild(QWidget* child) {
  layout()->replaceWidget(child_, child);
  delete child_;
  child_ = child;
}

bool TnRise::running() const {
  return layer_ != nullptr && !static_cast<SnapshotLayer*>(layer_.data())->idle();
}

void TnRise::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  if (started_) return;
  started_ = true;
  // Waiting for the event loop lets the first layout settle, so the geometry and the grabbed
  // picture are those the user will see.
  QTimer::singleShot(0, this, [this] {
    // Only the part on screen rises: a long page (a table of thousands of rows) grabbed whole would take
    // a picture of hundreds of megabytes.
    const QRect shown = visibleRegion().boundingRect() & rect();
    if (shown.isEmpty()) return;
    auto* layer = new SnapshotLayer(this, 8);
    // The geometry is set before addShot() shows the layer. The layer covers just the visible
    // part, so the grab below converts that rectangle's corner to the child's coordinates.
    layer->setGeometry(shown);
    layer_ = layer;
    // Later rebuilds keep the live child in place; the layer only covers it while the entrance runs.
    layer->addShot(child_->grab(QRect(child_->mapFrom(this, shown.topLeft()), shown.size())), false, 0.0, 1.0,
                   TnEase::outCubic(), 240);
  });
}

TnStateSwitch::TnStateSwitch(QVariant key, QWidget* child, QWidget* parent)
    : QWidget(parent), key_(std::move(key)), child_(child) {
  // Changing the parent hides a widget, hence the show() below. The layer is created after this
  // call so that it stacks above the child.
  child_->setParent(this);
  layer_ = new SnapshotLayer(this, 6);
  layer_->hide();
  child_->show();
}

void TnStateSwitch::setChild(QVariant key, QWidget* child) {
  auto* layer = static_cast<SnapshotLayer*>(layer_);
  // An equal key means the same state with fresh content: the child is swapped at once, without a
  // fade. The layer is then raised because the newly parented child lands on top of it.
  if (key == key_) {
    if (child != child_) {
      child->setParent(this);
      child->setGeometry(rect());
      child->show();
      delete child_;
      child_ = child;
      layer_->raise();
    }
    return;
  }
  key_ = std::move(key);
  // The steps depend on their order: the old child is grabbed before it is deleted, the shot still
  // arriving is turned before a new one is added, and the new child gets its size before it is
  // grabbed. When the same widget is passed with a new key, it is kept.
  QPixmap old = child_->grab();
  layer->turnArrivingToLeaving(200);
  if (child != child_) {
    delete child_;
    child->setParent(this);
  }
  child_ = child;
  child_->setGeometry(rect());
  child_->show();
  layer->setGeometry(rect());
  layer->addShot(old, true, 1.0, 0.0, TnEase::inCubic(), 200);
  layer->addShot(child_->grab(), false, 0.0, 1.0, TnEase::outCubic(), 200);
}

int TnStateSwitch::transitionsShown() const {
  return static_cast<SnapshotLayer*>(layer_)->count();
}

void TnStateSwitch::resizeEvent(QResizeEvent*) {
  child_->setGeometry(rect());
  layer_->setGeometry(rect());
}

// ---- flow layout
// -----------------------------------------------------------------------------------------------

TnWrap::TnWrap(QWidget* parent, double spacing, double runSpacing, RunAlign align, bool spaceBetween)
    : QLayout(parent), spacing_(spacing), runSpacing_(runSpacing), align_(align), between_(spaceBetween) {
  setContentsMargins(0, 0, 0, 0);
}

TnWrap::~TnWrap() {
  // The layout owns its items but not the widgets in them, which belong to their parent widget.
  for (QLayoutItem* it : items_) delete it;
}

void TnWrap::addItem(QLayoutItem* item) {
  items_.push_back(item);
}
QLayoutItem* TnWrap::itemAt(int i) const {
  return i >= 0 && i < count() ? items_[i] : nullptr;
}
// The item leaves the list and becomes the caller's to delete; an index out of range gives null,
// the sign Qt's layout loops stop on.
QLayoutItem* TnWrap::takeAt(int i) {
  if (i < 0 || i >= count()) return nullptr;
  QLayoutItem* it = items_[i];
  items_.erase(items_.begin() + i);
  return it;
}

// The hint describes one unbroken row, with a spacing counted for each item: widths 50 and 30 with
// spacing 8 hint at 96. Rows are worked out in doLayout().
QSize TnWrap::sizeHint() const {
  int w = 0, h = 0;
  for (QLayoutItem* it : items_) {
    w += it->sizeHint().width() + static_cast<int>(spacing_);
    h = std::max(h, it->sizeHint().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

// The widest single item sets the minimum width, since the others can wrap below it. The height is
// that of one row; the wrapped height comes from heightForWidth().
QSize TnWrap::minimumSize() const {
  int w = 0, h = 0;
  for (QLayoutItem* it : items_) {
    w = std::max(w, it->minimumSize().width());
    h = std::max(h, it->minimumSize().height());
  }
  const QMargins m = contentsMargins();
  return {w + m.left() + m.right(), h + m.top() + m.bottom()};
}

int TnWrap::heightForWidth(int w) const {
  return doLayout(QRect(0, 0, w, 0), false);
}

void TnWrap::setGeometry(const QRect& r) {
  QLayout::setGeometry(r);
  doLayout(r, true);
}

// Splits the items into rows, then walks the rows to find their heights and, if apply is set, to
// place them. Measuring and placing share this code, so the height promised by heightForWidth() is
// the one setGeometry() uses at that width.
int TnWrap::doLayout(const QRect& rect, bool apply) const {
  const QMargins m = contentsMargins();
  const QRect r = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
  std::vector<std::vector<QLayoutItem*>> runs;
  std::vector<QLayoutItem*> run;
  double x = 0;
  for (QLayoutItem* it : items_) {
    if (it->isEmpty()) continue;
    // An item wider than the row is cut to the row's width, and the floor of 1 keeps widths
    // positive while the layout has no room. The second pass repeats the formula and must stay
    // equal to it.
    const int iw = std::min(it->sizeHint().width(), std::max(1, r.width()));
    // With a width of 200, spacing 8 and items of 90, 90 and 60, the first two take 188; the third
    // would reach 256 and opens a new row. An empty row takes its item unconditionally, so no
    // empty row is stored.
    if (!run.empty() && x + spacing_ + iw > r.width()) {
      runs.push_back(run);
      run.clear();
      x = 0;
    }
    x += (run.empty() ? 0 : spacing_) + iw;
    run.push_back(it);
  }
  if (!run.empty()) runs.push_back(run);
  double y = r.top();
  for (size_t ri = 0; ri < runs.size(); ++ri) {
    const auto& items = runs[ri];
    int rh = 0;
    double total = 0;
    std::vector<int> widths;
    for (QLayoutItem* it : items) {
      const int iw = std::min(it->sizeHint().width(), std::max(1, r.width()));
      widths.push_back(iw);
      rh = std::max(rh, childHeight(it, iw));
      total += iw;
    }
    double gap = spacing_;
    // Spare room is shared out between the items: 500 px with items of 200 and 100 gives a gap of
    // 200. A single item skips this, which also avoids dividing by zero, and the gap does not fall
    // below the normal spacing.
    if (between_ && items.size() > 1) gap = std::max(spacing_, (r.width() - total) / (items.size() - 1));
    double cx = r.left();
    for (size_t i = 0; i < items.size(); ++i) {
      const int ih = childHeight(items[i], widths[i]);
      double iy = y;
      // In a row 30 px high, an item of 20 px starts 5 px down when centred and 10 px down at the
      // end; otherwise it stays at the top.
      if (align_ == RunAlign::center) iy = y + (rh - ih) / 2.0;
      if (align_ == RunAlign::end) iy = y + rh - ih;
      if (apply)
        items[i]->setGeometry(
            QRect(static_cast<int>(std::round(cx)), static_cast<int>(std::round(iy)), widths[i], ih));
      cx += widths[i] + gap;
    }
    // Row spacing goes between rows only, so the last row adds just its own height.
    y += rh + (ri + 1 < runs.size() ? runSpacing_ : 0);
  }
  // Subtracting the top makes the result independent of where the rectangle lies; the margins
  // taken off at the start are added back.
  return static_cast<int>(std::ceil(y - r.top())) + m.top() + m.bottom();
}

// ---- pure layout rules
// -----------------------------------------------------------------------------------------

namespace tn::detail {

// A width of exactly 600 already takes the roomier set; the last value, 32, is the same in both.
Padding pagePadding(double width) {
  return width < 600 ? Padding{12, 12, 12, 32} : Padding{16, 14, 16, 32};
}

// At stackBelow itself the two columns are kept. A width of 1000 with a side of 300 leaves 1000 -
// 8 - 300 = 692 for the main column, and a side wider than the whole leaves 0 instead of a
// negative width.
SplitPlan splitPlan(double width, double sideWidth, double stackBelow) {
  if (width < stackBelow) return {false, width};
  return {true, std::max(0.0, width - 8 - sideWidth)};
}

// Picks 1 to 6 cells a row: 1000 px at a minimum of 240 gives 4 cells of (1000 - 24) / 4 = 244 px.
// The count leaves out the 8 px gaps, so 960 px also gives 4 cells, of 234 px. A minimum of 0 or
// less, an unbounded width or a quotient that fails the integer check gives 6.
GridPlan gridPlan(double width, double minCellWidth) {
  int n = 6;
  if (minCellWidth > 0 && std::isfinite(width)) {
    const auto k = tnCheckedInt(std::floor(width / minCellWidth), -1000000, 1000000);
    n = k ? static_cast<int>(std::clamp<long long>(*k, 1, 6)) : 6;
  }
  return {n, std::max(0.0, (width - (n - 1) * 8.0) / n)};
}

}  // namespace tn::detail

// ---- page
// ------------------------------------------------------------------------------------------------------

namespace {
// The item list and height-for-width plumbing of the page's own layouts; each lays its items out in run(),
// which measures only (apply false) or also places them.
class ItemListLayout : public QLayout {
 public:
  explicit ItemListLayout(QWidget* w) : QLayout(w) { setContentsMargins(0, 0, 0, 0); }
  ~ItemListLayout() override {
    for (auto* i : items_) delete i;
  }
  void addItem(QLayoutItem* i) override { items_.push_back(i); }
  int count() const override { return static_cast<int>(items_.size()); }
  QLayoutItem* itemAt(int i) const override { return i >= 0 && i < count() ? items_[i] : nullptr; }
  QLayoutItem* takeAt(int i) override {
    if (i < 0 || i >= count()) return nullptr;
    auto* it = items_[i];
    items_.erase(items_.begin() + i);
    return it;
  }
  // The minimum is zero because these layouts take whatever width they get and answer with a
  // height; they do not hold their widget open.
  QSize minimumSize() const override { return {0, 0}; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override { return run(QRect(0, 0, w, 0), false); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    run(r, true);
  }

 protected:
  // Returns the height used at the width of r. The result must not depend on apply, since
  // heightForWidth() relies on the measuring call to predict the placing one.
  virtual int run(const QRect& r, bool apply) const = 0;
  std::vector<QLayoutItem*> items_;
};

class ColumnLayout : public ItemListLayout {
 public:
  explicit ColumnLayout(QWidget* w, double gap = 0, double maxWidth = 1e9)
      : ItemListLayout(w), gap_(gap), max_(maxWidth) {}
  // A hint needs some width to measure at, so 600 stands in, or the column's maximum if that is
  // smaller in the first value.
  QSize sizeHint() const override { return {std::min(600, static_cast<int>(max_)), heightForWidth(600)}; }

 private:
  int run(const QRect& rect, bool apply) const override {
    const QMargins m = contentsMargins();
    // Items stop growing at the maximum and stay on the left: with a maximum of 1760, a 2000 px
    // area leaves 240 px free on the right.
    const int w = static_cast<int>(std::min<double>(max_, rect.width() - m.left() - m.right()));
    int y = rect.top() + m.top();
    bool first = true;
    for (auto* it : items_) {
      if (it->isEmpty()) continue;
      // The gap is added before each visible item but the first, so hidden items leave no double
      // gap.
      if (!first) y += static_cast<int>(gap_);
      first = false;
      const int h = childHeight(it, w);
      if (apply) it->setGeometry(QRect(rect.left() + m.left(), y, w, h));
      y += h;
    }
    return y - rect.top() + m.bottom();
  }
  double gap_, max_;
};
}  // namespace

TnPage::TnPage(std::vector<QWidget*> children, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The nesting is content_, then rise_, then column_, then the page's children. Page padding
  // belongs to content_ and the width cap to column_, while setChildren() refills column_ and so
  // leaves the entrance wrapper untouched.
  content_ = new QWidget;
  column_ = new QWidget;
  new ColumnLayout(column_, 0, 1760);
  rise_ = new TnRise(column_, content_);
  auto* cl = new ColumnLayout(content_);
  cl->addWidget(rise_);
  setWidget(content_);
  viewport()->setAutoFillBackground(false);
  // QScrollArea::setWidget() switches background filling on for its widget, so this has to come
  // after it.
  content_->setAutoFillBackground(false);
  // This runs last because it needs both the layout of column_ and, through relayout(), that of
  // content_.
  setChildren(std::move(children));
}

// Replaces the whole content. The old children are deleted at once, so none of them may be passed
// in again, and the call must not come from a handler still running in one of them.
void TnPage::setChildren(std::vector<QWidget*> children) {
  QLayout* l = column_->layout();
  while (QLayoutItem* it = l->takeAt(0)) {
    delete it->widget();
    delete it;
  }
  for (QWidget* c : children) l->addWidget(c);
  // The layout would show the new children only on a later turn of the event loop: the page would first
  // lay out without them, drop its scroll bar and paint once at the wider width. Shown now (unless hidden on
  // purpose), they are laid out with the page in one pass.
  if (column_->isVisible())
    for (QWidget* c : children)
      if (c && !(c->isHidden() && c->testAttribute(Qt::WA_WState_ExplicitShowHide))) c->show();
  relayout();
}

void TnPage::ensureVisible(QWidget* w) {
  ensureWidgetVisible(w, 0, 0);
}

void TnPage::scrollToTop() { verticalScrollBar()->setValue(0); }

void TnPage::scrollTo(QWidget* child, double alignment) {
  if (child == nullptr || !content_->isAncestorOf(child)) return;
  const int top = child->mapTo(content_, QPoint(0, 0)).y();
  const int target = top - static_cast<int>(alignment * viewport()->height());
  QScrollBar* bar = verticalScrollBar();
  bar->setValue(std::clamp(target, bar->minimum(), bar->maximum()));
}

void TnPage::relayout() {
  // The viewport's width already excludes the scroll bar, so the padding is chosen for the room
  // the content really has.
  const auto pad = tn::detail::pagePadding(viewport()->width());
  content_->layout()->setContentsMargins(static_cast<int>(pad.left), static_cast<int>(pad.top),
                                         static_cast<int>(pad.right), static_cast<int>(pad.bottom));
}

void TnPage::resizeEvent(QResizeEvent* e) {
  QScrollArea::resizeEvent(e);
  relayout();
}

void TnPage::wheelEvent(QWheelEvent* e) {
  if (tnIsZoomWheel(e)) {
    // An ignored event travels on to the parent widget, which leaves the zoom gesture to something
    // further up instead of scrolling the page.
    e->ignore();
    return;
  }
  QScrollArea::wheelEvent(e);
}

// ---- header, panel, split, grid, toolbar
// -----------------------------------------------------------------------

TnPageHeader::TnPageHeader(Props props, QWidget* parent) : QWidget(parent) {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 12);
  auto* wrapHost = new QWidget(this);
  // Text and actions stand at opposite ends of one row, aligned at the bottom. When they do not
  // both fit, the wrap moves the actions to a row of their own.
  auto* wrap = new TnWrap(wrapHost, 16, 10, TnWrap::RunAlign::end, true);
  auto* col = new QWidget(wrapHost);
  // The cap keeps long descriptions to a readable line and bounds the width this block claims in
  // the wrap.
  col->setMaximumWidth(820);
  auto* cl = new QVBoxLayout(col);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  if (props.eyebrow) {
    cl->addWidget(new TextLine(col, props.eyebrow->toUpper(), [](const TnTokens& k) {
      auto s = k.eyebrow();
      s.color = k.accent;
      return s;
    }));
    cl->addSpacing(5);
  }
  cl->addWidget(new TextLine(col, props.title, [](const TnTokens& k) { return k.h1(); }));
  if (props.description) {
    cl->addSpacing(3);
    cl->addWidget(new Paragraph(col, *props.description,
                                [](const TnTokens& k) { return k.text(12, {.color = k.ink3}); }));
  }
  wrap->addWidget(col);
  if (!props.actions.empty()) {
    auto* acts = new QWidget(wrapHost);
    auto* al = new TnWrap(acts, 8, 8);
    for (QWidget* a : props.actions) al->addWidget(a);
    wrap->addWidget(acts);
  }
  outer->addWidget(wrapHost);
}

namespace {
class PanelHeader : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.fillRect(rect(), t.hoverBg);
    p.fillRect(QRectF(0, height() - 1, width(), 1), t.line);
  }
};
}  // namespace

TnPanel::TnPanel(Props props, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  // The 1 px margin keeps the header and body off the panel's outermost pixels, where the border
  // runs.
  l->setContentsMargins(1, 1, 1, 1);
  l->setSpacing(0);
  if (props.title) {
    header_ = new PanelHeader(this);
    header_->setMinimumHeight(32);
    header_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);  // extra height goes to the body
    auto* hl = new QHBoxLayout(header_);
    // The bottom margin is one pixel larger than the top because PanelHeader paints its line in
    // the last pixel row.
    hl->setContentsMargins(12, 5, 8, 6);
    hl->setSpacing(0);
    hl->addWidget(new TextLine(
        header_, *props.title, [](const TnTokens& k) { return k.panelTitle(); }, false));
    // The subtitle takes the free width if there is one and an empty stretch takes it otherwise,
    // so the actions end up at the right edge in both cases.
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
    const auto pad = props.flush ? tn::detail::Padding{0, 0, 0, 0} : props.padding;
    bl->setContentsMargins(static_cast<int>(pad.left), static_cast<int>(pad.top), static_cast<int>(pad.right),
                           static_cast<int>(pad.bottom));
    bl->addWidget(props.child);
    l->addWidget(body);
  }
  // The colour is handed over as a callback that looks up the tokens when it is called, so it is
  // not tied to the set in force at construction.
  tnSetBackdrop(this, [this] { return TnTokens::of(this).surface; });
  new TnCornerCover(this, 4, [this] { return TnTokens::of(this).line; });
  // With a Maximum policy the panel may be squeezed but does not grow past its hint, so spare
  // height in a column stays outside it.
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

void TnPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TnTokens::of(this).surface);
}

namespace {

// The items form one list in which the first main_ entries are the main column and the rest the
// side column. The order of insertion is therefore part of the contract with TnSplit.
class SplitLayout : public ItemListLayout {
 public:
  SplitLayout(QWidget* w, int mainCount, double side, double stackBelow)
      : ItemListLayout(w), main_(mainCount), side_(side), stack_(stackBelow) {}
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 private:
  // Stacks the items from index from up to, but not including, to, with 8 px between them, and
  // returns the height used. An empty range gives 0, so a split without side children still works.
  int column(int from, int to, int x, int w, int y0, bool apply) const {
    int y = y0;
    for (int i = from; i < to; ++i) {
      if (i > from) y += 8;
      const int h = childHeight(items_[i], w);
      if (apply) items_[i]->setGeometry(QRect(x, y, w, h));
      y += h;
    }
    return y - y0;
  }
  int run(const QRect& r, bool apply) const override {
    const auto plan = tn::detail::splitPlan(r.width(), side_, stack_);
    // Below the threshold the whole list becomes one column at full width, which puts the side
    // items under the main ones.
    if (!plan.twoColumns) return column(0, count(), r.left(), r.width(), r.top(), apply);
    const int mw = static_cast<int>(plan.mainWidth);
    const int a = column(0, main_, r.left(), mw, r.top(), apply);
    // With a main width of 692 the side column starts 700 px in; the split is as tall as the
    // taller of the two.
    const int b = column(main_, count(), r.left() + mw + 8, static_cast<int>(side_), r.top(), apply);
    return std::max(a, b);
  }
  int main_;
  double side_, stack_;
};

class GridLayout : public ItemListLayout {
 public:
  GridLayout(QWidget* w, double minCell) : ItemListLayout(w), min_(minCell) {}
  QSize sizeHint() const override { return {800, heightForWidth(800)}; }

 private:
  int run(const QRect& r, bool apply) const override {
    const auto plan = tn::detail::gridPlan(r.width(), min_);
    const int cw = static_cast<int>(plan.cellWidth);
    int y = r.top();
    for (int i = 0; i < count(); i += plan.perRow) {
      int rh = 0;
      for (int j = i; j < std::min(count(), i + plan.perRow); ++j)
        rh = std::max(rh, childHeight(items_[j], cw));
      for (int j = i; j < std::min(count(), i + plan.perRow); ++j) {
        // Positions come from the unrounded cell width so that rounding does not add up along the
        // row. For 500 px and 3 cells the cell is 161.33 px wide and the cells start at 0, 169 and
        // 339, each drawn 161 px wide.
        const double x = r.left() + (j - i) * (plan.cellWidth + 8);
        if (apply)
          items_[j]->setGeometry(QRect(static_cast<int>(std::round(x)), y, cw, childHeight(items_[j], cw)));
      }
      // A row is as tall as its tallest cell, while shorter cells keep their own height at the top
      // of it. The last row gets no gap below.
      y += rh + (i + plan.perRow < count() ? 8 : 0);
    }
    return y - r.top();
  }
  double min_;
};

}  // namespace

TnSplit::TnSplit(Props props, QWidget* parent) : QWidget(parent) {
  auto* l =
      new SplitLayout(this, static_cast<int>(props.mainChildren.size()), props.sideWidth, props.stackBelow);
  // Main children must be added first, since SplitLayout tells the columns apart by index alone.
  for (QWidget* w : props.mainChildren) l->addWidget(w);
  for (QWidget* w : props.sideChildren) l->addWidget(w);
}

TnGrid::TnGrid(std::vector<QWidget*> children, double minCellWidth, QWidget* parent) : QWidget(parent) {
  auto* l = new GridLayout(this, minCellWidth);
  for (QWidget* w : children) l->addWidget(w);
}

TnToolbar::TnToolbar(std::vector<QWidget*> children, QWidget* parent) : QWidget(parent) {
  auto* l = new TnWrap(this, 6, 4);
  // The lower margin holds one extra pixel for the line painted along the bottom edge.
  l->setContentsMargins(8, 4, 8, 5);
  for (QWidget* w : children) l->addWidget(w);
  setMinimumHeight(34);
}

void TnToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(QRectF(0, height() - 1, width(), 1), TnTokens::of(this).line);
}

TnToolLabel::TnToolLabel(QString text, QWidget* parent) : QWidget(parent), text_(tnAsciiUpper(text)) {
  // The size is fixed once, from the upper-cased text already stored in text_.
  setFixedSize(sizeHint());
}

QSize TnToolLabel::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  // The size, spacing and weight here must match those in paintEvent(), or the painted text would
  // not fit the measured width.
  const auto s = t.text(10, {.color = t.ink3, .height = 1.0, .spacing = 0.7, .w = 600});
  return {static_cast<int>(std::ceil(tnTextWidth(s, text_))), 10};
}

void TnToolLabel::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  tnDrawText(p, t.text(10, {.color = t.ink3, .height = 1.0, .spacing = 0.7, .w = 600}), QRectF(rect()), text_,
             Qt::AlignLeft | Qt::AlignVCenter, false);
}

// ---- key values
// ------------------------------------------------------------------------------------------------

namespace {
class KvRow : public QWidget {
 public:
  KvRow(QWidget* parent, bool line) : QWidget(parent), line_(line) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!line_) return;
    QPainter p(this);
    p.fillRect(QRectF(0, height() - 1, width(), 1), TnTokens::of(this).line);
  }

 private:
  bool line_;
};
}  // namespace

TnKeyValues::TnKeyValues(std::vector<std::pair<QString, TnKeyValue>> items, QWidget* parent)
    : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  for (size_t i = 0; i < items.size(); ++i) {
    // Each row but the last carries a separator line.
    auto* row = new KvRow(this, i + 1 < items.size());
    row->setMinimumHeight(26);
    auto* rl = new QHBoxLayout(row);
    // Rows with a line get one more pixel below, so the line does not eat into the space under the
    // text.
    rl->setContentsMargins(0, 5, 0, 5 + (i + 1 < items.size() ? 1 : 0));
    rl->setSpacing(0);
    auto* key =
        new TextLine(row, items[i].first, [](const TnTokens& k) { return k.text(12, {.color = k.ink3}); });
    // The fixed key width lines the values up in one column across separately laid out rows.
    key->setFixedWidth(150);
    rl->addWidget(key, 0, Qt::AlignTop);
    const TnKeyValue& v = items[i].second;
    // A null widget pointer fails this test and, not being a string either, ends up as the dash
    // below.
    if (auto* w = std::get_if<QWidget*>(&v); w != nullptr && *w != nullptr) {
      rl->addWidget(*w, 1, Qt::AlignLeft | Qt::AlignVCenter);
    } else {
      const QString text =
          std::holds_alternative<QString>(v) ? std::get<QString>(v) : QStringLiteral("\u2014");
      auto* label = styledLabel(
          row, text, [](const TnTokens& k) { return k.text(12, {.color = k.ink}); }, true);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      rl->addWidget(label, 1, Qt::AlignTop);
    }
    l->addWidget(row);
  }
}

// ---- code and copy
// ---------------------------------------------------------------------------------------------

TnCopyButton::TnCopyButton(Props props, QWidget* parent)
    : TnIconButton({.icon = TnIcons::copy, .tooltip = props.label, .size = 24}, parent),
      props_(std::move(props)) {
  // The base button is built without a handler; this call installs press() and needs props_ to be
  // filled in already.
  refresh();
}

// A source callback, when set, takes precedence over the stored text and runs on each press, so a
// large text need not be built before it is wanted.
void TnCopyButton::press() {
  // Synchronous; a failure stays idle and silent.
  QGuiApplication::clipboard()->setText(props_.source ? props_.source() : props_.text);
  copied_ = true;
  refresh();
  // The button may be destroyed during the 1400 ms; the guarded pointer turns the late callback
  // into a no-op.
  QPointer<TnCopyButton> self(this);
  TnClock::singleShot(1400, this, [self] {
    if (self == nullptr) return;
    self->copied_ = false;
    self->refresh();
  });
}

void TnCopyButton::setCopiedForGallery(bool c) {
  copied_ = c;
  refresh();
}

// Both looks of the button are derived here from copied_, so a change of that flag has to be
// followed by this call to become visible.
void TnCopyButton::refresh() {
  setProps({.icon = copied_ ? TnIcons::check : TnIcons::copy,
            .tooltip = copied_ ? QStringLiteral("Copied") : props_.label,
            .onPressed = [this] { press(); },
            .size = 24});
}

namespace {
class CodeScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    if (tnIsZoomWheel(e)) {
      e->ignore();
      return;
    }
    QScrollArea::wheelEvent(e);
  }
};
}  // namespace

TnCode::TnCode(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  scroll_ = new CodeScroll(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  auto* inner = new QWidget;
  inner->setAutoFillBackground(false);
  auto* il = new QVBoxLayout(inner);
  // The wide right margin keeps text clear of the copy button, which is 24 px wide and sits 4 px
  // from the edge.
  il->setContentsMargins(12, 10, 36, 10);
  il->setSpacing(0);
  // The stretch stays last and takes up spare height; fill() inserts its labels before it by
  // index.
  il->addStretch(1);
  scroll_->setWidget(inner);
  fill(shownText());
  // When a source is given, the button gets no text of its own and fetches the whole through that
  // source when pressed.
  copy_ = new TnCopyButton({.text = props_.whole ? QString() : props_.text, .label = QStringLiteral("Copy"), .source = props_.whole},
                           this);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  tnSetBackdrop(this, [this] {
    const TnTokens& tk = TnTokens::of(this);
    return tk.dark ? tk.bg : tk.hoverBg;
  });
}

namespace {
constexpr qsizetype kPieceChars = 8 * 1024;  // a text up to this long stays one piece
// Longer texts are cut into labels of this many lines, so a change need only re-measure the labels
// it touches.
constexpr qsizetype kPieceLines = 128;

// The UTF-16 length of the longest prefix of `text` within `limit` UTF-8 bytes that ends between code
// points; the whole length when all of it fits. Reads only as far as the limit.
qsizetype utf8Prefix(const QString& text, qsizetype limit) {
  qsizetype bytes = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text[i].unicode();
    const bool pair = QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(text[i + 1].unicode());
    // A code point takes 1 to 4 bytes, and an unpaired surrogate counts as 3. For the text "aé€"
    // with a limit of 4, the sizes 1 and 2 fit, the next 3 would reach 6, and the result is 2.
    const qsizetype n = c < 0x80 ? 1 : c < 0x800 ? 2 : pair ? 4 : 3;
    if (bytes + n > limit) return i;
    bytes += n;
    // The low half was counted with its pair; stepping over it also ensures that a cut cannot fall
    // between the two halves.
    if (pair) ++i;
  }
  return text.size();
}
}  // namespace

QString TnCode::shownText() const {
  const QString& text = props_.text;
  // Cheap first test: a UTF-16 unit takes at most three UTF-8 bytes.
  const qsizetype length = props_.whole ? std::max(props_.wholeLength, text.size()) : text.size();
  // The text is returned as it is when it is the whole and either has no limit or fits even at
  // three bytes a unit. Close cases go on to the exact count.
  if (length == text.size() && (props_.shownLimit <= 0 || text.size() * 3 <= props_.shownLimit)) return text;
  const qsizetype keep = props_.shownLimit <= 0 ? text.size() : utf8Prefix(text, props_.shownLimit);
  if (keep == length) return text;
  const QString shown = text.left(keep);
  // Counts the UTF-16 units not shown, including those known only through wholeLength: a head of
  // 1000 shown in full out of 13345 leaves 12345, written as 12,345.
  const QString digits = QString::number(length - shown.size());
  QString more;
  for (qsizetype i = 0; i < digits.size(); ++i) {
    // A comma goes in wherever a multiple of three digits remains: in 12345 that is before the
    // digit at index 2.
    if (i > 0 && (digits.size() - i) % 3 == 0) more += QLatin1Char(',');
    more += digits[i];
  }
  return shown + QStringLiteral("\n… ") + more + QStringLiteral(" more characters; Copy takes all of it.");
}

void TnCode::setText(const QString& text) {
  // An equal text is skipped only without a source callback; with one, props_.text is merely the
  // head and the switch to a plain text must go through.
  if (text == props_.text && !props_.whole) return;
  props_.text = text;
  props_.whole = nullptr;
  props_.wholeLength = 0;
  fill(shownText());
  // The button receives the full text, not the shortened one passed to fill().
  copy_->setText(text);
  // The box sets its own height in resizeEvent(), so new text has to pass through it even at an
  // unchanged width. That handler must therefore not read its event, which is null here.
  resizeEvent(nullptr);
}

void TnCode::setText(const QString& head, std::function<QString()> whole, qsizetype wholeLength) {
  props_.text = head;
  props_.whole = std::move(whole);
  props_.wholeLength = wholeLength;
  fill(shownText());
  // The stored callback is tested because the parameter has been moved from. An empty one makes
  // the head the complete text to copy.
  if (props_.whole)
    copy_->setSource(props_.whole);
  else
    copy_->setText(head);
  resizeEvent(nullptr);
}

// Shows the text in one label or several and reuses the labels already there. Text appended to a
// long listing mostly leaves the earlier pieces equal, so their labels and cached heights survive.
void TnCode::fill(const QString& shown) {
  QStringList parts;
  if (shown.size() <= kPieceChars) {
    parts << shown;
  } else {
    for (qsizetype from = 0;;) {
      // Starting one before the piece lets the search begin at its first character. After 128 line
      // breaks, at rests on the last of them; a text of 300 lines gives pieces of 128, 128 and 44
      // lines.
      qsizetype at = from - 1, lines = 0;
      while (lines < kPieceLines && (at = shown.indexOf(QLatin1Char('\n'), at + 1)) >= 0) ++lines;
      if (at < 0) {
        parts << shown.mid(from);
        break;
      }
      parts << shown.mid(from, at - from);  // the break between two pieces is the boundary of their labels
      from = at + 1;
    }
  }
  auto* il = static_cast<QVBoxLayout*>(scroll_->widget()->layout());
  for (qsizetype i = 0; i < parts.size(); ++i) {
    if (static_cast<std::size_t>(i) < pieces_.size()) {
      if (pieces_[i]->text() != parts[i]) {
        pieces_[i]->setText(parts[i]);
        // A height of -1 marks a piece whose cached height no longer holds; resizeEvent() measures
        // it again.
        pieceHeights_[i] = -1;
      }
      continue;
    }
    QLabel* piece = styledLabel(
        scroll_->widget(), parts[i],
        [](const TnTokens& k) {
          return k.mono(11.5, k.dark ? QColor(0xC9, 0xD1, 0xDC) : QColor(0x1F, 0x26, 0x30), 1.55);
        },
        true);
    piece->setTextInteractionFlags(Qt::TextSelectableByMouse);
    piece->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    il->insertWidget(static_cast<int>(i), piece);
    pieces_.push_back(piece);
    pieceHeights_.push_back(-1);
  }
  // Labels beyond the new number of pieces go, together with their heights, because the two lists
  // share their indexes.
  while (pieces_.size() > static_cast<std::size_t>(parts.size())) {
    delete pieces_.back();
    pieces_.pop_back();
    pieceHeights_.pop_back();
  }
}

void TnCode::resizeEvent(QResizeEvent*) {
  QWidget* inner = scroll_->widget();
  // One pixel on each side is left to the border, which is why 2 is added back to the height
  // below.
  const int w = std::max(0, width() - 2);
  int contentH = 0;
  if (pieces_.size() == 1) {
    contentH = inner->layout()->heightForWidth(w);
  } else {
    // The column's height is its margins and its pieces' heights; only changed pieces are measured again.
    const QMargins m = inner->layout()->contentsMargins();
    // The cached heights hold for pieceWidth_ only, so another width discards them all.
    if (w != pieceWidth_) std::fill(pieceHeights_.begin(), pieceHeights_.end(), -1);
    pieceWidth_ = w;
    contentH = m.top() + m.bottom();
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (pieceHeights_[i] < 0) pieceHeights_[i] = pieces_[i]->heightForWidth(std::max(0, w - m.left() - m.right()));
      contentH += pieceHeights_[i];
    }
  }
  // Height follows the content up to maxHeight; past that the box stays put and the scroll area
  // takes over.
  const int h = std::min(static_cast<int>(props_.maxHeight), contentH + 2);
  // Setting the height can bring another resize event. Testing first ends the cycle, since the
  // second pass arrives at the same height.
  if (height() != h) setFixedHeight(h);
  scroll_->setGeometry(1, 1, width() - 2, height() - 2);
  copy_->move(width() - 4 - copy_->width(), 4);
  // The scroll area fills the box, so the button has to be lifted above it to be seen and clicked.
  copy_->raise();
}

void TnCode::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  tnPaintBox(p, QRectF(rect()), 3, t.dark ? t.bg : t.hoverBg, t.line);
}

// ---- note, badge, empty, loading, steps
// ------------------------------------------------------------------------

TnNote::TnNote(Props props, QWidget* parent) : QWidget(parent), props_(props) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(10, 7, 10, 7);
  l->setSpacing(10);
  // The tone is copied so that the style callback holds its own value and does not depend on this
  // widget.
  const TnTone tone = props_.tone;
  l->addWidget(new Paragraph(this, props_.text,
                             [tone](const TnTokens& k) {
                               return k.text(12, {.color = tone == TnTone::neutral ? k.ink2 : k.tone(tone)});
                             }),
               1);
  if (props_.trailing != nullptr) l->addWidget(props_.trailing, 0, Qt::AlignVCenter);
}

void TnNote::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  if (props_.tone == TnTone::neutral)
    tnPaintBox(p, QRectF(rect()), 3, t.hoverBg, t.line2);
  else
    tnPaintBox(p, QRectF(rect()), 3, t.toneSoft(props_.tone), TnTokens::alpha(t.tone(props_.tone), 0.35));
}

TnBadge::TnBadge(Props props, QWidget* parent) : QWidget(parent), props_(std::move(props)) {
  setFixedSize(sizeHint());
}

void TnBadge::setProps(Props props) {
  props_ = std::move(props);
  setFixedSize(sizeHint());
  update();
}

// The 10 is 5 px of padding on each side, and a dot adds 6 px plus a gap of 5. A text 30.2 px wide
// with a dot gives 51.2, so the badge is 52 px wide; paintEvent() starts the text at 5 or 16 to
// match.
QSize TnBadge::sizeHint() const {
  const TnTokens& t = TnTokens::of(this);
  const auto s = t.text(10.5, {.height = 1.0, .w = 500});
  return {static_cast<int>(std::ceil(10 + (props_.dot ? 11 : 0) + tnTextWidth(s, props_.text))), 17};
}

namespace {
// A badge's box, by size, device scale and colours: a table shows dozens of badges of a few kinds, and each
// box drawn afresh is two antialiased paths. The box is drawn once into an image at the device resolution and
// blended from there; painters that are not a plain scale draw it directly.
void paintBadgeBox(QPainter& p, const QRectF& r, QColor fill, QColor outline) {
  const QTransform dt = p.deviceTransform();
  const double dpr = dt.m11();
  // An image can stand in for the drawing only if its pixels land exactly on device pixels: equal
  // whole-number scale both ways, whole offsets, no rotation, full opacity and normal blending. A
  // scale of 1.5, for example, draws directly.
  const bool plain = dt.type() <= QTransform::TxScale && dpr > 0 && dpr == dt.m22() && dpr == std::round(dpr) &&
                     dt.dx() == std::round(dt.dx()) && dt.dy() == std::round(dt.dy()) && p.opacity() >= 1.0 &&
                     p.compositionMode() == QPainter::CompositionMode_SourceOver;
  if (!plain || r.width() > 400 || r.height() > 100) {
    tnPaintBox(p, r, 2, fill, outline);
    return;
  }
  using Key = std::tuple<int, int, int, QRgb, QRgb>;
  // The cache is shared by all badges and has no lock, so badges must be painted on a single
  // thread.
  static std::map<Key, QImage> boxes;
  // Sizes are cut to whole numbers for the key, which suits callers that pass a widget's rect().
  const Key key{static_cast<int>(r.width()), static_cast<int>(r.height()), static_cast<int>(dpr), fill.rgba(),
                outline.rgba()};
  auto it = boxes.find(key);
  if (it == boxes.end()) {
    // Clearing everything once more than 256 boxes are held bounds the memory without tracking
    // use; boxes still needed are drawn again on their next paint.
    if (boxes.size() > 256) boxes.clear();
    QImage img(QSize(static_cast<int>(r.width() * dpr), static_cast<int>(r.height() * dpr)),
               QImage::Format_ARGB32_Premultiplied);
    // The image has device resolution while the painter keeps logical units: a 52 x 17 badge at
    // scale 2 is stored as 104 x 34 pixels.
    img.setDevicePixelRatio(dpr);
    // A new QImage holds undefined pixels, so it is cleared before the box is blended in.
    img.fill(Qt::transparent);
    QPainter bp(&img);
    tnPaintBox(bp, QRectF(QPointF(0, 0), r.size()), 2, fill, outline);
    // The painter must let go of the image before it is moved into the cache.
    bp.end();
    it = boxes.emplace(key, std::move(img)).first;
  }
  p.drawImage(r.topLeft(), it->second);
}
}  // namespace

void TnBadge::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  const QColor c = t.tone(props_.tone);
  paintBadgeBox(p, QRectF(rect()), t.toneSoft(props_.tone),
                props_.tone == TnTone::neutral ? t.line2 : TnTokens::alpha(c, 0.3));
  double x = 5;
  if (props_.dot) {
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(x, 5.5, 6, 6));
    x += 11;
  }
  tnDrawText(p, t.text(10.5, {.color = c, .height = 1.0, .w = 500}), QRectF(x, 0, width() - x, 17),
             props_.text, Qt::AlignLeft | Qt::AlignVCenter, false);
}

TnEmpty::TnEmpty(QString text, QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(16, 24, 16, 24);
  l->addWidget(new Paragraph(
      this, text, [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); }, Qt::AlignHCenter));
}

TnLoading::TnLoading(QString text, QWidget* parent) : QWidget(parent) {
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 28, 0, 28);
  l->setSpacing(10);
  // Equal stretches at both ends keep the spinner and its text centred as a pair.
  l->addStretch(1);
  l->addWidget(new TnSpinner({.size = 16}, this), 0, Qt::AlignVCenter);
  l->addWidget(new TextLine(
                   this, text, [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); }, false),
               0, Qt::AlignVCenter);
  l->addStretch(1);
}

namespace {
class Step : public QWidget {
 public:
  Step(QWidget* parent, QString title, int index, int current)
      : QWidget(parent), title_(std::move(title)), i_(index), c_(current) {
    const TnTokens& t = TnTokens::of(parent);
    // The 28 is the 20 px circle and a gap of 8. The title is measured in the style it will be
    // painted in, because the current step uses another weight.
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
    // Indexes start at 0: steps before current are done, and a current equal to the number of
    // steps marks them all done.
    const bool done = i_ < c_, active = i_ == c_;
    const QColor fill = done ? t.okSoft() : active ? t.accentSoft() : QColor(0, 0, 0, 0);
    const QColor border = done ? t.ok : active ? t.accent : t.line2;
    QPainterPath outer;
    outer.addEllipse(QRectF(0, 0, 20, 20));
    QPainterPath inner;
    inner.addEllipse(QRectF(1, 1, 18, 18));
    // Taking the inner circle out of the outer one leaves a 1 px ring, so a step still to come has
    // a border and a clear middle.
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

// ---- toasts
// ----------------------------------------------------------------------------------------------------

namespace tn::detail {
double toastWidth(double textWidth, double leftBorder) {
  return std::min(520.0, std::ceil(textWidth) + 14 + 14 + leftBorder + 1);
}
// Errors stay up twice as long as the other tones.
int toastLifetimeMs(TnTone tone) {
  return tone == TnTone::bad ? 7000 : 3500;
}
}  // namespace tn::detail

namespace {

class ToastCard : public QWidget {
 public:
  ToastCard(QWidget* root, const QString& text, TnTone tone, const TnTokens& t)
      : QWidget(root), tokens_(t), bad_(tone == TnTone::bad) {
    setObjectName(QStringLiteral("tnToast"));
    setProperty("tnToastText", text);
    // The card keeps this pointer's target in use through tokens_ as well, so the token set must
    // outlive the card.
    TnTokens::setOverride(this, &t);
    const auto style = t.text(13, {.color = t.ink});
    // The card keeps the colours of the call for its whole life.
    label_ = new Paragraph(this, text, [style](const TnTokens&) { return style; });
    const double left = bad_ ? 3 : 1;
    cardW_ = tn::detail::toastWidth(tnNaturalWidth(style, text), left);
    // Undoes the sum in toastWidth(): a card of 233 with a left border of 3 gives the text its 201
    // px back. At the 520 cap the text gets less than its natural width, and the height is
    // measured for that.
    const int textW = static_cast<int>(std::floor(cardW_ - 28 - left - 1));
    const int textH = label_->heightForWidth(textW);
    cardH_ = textH + 20 + 2;
    margin_ = 40;  // room for the shadow
    resize(static_cast<int>(cardW_ + 2 * margin_), static_cast<int>(cardH_ + 2 * margin_));
    label_->setGeometry(static_cast<int>(margin_ + left + 14), static_cast<int>(margin_ + 1 + 10), textW,
                        textH);
    overlay_ = TnOverlay::find(root);
    root_ = root;
    // The card is not in a layout, so it watches the root for resizes to keep to its corner.
    root->installEventFilter(this);
    place();
  }
  QRectF card() const { return {margin_, margin_, cardW_, cardH_}; }
  void place() {
    if (overlay_ == nullptr) return;
    const QSizeF layer = overlay_->layerSize();
    // The widget is larger than the visible card by margin_ on every side. In a layer 1000 px
    // wide, a card of 233 puts the widget at 707, the card at 747 and its right edge at 980, 20 px
    // from the border.
    move(static_cast<int>(layer.width() - 20 - cardW_ - margin_),
         static_cast<int>(layer.height() - 20 - cardH_ - margin_));
  }

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (o == root_ && e->type() == QEvent::Resize) place();
    // Returning false lets the root handle its own event as usual.
    return false;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QRectF c = card();
    tnPaintShadow(p, c, 4, tokens_.shadow, 24, 0, QPointF(0, 8));
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outer;
    outer.addRoundedRect(c, 4, 4);
    QPainterPath inner;
    const double left = bad_ ? 3 : 1;
    inner.addRoundedRect(c.adjusted(left, 1, -1, -1), 3, 3);
    // The layers build the border: the full shape in the line colour, then the error edge clipped
    // to the rounded outline, then the inner shape over all but the rim.
    p.fillPath(outer, tokens_.line2);
    if (bad_) {
      QPainterPath edge;
      edge.addRect(QRectF(c.left(), c.top(), 3, c.height()));
      p.fillPath(outer.intersected(edge), tokens_.bad);
    }
    p.fillPath(inner, tokens_.raisedBg);
  }
  void mousePressEvent(QMouseEvent* e) override {
    // A press on the card stops here and does not reach what lies beneath; a press on the margin
    // is passed on.
    if (card().contains(e->position()))
      e->accept();
    else
      e->ignore();
  }
  void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }

 private:
  const TnTokens& tokens_;
  bool bad_;
  QWidget* label_;
  QPointer<TnOverlay> overlay_;
  QPointer<QWidget> root_;
  double cardW_ = 0, cardH_ = 0, margin_ = 0;
};

}  // namespace

void tnToast(QWidget* context, const QString& text, TnTone tone, std::optional<int> lifetimeMs) {
  TnOverlay* ov = context != nullptr ? TnOverlay::find(context) : nullptr;
  // Without a context, or with no overlay to be found from it, the toast is silently dropped.
  if (ov == nullptr) return;
  const TnTokens& t = TnTokens::of(context);
  auto* card = new ToastCard(ov->root(), text, tone, t);
  // The shadow margin must not swallow clicks meant for what lies under it.
  card->setMask(QRegion(card->card().toAlignedRect()));
  ov->add(card);
  // The card can vanish before its time is up, for instance with its root, so the timer checks a
  // guarded pointer.
  QPointer<QWidget> self(card);
  TnClock::singleShot(lifetimeMs.value_or(tn::detail::toastLifetimeMs(tone)), card, [self] {
    if (self != nullptr) self->deleteLater();
  });
}

// ---- confirmation dialog
// ---------------------------------------------------------------------------------------

QWidget* tnConfirm(QWidget* context, const QString& title, const QString& text, const QString& action,
                   std::function<void(bool)> done) {
  TnOverlay* ov = context != nullptr ? TnOverlay::find(context) : nullptr;
  QPointer<QWidget> ctx(context);
  if (ov == nullptr) {
    // With nowhere to show the dialog, the question counts as declined, and done is called before
    // this function returns.
    invoke(done, false);
    return nullptr;
  }
  const TnTokens& t = TnTokens::of(context);
  // finish is needed before the barrier exists, so it reaches the barrier through this shared
  // slot, which is filled in afterwards.
  auto state = std::make_shared<QPointer<QWidget>>();
  auto finish = [state, ctx, done](bool result) {
    // The empty slot makes the first answer the only one: a dismissal, Cancel and the action share
    // it, and whichever comes first clears it. If the barrier is destroyed in some other way, the
    // slot is empty too and done is not called.
    if (*state == nullptr) return;
    QWidget* b = *state;
    *state = nullptr;
    b->hide();
    // The call may come from a button inside the barrier, so deletion waits for the event loop
    // while hide() takes the dialog off the screen at once.
    b->deleteLater();
    // The answer is dropped if the context has been destroyed, since the callback may refer to it.
    if (ctx != nullptr) invoke(done, result);
  };
  QWidget* barrier = ov->addBarrier(t.scrim, true, [finish] { finish(false); });
  *state = barrier;
  TnTokens::setOverride(barrier, &t);
  auto* card = new TnOverlayCard(barrier);
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(20, 20, 20, 20);
  l->setSpacing(0);
  // The style is captured by value, so the title keeps the look of the moment the dialog was
  // opened.
  auto* titleL = new TextLine(card, title, [s = t.h2()](const TnTokens&) { return s; });
  l->addWidget(titleL);
  l->addSpacing(8);
  l->addWidget(new Paragraph(card, text, [s = t.text(13, {.color = t.ink2})](const TnTokens&) { return s; }));
  l->addSpacing(18);
  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* cancel = new TnButton({.label = QStringLiteral("Cancel"),
                               .onPressed = [finish] { finish(false); },
                               .kind = TnButtonKind::ghost},
                              card);
  cancel->setObjectName(QStringLiteral("tnConfirmCancel"));
  auto* act = new TnButton(
      {.label = action, .onPressed = [finish] { finish(true); }, .kind = TnButtonKind::danger}, card);
  act->setObjectName(QStringLiteral("tnConfirmAction"));
  row->addWidget(cancel);
  row->addWidget(act);
  l->addLayout(row);
  const QSize layer = ov->layerSize().toSize();
  // The card leaves 24 px on each side within limits of 200 and 440: a layer of 1000 px gives 440,
  // one of 300 gives 252 and one of 220 gives 200.
  const int w = std::min(440, std::max(200, layer.width() - 48));
  card->setFixedWidth(w);
  // The text wraps, so the height is known only once the width is fixed. Qt's box layout returns a
  // value below zero when nothing in it depends on width, and the size hint then serves.
  const int h = l->heightForWidth(w) > 0 ? l->heightForWidth(w) : card->sizeHint().height();
  card->setFixedHeight(h);
  auto placeCard = [card, layer] {
    // Centres the card in the layer size read when the dialog opened.
    card->move((layer.width() - card->width()) / 2, (layer.height() - card->height()) / 2);
  };
  placeCard();
  card->show();
  // Keyboard focus starts on the action button, not on Cancel.
  act->setFocus(Qt::OtherFocusReason);
  // The barrier deletes itself once the dialog is answered, so a caller that keeps the pointer
  // needs a guarded one.
  return barrier;
}
