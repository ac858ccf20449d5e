// The console Greeks engine: a finished job's results one chain at a time (one underlying, one expiry) as a
// CALLS | Strike | PUTS table of a chosen set of Greeks; the full set of 55 partials is computed on the
// hosted engine for the shown chain. The chain exports as CSV or Parquet.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <string>

#include "screens/console/model/greeks_full.h"
#include "screens/console/results/job_picker.h"

class QVBoxLayout;

namespace tn::app {
class AppController;
}

namespace tn::console {

class GreeksScreen : public QWidget {
 public:
  GreeksScreen(app::AppController& app, std::optional<std::string> job, QWidget* parent = nullptr);
  void setSet(const std::string& set);
  void setSide(const std::string& side);
  void setUnderlying(const std::string& u);
  void setExpiry(const std::string& e);
  void exportChain(bool parquet);
  // What the table last drew: the page's own copy of the chain's rows and its columns.
  const ResultsTable& shownRows() const { return shownRows_; }
  const std::vector<GreekColumn>& shownColumns() const { return shownColumns_; }
  bool computing() const { return computing_; }
  const std::optional<std::string>& caption() const { return caption_; }

 private:
  void picked(ResultsFuture f);
  void computeColumns();
  void refresh();
  app::AppController& app_;
  std::shared_ptr<const ResultsTable> results_;
  std::optional<std::string> loadFailure_, columnFailure_, caption_;
  std::string set_ = "core", side_ = "both";
  std::optional<std::string> underlying_, expiry_;
  bool loading_ = false, computing_ = false;
  int generation_ = 0;
  ResultsTable shownRows_;
  std::vector<GreekColumn> shownColumns_;
  QVBoxLayout* content_ = nullptr;
};

}  // namespace tn::console
