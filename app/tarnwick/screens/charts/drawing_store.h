// The drawings of each chart in the platform's preferences, one entry "tn-drawings/<chart id>" per chart.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "tn/platform.h"
#include "tn_charts_finance/drawings.h"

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

// Asks for a note's text in a modal dialog on the context's window ("Note on the chart", field "Text", "Add"
// and "Cancel"); done runs once after it closes, with none when cancelled, and not at all when the context is gone.
void askNoteText(QWidget* context, std::function<void(std::optional<QString>)> done);

}  // namespace tn
