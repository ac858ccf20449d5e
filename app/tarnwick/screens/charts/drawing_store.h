// The drawings of each chart in the platform's preferences, one entry "tn-drawings/<chart id>" per chart.
#pragma once

#include "tn/platform.h"
#include "tn_charts_finance/src/drawings.h"

namespace tn {

class PrefsDrawingStore : public TnDrawingStore {
 public:
  // A null prefs gives no drawings and drops saves.
  explicit PrefsDrawingStore(Preferences* prefs) : prefs_(prefs) {}
  // Completes on a later event-loop turn; the empty id reads nothing.
  void load(const std::string& chartId, std::function<void(std::optional<std::string>)> done) override;
  // Writes at once; the empty id writes nothing.
  void save(const std::string& chartId, std::string json) override;

  static QString keyOf(const std::string& chartId) {
    return QStringLiteral("tn-drawings/") + QString::fromStdString(chartId);
  }

 private:
  Preferences* prefs_;
};

}  // namespace tn
