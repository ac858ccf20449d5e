// Paints one chart controller: the base layer (grid, gap lines, series, price lines, axes, last-value tags,
// layers) and the overlay (legends, crosshair with its tags, tooltip); and the chart's PNG snapshot.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QLineF>
#include <QSizeF>
#include <memory>
#include <unordered_map>
#include <vector>

#include "tn_charts/controller.h"
#include "tn_charts/frame.h"
#include "tn_charts/painter_link.h"
#include "tn_charts/scales_text.h"

// A premultiplied image for a chart of a logical size at a device pixel ratio, at 96 dpi so that fonts
// measure as on screen. Null when it cannot be allocated.
QImage tnChartImage(QSizeF logical, double dpr);

namespace tn::detail {
// The text styles of one chart theme, made once and kept (new styles per paint would defeat the text cache).
struct ChartStyles {
  explicit ChartStyles(const TnChartTheme& t);
  TnChartTextStyle axisText, axisStrong, tagLight, tagDark, timeTag, legendLabel, legendTitle, tipTitle,
      tipLabel;
  const TnChartTextStyle& value(QColor c);

 private:
  const TnChartTheme* theme_;
  std::unordered_map<uint32_t, TnChartTextStyle> values_;
};
// sRGB relative luminance, alpha ignored.
double relativeLuminance(QColor c);
// The rectangle grown to the nearest edges that are whole logical and whole device pixels at once (a clip
// between device pixels is rounded one way for one fill and another for the next); null when no such edge
// lies within 16 pixels.
QRectF alignedOut(const QRectF& r, double dpr);
}  // namespace tn::detail

class TnRenderer : public TnChartPainterLink {
 public:
  explicit TnRenderer(TnChartController& controller);
  TnRenderer(const TnRenderer&) = delete;
  TnRenderer& operator=(const TnRenderer&) = delete;

  // `keep`: the painter's image stays with its owner, who may later ask paintBasePart to bring it up to date.
  void paintBase(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr, bool keep = false);
  // Brings the image of the last kept paintBase up to date by painting again only what changed data can
  // reach (the changed bars' columns to the right edge and the rows of moved last-price lines) and, after
  // layersChanged(), the regions the layers report, each pixel there as a whole paint gives it. False, with
  // nothing painted, when more than the last bar changed (the view, a scale, a series, a layer that cannot
  // tell where, the size or the theme): the caller paints the whole image.
  bool paintBasePart(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr);
  // How the last paintBasePart that repainted columns brought the last-price lines left of them up to date.
  enum class LastLines { unchanged, copied, painted };
  LastLines lastLines() const { return lastLines_; }
  // The next paintBasePart declines (anything may have changed).
  void forgetKept() override { kept_.valid = false; }
  // A layer changed what it draws: the next paintBasePart asks the layers where and paints only that again.
  void layersChanged() override { layersChanged_ = true; }
  // The logical area the last paintBasePart painted again for the layers' changes (0 when none, and after a
  // whole paint).
  double lastLayerArea() const { return lastLayerArea_; }
  void paintOverlay(QPainter& p, QSizeF size, const TnChartTheme& theme);
  void dispose() override;

  tn::TextCache& texts() { return texts_; }
  tn::TnFrame* frame() { return frame_.get(); }
  tn::detail::ChartStyles* styles() { return styles_.get(); }
  // Paint callbacks (series, layers, legends) that have failed, counted; the first failure is logged.
  int64_t failures() const { return failures_; }

 private:
  tn::TnFrame& frameFor(const TnChartTheme& theme);
  void paintWhole(QPainter& p, QSizeF size, const TnChartTheme& theme, double dpr);
  // What a kept image depends on besides the bars' values: sizes, view, scales, series, lines and layers.
  // True when a streamed tick can be painted into the image alone (every layer tail-safe, the last bar in
  // view, every series' tail scale known).
  bool signature(std::vector<uint64_t>& out, QSizeF size, const TnChartTheme& theme, double dpr);
  struct LastRow {
    const TnChartPane* pane;
    double y;  // the dashed line's centre
    QRgb color;
    bool operator==(const LastRow&) const = default;
  };
  void lastPriceRows(std::vector<LastRow>& out);
  void lastPriceLine(QPainter& p, const QRectF& plot, double y, QColor color);
  // Keeps the plot rows of a pane as they are just before its last-price line is drawn.
  void keepUnder(QPainter& p, const TnChartPane& pane);
  // Moves the last-price lines of the kept image left of device column `right` from the kept rows under
  // them; false, with nothing painted, when a line is not one a pane's kept rows can move.
  bool moveLastLines(QPainter& p, QSizeF size, int right);
  // The first bar a paint clipped at plot x `left` (logical) draws; the frame's first when the clip holds it.
  int64_t firstDrawn(const tn::TnFrame& f, double left) const;
  void autoscale(TnChartPane& pane, int64_t first, int64_t last);
  void hline(QPainter& p, QColor color, bool dashed, double x0, double x1, double y);
  double tag(QPainter& p, const QRectF& strip, const QString& text, QColor color, double y);
  bool intraday() const;
  void legendOfPane(QPainter& p, TnChartPane& pane, int64_t bar);
  void tooltip(QPainter& p, QSizeF size);
  int legendOf(TnChartSeries& s, int64_t bar);
  template <class F>
  void guarded(const void* who, const char* what, F&& f);

  TnChartController& c_;
  tn::TextCache texts_{768};
  std::unique_ptr<tn::TnFrame> frame_;
  std::unique_ptr<tn::detail::ChartStyles> styles_;
  const TnChartTheme* stylesTheme_ = nullptr;
  std::vector<tn::TnTimeTick> timeTicks_;
  std::vector<double> priceTicks_;
  std::vector<TnLegendItem> legendItems_;
  struct Placed {
    std::shared_ptr<const tn::TnLaidText> laid;  // keeps the measured text alive until it is drawn
    QString text;
    TnChartTextStyle style;
    double x;
  };
  std::vector<Placed> placed_;
  struct Row {
    QString label, value;
    QColor color;
  };
  std::vector<Row> rows_;
  std::vector<QLineF> dashes_;
  std::unordered_map<const void*, int64_t> failed_;
  int64_t failures_ = 0;
  QElapsedTimer clock_;
  // The plot rows (device) of a pane with a last-price line, as painted before the line.
  struct KeptUnder {
    const TnChartPane* pane;
    int top;
    QImage rows;
  };
  struct Kept {
    bool valid = false;
    bool tail = false;  // a streamed tick can be painted in alone
    std::vector<uint64_t> signature;
    std::vector<std::pair<const tn::TnData*, int64_t>> versions;  // every source and the version painted
    std::vector<LastRow> lastRows;                                // each last-price line
    std::vector<KeptUnder> under;
  };
  Kept kept_;
  bool keepUnder_ = false;  // while a kept paint runs
  bool layersChanged_ = false;
  double lastLayerArea_ = 0;
  std::vector<QRectF> layerRects_;
  LastLines lastLines_ = LastLines::unchanged;
  std::vector<uint64_t> scratchSignature_;
  std::vector<LastRow> scratchRows_;
};
