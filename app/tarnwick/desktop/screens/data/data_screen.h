// The desk's data screen: quote files opened by hand, a watched folder, the built-in samples, the live panel,
// what the last load did with the file's rows, and the list of loaded datasets. The loads, the watch and the
// feed are the desk's (DeskLoads): the screen shows them and they go on when it closes.
#pragma once

#include <QByteArray>
#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "app/scope.h"
#include "app/screen_context.h"
#include "desktop/screens/data/desk_loads.h"
#include "tn_core/json.h"
#include "tn_data/quotes_from_table.h"

class TnPage;

namespace tn::live {
class LivePanel;
}

namespace tn::desk {

class DataScreen : public QWidget, public tn::app::TnRebuildable {
 public:
  explicit DataScreen(tn::app::ScreenContext ctx, DataTimings timings = {}, QWidget* parent = nullptr);
  ~DataScreen() override;
  void rebuild() override;

  // The desk's loads (they outlive the screen); see DeskLoads.
  QFuture<void> load(QString name, QByteArray bytes, std::optional<LoadOptions> options = {},
                     QString source = QStringLiteral("file"), bool synthetic = false);
  QFuture<void> openSample(const Json& entry);
  void openFile();
  void chooseFolder();
  void scan();

  DeskLoads& loads() const { return loads_; }
  const QString& busy() const { return loads_.busy(); }
  const std::optional<QString>& error() const { return loads_.error(); }
  const std::optional<QString>& watchedFolder() const { return loads_.watchedFolder(); }
  const std::vector<Json>& samples() const { return loads_.samples(); }
  tn::live::LivePanel* livePanel() const;
  bool samplesRead() const { return loads_.samplesRead(); }
  bool watching() const { return loads_.watching(); }
  // The list of every reason a row was left out is open.
  bool reasonsShown() const { return reasonsShown_; }
  void showReasons(bool shown);

 private:
  std::vector<QWidget*> children();
  QWidget* cards();
  QWidget* summaryCard();
  QWidget* loadedCard();

  tn::app::ScreenContext ctx_;
  DeskLoads& loads_;
  TnPage* page_ = nullptr;
  QPointer<tn::live::LivePanel> live_;  // the desk's, shown here while the screen lives
  bool reasonsShown_ = false;
};

}  // namespace tn::desk
