// The sortable table: typed rows under a fixed header, sorted by a header click.
#pragma once

#include <QScrollArea>
#include <QWidget>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "tn_design_system/callbacks.h"
#include "tn_design_system/tokens.h"

using TnSortKey = std::variant<std::monostate, double, QString>;

namespace tn::detail {

struct ColumnSpec {
  QString title;
  bool numeric = false;
  bool mono = false;
  int flex = 1;
  std::optional<double> width;
  std::optional<QString> tooltip;
  bool sortable = false;
  bool hasCell = false;
};

// Positions into the rows in shown order: stable, none keys (and NaN) last in both directions, numbers before
// texts, at most `limit` rows (negative counts as 0).
std::vector<int> sortRows(int n, const std::function<TnSortKey(int)>& key, bool desc,
                          std::optional<int> limit);
// Left edges and widths of the columns inside a row of `width` (padding 6 on both sides of the row).
struct ColumnBox {
  double x, w;
};
std::vector<ColumnBox> columnBoxes(const std::vector<ColumnSpec>& cols, double width);
struct SortState {
  std::optional<int> col;
  bool desc = false;
};
SortState headerClick(SortState s, int col, bool numeric);

class TableBody;

class TableCore : public QWidget {
  Q_OBJECT
 public:
  struct Source {
    std::vector<ColumnSpec> columns;
    int rowCount = 0;
    std::function<QString(int row, int col)> text;
    std::function<QWidget*(int row, int col)> cell;
    // Points a cell widget made for another row at this one; false when it cannot (a new one is made).
    std::function<bool(QWidget* w, int row, int col)> refill;
    std::function<TnSortKey(int row, int col)> key;
    std::function<bool(int row)> highlight;
    std::function<void(int row)> onTap;
    QString emptyText = QStringLiteral("Nothing here yet.");
    double minWidth = 0;
    std::optional<int> limit;
    double rowHeight = 24;
  };
  TableCore(QWidget* parent, std::optional<int> sortCol, bool desc);
  void setSource(Source s);
  const std::vector<int>& shown() const { return shown_; }
  // The painted text of a cell of the i-th shown row (empty for a cell widget).
  QString shownText(int i, int col) const {
    return src_.text && i >= 0 && i < static_cast<int>(shown_.size())
               ? src_.text(shown_[static_cast<size_t>(i)], col)
               : QString();
  }
  int columnCount() const { return static_cast<int>(src_.columns.size()); }
  SortState sort() const { return sort_; }
  std::optional<int> hover() const { return hover_; }
  void setHoverForGallery(std::optional<int> p);
  QWidget* headerCell(int col) const;
  QScrollArea* scroller() const { return scroll_; }
  QWidget* body() const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int w) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class TableBody;
  void rebuild();
  void relayout();
  Source src_;
  SortState sort_;
  std::vector<int> shown_;
  std::optional<int> hover_;
  QScrollArea* scroll_;
  TableBody* body_;
};

}  // namespace tn::detail

template <typename T>
struct TnColumn {
  QString title;
  std::function<QString(const T&)> text = {};
  std::function<QWidget*(const T&)> cell = {};
  std::function<TnSortKey(const T&)> sortKey = {};
  bool numeric = false;
  bool mono = false;
  int flex = 1;
  std::optional<double> width = {};
  std::optional<QString> tooltip = {};
  // Shows another row in a cell widget this column made, so scrolling and new rows reuse the widgets of
  // rows that left the screen; false when it cannot. Unset: every row gets new widgets.
  std::function<bool(QWidget*, const T&)> refill = {};
};

template <typename T>
class TnTable : public tn::detail::TableCore {
 public:
  struct Props {
    std::vector<TnColumn<T>> columns = {};
    std::vector<T> rows = {};
    std::function<void(const T&)> onTap = {};
    QString emptyText = QStringLiteral("Nothing here yet.");
    double minWidth = 0;
    std::optional<int> limit = {};
    std::optional<int> sortCol = {};
    bool desc = false;
    std::function<bool(const T&)> highlight = {};
    double rowHeight = 24;
  };
  explicit TnTable(Props props, QWidget* parent = nullptr) : TableCore(parent, props.sortCol, props.desc) {
    setProps(std::move(props));
  }
  void setProps(Props props) {
    props_ = std::move(props);
    Source s;
    for (const auto& c : props_.columns) {
      s.columns.push_back({c.title, c.numeric, c.mono, c.flex, c.width, c.tooltip,
                           static_cast<bool>(c.sortKey) || static_cast<bool>(c.text),
                           static_cast<bool>(c.cell)});
    }
    s.rowCount = static_cast<int>(props_.rows.size());
    s.text = [this](int r, int c) {
      const auto& col = props_.columns[static_cast<size_t>(c)];
      return col.text ? col.text(props_.rows[static_cast<size_t>(r)]) : QString();
    };
    s.cell = [this](int r, int c) -> QWidget* {
      const auto& col = props_.columns[static_cast<size_t>(c)];
      return col.cell ? col.cell(props_.rows[static_cast<size_t>(r)]) : nullptr;
    };
    s.refill = [this](QWidget* w, int r, int c) {
      const auto& col = props_.columns[static_cast<size_t>(c)];
      return col.refill && col.refill(w, props_.rows[static_cast<size_t>(r)]);
    };
    s.key = [this](int r, int c) -> TnSortKey {
      const auto& col = props_.columns[static_cast<size_t>(c)];
      const T& row = props_.rows[static_cast<size_t>(r)];
      if (col.sortKey) return col.sortKey(row);
      if (col.text) return col.text(row);
      return std::monostate{};
    };
    if (props_.highlight)
      s.highlight = [this](int r) { return props_.highlight(props_.rows[static_cast<size_t>(r)]); };
    if (props_.onTap)
      s.onTap = [this](int r) { tn::detail::invoke(props_.onTap, props_.rows[static_cast<size_t>(r)]); };
    s.emptyText = props_.emptyText;
    s.minWidth = props_.minWidth;
    s.limit = props_.limit;
    s.rowHeight = props_.rowHeight;
    setSource(std::move(s));
  }
  // Other rows under the same columns and settings; the sort and the cell widgets that can be refilled stay.
  void setRows(std::vector<T> rows) {
    Props p = std::move(props_);
    p.rows = std::move(rows);
    setProps(std::move(p));
  }

 private:
  Props props_;
};
