// The live panel of the data screen: the user's Alpaca account (keys in the system keychain, a chain
// refreshed on a timer, each refresh valued as a desk job and recorded to Parquet) and the user's
// Interactive Brokers gateway (one chain per "Load chain", over the TWS socket or the Client Portal).
// Read-only: nothing is ever ordered. Lives on the UI thread; owns its clients, its timer and its recorder.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "app/scope.h"
#include "desktop/live/alpaca.h"
#include "desktop/live/ibkr.h"
#include "desktop/live/ibkr_tws.h"
#include "tn/platform.h"
#include "tn_core/models.h"
#include "tn_core/time.h"

class QTimer;
class TnField;

namespace tn::recording {
class Recorder;
}
namespace tn::desk {
class AppState;
}

namespace tn::live {

struct LiveTimings {
  std::chrono::milliseconds backoffCap{600'000};  // the longest wait after failed refreshes
  // Period lengths are written in seconds in the panel; tests scale them down.
  std::chrono::milliseconds second{1000};
  PortalTimings portal;
  TwsTimings tws;
};

struct LiveServices {
  tn::desk::AppState& desk;
  SecureStorage* secrets = nullptr;
  AlpacaEndpoints endpoints;
  std::filesystem::path recordingsRoot;  // the desk folder's "recordings"
  std::function<Time()> now = systemNow;
  LiveTimings timings;
  QString portalHost = QStringLiteral("localhost");
};

// The delay labels of the sources.
QString alpacaDelayLabel(bool opra);
QString twsDelayLabel(std::optional<int> marketDataType);

class LivePanel : public QWidget, public tn::app::TnRebuildable {
 public:
  using OnDataset = std::function<QFuture<void>(std::shared_ptr<Dataset>)>;
  LivePanel(OnDataset onDataset, LiveServices services, QWidget* parent = nullptr);
  ~LivePanel() override;
  void rebuild() override;

  // The panel's operations; each future ends when the operation has ended, however it ended.
  QFuture<void> connectAlpaca();
  QFuture<void> refresh();
  void stop();
  QFuture<void> forget();
  QFuture<void> loadIbkr();

  // Field values as the operations read them: the Alpaca card's, then the Interactive Brokers card's own.
  QString symbol() const;
  int days() const;
  double rate() const;
  QString ibkrSymbol() const;
  int ibkrDays() const;
  double ibkrRate() const;
  int periodSeconds() const;

  // The state, for the host and the tests.
  bool live() const;
  bool keysSaved() const { return keysSaved_; }
  bool keysLoaded() const { return keysLoaded_; }
  const std::optional<QString>& status() const { return status_; }
  const std::optional<QString>& error() const { return error_; }
  const std::optional<QString>& ibkrStatus() const { return ibkrStatus_; }
  const std::optional<QString>& delayBadge() const { return delayBadge_; }
  int failuresInARow() const { return failures_; }
  bool refreshing() const { return refreshing_; }
  std::optional<QString> retryLine() const;
  const recording::Recorder* recorder() const { return recorder_.get(); }
  TnField* field(const QString& label) const;
  void setPaper(bool paper) { paper_ = paper; }
  void setPaidFeed(bool paid) { paidFeed_ = paid; }
  void setRecord(bool record) { record_ = record; }
  void setTwsSource(bool tws) { twsSource_ = tws; }
  bool paper() const { return paper_; }

 private:
  // Draws the cards again once the control that asked has returned.
  void rebuildLater();
  void loadKeys();
  void startClient(std::shared_ptr<QPromise<void>> done, QString keyId, QString secret, bool paper, bool paid);
  // Writes the three keychain entries; `saved` gets the keychain's reason when one of them fails.
  void saveKeys(const QString& keyId, const QString& secret, bool paper,
                std::function<void(std::optional<QString>)> saved);
  void tick();
  QFuture<void> loadTws();
  QFuture<void> loadPortal();
  QWidget* alpacaCard();
  QWidget* ibkrCard();
  void fail(std::exception_ptr e);
  std::array<TnField*, 12> fields() const;  // every field, made once and moved into the cards

  OnDataset onDataset_;
  LiveServices services_;
  TnField *keyId_, *secret_, *symbol_, *refresh_, *days_, *rate_, *portalPort_, *twsHost_, *twsPort_;
  TnField *ibkrSymbol_, *ibkrDays_, *ibkrRate_;
  bool paper_ = true, paidFeed_ = false, record_ = true, keysSaved_ = false, keysLoaded_ = false;
  bool refreshing_ = false, twsSource_ = true;
  std::optional<QString> status_, error_, ibkrStatus_, delayBadge_;
  QTimer* timer_ = nullptr;
  std::unique_ptr<recording::Recorder> recorder_;
  QString recorderSymbol_;
  std::unique_ptr<Alpaca> alpaca_;
  std::unique_ptr<IbkrTws> tws_;
  int failures_ = 0;
  int feed_ = 0;     // counts the Stops
  int clients_ = 0;  // counts the Alpaca clients made
  bool ending_ = false;
  std::chrono::steady_clock::time_point failedAt_;
  QWidget* cards_ = nullptr;
};

}  // namespace tn::live
