/*
 * Two drop-downs that edit the JSON text of a request field owned elsewhere. Each starts empty,
 * fills once the module list arrives, and preselects what the request text already names. A choice
 * is worked into the current text by a model function, written back to the field, and the
 * drop-down is then built again to show it. The request text is the shared state, so it is read
 * afresh at each step.
 */
#include "screens/console/modules/pickers.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "app/controller.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/model/helpers.h"
#include "screens/console/model/pickers.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_design_system/field.h"
#include "tn_design_system/select.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// Both pickers load under the same key. The loader keeps the controller's address, so the
// controller has to be alive whenever it runs.
QFuture<Json> loadModuleList(app::AppController& app) {
  app::AppController* a = &app;
  return app.load<Json>("modules-live", [a] { return a->api().hosted("v1/modules", std::nullopt); });
}

// takeAt hands over the layout item but not its widget, so the two are disposed of separately. The
// widget goes through deleteLater and lives until control is back in the event loop.
void clear(QVBoxLayout* l) {
  while (QLayoutItem* it = l->takeAt(0)) {
    if (it->widget()) it->widget()->deleteLater();
    delete it;
  }
}

void writeBack(TnTextArea& request, const std::string& text) {
  request.setText(q(text));
  // textCursor returns a copy, so clearing the selection has no effect on the editor until the
  // cursor is set back.
  QTextCursor c = request.editor()->textCursor();
  c.clearSelection();
  request.editor()->setTextCursor(c);
}

}  // namespace

// The request is held by reference and must outlive the picker.
IndicatorPicker::IndicatorPicker(TnTextArea& request, app::AppController& app, QWidget* parent)
    : QWidget(parent), request_(request) {
  setObjectName(QStringLiteral("tnIndicatorPicker"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  // Shown before the load starts, so the picker has its drop-down while waiting and keeps this
  // empty one if the load fails.
  show({}, std::nullopt);
  loadModuleList(app) | tn::then(this, [this](const Json& modules) {
    names_ = indicatorNames(modules);
    // The text is read when the answer arrives, not when the load began, so edits made in between
    // count.
    show(names_, selectedIndicator(request_.text().toStdString()));
  }) | tn::onFailed(this, [] {});
}

void IndicatorPicker::show(const std::vector<std::string>& names, std::optional<std::string> selected) {
  clear(layout_);
  std::vector<std::pair<std::string, QString>> items;
  for (const std::string& n : names) items.emplace_back(n, q(n));
  auto* select = new TnSelect<std::string>({.items = std::move(items),
                                            .value = selected.value_or(""),
                                            .onChanged = [this](const std::string& n) {
                                              // Queued because choose ends in show, which discards
                                              // the very select that is making this call. The
                                              // select's handler returns first, and the rebuild
                                              // follows from the event loop.
                                              QMetaObject::invokeMethod(this, [this, n] { choose(n); }, Qt::QueuedConnection);
                                            },
                                            .label = QStringLiteral("Indicator"),
                                            .width = 240});
  layout_->addWidget(select, 0, Qt::AlignLeft);
}

void IndicatorPicker::choose(const std::string& name) {
  const auto next = chooseIndicator(request_.text().toStdString(), name);
  // No result means the name could not be worked into the text. The request then stays exactly as
  // the user typed it.
  if (!next) {
    tnToast(this, QStringLiteral("Fix the JSON first."), TnTone::bad);
    return;
  }
  writeBack(request_, *next);
  show(names_, name);
}

StrategyPicker::StrategyPicker(TnTextArea& request, app::AppController& app, QWidget* parent)
    : QWidget(parent), request_(request) {
  setObjectName(QStringLiteral("tnStrategyPicker"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(6);
  show(std::nullopt);
  loadModuleList(app) | tn::then(this, [this](const Json& modules) {
    const Json* b = jFind(modules, "replay_builtins");
    // A list without this key leaves an empty object, so the drop-down simply has no entries.
    builtins_ = b ? obj(*b) : Json::object();
    show(selectedStrategy(request_.text().toStdString()));
  }) | tn::onFailed(this, [] {});
}

void StrategyPicker::show(std::optional<std::string> selected) {
  clear(layout_);
  std::vector<std::pair<std::string, QString>> items;
  for (auto it = builtins_.begin(); it != builtins_.end(); ++it) items.emplace_back(it.key(), q(it.key()));
  layout_->addWidget(new TnSelect<std::string>({.items = std::move(items),
                                                .value = selected.value_or(""),
                                                .onChanged = [this](const std::string& n) {
                                                  // Deferred for the same reason as in the indicator
                                                  // picker: the rebuild replaces the sender.
                                                  QMetaObject::invokeMethod(this, [this, n] { choose(n); },
                                                                            Qt::QueuedConnection);
                                                },
                                                .label = QStringLiteral("Built-in strategy"),
                                                .width = 240}),
                     0, Qt::AlignLeft);
  // The description line appears only for a strategy found among the built-ins with something to
  // describe. A name known only to the request, a null entry or an empty object gets the drop-down
  // alone.
  if (selected) {
    const Json* e = jFind(builtins_, *selected);
    if (e && !e->is_null() && !(e->is_object() && e->empty()))
      layout_->addWidget(new WrapText(q(strategyLine(*e)), [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
  }
}

void StrategyPicker::choose(const std::string& name) {
  const auto next = chooseStrategy(request_.text().toStdString(), name);
  if (!next) {
    tnToast(this, QStringLiteral("Fix the JSON first."), TnTone::bad);
    return;
  }
  // The field is updated before the rebuild, so the description shown belongs to the strategy now
  // in the request.
  writeBack(request_, *next);
  show(name);
}

}  // namespace tn::console
