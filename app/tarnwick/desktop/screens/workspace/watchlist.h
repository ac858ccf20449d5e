// The watchlist pane's content: one row per loaded symbol with its σ, a sparkline of the daily closes, the
// last price and the daily change; a tap picks the symbol.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "pane_stats.h"

namespace tn::workspace {

// The closes as an area with a 1.2-wide line; non-finite closes are left out.
class Sparkline : public QWidget {
 public:
  explicit Sparkline(QWidget* parent = nullptr);
  void setValues(std::shared_ptr<const std::vector<double>> values, QColor color);
  // Points of the line in widget coordinates (for tests).
  std::vector<QPointF> points() const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  std::shared_ptr<const std::vector<double>> values_;
  QColor color_;
};

struct WatchlistItem {
  WatchRow row;
  std::shared_ptr<const std::vector<double>> closes;
};

class WatchlistView : public QWidget {
 public:
  struct Props {
    std::vector<WatchlistItem> items;
    std::string selected;
    QColor linkColor;
    std::optional<std::pair<QString, bool>> footer;  // text, warn
    std::function<void(const std::string&)> onPick;
  };
  explicit WatchlistView(Props props, QWidget* parent = nullptr);
  const Props& props() const { return props_; }

 private:
  Props props_;
};

}  // namespace tn::workspace
