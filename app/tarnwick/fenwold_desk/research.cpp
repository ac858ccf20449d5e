/*
 * Shows a registry of studies as filterable cards, or one opened study in full, depending on
 * whether openId_ is set. Network answers land in registry_ and studies_; schedule() then folds
 * any number of changes into one queued rebuild(), which replaces the page's children from that
 * state. Filtering and scrolling skip the rebuild: they show, hide or append cards in the live
 * grid through pills_ and cards_. Pressed buttons and cards that lead to a new page queue their
 * work, so a widget's own handler has returned before the page changes. The helpers in the unnamed
 * namespace are the painted widgets and layout builders from which both modes are put together.
 */
#include "fenwold_desk/research.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QUrl>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/start_options.h"
#include "fenwold_desk/research_data.h"
#include "tn_api/api_exception.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/button.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/copy_button.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"
#include "tn_design_system/tween.h"

namespace tn::fenwold {

namespace {

// errorText() puts this in place of the server's own message for a 403.
const char* const kRefused = "The Fenwold Desk is for the internal firm only.";

// An idea has no theme token, so it gets a fixed violet for each theme. Any other verdict,
// "no_edge" included, falls through to plain ink; `mainInk` matters only there and picks the
// stronger ink for large or bold text.
QColor verdictColor(const TnTokens& t, const std::string& v, bool mainInk = false) {
  if (v == "edge") return t.ok;
  if (v == "promising") return t.accent;
  if (v == "idea") return t.dark ? QColor(0xB7, 0x9B, 0xFF) : QColor(0x6A, 0x3F, 0xD0);
  return mainInk ? t.ink : t.ink2;
}

// A pill with its label in the chip's colour; filled chips carry a tint.
class Chip : public QWidget {
 public:
  // The colour arrives as a function of the tokens and is resolved in each paint, so the chip
  // needs no rebuild to pick up changed tokens.
  Chip(QString label, std::function<QColor(const TnTokens&)> color, bool filled)
      : label_(std::move(label)), color_(std::move(color)), filled_(filled) {
    setAccessibleName(label_);
    // The same style as in paintEvent(); the two must stay equal, because the fixed width comes
    // from this one and the label is drawn with the other.
    const QFont f = TnTokens::of(this).text(12, {.w = 600}).font();
    // The measured width is cut to whole pixels before the padding goes on: an advance of 41.7
    // gives 41 + 20 = 61 px.
    setFixedSize(static_cast<int>(QFontMetricsF(f).horizontalAdvance(label_)) + 20, 22);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    const QColor c = color_(t);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(TnTokens::alpha(c, t.dark ? 0.55 : 0.45), 1));
    p.setBrush(filled_ ? TnTokens::alpha(c, t.dark ? 0.18 : 0.10) : QColor(Qt::transparent));
    // The half-pixel inset keeps the 1 px stroke on pixel centres and inside the widget; a radius
    // of 11, half the height of 22, makes the ends round.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 11, 11);
    const TnTextStyle s = t.text(12, {.w = 600});
    p.setFont(s.font());
    p.setPen(c);
    p.drawText(rect(), Qt::AlignCenter, label_);
  }

 private:
  QString label_;
  std::function<QColor(const TnTokens&)> color_;
  bool filled_;
};

QWidget* verdictChip(const std::string& v) {
  // `v` is captured by value because the chip keeps the function long after the caller's string is
  // gone.
  return new Chip(qs(verdictLabel(v)), [v](const TnTokens& t) { return verdictColor(t, v); }, true);
}
QWidget* statusChip(const std::string& s) {
  return new Chip(qs(statusLabel(s)), [s](const TnTokens& t) {
    return s == "running" ? t.accent : s == "rerun_due" ? t.warn : t.ink3;
  }, false);
}

// Items left to right; the last one takes the rest of the width when `fill` is set.
QWidget* row(std::vector<QWidget*> items, int spacing = 8, bool fill = false) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  // Null items are skipped, so a caller may pass optional pieces. Without `fill` the stretch at
  // the end takes the spare width and the items stay packed to the left.
  for (std::size_t k = 0; k < items.size(); ++k)
    if (items[k]) l->addWidget(items[k], fill && k + 1 == items.size() ? 1 : 0, Qt::AlignVCenter);
  if (!fill) l->addStretch(1);
  return w;
}

Para* text(const std::string& s, TnStyleFn style, bool selectable = false) {
  auto* p = new Para(qs(s), std::move(style));
  if (selectable) p->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return p;
}
TnStyleFn body() { return [](const TnTokens& t) { return t.text(16.5, {.height = 1.55}); }; }
// `size` is captured by value, as the returned function outlives this call.
TnStyleFn muted(double size = 14) { return [size](const TnTokens& t) { return t.text(size, {.color = t.ink3}); }; }
TnStyleFn ink2(double size = 15) { return [size](const TnTokens& t) { return t.text(size, {.color = t.ink2}); }; }

// A panel-surface box with a line border; a coloured bar on one edge when asked.
class Frame : public QWidget {
 public:
  enum Bar { none, left, top };
  Frame(Bar bar, std::function<QColor(const TnTokens&)> barColor, bool raised, double radius)
      : bar_(bar), barColor_(std::move(barColor)), raised_(raised), radius_(radius) {}
  // The border turns to the accent over 120 ms while the hover is on (the study cards).
  void followHover(TnHover* hover) {
    // Until this is called hoverT_ stays null and hoverValue() gives 0, so a frame that follows
    // nothing keeps the plain line colour.
    hoverT_ = new TnTween(this, 120, [this] { update(); }, TnEase::outCubic());
    // The frame is the connection's context, so the connection ends with it; the raw `hover` is
    // read only during that widget's own signal, while it still exists.
    connect(hover, &TnHover::stateChanged, this, [this, hover] { hoverT_->setTarget(hover->h() ? 1 : 0, isVisible()); });
  }
  double hoverValue() const { return hoverT_ ? hoverT_->value() : 0; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // A raised frame has no border at all, so the hover blend shows only on frames built with
    // `raised` false.
    p.setPen(raised_ ? Qt::NoPen : QPen(tnMix(t.line, t.accent, hoverValue()), 1));
    p.setBrush(raised_ ? t.raisedBg : t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
    // Painted after the box so that the bar covers its edge. barColor_ is called only for `left`
    // and `top`, which is why Frame::none may be given an empty function; calling an empty one
    // would throw.
    if (bar_ == left) p.fillRect(QRectF(0, 0, 3, height()), barColor_(t));
    if (bar_ == top) p.fillRect(QRectF(0, 0, width(), 3), barColor_(t));
  }

 private:
  Bar bar_;
  std::function<QColor(const TnTokens&)> barColor_;
  bool raised_;
  double radius_;
  TnTween* hoverT_ = nullptr;
};

// A filter button whose chosen look (the strong accent) fades in and out over 120 ms.
class FilterPill : public TnButton {
 public:
  FilterPill(TnButton::Props props, bool on) : TnButton(props) {
    onT_ = new TnTween(this, 120, [this] { update(); }, TnEase::outCubic());
    // The first state is set without a fade, so a page rebuilt with a filter already chosen does
    // not animate its pill again.
    onT_->jump(on ? 1 : 0);
  }
  void setOn(bool on) { onT_->setTarget(on ? 1 : 0, isVisible()); }
  // Reads the target and not the running value: right after setOn(true) this is true although
  // onValue() may still be near 0.
  bool on() const { return onT_->target() > 0.5; }
  double onValue() const { return onT_->value(); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    // Two blends are layered: `hk` picks the plain or hover colour at once, then `k` fades between
    // the unchosen and chosen looks. Halfway through a fade (k = 0.5) fill, border and text are
    // each an even mix, so they move together.
    const double k = onT_->value(), hk = h() ? 1 : 0;
    const QColor off = tnMix(t.surface, t.hoverBg, hk), chosen = tnMix(t.primary, t.primaryHover, hk);
    QPainter p(this);
    const double dy = enabled() && pressed() ? 0.5 : 0;
    const QRectF body(0, dy, width(), 22);
    tnPaintBox(p, body, 3, tnMix(off, chosen, k), tnMix(tnMix(t.line2, t.ink4, hk), chosen, k));
    const auto style = t.text(11.5, {.color = tnMix(t.ink, t.onPrimary, k), .height = 1.0, .w = 500});
    tnDrawText(p, style, QRectF(7, body.top(), width() - 7, 22), props().label, Qt::AlignLeft | Qt::AlignVCenter);
  }

 private:
  TnTween* onT_;
};

// The layout is installed on `f`, which thereby becomes the parent of the children. Null children
// are skipped; caveat() and kv() rely on this when they return nullptr for nothing to show.
QWidget* framed(Frame* f, std::vector<QWidget*> children, QMargins m, int spacing = 8) {
  auto* l = new QVBoxLayout(f);
  l->setContentsMargins(m);
  l->setSpacing(spacing);
  for (QWidget* c : children)
    if (c) l->addWidget(c);
  return f;
}

// Gives nullptr for an empty string, so the result must go to a builder that skips nulls, such as
// framed() or section().
QWidget* caveat(const std::string& s) {
  if (s.empty()) return nullptr;
  return framed(new Frame(Frame::left, [](const TnTokens& t) { return t.warn; }, true, 4),
                {text("Caveat: " + s, [](const TnTokens& t) { return t.text(13.5); })}, QMargins(12, 8, 10, 8));
}

// An empty title adds no heading, as for the head of a study. The gap below belongs to the
// returned widget, so sections can be stacked without further spacing, and an anchor to a section
// points at this outer widget, not at the box.
QWidget* section(const QString& title, std::vector<QWidget*> children) {
  if (!title.isEmpty()) children.insert(children.begin(), new Para(title, [](const TnTokens& t) { return t.text(20, {.w = 700}); }));
  QWidget* box = framed(new Frame(Frame::none, {}, false, 8), std::move(children), QMargins(22, 22, 22, 22), 10);
  box->setAccessibleName(title);
  return stack({box, gap(14)});
}

// Unlike caveat(), this draws a box even for an empty string, so callers test their text first.
QWidget* bigNote(const std::string& s, bool warn) {
  return framed(new Frame(Frame::left, [warn](const TnTokens& t) { return warn ? t.warn : t.line2; }, true, 6),
                {text(s, [](const TnTokens& t) { return t.text(15); })}, QMargins(14, 10, 12, 10));
}

QWidget* bullet(const std::string& s, bool small) {
  return text("\u2022  " + s, small ? ink2(14) : body(), true);
}

// An empty value drops the whole line, key included, by way of nullptr.
QWidget* kv(const std::string& key, const std::string& value) {
  if (value.empty()) return nullptr;
  auto* k = text(key, [](const TnTokens& t) { return t.text(15.5, {.color = t.ink3, .w = 600}); });
  // Each pair is a separate widget with its own layout; the fixed key width is what lines the
  // values up from one row to the next.
  k->setFixedWidth(190);
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(k, 0, Qt::AlignTop);
  l->addWidget(text(value, [](const TnTokens& t) { return t.text(15.5); }, true), 1);
  return w;
}

std::string joined(const Json& list, const char* sep) {
  std::string out;
  for (const Json& e : list) {
    // The separator depends on what is already in `out`, not on the position: {"", "a", "b"} with
    // ", " gives "a, b". An empty list gives an empty string, which makes kv() leave the line out.
    if (!out.empty()) out += sep;
    out += rText(&e);
  }
  return out;
}

// Children side by side in equal widths from `sideBySide`, else one under another.
class PairRow : public QWidget {
 public:
  PairRow(QWidget* a, QWidget* b, double sideBySide) : below_(sideBySide) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(14);
    layout_->addWidget(a, 1);
    layout_->addWidget(b, 1);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    // The comparison is strict: with a limit of 860, a width of 860 is still side by side and 859
    // stacks. Turning the one layout round keeps both children in place, so nothing is rebuilt on
    // a resize.
    const bool stacked = e->size().width() < below_;
    layout_->setDirection(stacked ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    layout_->setSpacing(stacked ? 12 : 14);
    QWidget::resizeEvent(e);
  }

 private:
  QBoxLayout* layout_;
  double below_;
};

// A grid whose column count follows the width.
class ColumnGrid : public QWidget {
 public:
  ColumnGrid(std::vector<QWidget*> items, std::function<int(double)> columns, int gapPx)
      : items_(std::move(items)), columns_(std::move(columns)), gap_(gapPx) {
    // No QLayout manages these items, so the grid has to become their parent itself, both to own
    // them and to show them.
    for (QWidget* w : items_) w->setParent(this);
  }
  bool hasHeightForWidth() const override { return true; }
  // Measuring and placing share place(), so the height promised to the outer layout is the one the
  // items really take.
  int heightForWidth(int w) const override { return place(w, false); }
  // A card joins hidden when the filter leaves it out; shown explicitly only once the grid is on screen
  // (a child of a grid not yet shown comes up with it, without a hover for the pointer that rests there).
  void append(QWidget* item, bool shown) {
    // An explicit hide() before the reparenting outlasts the show of the grid; an item that was
    // merely never shown would come up with its parent.
    if (!shown) item->hide();
    item->setParent(this);
    // A child added to a visible parent stays hidden until it is shown, and place() would give it
    // no cell, so this has to happen before relayout().
    if (shown && isVisible()) item->show();
    items_.push_back(item);
  }
  QWidget* lastItem() const { return items_.back(); }
  void relayout() {
    // updateGeometry() tells the outer layout that the height may have changed. The items are
    // placed at once as well, since no resize event need come when only the set of visible items
    // changed.
    updateGeometry();
    place(width(), true);
  }
  QSize sizeHint() const override { return {1000, heightForWidth(1000)}; }

 protected:
  void resizeEvent(QResizeEvent*) override { place(width(), true); }

 private:
  // Items hidden by a filter take no place.
  int place(int w, bool apply) const {
    const int cols = columns_(w);
    // For w = 1000, 3 columns and a gap of 16 this is (1000 - 32) / 3 = 322.67: the items are 322
    // px wide at x = 0, 338 and 677. columns_ must return at least 1, as it divides here and in
    // the modulo below.
    const double cw = (w - (cols - 1.0) * gap_) / cols;
    int y = 0, rowH = 0, n = 0;
    for (QWidget* item : items_) {
      if (item->isHidden()) continue;
      const int c = n % cols;
      // A new row starts once a visible item returns to column 0; the check on `n` keeps the very
      // first item at the top. Three columns, gap 16 and heights 100, 120, 90, 80, 110: the fourth
      // item starts at y = 120 + 16 = 136 and the total is 136 + 110 = 246.
      if (c == 0 && n) y += rowH + gap_, rowH = 0;
      ++n;
      // Wrapped text grows as it narrows, so the height is asked for at the same truncated width
      // that setGeometry() uses. Each item keeps its own height; the tallest only decides where
      // the next row starts.
      const int h = item->hasHeightForWidth() ? item->heightForWidth(static_cast<int>(cw)) : item->sizeHint().height();
      rowH = std::max(rowH, h);
      if (apply) item->setGeometry(static_cast<int>(c * (cw + gap_)), y, static_cast<int>(cw), h);
    }
    return n == 0 ? 0 : y + rowH;
  }
  std::vector<QWidget*> items_;
  std::function<int(double)> columns_;
  int gap_;
};

QWidget* backLink(std::function<void()> back) {
  auto* b = new TnButton({.label = QStringLiteral("All studies"), .onPressed = std::move(back), .icon = TnIcons::chev,
                          .kind = TnButtonKind::ghost});
  b->setAccessibleName(QStringLiteral("All studies"));
  return row({b});
}

QString errorText(const std::exception& e, int notFoundStatus, const char* notFound) {
  // A 403 is tested first and so wins over the caller's not-found status. load() passes -1, which
  // no HTTP answer carries, to switch that branch off. Failures that are not an ApiException show
  // their what() text.
  if (auto* a = dynamic_cast<const ApiException*>(&e)) {
    if (a->status() == 403) return QString::fromUtf8(kRefused);
    if (a->status() == notFoundStatus) return QString::fromUtf8(notFound);
    return qs(a->message());
  }
  return QString::fromUtf8(e.what());
}

}  // namespace

ResearchScreen::ResearchScreen(app::AppController& app, QWidget* parent)
    : QWidget(parent), app_(app), page_(new TnPage(std::vector<QWidget*>{})), kept_(this) {
  setObjectName(QStringLiteral("fdResearchScreen"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(page_);
  // start() returns early once the registry is loaded or on its way, so calling it on each change
  // is cheap. The rebuild is still needed, because the user, and with it the right to see the
  // screen, may have changed.
  connect(&app_, &app::AppController::changed, this, [this] {
    start();
    schedule();
  });
  connect(page_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrolled(); });
  // The range moves without the value when cards are added or the window is resized, and a page
  // too short to scroll never changes its value. Listening to the range lets such a page fill up
  // too.
  connect(page_->verticalScrollBar(), &QScrollBar::rangeChanged, this, [this] { scrolled(); });
  start();
  // Built directly and not through schedule(), so the screen has content before the event loop
  // runs again.
  rebuild();
}

void ResearchScreen::schedule() {
  // Further calls before the queued one runs are dropped; they are covered by it, since rebuild()
  // reads the state as it is then.
  if (scheduled_) return;
  scheduled_ = true;
  QMetaObject::invokeMethod(this, [this] {
    // Cleared before the rebuild, so a change made during it queues another one instead of being
    // lost.
    scheduled_ = false;
    rebuild();
  }, Qt::QueuedConnection);
}

void ResearchScreen::start() {
  // After a failed load both are false, so the next change of the app state tries again.
  if (registry_ || loading_) return;
  if (!app_.me()) return;  // the console needs a signed-in user; started again when one arrives
  // Opening needs only the id, not the registry, so the study and the registry are fetched side by
  // side.
  if (auto id = app::startOption("TN_RESEARCH")) open(*id);
  load();
}

void ResearchScreen::load() {
  // The old registry_ is left alone until the answer is in, so the cards stay up during a refresh.
  loading_ = true;
  // The answer may come after the screen is gone; the guarded pointer then reads null and the
  // handler leaves.
  QPointer<ResearchScreen> self(this);
  app_.api().call("desk/research", {.timeout = std::chrono::milliseconds(40000)}) |
      tn::then(this, [self](QFuture<Json> f) {
        if (!self) return;
        try {
          // result() throws what the call failed with, so a failure leaves the previous registry_
          // untouched. listMode() then shows the error above the old cards.
          self->registry_ = f.result();
          self->error_.reset();
        } catch (const std::exception& e) {
          self->error_ = errorText(e, -1, "").toStdString();
        }
        self->loading_ = false;
        self->schedule();
      });
  schedule();
}

void ResearchScreen::open(const std::string& id) {
  // `id` may be a reference to openId_'s own string, as refresh() passes it. Assigning it to
  // itself is harmless, but openId_ must not be reset here while `id` is still to be read.
  openId_ = id;
  openError_.reset();
  page_->scrollToTop();
  schedule();
  // A study fetched before is shown from studies_ without a new request; refresh() empties that
  // map to force one.
  if (studies_.count(id)) return;
  std::string path;
  try {
    path = "desk/research/" + ConsoleApi::segment(id);
  } catch (const ApiException& e) {
    // An id that segment() turns down sends no request. The rebuild queued above has not run yet,
    // so it picks up this message.
    openError_ = e.message();
    return;
  }
  QPointer<ResearchScreen> self(this);
  app_.api().call(path, {.timeout = std::chrono::milliseconds(40000)}) | tn::then(this, [self, id](
                                                                                            QFuture<Json> f) {
    if (!self) return;
    try {
      // Stored even if the user has gone on to another study, so a later visit finds it ready. The
      // error below is kept only while this study is still the open one, or it would appear on the
      // wrong page.
      self->studies_[id] = f.result();
      if (auto at = app::startOption("TN_RESEARCH_AT")) {
        const bool tables = *at == "tables";
        // The rebuild that creates the anchors is only queued after this, hence the delay. The
        // anchors are read when the timer fires, not captured, because each rebuild replaces them;
        // they are null when the study has no such section or has been left.
        TnClock::singleShot(1500, self, [self, tables, id] {
          if (!self || self->openId_ != id) return;
          QWidget* anchor = tables ? self->tablesAnchor_ : self->chartsAnchor_;
          if (anchor) self->page_->scrollTo(anchor, 0.02);
        });
      }
    } catch (const std::exception& e) {
      if (self->openId_ == id)
        self->openError_ = errorText(e, 404, "This study is not in the registry any more.").toStdString();
    }
    self->schedule();
  });
}

void ResearchScreen::back() {
  // studies_ is kept, so opening the same study again needs no request. A leftover openError_ does
  // no harm: the list does not read it and open() clears it.
  openId_.reset();
  schedule();
}

void ResearchScreen::refresh() {
  // Must come before open(), which would otherwise find the study cached and fetch nothing.
  studies_.clear();
  load();
  if (openId_) open(*openId_);
}

// One study card of the registry, hidden when the filter leaves it out.
QWidget* ResearchScreen::studyCard(std::size_t index) {
  // These references point into registry_, which the next load replaces while the card may still
  // be on screen. The functions stored below therefore capture copies such as `verdict` and `id`,
  // not `s`. registry_ must be set and `index` within the list.
  const Json& studies = rList(jFind(*registry_, "studies"));
  const Json& s = obj(studies[index]);
  const std::string verdict = rText(s, "verdict");
  std::vector<QWidget*> c;
  c.push_back(row({verdictChip(verdict), statusChip(rText(s, "status")), text(areaLabel(rText(s, "area")), muted(13))}));
  c.push_back(text(rText(s, "title"), [](const TnTokens& t) { return t.text(18, {.w = 600}); }));
  c.push_back(text(rText(s, "question"), ink2(14.5)));
  // In the registry a headline is a single object; in a full study, as read by studyMode(), it is
  // a list. Without one, the verdict line takes its place on the card.
  const Json& h = obj(jFind(s, "headline"));
  if (!h.empty()) {
    c.push_back(text(rText(h, "label"), [](const TnTokens& t) { return t.text(13, {.color = t.ink3, .w = 500}); }));
    c.push_back(text(rText(h, "value"), [verdict](const TnTokens& t) { return t.text(24, {.color = verdictColor(t, verdict, true), .w = 700}); }));
    c.push_back(text(rText(h, "plain"), [](const TnTokens& t) { return t.text(14); }));
    c.push_back(caveat(rText(h, "caveat")));
  } else {
    c.push_back(text(rText(s, "verdict_line"), [](const TnTokens& t) { return t.text(14); }));
  }
  if (const Json* sp = jFind(s, "spark"); sp && sp->is_object()) {
    auto* spark = new ResearchSpark(*sp);
    if (spark->shown()) {
      c.push_back(text(rText(*sp, "title"), muted(13.5)));
      c.push_back(spark);
    } else {
      // Only the built widget can tell whether it has something to draw. It has no parent yet at
      // this point, so nothing else would free it.
      delete spark;
    }
  }
  c.push_back(text(cardFooter(s), muted(13)));
  c.push_back(row({text("Open \u2192", [](const TnTokens& t) { return t.text(13, {.color = t.accent, .w = 600}); })}));
  const std::string id = rText(s, "id");
  // Queued, so the card has finished with its own tap before open() moves the page.
  auto* card = new TnHover({.onTap = [this, id] { QMetaObject::invokeMethod(this, [this, id] { open(id); }, Qt::QueuedConnection); },
                            .tooltip = QStringLiteral("Open the study")},
                           nullptr);
  auto* cl = new QVBoxLayout(card);
  cl->setContentsMargins(0, 0, 0, 0);
  auto* frame = new Frame(Frame::none, {}, false, 8);
  frame->followHover(card);
  cl->addWidget(framed(frame, std::move(c), QMargins(18, 16, 18, 16)));
  card->setAccessibleName(qs(rText(s, "title")));
  card->setObjectName(QStringLiteral("fdStudyCard"));
  return card;
}

// Cards are built in registry order until `wanted` of them pass the filter (or the registry ends); the
// rest wait until the page scrolls near the end of the grid, so a long registry shows at once.
void ResearchScreen::addCards(int wanted) {
  // grid_ is set only in listMode(), to a ColumnGrid, and the cast relies on that.
  auto* grid = static_cast<ColumnGrid*>(grid_.data());
  if (!grid || !registry_) return;
  const Json& studies = rList(jFind(*registry_, "studies"));
  int kept = keptCards();
  bool added = false;
  while (builtCards_ < studies.size() && kept < wanted) {
    // Studies that fail the filter are built too, but hidden, so a later filter change only has to
    // toggle visibility. With the edge filter, `wanted` = 3 and verdicts edge, idea, edge, idea,
    // edge, five cards are built, three show, and builtCards_ ends at 5.
    const std::size_t index = builtCards_++;
    const bool keep = keeps(filter_, obj(studies[index]));
    kept += keep ? 1 : 0;
    grid->append(studyCard(index), keep);
    // The index goes with the card so that the filter can be tested against the registry again
    // later.
    cards_.emplace_back(grid->lastItem(), index);
    added = true;
  }
  // One layout for the whole batch, and none when the registry has no more to give.
  if (added) grid->relayout();
}

int ResearchScreen::keptCards() const {
  const Json& studies = rList(jFind(*registry_, "studies"));
  int kept = 0;
  // Between a new registry answer and the queued rebuild, cards_ still belongs to the old list,
  // which may have been longer; the index check covers that. Null cards are not counted.
  for (const auto& [card, index] : cards_) kept += card && index < studies.size() && keeps(filter_, obj(studies[index])) ? 1 : 0;
  return kept;
}

void ResearchScreen::scrolled() {
  if (!grid_ || openId_ || !registry_) return;
  QScrollBar* bar = page_->verticalScrollBar();
  // Goes on once at most two viewport heights lie below the visible part. With a viewport of 800
  // and content of 4000 the maximum is 3200, so cards are added from value 1600 on. A page that
  // cannot scroll has a maximum of 0 and always passes.
  if (bar->value() + 2 * page_->viewport()->height() < bar->maximum()) return;
  // The target is relative to the cards already passing, so each round adds up to kCardBatch
  // visible ones. That changes the scroll range and calls scrolled() again, until the end is far
  // enough away or the registry is used up.
  addCards(keptCards() + kCardBatch);
}

void ResearchScreen::setFilter(ResearchFilter f) {
  filter_ = f;
  // Without a grid there is nothing to toggle; the next rebuild reads filter_ instead.
  if (!grid_ || !registry_) {
    schedule();
    return;
  }
  // Nothing is fetched or rebuilt: the pills fade to their new look and the cards show or hide.
  for (auto& [pill, which] : pills_)
    if (pill) static_cast<FilterPill*>(pill.data())->setOn(which == f);
  const Json& studies = rList(jFind(*registry_, "studies"));
  int shown = 0;
  for (auto& [card, index] : cards_) {
    if (!card) continue;
    card->setVisible(index < studies.size() && keeps(f, obj(studies[index])));
  }
  // Counts the whole registry and not only the built cards: a match further down must keep the
  // empty-group line away even before its card exists.
  for (const Json& st : studies) shown += keeps(f, obj(st)) ? 1 : 0;
  if (noStudies_) noStudies_->setVisible(shown == 0);
  // Needed even though addCards() follows, because that lays out only when it added something.
  static_cast<ColumnGrid*>(grid_.data())->relayout();
  // Tops up when fewer than kCardBatch of the built cards pass the new filter; otherwise it builds
  // nothing.
  addCards(kCardBatch);
}

void ResearchScreen::rebuild() {
  // park() comes before the old page is replaced, studyMode() then asks for its charts and tables
  // through use(), and sweep() follows setChildren(). Each way out of this method has to end with
  // sweep().
  kept_.park();
  // They point into the page about to be replaced; studyMode() sets them again if the study has
  // those sections.
  chartsAnchor_ = tablesAnchor_ = nullptr;
  // Before sign-in there is no user, so the same note shows until the change signal brings one.
  if (!app_.me() || !app_.me()->firm().internal()) {
    auto* note = new TnNote({.text = QStringLiteral("This screen is not available."), .tone = TnTone::warn});
    note->setAccessibleName(QStringLiteral("This screen is not available."));
    page_->setChildren({note});
    kept_.sweep();
    return;
  }
  // The press is queued because the refresh leads to a rebuild that replaces this very button.
  auto* refreshButton = new TnButton({.label = QStringLiteral("Refresh"), .onPressed = [this] {
                                        QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
                                      },
                                      .icon = TnIcons::refresh, .kind = TnButtonKind::ghost});
  refreshButton->setAccessibleName(QStringLiteral("Refresh"));
  auto* header = new TnPageHeader({.title = QStringLiteral("Research"),
                                   .eyebrow = QStringLiteral("Fenwold Desk \u00b7 internal \u00b7 research"),
                                   .description = QStringLiteral("Every backtest and study we run, with what it found. Paper and recorded data only."),
                                   .actions = {refreshButton}});
  header->setAccessibleName(QStringLiteral("Research"));
  page_->setChildren({header, openId_ ? studyMode() : listMode()});
  kept_.sweep();
}

QWidget* ResearchScreen::listMode() {
  std::vector<QWidget*> parts;
  std::vector<QWidget*> explainer{
      text("How to read this page", [](const TnTokens& t) { return t.text(16, {.w = 700}); }),
      text("Each card is one question we asked of the market. We test an idea on one stretch of data (in-sample), then "
           "check it on data we kept aside and never looked at while building it (held back, or out-of-sample). Only a "
           "result that holds on the held-back data counts as an edge, meaning a repeatable way to make money after costs.",
           ink2(14.5))};
  for (const char* v : {"edge", "promising", "no_edge", "idea"}) {
    QWidget* chip = verdictChip(v);
    auto* slot = new QWidget;
    // The chips differ in width; the fixed slot makes the explanations beside them start at one
    // line.
    slot->setFixedWidth(118);
    auto* sl = new QHBoxLayout(slot);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->addWidget(chip);
    sl->addStretch(1);
    explainer.push_back(row({slot, text(verdictMeaning(v), ink2(14))}, 0, true));
  }
  explainer.push_back(text("Open a card for the full story: what we tested, on what data, the caveats, what is next and how to run it again.", muted()));
  parts.push_back(stack({framed(new Frame(Frame::none, {}, false, 8), std::move(explainer), QMargins(18, 16, 18, 16)), gap(14)}));
  if (error_) {
    auto* n = new TnNote({.text = qs(*error_), .tone = TnTone::bad});
    n->setAccessibleName(qs(*error_));
    parts.push_back(stack({n, gap(10)}));
  }
  // The loading line shows only on a first load: an error replaces it, and during a refresh the
  // old registry is still there to show.
  if (!registry_ && !error_) parts.push_back(new TnLoading(QStringLiteral("Loading the studies")));
  if (registry_) {
    const Json& counts = obj(jFind(*registry_, "counts"));
    // Ties each filter to its label and to its key in the registry's counts. The key is not always
    // the label in lower case: "Ideas" reads "idea".
    struct F {
      ResearchFilter f;
      const char* label;
      const char* key;
    } filters[] = {{ResearchFilter::all, "All", "all"},          {ResearchFilter::edge, "Edge", "edge"},
                   {ResearchFilter::promising, "Promising", "promising"}, {ResearchFilter::noEdge, "No edge", "no_edge"},
                   {ResearchFilter::ideas, "Ideas", "idea"},     {ResearchFilter::rerun, "Re-run due", "rerun_due"}};
    std::vector<QWidget*> buttons{text("Show", muted())};
    // Both lists refer to widgets of the page being replaced. cards_ must be empty before
    // addCards() runs below, since keptCards() counts it, and builtCards_ goes back to 0 with it.
    pills_.clear();
    cards_.clear();
    for (const F& f : filters) {
      std::string label = f.label;
      // With a count of 4 the label reads "Edge (4)"; a missing or null count leaves the bare
      // label.
      if (const Json* c = jFind(counts, f.key); c && !c->is_null()) label += " (" + deskText(c) + ")";
      // The filter value is copied into the function, as the table it comes from is local to this
      // method.
      auto* b = new FilterPill({.label = qs(label), .onPressed = [this, f = f.f] { setFilter(f); },
                                .kind = TnButtonKind::secondary, .small = true},
                               filter_ == f.f);
      b->setAccessibleName(qs(label));
      buttons.push_back(b);
      pills_.emplace_back(b, f.f);
    }
    parts.push_back(stack({new TnToolbar(buttons), gap(12)}));
    int shown = 0;
    const Json& studies = rList(jFind(*registry_, "studies"));
    for (const Json& s : studies) shown += keeps(filter_, obj(s)) ? 1 : 0;
    builtCards_ = 0;
    auto* none = text("No studies in this group yet.", ink2(14));
    none->setVisible(shown == 0);
    noStudies_ = none;
    parts.push_back(none);
    auto* grid = new ColumnGrid({}, [](double w) { return cardColumns(w); }, 16);
    // Set before addCards(), which finds the grid through it. The grid is not on screen yet, so
    // append() shows nothing itself and the cards come up with the page.
    grid_ = grid;
    addCards(kCardBatch);
    parts.push_back(grid);
    parts.push_back(gap(12));
    parts.push_back(text("Source: the study registry, " + rText(*registry_, "source") + ". A study adds itself with register() when it finishes.", muted(12.5)));
  }
  return stack(parts);
}

QWidget* ResearchScreen::studyMode() {
  auto backFn = [this] { QMetaObject::invokeMethod(this, [this] { back(); }, Qt::QueuedConnection); };
  std::vector<QWidget*> parts{backLink(backFn)};
  // rebuild() calls this only with openId_ set, so the optional can be read without a test.
  auto it = studies_.find(*openId_);
  if (it == studies_.end()) {
    if (openError_) {
      auto* n = new TnNote({.text = qs(*openError_), .tone = TnTone::bad});
      n->setAccessibleName(qs(*openError_));
      parts.push_back(n);
    } else {
      parts.push_back(new TnLoading(QStringLiteral("Loading the study")));
    }
    return stack(parts, 10);
  }
  // A reference into studies_, which refresh() clears while the page is still up; functions kept
  // by widgets must copy what they need from it.
  const Json& s = obj(it->second);
  const std::string verdict = rText(s, "verdict");
  const Json& dates = obj(jFind(s, "dates"));
  // Head.
  std::vector<QWidget*> head{row({verdictChip(verdict), statusChip(rText(s, "status")), text(areaLabel(rText(s, "area")), muted(13))}),
                             text(rText(s, "title"), [](const TnTokens& t) { return t.text(28, {.w = 700}); }, true),
                             text("The question", [](const TnTokens& t) { return t.text(14, {.color = t.ink3, .spacing = 0.2, .w = 600}); }),
                             text(rText(s, "question"), [](const TnTokens& t) { return t.text(18); }, true)};
  head.push_back(framed(new Frame(Frame::left, [verdict](const TnTokens& t) { return verdictColor(t, verdict); }, true, 8),
                        {text("Verdict: " + verdictLabel(verdict), [verdict](const TnTokens& t) { return t.text(17, {.color = verdictColor(t, verdict, true), .w = 700}); }),
                         text(rText(s, "verdict_line"), [](const TnTokens& t) { return t.text(17); }, true),
                         text(verdictMeaning(verdict), muted())},
                        QMargins(16, 12, 14, 12), 4));
  // An idea is dated by when it was added, any other study by its last run.
  std::string meta = verdict == "idea" ? "Added " + researchDate(jFind(dates, "created")) : "Last run " + researchDate(jFind(dates, "last_run"));
  if (const std::string o = rText(s, "owner"); !o.empty()) meta += "  \u00b7  Owner: " + o;
  if (const std::string a = rText(s, "agent"); !a.empty()) meta += "  \u00b7  Run by: " + a;
  head.push_back(text(meta, muted()));
  // The date shows whenever it is given; the warning colour is kept for studies whose status says
  // the re-run is due.
  if (const std::string due = rText(dates, "rerun_due"); !due.empty()) head.push_back(bigNote("Re-run: " + due, rText(s, "status") == "rerun_due"));
  parts.push_back(section(QString(), head));
  // The numbers that matter.
  if (const Json& hl = rList(jFind(s, "headline")); !hl.empty()) {
    std::vector<QWidget*> items;
    for (const Json& h0 : hl) {
      const Json& h = obj(h0);
      items.push_back(text(rText(h, "label"), [](const TnTokens& t) { return t.text(15, {.color = t.ink3, .w = 500}); }));
      items.push_back(text(rText(h, "value"), [](const TnTokens& t) { return t.text(26, {.w = 700}); }, true));
      items.push_back(text(rText(h, "plain"), body(), true));
      items.push_back(caveat(rText(h, "caveat")));
      items.push_back(gap(8));
    }
    parts.push_back(section(QStringLiteral("The numbers that matter"), items));
  }
  parts.push_back(section(QStringLiteral("What we tested"), {text(rText(s, "method"), body(), true)}));
  const Json& data = obj(jFind(s, "data"));
  std::string range;
  // With from A, to B and held back from C the line reads "A to B, held back from C"; without an
  // end it is "A to today", and with only C it is "held back from C". Nothing at all leaves an
  // empty string, and kv() drops the line.
  if (const std::string from = rText(data, "from"); !from.empty())
    range = researchDate(jFind(data, "from")) + " to " + (rText(data, "to").empty() ? std::string("today") : researchDate(jFind(data, "to")));
  if (!rText(data, "held_back_from").empty())
    range += (range.empty() ? "" : ", ") + std::string("held back from ") + researchDate(jFind(data, "held_back_from"));
  std::vector<QWidget*> dataItems{kv("Markets and series", joined(rList(jFind(data, "series")), ", ")), kv("Dates", range),
                                  kv("Sessions", rText(data, "sessions")), kv("Where it comes from", rText(data, "source"))};
  if (const std::string limits = rText(data, "limits"); !limits.empty()) dataItems.push_back(bigNote("Data limits: " + limits, true));
  parts.push_back(section(QStringLiteral("On what data"), dataItems));
  if (const Json& results = obj(jFind(s, "results")); !results.empty()) {
    auto resultBox = [](const char* title, std::string body, bool accent) {
      return framed(new Frame(Frame::top, [accent](const TnTokens& t) { return accent ? t.accent : t.ink2; }, true, 8),
                    {text(title, [accent](const TnTokens& t) { return t.text(15, {.color = accent ? t.accent : t.ink, .w = 700}); }),
                     text(body.empty() ? "Not stated." : body, [](const TnTokens& t) { return t.text(15, {.height = 1.5}); }, true)},
                    QMargins(14, 14, 14, 12));
    };
    std::vector<QWidget*> items{new PairRow(resultBox("On the data we built it on (in-sample)", rText(results, "in_sample"), false),
                                            resultBox("On data we held back (out-of-sample)", rText(results, "out_of_sample"), true), 860)};
    if (const Json& rows = rList(jFind(results, "rows")); !rows.empty()) {
      // Reshapes the result rows into the columns-and-rows form that setTable() takes. A missing
      // or null figure becomes a dash, so each row keeps its three cells.
      Json table = Json{{"columns", Json::array({"Measure", "In-sample", "Held back"})}, {"rows", Json::array()}};
      for (const Json& r0 : rows) {
        const Json& r = obj(r0);
        auto val = [&](const char* k) { const Json* v = jFind(r, k); return v && !v->is_null() ? Json(rText(v)) : Json("\u2014"); };
        std::string label = rText(r, "label");
        if (const std::string note = rText(r, "note"); !note.empty()) label += " (" + note + ")";
        table["rows"].push_back(Json::array({label, val("in_sample"), val("out_of_sample")}));
      }
      // Asked for by key through kept_, and given its data on each rebuild whether it is new or
      // not.
      auto* rt = kept_.use<ResearchTable>("results", [] { return new ResearchTable; });
      rt->setTable(table);
      items.push_back(rt);
    }
    parts.push_back(section(QStringLiteral("What we found"), items));
  }
  if (const Json& charts = rList(jFind(s, "charts")); !charts.empty()) {
    std::vector<QWidget*> cs;
    int i = 0;
    for (const Json& c : charts) {
      // Keyed by position only, so the chart in the same place gets the new data.
      auto* chart = kept_.use<ResearchChart>("chart/" + std::to_string(i++), [] { return new ResearchChart; });
      chart->setChart(obj(c));
      cs.push_back(chart);
    }
    QWidget* sec = section(QStringLiteral("Charts"),
                           {new ColumnGrid(std::move(cs), [](double w) { return chartColumns(w); }, 24),
                            text("Hover or tap a chart to read the values. Drag to pan; Cmd or Ctrl and scroll to zoom; double-click to reset.", muted())});
    // Read by the delayed scroll in open().
    chartsAnchor_ = sec;
    parts.push_back(sec);
  }
  if (const Json& tables = rList(jFind(s, "tables")); !tables.empty()) {
    std::vector<QWidget*> ts;
    int i = 0;
    for (const Json& t : tables) {
      // The key joins position and title: a first table titled "Costs" is "t0-Costs". A table with
      // another title in the same place therefore counts as a different one.
      auto* table = kept_.use<ResearchTable>("t" + std::to_string(i++) + "-" + rText(obj(t), "title"), [] { return new ResearchTable; });
      table->setTable(obj(t));
      ts.push_back(table);
      ts.push_back(gap(16));
    }
    ts.push_back(text("Click a column heading to sort. Wide tables scroll sideways.", muted()));
    QWidget* sec = section(QStringLiteral("Tables"), ts);
    tablesAnchor_ = sec;
    parts.push_back(sec);
  }
  // Captures by reference, which holds because it is only called inside this method. An empty or
  // missing list adds no section, so no bare heading appears.
  auto bullets = [&](const char* key, const char* title, bool small) {
    const Json& list = rList(jFind(s, key));
    if (list.empty()) return;
    std::vector<QWidget*> b;
    for (const Json& e : list) b.push_back(bullet(rText(&e), small));
    parts.push_back(section(QString::fromUtf8(title), b));
  };
  bullets("caveats", "Caveats: read before trusting the numbers", false);
  bullets("would_change", "What would change the verdict", false);
  bullets("next", "What's next", false);
  const Json& rerun = obj(jFind(s, "rerun"));
  const Json& code = obj(jFind(s, "code"));
  std::vector<QWidget*> run;
  if (const std::string cmd = rText(rerun, "command"); !cmd.empty()) run.push_back(new TnCode({.text = qs(cmd), .maxHeight = 320}));
  else run.push_back(text("No re-run command recorded yet.", body()));
  run.push_back(kv("Run from", rText(rerun, "cwd")));
  if (const Json* m = jFind(rerun, "minutes"); m && !m->is_null()) run.push_back(kv("Takes about", rText(m) + " minutes"));
  run.push_back(kv("Notes", rText(rerun, "notes")));
  // The pull request and commit are shown only next to a repository, e.g. "desk · PR #12 · commit
  // ab12".
  if (const std::string repo = rText(code, "repo"); !repo.empty()) {
    std::string line = repo;
    if (const Json* pr = jFind(code, "pr"); pr && !pr->is_null()) line += "  \u00b7  PR #" + rText(pr);
    if (const std::string c = rText(code, "commit"); !c.empty()) line += "  \u00b7  commit " + c;
    run.push_back(kv("Code", line));
  }
  if (const Json& paths = rList(jFind(code, "paths")); !paths.empty()) run.push_back(kv("Files", joined(paths, ", ")));
  parts.push_back(section(QStringLiteral("Run it again"), run));
  if (const Json& report = obj(jFind(s, "report")); !report.empty()) {
    std::vector<QWidget*> items;
    const std::string link = rText(report, "link"), local = rText(report, "local_path");
    std::vector<QWidget*> buttons;
    if (!link.empty()) {
      auto* b = new TnButton({.label = QStringLiteral("Open the HTML report"), .onPressed = [this, link] {
                                const QUrl url(qs(link), QUrl::StrictMode);
                                const QString scheme = url.scheme().toLower();
                                if (!url.isValid() || (scheme != "https" && scheme != "http") || url.host().isEmpty()) return;
                                if (auto* opener = app_.platform().urls) opener->open(url);
                              },
                              .icon = TnIcons::ext, .kind = TnButtonKind::primary});
      b->setAccessibleName(QStringLiteral("Open the HTML report"));
      buttons.push_back(b);
    }
    if (!local.empty()) buttons.push_back(new TnCopyButton({.text = qs(local), .label = QStringLiteral("Copy the file path")}));
    if (!buttons.empty()) items.push_back(row(buttons, 10));
    items.push_back(kv("On this machine", local));
    // Refresh gives a new link because refresh() empties studies_ and fetches the open study
    // again, report included.
    if (!link.empty()) items.push_back(text("The link opens a private copy and works for 15 minutes; Refresh makes a new one.", muted()));
    parts.push_back(section(QStringLiteral("The full report"), items));
  }
  if (const Json& history = rList(jFind(s, "history")); !history.empty()) {
    std::vector<QWidget*> rows;
    // Walked backwards, so the last entry of the list is at the top.
    for (auto r = history.rbegin(); r != history.rend(); ++r) {
      const Json& h = obj(*r);
      auto* when = text(researchDate(jFind(h, "run_at")), [](const TnTokens& t) { return t.text(14.5, {.w = 600}); });
      // Fixed widths here and for the chip slot make separate rows line up as columns.
      when->setFixedWidth(130);
      std::vector<QWidget*> lines;
      for (const Json& e0 : rList(jFind(h, "headline"))) {
        const Json& e = obj(e0);
        lines.push_back(text(rText(e, "label") + ": " + rText(e, "value"), ink2(14)));
      }
      if (const std::string note = rText(h, "note"); !note.empty()) lines.push_back(text(note, muted()));
      auto* chipSlot = new QWidget;
      chipSlot->setFixedWidth(110);
      auto* csl = new QHBoxLayout(chipSlot);
      csl->setContentsMargins(0, 0, 0, 0);
      // Left and top alignment keep the chip beside the first line when a run has several.
      csl->addWidget(verdictChip(rText(h, "verdict")), 0, Qt::AlignTop | Qt::AlignLeft);
      auto* w = new QWidget;
      auto* l = new QHBoxLayout(w);
      l->setContentsMargins(0, 0, 0, 0);
      l->addWidget(when, 0, Qt::AlignTop);
      l->addWidget(chipSlot, 0, Qt::AlignTop);
      l->addWidget(stack(lines, 2), 1);
      rows.push_back(w);
    }
    parts.push_back(section(QStringLiteral("How the numbers moved, run by run"), rows));
  }
  bullets("sources", "Where these facts come from", true);
  // A second way back, so that the end of a long study does not force a scroll to the top.
  parts.push_back(backLink(backFn));
  return stack(parts);
}

}  // namespace tn::fenwold
