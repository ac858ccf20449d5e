// The desk state: the open datasets and the current one, link groups, bars and recent closes, the desk
// engine, the book runs as desk jobs, and the preference map kept as "layout.json". A change notifier;
// lives on the UI thread.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/desk_job.h"
#include "tn_core/src/json.h"
#include "tn_core/src/models.h"
#include "tn_engine/src/tn_engine.h"
#include "tokens.h"

namespace tn::app {
class AppController;
}

namespace tn::desk {

class AppState : public QObject {
  Q_OBJECT
 public:
  explicit AppState(tn::app::AppController& app, QObject* parent = nullptr);
  ~AppState() override;

  // Makes the desk folder, opens the engine (or the hosted one with console access), reads the recorded
  // jobs and the layout. Fails with an EngineException carrying the start error.
  QFuture<void> start();

  Json& prefs() { return prefs_; }
  void savePrefs();   // coalesced: one write per saveCoalesce window
  void flushPrefs();  // writes a pending save now

  const std::vector<std::shared_ptr<Dataset>>& datasets() const { return datasets_; }
  std::shared_ptr<Dataset> current() const { return current_; }
  const std::map<int, std::string>& linkGroups() const { return linkGroups_; }
  using Closes = std::shared_ptr<const std::vector<double>>;
  const std::map<std::string, Closes, std::less<>>& recentCloses() const { return recentCloses_; }
  void setRecentCloses(const std::string& symbol, Closes closes) { recentCloses_[symbol] = std::move(closes); }
  const std::map<std::string, BarsPtr, std::less<>>& bars() const { return bars_; }

  TnEngine* engine() const { return engine_.get(); }
  // Lets go of the hosted engine (at sign-out); true when the desk was on it. Datasets and jobs stay.
  bool dropHostedEngine();
  bool starting() const { return starting_; }
  const std::optional<std::string>& startError() const { return startError_; }
  const std::deque<std::shared_ptr<DeskJob>>& jobs() const { return jobs_; }
  bool dark() const { return dark_; }
  void setDark(bool dark);

  std::vector<std::string> symbols() const;
  std::shared_ptr<Dataset> datasetFor(std::string_view symbol) const;
  double pane(std::string_view key, double fallback) const;
  void setPane(std::string_view key, double value);
  std::optional<int> paneLink(std::string_view pane) const;
  void setPaneLink(std::string_view pane, std::optional<int> group);
  std::optional<std::string> linked(std::optional<int> group) const;
  void setLinked(int group, std::string symbol);
  std::string layoutName() const;
  std::vector<std::string> layoutNames() const;
  std::optional<Json> layout(std::string_view name) const;
  void saveLayout(const std::string& name, const Json& values);
  void useLayout(const std::string& name, const Json& values);
  // Loads the built-in sample book and runs it; a second call while one runs shares its future.
  QFuture<void> openDemo();
  // The sample book is being read or computed.
  bool demoLoading() const { return demo_.has_value() && !demo_->isFinished(); }

  void addDataset(std::shared_ptr<Dataset> dataset);
  // Never fails: an engine failure is the job's "failed" status.
  QFuture<std::shared_ptr<DeskJob>> run(std::shared_ptr<Dataset> dataset);
  void select(std::shared_ptr<Dataset> dataset);
  bool onThisMachine() const;
  std::string version() const;
  // The folder of the recorded jobs.
  std::filesystem::path jobsFolder() const;

 signals:
  void changed();
  void notice(QString text, TnTone tone);

 private:
  void notify() { emit changed(); }
  void writePrefsNow();
  // Writes the job's files and notifies; false (with a notice) when they could not be written.
  bool finishJob(const std::shared_ptr<DeskJob>& job, const std::vector<std::string>& certificates);
  // A book run as it reaches this thread: the engine's result and the results file made from it on a worker.
  struct FinishedRun {
    BookResult result;
    std::optional<std::vector<std::uint8_t>> kept;
    std::optional<std::string> keptError;
  };
  // Writes the results file of a finished job into its folder on a worker; the job names it once written.
  void keepResults(const std::shared_ptr<DeskJob>& job, FinishedRun run);

  tn::app::AppController& app_;
  Json prefs_ = Json::object();
  bool savePending_ = false;
  bool layoutRead_ = false;
  std::vector<std::shared_ptr<Dataset>> datasets_;
  std::shared_ptr<Dataset> current_;
  std::map<int, std::string> linkGroups_;
  std::map<std::string, Closes, std::less<>> recentCloses_;
  std::map<std::string, BarsPtr, std::less<>> bars_;
  std::unique_ptr<TnEngine> engine_;
  bool starting_ = false, firstStartDone_ = false, dark_ = true;
  std::optional<std::string> startError_;
  std::deque<std::shared_ptr<DeskJob>> jobs_;
  std::optional<QFuture<void>> demo_;
  std::mt19937_64 random_;
  QObject* saveTimerContext_ = nullptr;
};

}  // namespace tn::desk
