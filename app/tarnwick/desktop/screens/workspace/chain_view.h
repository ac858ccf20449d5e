// The option chain: a header with the underlying's key figures, the expiry strip, the table of calls and
// puts around the strike column (custom painted, only visible rows), and the legend. A click on a bid sells
// one contract, on an ask buys one: hypothetical legs, never orders.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QRegion>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "chain_model.h"
#include "tn_design_system/tokens.h"

class QPainter;
class TnTween;
struct TnTokens;

namespace tn::workspace {

struct ExpiryChip {
  std::string key;
  QString month, days, tooltip;
  bool operator==(const ExpiryChip&) const = default;
};

struct ChainProps {
  std::shared_ptr<const Dataset> dataset;
  std::string underlying;
  ChainSnapshot snap;
  std::vector<ExpiryChip> chips;
  std::string expiry;
  std::size_t legCount = 0;
  // The recorded volatilities of each contract (by contract symbol), for the IV-rank shading; null: none.
  std::shared_ptr<const std::map<std::string, std::vector<double>>> ivHist;
  std::function<void(const std::string&)> onExpiry;
  std::function<void(std::size_t contract, int32_t qty)> onLeg;
};

class ChainTable;

class ChainView : public QWidget {
 public:
  explicit ChainView(QWidget* parent = nullptr);
  void setProps(ChainProps props);
  const ChainProps& props() const { return props_; }
  ChainTable* table() const { return table_; }
  // The selected look of an expiry chip, 0 to 1 (easing after an expiry change); NaN for no such chip.
  double chipSelection(const std::string& key) const;
  // As the header was last painted: the legs badge (empty when it was left out) and the right end of the
  // spot's text, which the badge never covers.
  QRectF legsBadge() const;
  double spotTextRight() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ChainProps props_;
  QWidget* header_;
  QWidget* strip_;
  QWidget* note_;
  ChainTable* table_;
  QWidget* legend_;
  void rebuildStrip();
  std::optional<std::string> scrollKey_;
  // The selected look of each expiry chip, eased over 120 ms when the expiry changes.
  std::map<std::string, TnTween*> chipTweens_;
  QPointer<QWidget> chipRow_;
  // What the strip shows (chips, selected expiry, theme); a build that changes none of it keeps the strip.
  std::vector<ExpiryChip> stripChips_;
  std::string stripExpiry_;
  const TnTokens* stripTokens_ = nullptr;
};



// One painted cell of a side.
struct ChainCell {
  QString text;
  QColor fg, bg;
  bool bold = false, framed = false;
  std::string valueKey;
  double value = 0;
  std::optional<int32_t> legQty;  // the leg a click adds
  QString tooltip;
};

class ChainTable : public QAbstractScrollArea {
 public:
  explicit ChainTable(QWidget* parent = nullptr);
  void setData(const ChainProps* props, bool recentre, double centreHeight);
  std::optional<int> hoverRow() const { return hoverRow_; }
  // The rectangle (viewport coordinates) of a side's cell for a strike row and a key; empty when not shown.
  QRectF cellRect(int row, bool call, const std::string& key) const;
  ChainColumns columns() const { return cols_; }
  static constexpr double kTop = 38, kRow = 19;
  int valuerCallsOnHover = 0;
  // Off: every row is painted each frame (the kept row images must look exactly the same).
  bool rowImagesEnabled = true;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void leaveEvent(QEvent*) override;
  bool viewportEvent(QEvent*) override;
  void scrollContentsBy(int, int) override { viewport()->update(); }

 private:
  struct Hit {
    int row = -1;
    bool call = true;
    std::string key;
  };
  void relayout();
  void scanForFlashes();
  double originX() const;
  std::optional<Hit> hitAt(QPointF p) const;
  // tokens: the view's set, looked up once per paint; tooltip: also the cell's tooltip text (not painted).
  std::optional<ChainCell> cellFor(int row, bool call, const std::string& key, const TnTokens* tokens = nullptr,
                                   bool tooltip = true) const;
  QColor shownBg(const ChainCell& c) const;

  // The cells of a painted row with their shaped texts, kept until the data, the columns or the theme
  // change: a scroll or a flash frame repaints without formatting, looking up or shaping again.
  struct PaintedCell {
    ChainCell cell;
    TnShapedLine line;
  };
  struct PaintedRow {
    std::vector<std::optional<PaintedCell>> call, put;
    TnShapedLine strike;
  };
  const PaintedRow& paintedRow(int row, const TnTokens& t) const;
  mutable std::unordered_map<int, PaintedRow> painted_;
  mutable const TnTokens* paintedTokens_ = nullptr;
  // A row as painted over the surface across the viewport's width, at one device scale and one horizontal
  // origin; dropped with the painted rows, and for rows far from the shown ones.
  const QImage& rowImage(int r, const PaintedRow& row, const TnTokens& t, int scale) const;
  // still: every cell on its own background, as if no flash ran (what a kept image holds).
  void paintRow(QPainter& p, int r, const PaintedRow& row, const TnTokens& t, bool still = false) const;
  // The whole logical pixels of the row's flashing cells (painted each frame over the kept image); a
  // hovered row is painted whole.
  QRegion flashingCells(int r, const PaintedRow& row) const;
  mutable std::unordered_map<int, QImage> rowImages_;
  mutable std::vector<QImage> spareImages_;  // dropped row images, reused for new rows of their size
  void dropRowImages() const;
  mutable int rowImagesScale_ = 0;
  mutable double rowImagesX0_ = 0, rowImagesW_ = 0;

  const ChainProps* props_ = nullptr;
  ChainColumns cols_;
  std::optional<int> hoverRow_;
  std::optional<double> pendingScroll_;
  std::map<std::string, double> lastValues_;
  std::map<std::string, bool> flashUp_;
  struct Flash {
    qint64 start;
    bool up;
  };
  std::map<std::string, Flash> flashes_;
  // What the shown values were read from: with the same data set, versions, contracts and Greek series
  // every value is the one already in lastValues_, so a build needs no scan for changes.
  struct ValueSource {
    const Dataset* dataset = nullptr;
    std::uint64_t quotes = 0, series = 0;
    std::vector<std::size_t> contracts;
    std::vector<std::string> greekSeries, greekCols;
    bool operator==(const ValueSource&) const = default;
  };
  std::optional<ValueSource> valueSource_;
  QVariantAnimation* ticker_;
};

}  // namespace tn::workspace
