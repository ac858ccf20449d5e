// Drawing a rendered answer: the blocks as figures, charts, tables and notes, the sortable table view of one
// table block (only its first `limit` rows reach the table), and the strip of run facts of one answer.
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "screens/console/model/result.h"

namespace tn::console {

// One widget per block, in order; each followed by a 12-unit gap (also a block that draws nothing).
std::vector<QWidget*> renderBlocks(QWidget* context, const std::vector<Block>& blocks);

class DataTable2 : public QWidget {
 public:
  explicit DataTable2(const TableBlock& block, QWidget* parent = nullptr);
};

class RunMeta : public QWidget {
 public:
  RunMeta(std::optional<double> computeMs, std::optional<double> roundTrip, std::optional<std::string> version,
          std::optional<std::string> requestId, std::optional<std::string> certDigest, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
};

}  // namespace tn::console
