// The volatility-surface studio: fits its own SSVI surface to a market when it opens (synchronously) and
// shows it as a rotatable 3-D surface or a heat map of iv or a Greek, with the smile of one expiry, the ATM
// term structure, a read-out of the node under the pointer and its pills. Calls no engine. Embedded by the
// desktop surface screen and the console's surface page (through makeStudio).
#pragma once

#include <QWidget>

class QAbstractAnimation;
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "desktop/studio/model/market.h"
#include "desktop/studio/model/ssvi.h"
#include "desktop/studio/view/field.h"
#include "desktop/studio/view/surface_painter.h"

namespace tn::studio {

enum class Embed { analytics };

class StudioCanvas;
class StudioChart;
class StudioReadout;

class Studio : public QWidget {
 public:
  // options: "view" = "heatmap", "overlay" = a Greek name, "data" = "0dte" and "play" = "1" (both need intraday
  // frames, which no embedder builds).
  Studio(Market market, Embed embed, bool dark, std::map<std::string, std::string> options = {},
         QWidget* parent = nullptr);
  ~Studio() override;
  // With an intraday field (one row per frame) and its per-frame fits: reaches the 0DTE pills and the replay.
  static std::unique_ptr<Studio> forTests(Market market, Field intraday, std::vector<Ssvi> frameFits,
                                          std::map<std::string, std::string> options = {});

  // The state, for tests and embedders.
  bool failed() const { return !field_; }
  const std::optional<std::string>& problem() const { return problem_; }
  const Field& field() const { return *field_; }
  const Ssvi& fit() const { return fit_; }
  bool heatmap() const { return heatmap_; }
  bool contours() const { return contours_; }
  bool dark() const { return dark_; }
  bool compact() const { return compact_; }
  bool chartsBeside() const { return beside_; }
  Greek greek() const { return greek_; }
  const Camera& camera() const { return camera_; }
  int expiryRow() const { return expiryRow_; }
  bool zeroDte() const { return zeroDte_; }
  bool playing() const { return playing_; }
  double replayPos() const { return replayPos_; }
  // The field shown (the expiries, or the intraday frames in the 0DTE mode) and its selected row.
  const Field& shownField() const { return zeroDte_ ? *intraday_ : *field_; }
  int selectedRow() const;
  const std::optional<Node>& hover() const { return hover_; }
  const std::optional<std::vector<double>>& projected() const { return projected_; }
  QWidget* canvas() const;
  // Pill labels in their order.
  std::vector<QString> pills() const;
  void press(const QString& pill);
  // The read-out lines (label, value) of the node it shows.
  std::vector<std::pair<QString, QString>> readoutLines() const;

  // The gestures' state changes.
  void hover3d(QPointF at);
  void hoverFlat(QPointF at, QSizeF size);
  void clearHover();
  void select();
  void orbit(QPointF delta);
  void wheelZoom(double dy);
  void pinch(double scale);       // zoom = zoom at the start × scale
  void startGesture() { zoomAtStart_ = camera_.zoom; }
  void setProjected(std::vector<double> p) { projected_ = std::move(p); }
  void togglePlay();
  void tick(double elapsedMs);  // the replay ticker's step: seven frames a second, back to 0 past the last
  int lastFlushes() const { return flushes_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class StudioCanvas;
  friend class StudioChart;
  friend class StudioReadout;
  Studio(Market market, bool dark, std::map<std::string, std::string> options, QWidget* parent,
         std::unique_ptr<Field> intraday, std::vector<Ssvi> frameFits);
  const Tn& tn() const;
  void rebuild();
  void layoutBody();
  void setHover(std::optional<Node> h);

  Market market_;
  std::optional<std::string> problem_;
  Ssvi fit_;
  std::unique_ptr<Field> field_;
  std::unique_ptr<Field> intraday_;
  std::vector<Ssvi> frameFits_;
  bool zeroDte_ = false, playing_ = false;
  double replayPos_ = 0, lastTick_ = 0;
  QAbstractAnimation* ticker_ = nullptr;
  bool dark_, heatmap_ = false, contours_ = true, compact_ = false, beside_ = false;
  Greek greek_ = Greek::iv;
  Camera camera_;
  int expiryRow_ = 0;
  std::optional<Node> hover_;
  std::optional<std::vector<double>> projected_;
  double zoomAtStart_ = 1;
  int flushes_ = 0;

  QWidget* header_ = nullptr;
  QWidget* pills_ = nullptr;
  QWidget* body_ = nullptr;
  StudioCanvas* canvas_ = nullptr;
  StudioReadout* readout_ = nullptr;
  QWidget* smileCard_ = nullptr;
  QWidget* termCard_ = nullptr;
  StudioChart* smile_ = nullptr;
  StudioChart* term_ = nullptr;
};

// The console's seam: a new Studio.
QWidget* makeStudio(const Market& market, Embed embed, bool dark, std::map<std::string, std::string> options,
                    QWidget* parent);

// The expiry row nearest 21 days among rows with a slice (the earlier on ties), else rows / 3.
int firstExpiryRow(const Field& f);

}  // namespace tn::studio
