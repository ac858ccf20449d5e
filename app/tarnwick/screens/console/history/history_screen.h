// The console option history: a seeded synthetic market's contract or chain through time from the hosted
// engine, charted field by field, tabled and exported; and below it the history of the user's own captured
// quotes. Nothing is stored; the typed inputs live as long as the page.
#pragma once

#include <QWidget>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "screens/console/model/history_model.h"

class TnField;
class TnTextArea;
class QVBoxLayout;

namespace tn::app {
class AppController;
}

namespace tn::console {

class OwnQuotes : public QWidget {
 public:
  explicit OwnQuotes(app::AppController& app, QWidget* parent = nullptr);
  void run();
  void loadExample();
  void loadCsv();
  void exportCsv();
  TnTextArea* area() const { return area_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& summary() const { return summary_; }
  const HistoryRows& result() const { return rows_; }

 private:
  void refresh();
  app::AppController& app_;
  TnTextArea* area_;
  QVBoxLayout* body_;
  bool busy_ = false;
  std::optional<std::string> error_, summary_;
  HistoryRows rows_;
};

class HistoryScreen : public QWidget {
 public:
  explicit HistoryScreen(app::AppController& app, QWidget* parent = nullptr);
  void query();
  void exportResult(bool parquet);
  void setChain(bool chain);
  void setCall(bool call);
  void setSteps(int steps);
  void setField(const std::string& key, bool on);
  TnField* field(const std::string& name) const { return fields_.at(name); }
  bool busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }
  const HistoryRows& result() const { return rows_; }
  const std::string& stem() const { return stem_; }
  const std::vector<std::string>& charted() const { return charted_; }
  bool chainShown() const { return shownChain_; }
  OwnQuotes* own() const { return own_; }

 private:
  HistoryQuery current() const;
  void refreshPanel();
  void refreshResults();
  app::AppController& app_;
  std::map<std::string, TnField*> fields_;  // symbol, strike, from, to, seed
  bool chain_ = false, call_ = true, busy_ = false, shownChain_ = false;
  int steps_ = 13;
  std::set<std::string> ticked_;
  std::optional<std::string> error_;
  HistoryRows rows_;
  std::string stem_;
  std::vector<std::string> charted_;
  QVBoxLayout* panel_ = nullptr;
  QVBoxLayout* results_ = nullptr;
  OwnQuotes* own_ = nullptr;
};

}  // namespace tn::console
