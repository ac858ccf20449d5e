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
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/app/desk_job.h"
#include "tn_core/json.h"
#include "tn_core/models.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/tn_engine.h"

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
  // Closes from a feed: real, so they replace generated ones.
  void setRecentCloses(const std::string& symbol, Closes closes);
  const std::map<std::string, BarsPtr, std::less<>>& bars() const { return bars_; }
  // Bars the user loaded for a symbol (checked by the caller): they replace generated ones and give its
  // recent closes; notifies.
  void setBars(const std::string& symbol, BarsPtr bars);
  // The bars and recent closes a screen may show for a symbol beside a dataset: loaded or fed ones always;
  // the series generated for a sample only beside a synthetic dataset, never beside the user's data.
  BarsPtr barsOf(std::string_view symbol, const Dataset& shownWith) const;
  Closes closesOf(std::string_view symbol, const Dataset& shownWith) const;
  // The symbol's bars (or closes) were generated for a sample, not loaded.
  bool generatedBars(std::string_view symbol) const { return generatedBars_.count(symbol) != 0; }
  bool generatedCloses(std::string_view symbol) const { return generatedCloses_.count(symbol) != 0; }

  TnEngine* engine() const { return engine_.get(); }
  // Lets go of the hosted engine (at sign-out); true when the desk was on it. Datasets and jobs stay.
  bool dropHostedEngine();
  bool starting() const { return starting_; }
  const std::optional<std::string>& startError() const { return startError_; }
  const std::deque<std::shared_ptr<DeskJob>>& jobs() const { return jobs_; }
  bool dark() const { return dark_; }
  void setDark(bool dark);

  std::vector<std::string> symbols() const;
  // The current dataset when it holds the symbol (two files may hold one symbol, and the user chose which to
  // see), else the newest that does.
  std::shared_ptr<Dataset> datasetFor(std::string_view symbol) const;
  double pane(std::string_view key, double fallback) const;
  void setPane(std::string_view key, double value);
  std::optional<int> paneLink(std::string_view pane) const;
  void setPaneLink(std::string_view pane, std::optional<int> group);
  std::optional<std::string> linked(std::optional<int> group) const;
  // For group 0 a symbol the current dataset does not hold makes the dataset that holds it current, and a
  // notice says so.
  void setLinked(int group, std::string symbol);
  // Makes the dataset that holds the symbol current when the current one does not hold it, with a notice
  // that says so; false when nothing changed.
  bool selectHolding(std::string_view symbol, bool notifyNow = true);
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
  // Files a load that ended before any book run (the file could not be read or used) as a failed job, so
  // that a user who was on another screen finds it with its reason.
  std::shared_ptr<DeskJob> recordFailedLoad(const std::string& name, const std::string& source,
                                            std::int64_t rows, const std::string& error);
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
  // A job started now, with a fresh id.
  std::shared_ptr<DeskJob> newJob();
  // The built-in book is the same at every launch: its newest done job replaces the earlier ones, in the
  // list and in the desk folder.
  void dropEarlierDemoJobs(const DeskJob& kept);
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
  std::set<std::string, std::less<>> generatedBars_, generatedCloses_;
  std::unique_ptr<TnEngine> engine_;
  bool starting_ = false, firstStartDone_ = false, dark_ = true;
  std::optional<std::string> startError_;
  std::deque<std::shared_ptr<DeskJob>> jobs_;
  std::optional<QFuture<void>> demo_;
  std::mt19937_64 random_;
  QObject* saveTimerContext_ = nullptr;
};

}  // namespace tn::desk
