/*
 * Sorts, lays out and draws a table whose headings and some cells are child widgets, while plain
 * text cells are painted. TableCore holds the source, the sort state, the hovered position and
 * shown_, which maps positions on screen to source rows; TableBody reads these through its back
 * pointer. A new source or a click on a heading runs TableCore::rebuild(), which sorts, has the
 * body renew its widgets and then fits the heights. Cell widgets exist for a band of rows around
 * the visible part, which follows scrolling.
 */
#include "tn_design_system/table.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <numeric>

#include "tn_design_system/format.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/tokens.h"

namespace tn::detail {

namespace {
// 0: none, 1: number, 2: text.
int kindOf(const TnSortKey& k) {
  // A NaN counts as none: it compares false with everything, which would break the consistent
  // order std::stable_sort needs.
  if (const double* d = std::get_if<double>(&k)) return std::isnan(*d) ? 0 : 1;
  return static_cast<int>(k.index());
}
}  // namespace

// Returns source row indices in display order. Keys 3, none, "a", 1 give rows 3, 0, 2, 1 ascending
// and 2, 0, 3, 1 descending. Without a key the source order stays, and a negative n gives an empty
// result.
std::vector<int> sortRows(int n, const std::function<TnSortKey(int)>& key, bool desc,
                          std::optional<int> limit) {
  std::vector<int> order(static_cast<size_t>(std::max(0, n)));
  std::iota(order.begin(), order.end(), 0);
  if (key) {
    std::vector<TnSortKey> keys;
    keys.reserve(order.size());
    for (int i : order) keys.push_back(key(i));
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
      const TnSortKey& ka = keys[static_cast<size_t>(a)];
      const TnSortKey& kb = keys[static_cast<size_t>(b)];
      const int ta = kindOf(ka), tb = kindOf(kb);
      if (ta == 0 || tb == 0) return ta != 0 && tb == 0;  // none last in both directions
      int c;
      if (ta != tb)
        c = ta < tb ? -1 : 1;  // numbers before texts
      else if (ta == 1) {
        const double x = std::get<double>(ka), y = std::get<double>(kb);
        c = x < y ? -1 : (x > y ? 1 : 0);
      } else {
        c = std::get<QString>(ka).compare(std::get<QString>(kb));
      }
      // Descending turns the comparison round instead of reversing the result, so equal keys keep
      // their source order both ways.
      return desc ? c > 0 : c < 0;
    });
  }
  // The cut comes after sorting, so a limit of 10 keeps the first ten of the sorted order; a
  // negative limit keeps none.
  if (limit) {
    const size_t l = static_cast<size_t>(std::max(0, *limit));
    if (order.size() > l) order.resize(l);
  }
  return order;
}

// Flexible columns share what the fixed ones leave between 6 pixel margins. At width 412, a fixed
// 100 and flexes 1 and 3 leave 300 to share, giving widths 100, 75 and 225 at x 6, 106 and 181.
// When fixed widths use up the space, flexible columns get 0.
std::vector<ColumnBox> columnBoxes(const std::vector<ColumnSpec>& cols, double width) {
  double fixed = 0;
  int flex = 0;
  for (const auto& c : cols) {
    if (c.width)
      fixed += *c.width;
    else
      flex += std::max(1, c.flex);
  }
  const double inner = std::max(0.0, width - 12);
  const double free = std::max(0.0, inner - fixed);
  std::vector<ColumnBox> out;
  double x = 6;
  for (const auto& c : cols) {
    const double w = c.width ? *c.width : (flex > 0 ? free * std::max(1, c.flex) / flex : 0);
    out.push_back({x, w});
    x += w;
  }
  return out;
}

// A second click on a column flips its direction; another column starts descending when numeric,
// so the largest come first, and ascending otherwise.
SortState headerClick(SortState s, int col, bool numeric) {
  if (s.col && *s.col == col) return {col, !s.desc};
  return {col, numeric};
}

namespace {

class HeadCell : public TnHover {
 public:
  HeadCell(QWidget* parent, const ColumnSpec& spec, int dir, std::function<void()> onTap) : TnHover(parent) {
    set(spec, dir, std::move(onTap));
  }
  // dir is 1 for ascending, -1 for descending and 0 for a column the table is not sorted by.
  // build() calls this again on kept cells, so it has to replace the whole state, the tap handler
  // included.
  void set(const ColumnSpec& spec, int dir, std::function<void()> onTap) {
    spec_ = spec;
    dir_ = dir;
    setAccessibleName(spec.title);  // the heading is painted: readers and tests find it here
    configureHover(spec.sortable ? std::move(onTap) : std::function<void()>{},
                   spec.tooltip.value_or(QString()), spec.sortable);
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    const auto s = t.text(10.5, {.color = (spec_.sortable && h()) || dir_ != 0 ? t.ink2 : t.ink3,
                                 .height = 1.0,
                                 .spacing = 0.6,
                                 .w = 600});
    const QString title = tnAsciiUpper(spec_.title);
    // 14 is the 11 pixel chevron and the 3 before it. A numeric heading 100 wide with 40 of text
    // starts at x 40, and its chevron ends at 94, 6 from the edge.
    const double chev = dir_ != 0 ? 14 : 0;
    const double avail = std::max(0.0, width() - 12 - chev);
    const double tw = std::min(avail, tnTextWidth(s, title));
    double x = spec_.numeric ? width() - 6 - chev - tw : 6;
    tnDrawText(p, s, QRectF(x, 0, tw + 0.5, height()), title);
    if (dir_ != 0) {
      const QRectF box(x + tw + 3, (height() - 11) / 2.0, 11, 11);
      p.save();
      if (dir_ > 0) {  // ascending: turned half a turn about its centre
        p.translate(box.center());
        p.rotate(3.14159 * 180.0 / 3.14159265358979);
        p.translate(-box.center());
      }
      tnPaintIcon(p, TnIcons::chevd, box, t.ink2, 1.8);
      p.restore();
    }
  }

 private:
  ColumnSpec spec_;
  int dir_;
};

}  // namespace

// Headings, cell widgets and painted text share one geometry: a header of 24 pixels, then position
// p at 24 + p * rowHeight. wantedBand(), contentHeight(), placeCell(), paintEvent() and posAt()
// each work it out themselves, so a change has to reach them all. rowHeight is a divisor and must
// be above zero.
class TableBody : public QWidget {
 public:
  explicit TableBody(TableCore* core) : QWidget(nullptr), core_(core) { setMouseTracking(true); }

  std::vector<QWidget*> heads;
  // Each widget carries its place in dynamic properties: _tn_pos is a position in shown_, or -1
  // once build() has made it stale, and _tn_col is its column.
  std::vector<QWidget*> cells;
  QWidget* empty = nullptr;

  void build() {
    // The cells of the rows shown before stay for the rows shown now where their columns can refill them.
    for (QWidget* w : cells) w->setProperty("_tn_pos", -1);
    // {0, 0} stands for no rows made. As no band holds position -1, updateBand() takes the old
    // cells as spares or releases them, even where their position is still shown.
    band_ = {0, 0};
    delete empty;
    empty = nullptr;
    const auto& src = core_->src_;
    // Header cells are kept and updated: a click or key on one re-sorts the table from inside its own event.
    const int ncols = static_cast<int>(src.columns.size());
    while (static_cast<int>(heads.size()) > ncols) {
      heads.back()->hide();
      heads.back()->deleteLater();
      heads.pop_back();
    }
    for (int c = 0; c < ncols; ++c) {
      const int dir = core_->sort_.col && *core_->sort_.col == c ? (core_->sort_.desc ? -1 : 1) : 0;
      auto tap = [core = core_, c] {
        const bool numeric = core->src_.columns[static_cast<size_t>(c)].numeric;
        core->sort_ = headerClick(core->sort_, c, numeric);
        core->rebuild();
      };
      const ColumnSpec& spec = src.columns[static_cast<size_t>(c)];
      if (c < static_cast<int>(heads.size())) {
        static_cast<HeadCell*>(heads[static_cast<size_t>(c)])->set(spec, dir, tap);
      } else {
        auto* hc = new HeadCell(this, spec, dir, tap);
        hc->show();
        heads.push_back(hc);
      }
    }
    if (core_->shown_.empty()) {
      empty = new TnEmpty(src.emptyText, this);
      empty->show();
    }
    setCursor(src.onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    place();
  }

  // Rows [first, last) whose cell widgets exist: those meeting the visible part of the enclosing scroll
  // area, and one screen of it above and below. Before the table has a place on screen, the first rows.
  std::pair<int, int> wantedBand() const {
    const int n = static_cast<int>(core_->shown_.size());
    const double rh = core_->src_.rowHeight;
    const QScrollArea* area = nullptr;
    // The table's own scroll area is passed over, since it has the full content height and moves
    // the body sideways; with no other one found, the window is the view.
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
      if (auto* a = qobject_cast<QScrollArea*>(w); a != nullptr && a != core_->scroll_) {
        area = a;
        break;
      }
    const QWidget* view = area != nullptr ? area->viewport() : window();
    double top = 0, bottom = 0, screen = 0;
    if (view != nullptr && view != this && isVisible() && view->height() > 0) {
      const QPoint at = mapFrom(view, QPoint(0, 0));
      top = at.y();
      bottom = at.y() + view->height();
      screen = view->height();
    } else {
      screen = kUnplacedScreen;
      bottom = screen;
    }
    // The 24 takes off the header. With rows of 30 and a view 600 high whose top is at 3000, first
    // is floor(2376 / 30) = 79 and last is ceil(4176 / 30) = 140, so positions 79 to 139 get
    // widgets.
    const int first = std::clamp(static_cast<int>(std::floor((top - screen - 24) / rh)), 0, n);
    const int last = std::clamp(static_cast<int>(std::ceil((bottom + screen - 24) / rh)), first, n);
    return {first, last};
  }

  // Makes the cell widgets of rows entering the band and releases those of rows leaving it.
  void updateBand() {
    const auto& src = core_->src_;
    const auto band = wantedBand();
    // An equal band is not enough to stop here: when a new source has no rows, the band is {0, 0}
    // just as build() reset it, yet stale cells still have to go.
    if (band == band_ && std::none_of(cells.begin(), cells.end(), [](QWidget* w) { return w->property("_tn_pos").toInt() < 0; }))
      return;
    std::vector<QWidget*> kept;
    std::vector<std::vector<QWidget*>> spare(src.columns.size());  // cells of rows that left, by column
    for (QWidget* w : cells) {
      const int p = w->property("_tn_pos").toInt();
      const int c = w->property("_tn_col").toInt();
      if (p >= band.first && p < band.second)
        kept.push_back(w);
      else if (src.refill && c >= 0 && c < static_cast<int>(spare.size()))
        spare[static_cast<size_t>(c)].push_back(w);
      else
        release(w);
    }
    cells = std::move(kept);
    bool any = false;
    for (const auto& c : src.columns) any = any || c.hasCell;
    if (any && src.cell) {
      std::vector<bool> made(static_cast<size_t>(band.second - band.first), false);
      // Cells are kept or dropped by whole rows, so one kept cell marks its row as made.
      for (QWidget* w : cells) made[static_cast<size_t>(w->property("_tn_pos").toInt() - band.first)] = true;
      for (int p = band.first; p < band.second; ++p) {
        if (made[static_cast<size_t>(p - band.first)]) continue;
        const int row = core_->shown_[static_cast<size_t>(p)];
        for (int c = 0; c < static_cast<int>(src.columns.size()); ++c) {
          if (!src.columns[static_cast<size_t>(c)].hasCell) continue;
          std::vector<QWidget*>& free = spare[static_cast<size_t>(c)];
          QWidget* w = nullptr;
          // Spares of the same column are tried until refill accepts one; refused widgets are
          // released, and with none left src.cell makes a new one.
          while (w == nullptr && !free.empty()) {
            w = free.back();
            free.pop_back();
            if (!src.refill(w, row, c)) {
              release(w);
              w = nullptr;
            }
          }
          const bool fresh = w == nullptr;
          if (fresh) w = src.cell(row, c);
          if (w == nullptr) continue;
          if (fresh) {
            // setParent() hides a widget, hence the show() below. The column is set once, as
            // spares are reused within their column.
            w->setParent(this);
            w->setProperty("_tn_col", c);
          }
          w->setProperty("_tn_pos", p);
          placeCell(w);
          w->show();
          cells.push_back(w);
        }
      }
    }
    for (auto& free : spare)
      for (QWidget* w : free) release(w);
    band_ = band;
  }

  // Later, as a cell may be the widget whose event moved the band.
  static void release(QWidget* w) {
    // Hidden at once, as the deletion waits for the event loop.
    w->hide();
    w->deleteLater();
  }

  // The width counts just for the empty placeholder, with 60 used while there is none. Five rows
  // of 30.5 give 24 + 153 = 177.
  int contentHeight(int width) const {
    const auto& src = core_->src_;
    if (core_->shown_.empty()) {
      return 24 + (empty != nullptr ? empty->heightForWidth(width) : 60);
    }
    return 24 + static_cast<int>(std::ceil(core_->shown_.size() * src.rowHeight));
  }

  void place() {
    const auto& src = core_->src_;
    const auto boxes = columnBoxes(src.columns, width());
    for (size_t c = 0; c < heads.size(); ++c) {
      // 23 high, which leaves the line painted at y 23 uncovered.
      heads[c]->setGeometry(QRectF(boxes[c].x, 0, boxes[c].w, 23).toAlignedRect());
    }
    for (QWidget* w : cells) placeCell(w);
    if (empty != nullptr) empty->setGeometry(0, 24, width(), empty->heightForWidth(width()));
    updateBand();
  }

  // Takes the size hint, cut to the column less 6 pixels a side and to the row height, and centres
  // it vertically. In a column at 106 and 75 wide, a widget 30 wide sits at x 145 when numeric and
  // at 112 otherwise.
  void placeCell(QWidget* w) {
    const auto& src = core_->src_;
    const int p = w->property("_tn_pos").toInt(), c = w->property("_tn_col").toInt();
    const auto box = columnBoxes(src.columns, width())[static_cast<size_t>(c)];
    const QSize hint = w->sizeHint();
    const double cw = std::min<double>(hint.width(), std::max(0.0, box.w - 12));
    const double ch = std::min<double>(hint.height(), src.rowHeight);
    const double x = src.columns[static_cast<size_t>(c)].numeric ? box.x + box.w - 6 - cw : box.x + 6;
    const double y = 24 + p * src.rowHeight + (src.rowHeight - ch) / 2;
    w->setGeometry(QRectF(x, y, cw, ch).toAlignedRect());
  }

  // The scroll area that moves this body on screen: its scrolling moves the band.
  void watchScroller() {
    const QScrollArea* area = nullptr;
    for (QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget())
      if (auto* a = qobject_cast<QScrollArea*>(w); a != nullptr && a != core_->scroll_) {
        area = a;
        break;
      }
    // The body may have come under another scroll area since the last call; the old connection is
    // cut so that a single scroller drives the band.
    if (area == watched_) return;
    if (watched_) QObject::disconnect(watchConn_);
    watched_ = area;
    if (area != nullptr)
      watchConn_ = QObject::connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateBand(); });
  }

 protected:
  void resizeEvent(QResizeEvent*) override { place(); }
  // Until the body is visible, wantedBand() assumes a 1000 pixel screen at the top of the table;
  // from here on the real place is known.
  void showEvent(QShowEvent*) override {
    watchScroller();
    updateBand();
  }

  void paintEvent(QPaintEvent* e) override {
    const TnTokens& t = TnTokens::of(this);
    const auto& src = core_->src_;
    QPainter p(this);
    p.fillRect(QRectF(0, 0, width(), 24), t.hoverBg);
    p.fillRect(QRectF(0, 23, width(), 1), t.line);
    const auto boxes = columnBoxes(src.columns, width());
    const int n = static_cast<int>(core_->shown_.size());
    if (n == 0) return;
    const double rh = src.rowHeight;
    // The exposed area moved (scrolled, laid out anew): the band follows once this paint is done.
    if (wantedBand() != band_) QTimer::singleShot(0, this, [this] {
      // This runs from the event loop with the body as context, so it is dropped if the body is
      // deleted first.
      watchScroller();
      updateBand();
    });
    // Only the rows that meet the exposed area are painted.
    const int first = std::max(0, static_cast<int>(std::floor((e->rect().top() - 24) / rh)));
    const int last = std::min(n - 1, static_cast<int>(std::floor((e->rect().bottom() - 24) / rh)));
    const auto textStyle = t.text(12, {.color = t.ink});
    const auto monoStyle = t.mono(11.5, t.ink);
    for (int pos = first; pos <= last; ++pos) {
      const int row = core_->shown_[static_cast<size_t>(pos)];
      const QRectF r(0, 24 + pos * rh, width(), rh);
      // Highlight is tried first and so wins over hover. It takes the source row, while hover_ is
      // a position.
      if (src.highlight && src.highlight(row))
        p.fillRect(r, t.accentSoft());
      else if (core_->hover_ && *core_->hover_ == pos)
        p.fillRect(r, t.hoverBg);
      if (pos + 1 < n) p.fillRect(QRectF(0, r.bottom() - 1, width(), 1), t.line);
      for (size_t c = 0; c < src.columns.size(); ++c) {
        const auto& col = src.columns[c];
        if (col.hasCell) continue;
        const QString text = src.text ? src.text(row, static_cast<int>(c)) : QString();
        const QRectF cell(boxes[c].x + 6, r.top(), std::max(0.0, boxes[c].w - 12), rh - 1);
        tnDrawText(p, col.numeric || col.mono ? monoStyle : textStyle, cell, text,
                   (col.numeric ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
      }
    }
  }

  void mouseMoveEvent(QMouseEvent* e) override { setHoverAt(e->position().y()); }
  void leaveEvent(QEvent*) override { setHover(std::nullopt); }
  void mousePressEvent(QMouseEvent* e) override { e->accept(); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    const auto pos = posAt(e->position().y());
    // The handler gets the source row, so it does not depend on the sorting.
    if (pos && core_->src_.onTap) core_->src_.onTap(core_->shown_[static_cast<size_t>(*pos)]);
  }

 public:
  // Gives the position in shown_ under y, or nothing over the header and below the last row. With
  // rows of 30, y 90 gives floor(66 / 30) = 2.
  std::optional<int> posAt(double y) const {
    if (y < 24) return std::nullopt;
    const auto p = tnCheckedInt(std::floor((y - 24) / core_->src_.rowHeight), 0, 1 << 30);
    if (!p || *p >= static_cast<long long>(core_->shown_.size())) return std::nullopt;
    return static_cast<int>(*p);
  }
  void setHoverAt(double y) { setHover(posAt(y)); }
  void setHover(std::optional<int> h) {
    if (h == core_->hover_) return;
    core_->hover_ = h;
    update();
  }

 private:
  // The screen height assumed before the table is shown.
  static constexpr double kUnplacedScreen = 1000;
  TableCore* core_;
  std::pair<int, int> band_{0, 0};
  // Turns null by itself when the scroll area is deleted, which has then ended the connection too.
  QPointer<const QScrollArea> watched_;
  QMetaObject::Connection watchConn_;
};

namespace {
class HScroll : public QScrollArea {
 public:
  using QScrollArea::QScrollArea;

 protected:
  void wheelEvent(QWheelEvent* e) override {
    // Vertical movement and zoom wheels belong to the page.
    if (tnIsZoomWheel(e) || (e->angleDelta().x() == 0 && e->pixelDelta().x() == 0)) {
      e->ignore();
      return;
    }
    QScrollArea::wheelEvent(e);
  }
};
}  // namespace

TableCore::TableCore(QWidget* parent, std::optional<int> sortCol, bool desc) : QWidget(parent) {
  sort_ = {sortCol, desc};
  scroll_ = new HScroll(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  body_ = new TableBody(this);
  // setWidget() makes the scroll area the owner of the body and also turns the body's
  // autoFillBackground on, so the call that turns it off has to come after.
  scroll_->setWidget(body_);
  body_->setAutoFillBackground(false);  // the table is transparent over its panel
  QSizePolicy sp(QSizePolicy::Expanding, QSizePolicy::Fixed);
  sp.setHeightForWidth(true);
  setSizePolicy(sp);
}

QWidget* TableCore::body() const {
  return body_;
}

void TableCore::setSource(Source s) {
  src_ = std::move(s);
  rebuild();
}

void TableCore::rebuild() {
  if (sort_.col && (*sort_.col < 0 || *sort_.col >= static_cast<int>(src_.columns.size()))) sort_.col.reset();
  std::function<TnSortKey(int)> key;
  // Without a sortable column or a key function, key stays empty and sortRows() keeps the source
  // order.
  if (sort_.col && src_.columns[static_cast<size_t>(*sort_.col)].sortable && src_.key) {
    const int c = *sort_.col;
    key = [this, c](int r) { return src_.key(r, c); };
  }
  shown_ = sortRows(src_.rowCount, key, sort_.desc, src_.limit);
  if (hover_ && *hover_ >= static_cast<int>(shown_.size())) hover_.reset();
  // build() reads shown_ and makes the empty placeholder, whose height relayout() asks for, so
  // sorting, building and layout run in this order.
  body_->build();
  relayout();
  body_->update();
}

void TableCore::setHoverForGallery(std::optional<int> p) {
  body_->setHover(p);
}

QWidget* TableCore::headerCell(int col) const {
  return col >= 0 && col < static_cast<int>(body_->heads.size()) ? body_->heads[static_cast<size_t>(col)]
                                                                 : nullptr;
}

int TableCore::heightForWidth(int w) const {
  // Below minWidth the body keeps minWidth and scrolls sideways: at 400 with a minWidth of 600 it
  // is laid out 600 wide. relayout() has to follow the same rule, or the height would not match.
  const int bw = src_.minWidth > 0 && w < src_.minWidth ? static_cast<int>(src_.minWidth) : w;
  return body_->contentHeight(bw);
}

QSize TableCore::sizeHint() const {
  return {static_cast<int>(std::max(src_.minWidth, 400.0)), heightForWidth(400)};
}

void TableCore::relayout() {
  const int w = width();
  const bool scrolls = src_.minWidth > 0 && w < src_.minWidth;
  const int bw = scrolls ? static_cast<int>(src_.minWidth) : w;
  const int h = body_->contentHeight(bw);
  body_->resize(bw, h);
  scroll_->setGeometry(0, 0, w, h);
  // setFixedHeight() brings on another resize and so another relayout(); the height follows from
  // the width and the content, so that pass finds it equal and stops.
  if (height() != h) {
    setFixedHeight(h);
    updateGeometry();
  }
}

void TableCore::resizeEvent(QResizeEvent*) {
  relayout();
}

}  // namespace tn::detail
