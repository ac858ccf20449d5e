// The quote pane: eleven statistics of the underlying from its quotes and daily bars, and a note when no bars
// were loaded (its change, HV and range need them).
#pragma once

#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "pane_stats.h"

namespace tn::workspace {

class QuotePane : public QWidget {
 public:
  QuotePane(std::vector<QuoteRow> rows, bool synthetic, std::optional<std::string> noBarsFor = std::nullopt,
            QWidget* parent = nullptr);
  const std::vector<QuoteRow>& rows() const { return rows_; }

 private:
  std::vector<QuoteRow> rows_;
};

}  // namespace tn::workspace
