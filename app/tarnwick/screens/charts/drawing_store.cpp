/*
 * Keeps each chart's drawings as one JSON string in the preferences, and asks for the text of a
 * note. A preferences error never reaches the caller: a failed load reports none and a failed save
 * is dropped.
 */
#include "drawing_store.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "tn_design_system/prompt.h"

namespace tn {

void PrefsDrawingStore::load(const std::string& chartId, std::function<void(std::optional<std::string>)> done) {
  std::optional<std::string> text;
  if (prefs_ != nullptr && !chartId.empty()) {
    try {
      const auto v = prefs_->get(keyOf(chartId));
      if (v && std::holds_alternative<QString>(*v)) text = std::get<QString>(*v).toStdString();
    } catch (...) {
      text.reset();
    }
  }
  // Queued even when nothing was read, so done never runs inside load. The call is bound to the
  // application object and captures nothing of the store, so it does not depend on the store still
  // existing.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [done = std::move(done), text = std::move(text)] { done(text); },
      Qt::QueuedConnection);
}

void PrefsDrawingStore::save(const std::string& chartId, std::string json) {
  if (prefs_ == nullptr || chartId.empty()) return;
  try {
    prefs_->set(keyOf(chartId), QString::fromStdString(json));
  } catch (...) {
    // A failed save leaves the stored value as it was; the drawings stay in memory.
  }
}

void askNoteText(QWidget* context, std::function<void(std::optional<QString>)> done) {
  tnPromptText(context,
               {.title = QStringLiteral("Note on the chart"),
                .fieldLabel = QStringLiteral("Text"),
                .okLabel = QStringLiteral("Add"),
                .cancelLabel = QStringLiteral("Cancel"),
                .okFirst = true,
                .width = 360},
               std::move(done));
}

}  // namespace tn
