// The desk's loads of quote files, its watched folder and its live panel. They belong to the desk state (one
// DeskLoads is kept as a child of AppState), not to the data screen: the router deletes a page on every
// navigation, and a load, a watch or a feed goes on while the user is on another screen. The data screen
// shows this state and hands the user's actions to it; outcomes come back as this state (shown when the user
// comes back), as a toast or a desk notice, and in Desk jobs. Files are read on a worker; the rest runs on
// the UI thread.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/screen_context.h"
#include "desktop/screens/data/load_summary.h"
#include "tn_core/json.h"
#include "tn_data/quotes_from_table.h"
#include "tn_design_system/tokens.h"

class QTimer;
class QWidget;

namespace tn::live {
class LivePanel;
}

namespace tn::desk {

class AppState;

struct DataTimings {
  std::chrono::milliseconds folderScan{5000};
};

// The manifest entry that is never offered as a sample.
inline constexpr const char* kUnlistedSample = "thetadata_v2_bulk_quote.json";
// The load options of a manifest entry: its "job_options" and the samples' valuation time.
LoadOptions sampleOptions(const Json& entry);

class DeskLoads : public QObject {
  Q_OBJECT
 public:
  // The desk's one instance, made at the first call with the context's services and these timings.
  static DeskLoads& of(const tn::app::ScreenContext& ctx, DataTimings timings = {});
  ~DeskLoads() override;

  // Reads (at most three times, asking for options in between), adds the dataset and computes it. The future
  // ends when the load has ended, however it ended; a load that fails is filed in Desk jobs as failed.
  QFuture<void> load(QString name, QByteArray bytes, std::optional<LoadOptions> options = {},
                     QString source = QStringLiteral("file"), bool synthetic = false);
  QFuture<void> openSample(const Json& entry);
  // The open-file and folder dialogs open over the given widget.
  void openFile(QWidget* context);
  void chooseFolder(QWidget* context);
  void scan();

  // The screen that shows the loads: the options dialog opens over it and toasts appear on it. A dialog a
  // load needed while no screen was attached opens when one attaches.
  void attach(QWidget* screen);
  void detach(QWidget* screen);

  const QString& busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  // The rows of the last file read (kept until the next load starts).
  const std::optional<LoadSummary>& summary() const { return summary_; }
  const std::optional<QString>& watchedFolder() const { return folder_; }
  const std::vector<Json>& samples() const { return samples_; }
  bool samplesRead() const { return samplesRead_; }
  bool watching() const;
  // Owned here, shown inside the data screen while one is open.
  tn::live::LivePanel* livePanel() const;

 signals:
  void changed();

 private:
  DeskLoads(const tn::app::ScreenContext& ctx, DataTimings timings);
  struct LoadRun;
  void readOnce(std::shared_ptr<LoadRun> run);
  void ask(std::shared_ptr<LoadRun> run, LoadIssue issue);
  void endLoad(const std::shared_ptr<LoadRun>& run, std::optional<QString> error, bool file);
  // A toast on the attached screen while it is shown, else a desk notice.
  void say(const QString& text, TnTone tone);
  void readManifest();
  void scanNext(std::shared_ptr<std::vector<QString>> files);

  AppState& desk_;
  PlatformServices& platform_;
  DataTimings timings_;
  QPointer<QWidget> screen_;
  QPointer<tn::live::LivePanel> live_;
  QString busy_;
  std::optional<QString> error_;
  std::optional<LoadSummary> summary_;
  // A load waiting for the options dialog until a screen shows it.
  std::shared_ptr<LoadRun> waiting_;
  std::optional<LoadIssue> waitingIssue_;
  std::optional<QString> folder_;
  std::map<QString, qint64> seen_;  // path → modification time in milliseconds
  QTimer* timer_ = nullptr;
  bool scanning_ = false;
  std::vector<Json> samples_;
  bool samplesRead_ = false;
};

}  // namespace tn::desk
