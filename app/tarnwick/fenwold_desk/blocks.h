// Building blocks of several panes: the trade log (kept, with its two flags), the open positions, the
// loss-limit tile, and the two-column layout of the book panes.
#pragma once

#include <QBoxLayout>
#include <QWidget>
#include <string>
#include <vector>

#include "fenwold_desk/desk_views.h"
#include "tn_core/json.h"
#include "tn_core/time.h"

namespace tn::fenwold {

// Two columns (3:2, 12 apart), or one above the other when narrower than stackBelow.
class RatioColumns : public QWidget {
 public:
  RatioColumns(std::vector<QWidget*> left, std::vector<QWidget*> right, double stackBelow = 1100);
  bool stacked() const { return stacked_; }

 protected:
  void resizeEvent(QResizeEvent* e) override;

 private:
  void place(bool stacked);
  QBoxLayout* layout_;
  QWidget* left_;
  QWidget* right_;
  bool stacked_ = false;
};

class TradeLog : public QWidget {
 public:
  TradeLog();
  // A rebuild: the rows, the tests object, the broker and how many rows show before "Show all".
  void setRows(std::vector<Json> rows, const Json& tests, std::string broker, int limit);
  bool showAll() const { return showAll_; }
  bool showTests() const { return showTests_; }
  void toggleAll();
  void toggleTests();

 private:
  void redraw();
  QWidget* body_ = nullptr;
  std::vector<Json> rows_;
  Json tests_;
  std::string broker_;
  int limit_ = 40;
  bool showAll_ = false, showTests_ = false;
};

QWidget* openPositionsView(const Json& positions, Time now);
QWidget* limitTileView(const Json& limit);
TnTone lineTone(int tone);

}  // namespace tn::fenwold
