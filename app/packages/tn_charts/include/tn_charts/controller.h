// The model behind one time-series chart: panes stacked top to bottom under one time scale, the crosshair,
// the interactive layers, the paint statistics and the two repaint signals; it follows the bars it shows.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "tn_charts/data.h"
#include "tn_charts/painter_link.h"
#include "tn_charts/scales.h"
#include "tn_charts/series.h"
#include "tn_charts/theme.h"

class QPainter;
class TnChartController;
class TnRenderer;

struct TnPriceLine {
  double price = 0;
  bool dashed = false;
};

struct TnCrosshair {
  int64_t index = -1;
  double y = std::numeric_limits<double>::quiet_NaN();
  int pane = -1;
  QPointF position;
  bool keyboard = false;
  bool visible() const { return index >= 0; }
  void hide() {
    index = -1;
    pane = -1;
    keyboard = false;
  }
};

enum class TnTooltipMode { floating };

// A ring of base-paint durations in microseconds.
class TnChartStats {
 public:
  static constexpr int kSize = 240;
  std::array<double, kSize> samples{};
  int64_t count = 0;
  int next = 0;
  int64_t growthsAtReset = 0;
  void add(double us);
  void reset();
  // The sample at round((m − 1) × p) of the sorted ring; p clamped to 0 … 1 (NaN → 0). Does not allocate.
  double percentile(double p) const;

 private:
  mutable std::array<double, kSize> scratch_{};
};

enum class TnPointerPhase { hover, down, move, up, cancel, doubleTap };

struct TnChartPointer {
  TnPointerPhase phase = TnPointerPhase::hover;
  QPointF position;
  double index = 0;
  double price = 0;
};

// An interactive layer drawn above the series (drawings, the expected-move cone).
class TnChartLayer {
 public:
  virtual ~TnChartLayer() = default;
  virtual bool pointer(TnChartController&, const TnChartPointer&) { return false; }
  virtual bool key(const QString& /*label*/) { return false; }
  virtual std::optional<Qt::CursorShape> cursorAt(TnChartController&, QPointF) { return std::nullopt; }
  virtual void paint(TnChartController& controller, QPainter& canvas, QSizeF size) = 0;
  // True when a change to the bars' data cannot alter what the layer draws, and it draws only within the
  // painter's clip: then a kept chart picture needs only the changed bars painted again.
  virtual bool tailSafe() const { return false; }
  // Where what the layer draws now differs from its last paint, added to out as logical rectangles (texts
  // and labels included); false when it cannot tell. Asked after layerRepaint(), before a kept chart image is
  // brought up to date: only those rectangles are painted again, the layer within them.
  virtual bool changedRegion(TnChartController&, QSizeF /*size*/, double /*dpr*/,
                             std::vector<QRectF>& /*out*/) {
    return false;
  }
  virtual void detach() {}
  // Called by addLayer: a layer that draws on the controller keeps it from here on.
  virtual void attach(TnChartController&) {}
};

class TnChartPane {
 public:
  TnChartPane(const TnChartPane&) = delete;
  TnChartPane& operator=(const TnChartPane&) = delete;

  QString id, title;
  TnPriceScale priceScale;
  double weight = 1, minHeight = 48;
  std::vector<std::shared_ptr<TnChartSeries>> series;
  std::vector<TnPriceLine> lines;
  std::vector<double> extraValues;
  QRectF rect, plotRect;

  template <class S>
  std::shared_ptr<S> add(std::shared_ptr<S> s) {
    addSeries(s);
    return s;
  }
  void remove(const std::shared_ptr<TnChartSeries>& s);
  TnPriceLine& addLine(TnPriceLine line);
  void clear();
  TnChartSeries* main() const { return series.empty() ? nullptr : series.front().get(); }
  TnChartController& controller() const { return *controller_; }

 private:
  friend class TnChartController;
  TnChartPane(TnChartController& c, TnPriceScale scale, QString title, QString id, double minHeight,
              double weight)
      : id(std::move(id)),
        title(std::move(title)),
        priceScale(scale),
        weight(weight),
        minHeight(minHeight),
        controller_(&c) {}
  void addSeries(const std::shared_ptr<TnChartSeries>& s);
  TnChartController* controller_;
};

struct TnChartOptions {
  int decimals = 2;
  bool wheelZoom = true;
};
struct TnPaneOptions {
  QString id;
  double minHeight = 48;
  double weight = 1;
};

class TnChartController : public QObject {
  Q_OBJECT
 public:
  using Options = TnChartOptions;
  using PaneOptions = TnPaneOptions;

  explicit TnChartController(std::shared_ptr<TnBars> bars, Options o = {});
  ~TnChartController() override;

  // Structure
  TnChartPane& addPane(TnPriceScale scale, QString title, PaneOptions o = {});
  void removePane(TnChartPane& pane);
  TnChartPane* paneById(QStringView id) const;
  void movePane(TnChartPane& pane, size_t index);
  void addLayer(std::shared_ptr<TnChartLayer> layer);

  // Layout and repaint
  void layout(QSizeF size);
  void repaint();
  // A repaint for a change a layer made to what it draws (a drawing dragged, added, recoloured, removed):
  // a kept image repaints only the regions the layers report.
  void layerRepaint();

  // Navigation
  void pan(double dx);
  void zoom(double factor, double x);
  void goFirst();
  void goLatest();
  void reset();
  void setScaleMode(TnScaleMode mode, TnChartPane* pane = nullptr);

  // Crosshair
  void setCrosshair(QPointF position);
  void clearCrosshair();
  void stepCrosshair(int delta);

  // Hit tests
  bool inPriceAxis(QPointF p) const;
  bool inTimeAxis(QPointF p) const;
  int separatorAt(double y, double slop = 4) const;
  void dragSeparator(int i, double dy);

  void dispose();
  bool isDisposed() const { return disposed_; }

  // The renderer (made on first use) and the PNG snapshot at twice the laid-out size (both in render.cpp).
  TnRenderer& renderer();
  QFuture<QByteArray> snapshotPng(const TnChartTheme& theme);
  // Relayout at the current size and repaint on the next turn of the event loop.
  void scheduleRelayout();

  // State
  TnTimeScale& timeScale() { return timeScale_; }
  const TnTimeScale& timeScale() const { return timeScale_; }
  const std::vector<std::unique_ptr<TnChartPane>>& panes() const { return panes_; }
  TnCrosshair& crosshair() { return crosshair_; }
  const TnCrosshair& crosshair() const { return crosshair_; }
  const std::vector<std::shared_ptr<TnChartLayer>>& layers() const { return layers_; }
  TnChartStats& stats() { return stats_; }
  const TnChartTheme* theme() const { return theme_; }
  void setTheme(const TnChartTheme* t) { theme_ = t; }
  QSizeF size() const { return size_; }
  const std::shared_ptr<TnBars>& bars() const { return bars_; }
  TnTooltipMode tooltipMode = TnTooltipMode::floating;
  int decimals;
  bool wheelZoom;
  double priceAxisWidth = 58.0;
  double timeAxisHeight = 22.0;
  std::optional<int> initialBars = 160;

 signals:
  void baseRepaint();
  void overlayRepaint();
  void structureChanged();

 private:
  friend class TnChartPane;
  void structure();
  void onTimeline();
  void onData() { dataRepaint(); }
  // A repaint for changed data alone: the renderer may keep what the change cannot reach.
  void dataRepaint();
  void followUpdate();
  int64_t n() const { return bars_->count(); }

  std::shared_ptr<TnBars> bars_;
  TnTimeScale timeScale_;
  std::vector<std::unique_ptr<TnChartPane>> panes_;
  TnCrosshair crosshair_;
  std::vector<std::shared_ptr<TnChartLayer>> layers_;
  TnChartStats stats_;
  const TnChartTheme* theme_;
  QSizeF size_{0, 0};
  bool fitted_ = false;
  int64_t lastCount_ = 0;
  tn::TnData::ListenerId timelineListener_ = 0;
  std::unique_ptr<TnChartPainterLink> renderer_;  // a TnRenderer, made by renderer()
  bool disposed_ = false;
};
