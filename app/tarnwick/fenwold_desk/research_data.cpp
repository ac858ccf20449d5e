/*
 * Turns a study's JSON records into widgets: a sortable table, a chart on the XY plot and a
 * sparkline. The table keeps its choices (sort, show-all, focused header) as members, and each
 * change runs redraw(), which builds a new body from them. Its painted grid holds no sort logic;
 * it reports header presses through a callback that is queued back to the table. The chart keeps
 * one plot for life and swaps the text around it, while the sparkline works out its geometry again
 * at each paint.
 */
#include "fenwold_desk/research_data.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>

#include "fenwold_desk/desk_views.h"
#include "tn_charts/plot_series.h"
#include "tn_charts/plot_view.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/tokens.h"

namespace tn::fenwold {

namespace {

// Rows shown until the reader asks for all. The button label in redraw() spells this number out,
// so the two go together.
constexpr std::size_t kFirstRows = 40;

// The grid: a header of clickable cells and the shown rows, painted; it is as wide as its columns. The header
// takes keyboard focus: Left and Right move between its cells, Enter or Space sorts by the focused one.
class Grid : public QWidget {
 public:
  Grid(const ResearchTableData& d, std::vector<std::size_t> rows, std::optional<std::size_t> sortCol, bool asc,
       std::size_t focusCol, std::function<void(std::size_t, bool byKey)> press)
      : d_(d), rows_(std::move(rows)), sortCol_(sortCol), asc_(asc), focusCol_(focusCol), press_(std::move(press)) {
    // Without tracking, move events would arrive only while a button is held, and the header's
    // cursor and tooltip would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(d_.columns.empty() ? Qt::NoFocus : Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Sort by column"));
    double total = 0;
    for (double w : d_.widths) total += w;
    total_ = total;
    setMinimumWidth(static_cast<int>(std::ceil(total_ + 2)));
    setFixedHeight(static_cast<int>(kHead + rows_.size() * kRow + 2));
  }
  // Spreads spare width over the columns in proportion. The 2 pixels are the border, one on each
  // side, which is why columns start at x = 1. With widths adding up to 300 and w = 602, each
  // column doubles; when the view is narrower than the columns they keep their own widths.
  std::vector<double> widthsAt(double w) const {
    std::vector<double> out = d_.widths;
    if (total_ > 0 && total_ < w - 2)
      for (double& x : out) x *= (w - 2) / total_;
    return out;
  }

 protected:
  void paintEvent(QPaintEvent* e) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    p.setClipPath(clip);
    p.fillRect(QRectF(0, 0, width(), kHead), t.raisedBg);
    const std::vector<double> ws = widthsAt(width());
    double x = 1;
    const TnTextStyle head = t.text(14.5, {.w = 700});
    for (std::size_t c = 0; c < ws.size(); ++c) {
      // An empty sortCol_ equals no column, so an unsorted table shows the two-way arrow in each
      // header.
      const bool sorted = sortCol_ == c;
      p.setFont(head.font());
      p.setPen(sorted ? t.ink : t.ink3);
      // Leaves 12 pixels of padding on both sides and 18 for the arrow. The text ends 30 pixels
      // before the column's right edge and the arrow box starts at 28, so they can't overlap.
      const QRectF cell(x + 12, 0, ws[c] - 24 - 18, kHead);
      const Qt::Alignment al = (d_.numeric[c] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
      p.drawText(cell, int(al), QFontMetricsF(head.font()).elidedText(qs(d_.columns[c]), Qt::ElideRight, cell.width()));
      p.setPen(sorted ? t.accent : t.ink4);
      p.drawText(QRectF(x + ws[c] - 28, 0, 16, kHead), Qt::AlignCenter,
                 sorted ? (asc_ ? QStringLiteral("\u2191") : QStringLiteral("\u2193")) : QStringLiteral("\u2195"));
      if (c == focusCol_ && hasFocus()) {
        p.setPen(QPen(t.accent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(QRectF(x + 2, 3, ws[c] - 4, kHead - 6), 6, 6);
      }
      x += ws[c];
    }
    const TnTextStyle body = t.text(15.5, {.w = 600});
    const TnTextStyle first = t.text(15.5);
    // Only the rows that meet the exposed area are painted (all 10,000 of a shown-in-full table would be slow).
    const double top = e->rect().top(), bottom = e->rect().bottom() + 1.0;
    // For an exposed top of 500, (500 - 40) / 42 floors to row 10, whose top edge is 40 + 420 =
    // 460. Painting starts on that partly exposed row.
    const std::size_t firstShown = top > kHead ? static_cast<std::size_t>(std::floor((top - kHead) / kRow)) : 0;
    double y = kHead + static_cast<double>(firstShown) * kRow;
    for (std::size_t i = firstShown; i < rows_.size() && y < bottom; ++i) {
      const std::size_t r = rows_[i];
      p.fillRect(QRectF(0, y, width(), 1), t.line);
      x = 1;
      for (std::size_t c = 0; c < ws.size(); ++c) {
        // A null pointer stands for a cell with no value: it is drawn in the fainter ink, and
        // researchCell() is handed the null to choose the text.
        const Json* cell = d_.rows[r][c];
        const TnTextStyle& s = c == 0 && !d_.numeric[0] ? first : body;
        p.setFont(s.font());
        p.setPen(cell ? t.ink : t.ink4);
        const QRectF box(x + 12, y, ws[c] - 24, kRow);
        const QString text = qs(researchCell(cell));
        p.drawText(box, int((d_.numeric[c] ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter),
                   QFontMetricsF(s.font()).elidedText(text, Qt::ElideRight, box.width()));
        x += ws[c];
      }
      y += kRow;
    }
    // The border's pen is centred on the clip path, so leaving the clip on would cut off its outer
    // half.
    p.setClipping(false);
    p.setPen(QPen(t.line, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(box, 8, 8);
  }
  // Columns are found with the same widths and start as in painting, so the two must change
  // together. A shared edge belongs to the column on its right, and a release beyond the last
  // column does nothing.
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->position().y() > kHead) return;
    const std::vector<double> ws = widthsAt(width());
    double x = 1;
    for (std::size_t c = 0; c < ws.size(); ++c) {
      if (e->position().x() >= x && e->position().x() < x + ws[c]) {
        focusCol_ = c;
        press_(c, false);
        return;
      }
      x += ws[c];
    }
  }
  // Arrow moves stop at the first and last header instead of wrapping. They change just this
  // grid's focusCol_; the table learns of the column when a press reports it.
  void keyPressEvent(QKeyEvent* e) override {
    const std::size_t n = d_.columns.size();
    switch (e->key()) {
      case Qt::Key_Left:
        if (focusCol_ > 0) --focusCol_;
        break;
      case Qt::Key_Right:
        if (focusCol_ + 1 < n) ++focusCol_;
        break;
      case Qt::Key_Home:
        focusCol_ = 0;
        break;
      case Qt::Key_End:
        focusCol_ = n == 0 ? 0 : n - 1;
        break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
      case Qt::Key_Space:
        if (focusCol_ < n) press_(focusCol_, true);
        // No repaint is needed here, as the press leads to a redraw with a new grid.
        return;
      default:
        // The base class ignores keys it doesn't use, which lets them travel on to the parent
        // widgets.
        QWidget::keyPressEvent(e);
        return;
    }
    if (focusCol_ < n) setAccessibleName(QStringLiteral("Sort by ") + qs(d_.columns[focusCol_]));
    update();
  }
  void focusInEvent(QFocusEvent*) override { update(); }
  void focusOutEvent(QFocusEvent*) override { update(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    setCursor(e->position().y() <= kHead ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setToolTip(e->position().y() <= kHead ? QStringLiteral("Sort by this column") : QString());
  }

 private:
  static constexpr double kHead = 40, kRow = 42;
  // Borrowed from the ResearchTable, not copied: its data_ must stay alive for as long as this
  // grid can paint.
  const ResearchTableData& d_;
  // Indices into d_.rows in display order, already sorted and cut by the table.
  std::vector<std::size_t> rows_;
  std::optional<std::size_t> sortCol_;
  bool asc_;
  std::size_t focusCol_;
  std::function<void(std::size_t, bool)> press_;
  double total_ = 0;
};

}  // namespace

ResearchTable::ResearchTable() {
  setObjectName(QStringLiteral("fdResearchTable"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
}

void ResearchTable::setTable(const Json& table) {
  table_ = table;
  // The rows hold Json pointers, so data_ is derived from the member copy, which stays with the
  // widget, and not from the caller's argument.
  data_ = researchTable(table_);
  redraw();
}

// Pressing columns 2, 2, 5 gives 2 ascending, 2 descending, then 5 ascending. Once a column has
// been pressed, no further press brings back the unsorted order.
void ResearchTable::pressHeader(std::size_t column) {
  if (sortColumn_ == column) {
    ascending_ = !ascending_;
  } else {
    sortColumn_ = column;
    ascending_ = true;
  }
  redraw();
}

void ResearchTable::toggleShowAll() {
  showAll_ = !showAll_;
  redraw();
}

void ResearchTable::redraw() {
  std::vector<std::size_t> order;
  if (sortColumn_) {
    order = researchSorted(data_, *sortColumn_, ascending_);
  } else {
    for (std::size_t i = 0; i < data_.rows.size(); ++i) order.push_back(i);
  }
  // The cut comes after the sort, so the short view holds the first 40 of the whole sorted table,
  // not the first 40 stored rows put in order.
  if (!showAll_ && order.size() > kFirstRows) order.resize(kFirstRows);
  shown_ = order;
  std::vector<QWidget*> parts;
  auto* title = new Para(qs(rText(table_, "title")), [](const TnTokens& t) { return t.text(18, {.w = 700}); });
  title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  parts.push_back(title);
  auto* grid = new Grid(data_, order, sortColumn_, ascending_, focusColumn_, [this](std::size_t c, bool byKey) {
    // Queued so that the grid's own event handler has returned before redraw() replaces that grid.
    // With this as the context object, a pending call is dropped if the table is destroyed first.
    QMetaObject::invokeMethod(this, [this, c, byKey] {
      focusColumn_ = c;
      keyFocus_ = byKey;
      pressHeader(c);
    }, Qt::QueuedConnection);
  });
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the grid grow to the viewport, where widthsAt() spreads the columns; below the grid's
  // minimum width the area scrolls sideways instead.
  scroll->setWidgetResizable(true);
  scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(grid);
  scroll->setFixedHeight(grid->height() + 14);
  scroll->viewport()->setAutoFillBackground(false);
  scroll->setStyleSheet(QStringLiteral("background: transparent"));
  parts.push_back(scroll);
  const std::size_t held = data_.rows.size();
  if (held > kFirstRows) {
    const QString label = showAll_ ? QStringLiteral("Show the first 40 rows") : QStringLiteral("Show all %1 rows").arg(held);
    auto* b = new TnButton({.label = label, .onPressed = [this] {
                              QMetaObject::invokeMethod(this, [this] { toggleShowAll(); }, Qt::QueuedConnection);
                            },
                            .kind = TnButtonKind::ghost});
    b->setAccessibleName(label);
    parts.push_back(b);
  }
  // Compares the rows held with the total the study reports: 10,000 held of 25,000 adds the
  // sentence, equal counts or no total leave it out.
  if (data_.rowsTotal && static_cast<double>(held) < *data_.rowsTotal)
    parts.push_back(new Para(qs("The study has " + tnFixed(*data_.rowsTotal, 0) + " rows; the desk keeps the first " +
                                std::to_string(held) + "."),
                             [](const TnTokens& t) { return t.text(13, {.color = t.ink3}); }));
  if (const std::string note = rText(table_, "note"); !note.empty())
    parts.push_back(new Para(qs(note), [](const TnTokens& t) { return t.text(13, {.color = t.ink3}); }));
  QWidget* next = stack(parts, 8);
  if (body_) {
    layout()->removeWidget(body_);
    body_->deleteLater();
  }
  body_ = next;
  layout()->addWidget(body_);
  // A sort chosen from the keyboard keeps the focus on the header of the redrawn grid.
  if (keyFocus_) grid->setFocus(Qt::OtherFocusReason);
  // One use only: a later redraw from show-all or new data must not pull the focus into the grid.
  keyFocus_ = false;
  grid_ = grid;
}

// ---- charts

ResearchChart::ResearchChart() {
  setObjectName(QStringLiteral("fdResearchChart"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  plot_ = new TnPlotView({.height = 340});
  l->addWidget(plot_);
}

void ResearchChart::setChart(const Json& chart) {
  const std::string type = rText(chart, "type");
  const bool dates = rText(chart, "x_type") == "date";
  std::vector<std::string> categories;
  for (const Json& c : rList(jFind(chart, "x_categories"))) categories.push_back(rText(&c));
  const Json& series = rList(jFind(chart, "series"));
  // Kept as a double so the bar offsets can be halves: two series give (2 - 1) / 2 = 0.5, which
  // integer division would make 0.
  const double n = static_cast<double>(series.size());
  TnPlotView::Props props;
  int i = 0;
  for (const Json& s0 : series) {
    const Json& s = obj(s0);
    std::vector<std::pair<double, double>> pts;
    for (const Json& p : rList(jFind(s, "points")))
      if (p.is_array() && p.size() == 2 && p[0].is_number() && p[1].is_number())
        pts.push_back({p[0].get<double>(), p[1].get<double>()});
    // The points are put in x order; the stable sort keeps points that share an x in the order
    // they came.
    std::stable_sort(pts.begin(), pts.end(), [](auto& a, auto& b) { return a.first < b.first; });
    std::vector<double> xs, ys;
    for (auto& [x, y] : pts) xs.push_back(x), ys.push_back(y);
    const QString name = qs(rText(s, "name"));
    // A lone series gets bars 0.6 wide. Three get 0.26 each with offsets -1, 0 and 1, so their
    // widths add up to 0.78, less than the distance of 1 between categories.
    if (type == "bar") {
      props.series.push_back(std::make_shared<TnPlotBars>(xs, ys, name, n < 2 ? 0.6 : 0.78 / n,
                                                          TnPlotBarsOptions{.offset = n < 2 ? 0 : i - (n - 1) / 2}));
    } else if (type == "scatter") {
      props.series.push_back(std::make_shared<TnPlotLine>(xs, ys, name, TnPlotLineOptions{.dotsOnly = true, .width = 1.6}));
    } else {
      // Also the fallback for a missing or unknown type. Lines of up to 60 points get dots as
      // well.
      props.series.push_back(std::make_shared<TnPlotLine>(xs, ys, name, TnPlotLineOptions{.dots = xs.size() < 61, .width = 2.0}));
    }
    ++i;
  }
  if (!categories.empty()) {
    // In a category chart x is an index into the list, copied here because the formatter outlives
    // this call. 1.995 rounds to 2 and is within 0.01, so it gets label 2; 1.5 or an index outside
    // the list gets an empty label.
    props.xFormat = [categories](double x) {
      const double k = std::round(x);
      if (std::fabs(x - k) <= 0.01 && k >= 0 && k < static_cast<double>(categories.size())) return qs(categories[static_cast<std::size_t>(k)]);
      return QString();
    };
    std::vector<double> ticks;
    for (std::size_t k = 0; k < categories.size(); ++k) ticks.push_back(static_cast<double>(k));
    props.xTicks = ticks;
  } else if (dates) {
    props.xFormat = [](double x) { return qs(researchDay(x)); };
  }
  props.legend = series.size() >= 2;
  props.height = 340;
  props.semanticLabel = qs(rText(chart, "title"));
  plot_->setProps(std::move(props));
  auto* l = static_cast<QVBoxLayout*>(layout());
  // Both are null on the first call, where delete does nothing. Later, deleting a widget also
  // takes it out of the layout, so inserting at 0 and appending keep the plot in the middle.
  delete header_;
  delete footer_;
  auto* title = new Para(qs(rText(chart, "title")), [](const TnTokens& t) { return t.text(18, {.w = 700}); });
  title->setTextInteractionFlags(Qt::TextSelectableByMouse);
  header_ = stack({title, new Para(qs("Up: " + rText(chart, "y_label") + "  \u00b7  Across: " + rText(chart, "x_label")),
                                   [](const TnTokens& t) { return t.text(13, {.color = t.ink2}); })}, 4);
  l->insertWidget(0, header_);
  std::vector<QWidget*> foot;
  if (const std::string note = rText(chart, "note"); !note.empty())
    foot.push_back(new Para(qs(note), [](const TnTokens& t) { return t.text(13, {.color = t.ink3}); }));
  if (const Json* th = jFind(chart, "thinned_from"); th && !th->is_null())
    foot.push_back(new Para(qs("Showing an even sample of " + deskText(th) + " points."), [](const TnTokens& t) { return t.text(13, {.color = t.ink3}); }));
  footer_ = stack(foot, 4);
  l->addWidget(footer_);
}

// ---- sparkline

ResearchSpark::ResearchSpark(const Json& spark) : spark_(spark), shown_(!sparkGeometry(spark, 100, 44).points.empty()) {
  setObjectName(QStringLiteral("fdResearchSpark"));
  // Whether there is anything to draw is settled once, from a trial at 100 by 44; a spark with no
  // points takes up no height.
  setFixedHeight(shown_ ? 44 : 0);
}

void ResearchSpark::paintEvent(QPaintEvent*) {
  const SparkGeometry g = sparkGeometry(spark_, width(), height());
  // Also protects line.back() below, which needs at least one point.
  if (g.points.empty()) return;
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (g.zeroY) p.fillRect(QRectF(0, *g.zeroY - 0.5, width(), 1), t.line2);
  QPolygonF line;
  for (const SparkPoint& pt : g.points) line << QPointF(pt.x, pt.y);
  p.setPen(QPen(t.accent, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPolyline(line);
  p.setPen(Qt::NoPen);
  p.setBrush(t.accent);
  p.drawEllipse(line.back(), 3, 3);
}

}  // namespace tn::fenwold
