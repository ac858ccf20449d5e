/*
 * Turns the blocks of a result into widgets and draws the strip of facts about the run.
 * renderBlocks() picks a builder by the block's type, and each builder copies what it needs, so
 * the blocks may be destroyed afterwards. The widgets come back without a parent, and the caller
 * has to place them in a layout that takes them over.
 */
#include "screens/console/workbench/result_view.h"

#include <QPainter>
#include <QVBoxLayout>
#include <memory>

#include "app/stacks.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/model/helpers.h"
#include "tn_core/format.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/note.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::console {

namespace {

// A tone without a case of its own is shown as neutral.
TnTone toneOf(BlockTone t) {
  switch (t) {
    case BlockTone::accent: return TnTone::accent;
    case BlockTone::ok: return TnTone::ok;
    case BlockTone::warn: return TnTone::warn;
    case BlockTone::bad: return TnTone::bad;
    default: return TnTone::neutral;
  }
}

using app::column;

QWidget* caption(const std::string& text) {
  return new TextLine(q(text), [](const TnTokens& t) { return t.text(12, {.height = 1.2, .w = 600}); });
}

using app::gap;

// Leaves out figures with an empty value, and returns null when none remain, so that no empty
// strip is drawn. The accessible name reads the figures out as "label: value", joined by
// semicolons.
QWidget* stats(const StatsBlock& b) {
  std::vector<TnKpi> kpis;
  for (const auto& [label, value] : b.items)
    if (!value.empty()) kpis.push_back({q(label), q(value)});
  if (kpis.empty()) return nullptr;
  auto* s = new TnKpiStrip(kpis);
  QStringList names;
  for (const TnKpi& k : kpis) names << k.label + ": " + k.value;
  s->setAccessibleName(names.join(QStringLiteral("; ")));
  return s;
}

// Copies the series into the chart's own form and puts the caption above it when there is a title.
// The axis label and format are set only when the block has them, which leaves the chart's
// defaults in force otherwise.
QWidget* chart(const ChartBlock& b) {
  TnXYChart::Props p;
  for (const XYSeries& s : b.series) {
    TnXYSeries out{q(s.name), {}, s.dots, s.line};
    out.points.reserve(s.points.size());
    for (const XYPoint& pt : s.points) out.points.emplace_back(pt.x, pt.y);
    p.series.push_back(std::move(out));
  }
  p.height = b.height;
  if (!b.xLabel.empty()) p.xLabel = q(b.xLabel);
  p.percent = b.percentY;
  if (b.xFormat) {
    // Copied because the chart calls the formatter while it lives, possibly after the block is
    // gone. An empty answer from it is passed on as empty.
    auto f = b.xFormat;
    p.xFormat = [f](double x) -> std::optional<QString> {
      if (auto t = f(x)) return q(*t);
      return std::nullopt;
    };
  }
  auto* c = new TnXYChart(std::move(p));
  c->setAccessibleName(q(b.title));
  std::vector<QWidget*> parts;
  if (!b.title.empty()) parts.push_back(caption(b.title));
  parts.push_back(c);
  return column(parts, 6);
}

// The table box: at most 520 high with its own scroll, a one-unit border, radius 3.
class TableBox : public QWidget {
 public:
  explicit TableBox(QWidget* table) {
    auto* l = new QVBoxLayout(this);
    // The margin of one keeps the scroll area off the border that paintEvent() draws along the
    // edge.
    l->setContentsMargins(1, 1, 1, 1);
    auto* scroll = new TnScrollArea;
    scroll->setWidget(table);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    l->addWidget(scroll);
    // Kept only for the size hints; the scroll area owns the table.
    table_ = table;
  }
  QSize sizeHint() const override {
    // The 2 covers the border at top and bottom. A table 300 high asks for 318, while one 600 high
    // would ask for 618 and is held at 520, with the rest reached by scrolling.
    const int h = std::min(520, table_->sizeHint().height() + 2 + 16);
    return {table_->sizeHint().width(), h};
  }
  // A short table may be smaller than 120: one whose hint is 78 keeps 78 as its minimum, so it is
  // not stretched over empty space.
  QSize minimumSizeHint() const override { return {200, std::min(120, sizeHint().height())}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Moved in by half a unit so that a line one unit wide falls on whole pixels instead of
    // blurring over two.
    tnPaintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, Qt::transparent, t.line, 1);
  }

 private:
  QWidget* table_;
};

// A null gives an empty cell. The number is formatted for reading only; sorting uses the value
// itself.
QString cellText(const Json& v) {
  if (v.is_number()) return q(tnNum(FmtValue(v), 6));
  if (v.is_null()) return {};
  return q(textForm(v));
}

}  // namespace

// Shows the first rows of a block in a sortable table and adds a line below when the limit has cut
// some off. The table's row items are plain indices into a shared copy of the shown rows, so
// sorting moves integers and not the cells.
DataTable2::DataTable2(const TableBlock& block, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tnDataTable2"));
  // A negative limit counts as zero. With 10 rows, a limit of 3 shows 3, a limit of 50 shows 10
  // and a limit of -1 shows none.
  const std::size_t shown = std::min<std::size_t>(block.rows.size(), static_cast<std::size_t>(std::max(0, block.limit)));
  // The shown rows are copied into the table's own store, so the block may go away.
  auto rows = std::make_shared<std::vector<std::vector<Json>>>(block.rows.begin(), block.rows.begin() + static_cast<std::ptrdiff_t>(shown));
  std::vector<TnColumn<int>> columns;
  for (std::size_t c = 0; c < block.columns.size(); ++c) {
    // One number among the shown rows makes the column numeric, even if other cells hold text or
    // nothing. Rows past the limit are not looked at.
    bool numeric = false;
    for (const auto& row : *rows)
      if (c < row.size() && row[c].is_number()) {
        numeric = true;
        break;
      }
    // Returns a reference, so the cell must outlive the call: it lies either in the shared rows,
    // which this closure keeps alive, or in the static null used for rows shorter than the header.
    auto value = [rows, c](int r) -> const Json& {
      static const Json none;
      const auto& row = (*rows)[static_cast<std::size_t>(r)];
      return c < row.size() ? row[c] : none;
    };
    columns.push_back(TnColumn<int>{
        .title = q(block.columns[c]),
        .text = [value](const int& r) { return cellText(value(r)); },
        .sortKey = [value](const int& r) -> TnSortKey {
          // Numbers sort by value, so 9 comes before 10, which as text would be the other way
          // round. A null gets a key of its own kind instead of an empty string.
          const Json& v = value(r);
          if (v.is_number()) return v.get<double>();
          if (v.is_null()) return std::monostate{};
          return q(textForm(v));
        },
        .numeric = numeric});
  }
  std::vector<int> indices(shown);
  for (std::size_t i = 0; i < shown; ++i) indices[i] = static_cast<int>(i);
  // Allows 110 for each column but at least 400 in all: three columns would need 330 and get 400,
  // five get 550.
  auto* table = new TnTable<int>({.columns = std::move(columns),
                                  .rows = std::move(indices),
                                  .minWidth = std::max(400.0, 110.0 * static_cast<double>(block.columns.size())),
                                  .rowHeight = 24});
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(new TableBox(table));
  if (block.rows.size() > shown) {
    const QString more = QStringLiteral("First ") + QString::number(block.limit) + QStringLiteral(" of ") +
                         q(tnInt(FmtValue(static_cast<double>(block.rows.size())))) +
                         QStringLiteral(" rows; the export holds all of them.");
    l->addWidget(new TextLine(more, [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); }));
  }
}

// Lays out the facts in a row that wraps when narrow. Compute, round trip and engine are listed in
// every case, with a dash for a missing time and an empty text for a missing version; the request
// id and the certificate appear only when there is one.
RunMeta::RunMeta(std::optional<double> computeMs, std::optional<double> roundTrip, std::optional<std::string> version,
                 std::optional<std::string> requestId, std::optional<std::string> certDigest, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("tnRunMeta"));
  auto* wrap = new TnWrap(this, 18, 6, TnWrap::RunAlign::start);
  wrap->setContentsMargins(10, 7, 10, 7);
  auto fact = [wrap](const QString& label, QWidget* value) {
    auto* w = new QWidget;
    auto* l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(4);
    l->addWidget(new TextLine(label, [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
    l->addWidget(value);
    wrap->addWidget(w);
  };
  auto mono = [](const QString& text) {
    return new TextLine(text, [](const TnTokens& t) { return t.mono(11.5, {}, 1.45, 500); });
  };
  fact(QStringLiteral("Compute"), mono(computeMs ? q(tnNum(FmtValue(*computeMs), 1)) + " ms" : QStringLiteral("—")));
  fact(QStringLiteral("Round trip"), mono(roundTrip ? q(tnFixed(*roundTrip, 2)) + " s" : QStringLiteral("—")));
  fact(QStringLiteral("Engine"), mono(q(version.value_or(""))));
  if (requestId) fact(QStringLiteral("Request"), new IdCell(q(*requestId)));
  // An empty digest counts as unsigned, so the Signed badge is never shown without a digest beside
  // it.
  if (certDigest && !certDigest->empty()) {
    auto* signedFact = new QWidget;
    auto* l = new QHBoxLayout(signedFact);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    auto* badge = new TnBadge({.text = QStringLiteral("Signed"), .tone = TnTone::ok});
    badge->setAccessibleName(QStringLiteral("Signed"));
    l->addWidget(badge);
    l->addWidget(new TextLine(QStringLiteral("Certificate"), [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
    // The cell gets the whole digest together with its shortened form.
    l->addWidget(new IdCell(q(*certDigest), q(shortText(Json(*certDigest), 16))));
    wrap->addWidget(signedFact);
  }
}

void RunMeta::paintEvent(QPaintEvent*) {
  const TnTokens& t = TnTokens::of(this);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  tnPaintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, t.raisedBg, t.line, 1);
}

// Returns the widgets in the order of the blocks. The visitor is compiled once for each block
// type, and a type that no branch handles gives null.
std::vector<QWidget*> renderBlocks(QWidget*, const std::vector<Block>& blocks) {
  std::vector<QWidget*> out;
  for (const Block& b : blocks) {
    QWidget* w = std::visit(
        [](const auto& x) -> QWidget* {
          using T = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<T, StatsBlock>) return stats(x);
          if constexpr (std::is_same_v<T, ChartBlock>) return chart(x);
          if constexpr (std::is_same_v<T, TableBlock>) {
            std::vector<QWidget*> parts;
            if (x.title) parts.push_back(caption(*x.title));
            parts.push_back(new DataTable2(x));
            return column(parts, 6);
          }
          if constexpr (std::is_same_v<T, NoteBlock>) {
            auto* note = new TnNote({.text = q(x.text), .tone = toneOf(x.tone)});
            note->setAccessibleName(q(x.text));
            return note;
          }
          return nullptr;
        },
        b);
    if (w) out.push_back(w);
    // Added after every block, also when the block gave no widget, so an empty strip of figures
    // still leaves its gap.
    out.push_back(gap(12));
  }
  return out;
}

}  // namespace tn::console
