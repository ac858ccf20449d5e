// The quote pane: eleven statistics of the underlying from its quotes and daily bars.
#pragma once

#include <QWidget>
#include <vector>

#include "pane_stats.h"

namespace tn::workspace {

class QuotePane : public QWidget {
 public:
  QuotePane(std::vector<QuoteRow> rows, bool synthetic, QWidget* parent = nullptr);
  const std::vector<QuoteRow>& rows() const { return rows_; }

 private:
  std::vector<QuoteRow> rows_;
};

}  // namespace tn::workspace
