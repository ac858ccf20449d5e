// The CALLS | Strike | PUTS table of one chain: one painted widget (two header lines, 104-unit value cells,
// the 84-unit strike column), painting only the rows and columns in view, since the full set has 110 value
// columns. In-the-money cells are shaded.
#pragma once

#include <QWidget>
#include <string>
#include <vector>

#include "screens/console/model/chain.h"
#include "screens/console/model/greeks_full.h"

namespace tn::console {

class ChainTable : public QWidget {
 public:
  // side: "both", "calls" or "puts". The table holds its own copy of the rows.
  ChainTable(ResultsTable rows, std::vector<GreekColumn> columns, std::string side, QWidget* parent = nullptr);
  QSize sizeHint() const override;
  // The text of a value cell, "" where the side has no row at that strike.
  QString cellText(std::size_t strikeRow, bool call, std::size_t column) const;
  std::size_t strikeCount() const { return strikes_.size(); }
  bool shaded(std::size_t strikeRow, bool call) const;

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  ResultsTable rows_;
  std::vector<GreekColumn> columns_;
  std::vector<bool> sides_;  // true = calls, in drawing order
  std::vector<double> strikes_;
  std::vector<std::pair<long, long>> at_;  // per strike: call row, put row (-1 for none)
  double spot_ = 0;
};

// The chain table in its bordered box, scrolling sideways and up to 620 units high.
QWidget* chainBox(ChainTable* table);

}  // namespace tn::console
