// The Greeks screen (desk route "desk-greeks"): the current dataset as a strike ladder for one underlying
// and expiry, with four named Greek sets from the book run and all 55 partials computed on demand.
#pragma once

#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/scope.h"
#include "desktop/screens/greeks/ladder_model.h"
#include "tn_engine/tn_engine.h"

class QVBoxLayout;

namespace tn::desk {

class Label;
class LadderTable;

class GreeksScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  explicit GreeksScreen(QWidget* parent = nullptr);
  void rebuild() override;

  // The controls, for tests and the screenshot presses.
  void setUnderlying(std::string u);
  void setExpiry(std::string e);
  void setSet(std::string set);
  void setSides(std::string sides);
  void setEngine(TnEngine* engine) { engineOverride_ = engine; }  // nullptr: the desk engine
  void exportShown();
  void retry();  // the "Try again" of a failed partials computation

  const LadderModel& model() const { return model_; }
  LadderTable* table() const { return table_; }
  bool computing() const { return status_.has_value(); }
  int partialRequests() const { return partialRequests_; }
  const std::optional<PartialColumns>& partials() const { return partials_; }

 private:
  struct DataKey {
    const Dataset* dataset = nullptr;
    Time loadTime{};
    std::uint64_t version = 0;
    bool operator==(const DataKey&) const = default;
  };
  static DataKey keyOf(const Dataset& d) { return {&d, d.loadTime(), d.quotesVersion()}; }
  TnEngine* engine();
  void loadFull();

  TnEngine* engineOverride_ = nullptr;
  std::optional<std::string> underlying_, expiry_;
  std::string set_ = "core", sides_ = "both";
  std::optional<PartialColumns> partials_;
  DataKey partialsKey_, requestKey_;
  std::optional<std::string> status_;
  QString failure_;
  int partialRequests_ = 0;
  std::shared_ptr<Dataset> dataset_;  // the dataset the model was built from
  LadderModel model_;

  QVBoxLayout* layout_ = nullptr;
  QWidget* top_ = nullptr;
  QWidget* note_ = nullptr;
  LadderTable* table_ = nullptr;
  Label* foot_ = nullptr;
};

}  // namespace tn::desk
