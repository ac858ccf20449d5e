// The desk's data screen: quote files opened by hand, a watched folder, the built-in samples and the list of
// loaded datasets. Files are read on a worker; the outcome is applied on the UI thread.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <QWidget>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/scope.h"
#include "app/screen_context.h"
#include "tn_core/src/json.h"
#include "tn_data/src/quotes_from_table.h"

class QTimer;
class TnPage;

namespace tn::live {
class LivePanel;
}

namespace tn::desk {

struct DataTimings {
  std::chrono::milliseconds folderScan{5000};
};

// The manifest entry that is never offered as a sample.
inline constexpr const char* kUnlistedSample = "thetadata_v2_bulk_quote.json";
// The load options of a manifest entry: its "job_options" and the samples' valuation time.
LoadOptions sampleOptions(const Json& entry);

class DataScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  explicit DataScreen(tn::app::ScreenContext ctx, DataTimings timings = {}, QWidget* parent = nullptr);
  void rebuild() override;

  // Reads (at most three times, asking for options in between), adds the dataset and computes it. The
  // future ends when the load has ended, however it ended.
  QFuture<void> load(QString name, QByteArray bytes, std::optional<LoadOptions> options = {},
                     QString source = QStringLiteral("file"), bool synthetic = false);
  QFuture<void> openSample(const Json& entry);
  void openFile();
  void chooseFolder();
  void scan();

  const QString& busy() const { return busy_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& watchedFolder() const { return folder_; }
  const std::vector<Json>& samples() const { return samples_; }
  tn::live::LivePanel* livePanel() const { return live_; }
  bool samplesRead() const { return samplesRead_; }
  bool watching() const;

 private:
  struct LoadRun;
  void readOnce(std::shared_ptr<LoadRun> run);
  void endLoad(const std::shared_ptr<LoadRun>& run, std::optional<QString> error);
  void readManifest();
  void scanNext(std::shared_ptr<std::vector<QString>> files);
  std::vector<QWidget*> children();
  QWidget* cards();
  QWidget* loadedCard();

  tn::app::ScreenContext ctx_;
  DataTimings timings_;
  TnPage* page_ = nullptr;
  tn::live::LivePanel* live_ = nullptr;  // kept across rebuilds: it holds the feed
  QString busy_;
  std::optional<QString> error_;
  std::optional<QString> folder_;
  std::map<QString, qint64> seen_;  // path → modification time in milliseconds
  QTimer* timer_ = nullptr;
  bool scanning_ = false;
  std::vector<Json> samples_;
  bool samplesRead_ = false;
};

}  // namespace tn::desk
