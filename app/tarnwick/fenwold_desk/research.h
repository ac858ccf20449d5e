// The research page: the firm's study registry as filterable cards, and one study in full. It loads the
// research routes itself (no live desk), keeps the opened studies until Refresh, and honours TN_RESEARCH
// (a study to open) and TN_RESEARCH_AT (scroll to its "tables", else its "charts").
#pragma once

#include <QPointer>
#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "app/scope.h"
#include "fenwold_desk/desk_views.h"
#include "fenwold_desk/model/research_data.h"

class TnPage;

namespace tn::app {
class AppController;
}

namespace tn::fenwold {

class ResearchScreen : public QWidget, public app::TnRebuildable {
 public:
  explicit ResearchScreen(app::AppController& app, QWidget* parent = nullptr);
  void rebuild() override;
  void load();
  void open(const std::string& id);
  void back();
  void refresh();
  void setFilter(ResearchFilter f);
  const std::optional<std::string>& openId() const { return openId_; }
  TnPage* page() const { return page_; }

 private:
  void schedule();
  void start();
  QWidget* listMode();
  QWidget* studyMode();
  QWidget* studyCard(std::size_t index);
  void addCards(int wanted);
  int keptCards() const;  // built cards that pass the filter
  void scrolled();
  static constexpr int kCardBatch = 24;

  app::AppController& app_;
  TnPage* page_;
  Kept kept_;
  std::optional<Json> registry_;
  std::optional<std::string> error_, openError_, openId_;
  bool loading_ = false, scheduled_ = false;
  std::map<std::string, Json> studies_;
  ResearchFilter filter_ = ResearchFilter::all;
  QWidget* chartsAnchor_ = nullptr;
  QWidget* tablesAnchor_ = nullptr;
  // The registry's filter pills and cards (with their index in the registry), changed in place by a filter.
  std::vector<std::pair<QPointer<QWidget>, ResearchFilter>> pills_;
  std::vector<std::pair<QPointer<QWidget>, std::size_t>> cards_;
  QPointer<QWidget> grid_, noStudies_;
  std::size_t builtCards_ = 0;  // registry entries that have a card
};

}  // namespace tn::fenwold
