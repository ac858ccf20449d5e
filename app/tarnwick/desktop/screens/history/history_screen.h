// The desk's history screen ("desk-history"): how one contract moved through a recording of the live panel
// or through the current dataset, as line charts of its mid, implied volatility, underlying and Greeks, with
// an export of the contract's rows. Recordings are read on a worker; only the latest open is applied.
#pragma once

#include <QFuture>
#include <QString>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/scope.h"
#include "app/screen_context.h"
#include "tn_desk_io/recording.h"

class TnPage;

namespace tn::desk {

class AppState;

// The readers over the desk state's recordings folder (the desk folder's "recordings").
std::vector<recording::Recording> recordings(const AppState& desk);
std::vector<recording::EarlierDay> previousDays(const AppState& desk, std::string_view symbol,
                                                Time now = systemNow());
recording::IvHistory ivHistory(const AppState& desk, std::string_view symbol);

// The series the screen knows, in display order: (key, label).
struct HistorySeries {
  const char* key;
  const char* label;
};
extern const HistorySeries kHistorySeries[13];

class HistoryScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  explicit HistoryScreen(tn::app::ScreenContext ctx, QWidget* parent = nullptr);
  void rebuild() override;

  // Reads one recording folder; the future ends when its outcome is applied (or dropped for a later open).
  QFuture<void> open(std::filesystem::path folder);
  // The table of the current dataset ("Use the current data"); nothing without computed values.
  void openFile();
  void choose(std::string contract);
  void toggle(const std::string& key);

  const recording::RecordingTable* table() const { return table_.get(); }
  const std::optional<std::string>& contract() const { return contract_; }
  const std::optional<QString>& error() const { return error_; }
  const std::set<std::string>& shown() const { return shown_; }
  const QString& busy() const { return busy_; }
  // The rows of the chosen contract, in table order.
  std::vector<std::size_t> contractRows() const;
  std::vector<std::string> contracts() const;

 private:
  void take(std::shared_ptr<const recording::RecordingTable> table, std::optional<std::filesystem::path> folder);
  std::vector<QWidget*> children();

  tn::app::ScreenContext ctx_;
  TnPage* page_ = nullptr;
  std::optional<std::filesystem::path> folder_;
  std::shared_ptr<const recording::RecordingTable> table_;
  std::optional<std::string> contract_;
  std::set<std::string> shown_{"mid", "iv", "delta", "gamma"};
  std::optional<QString> error_;
  QString busy_;
  int opening_ = 0;  // the number of the latest open
};

}  // namespace tn::desk
