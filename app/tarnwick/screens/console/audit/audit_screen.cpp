/*
 * Shows firm admins a table of audit events and everyone else a note. The constructor makes the
 * page, subscribes to the controller and draws once; after that each notice runs rebuild() again.
 * rebuild() reads the role and, for an admin, gives Loaded the pending request together with
 * eventTable, which turns the events into the table.
 */
#include "audit_screen.h"

#include <QVBoxLayout>

#include "app/controller.h"
#include "app/screen_frame.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/loaded.h"
#include "screens/console/common/loads.h"
#include "tn_core/format.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

QWidget* eventTable(const std::vector<AuditEvent>& events) {
  std::vector<TnColumn<AuditEvent>> cols;
  cols.push_back({.title = QStringLiteral("When"),
                  .text = [](const AuditEvent& e) { return e.at() ? q(tnWhen(*e.at())) : QString(); },
                  .sortKey = [](const AuditEvent& e) -> TnSortKey {
                    // Sorting uses the stored time, not the text shown, so the order does not
                    // depend on how tnWhen words it. An event without a time shows an empty cell
                    // and has an empty key.
                    if (auto at = e.at()) return q(*at);
                    return std::monostate{};
                  },
                  .mono = true,
                  .flex = 3});
  cols.push_back({.title = QStringLiteral("Action"), .text = [](const AuditEvent& e) { return q(e.action()); }, .flex = 3});
  cols.push_back({.title = QStringLiteral("By"), .text = [](const AuditEvent& e) { return q(e.by()); }, .flex = 4});
  cols.push_back({.title = QStringLiteral("Detail"),
                  .text = [](const AuditEvent& e) { return q(e.detailText()); },
                  .mono = true,
                  .flex = 7});
  // sortCol counts from zero in the order the columns were pushed, so 0 is "When", and desc puts
  // the newest first. Putting another column in front means changing this number.
  auto* table = new TnTable<AuditEvent>({.columns = std::move(cols),
                                         .rows = events,
                                         .emptyText = QStringLiteral("No events yet."),
                                         .minWidth = 760,
                                         .sortCol = 0,
                                         .desc = true});
  table->setObjectName(QStringLiteral("tnAuditTable"));
  return table;
}

}  // namespace

AuditScreen::AuditScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleAudit"));
  // Has to come before rebuild(), which fills page_.
  page_ = app::hostPage(this);
  app::subscribeRebuild(&app_, this);
  rebuild();
}

void AuditScreen::rebuild() {
  // Rebuilt on every notice: the role may have changed, or "audit" been dropped and loaded again.
  const bool admin = app_.admin();
  auto* header = new TnPageHeader({.title = QStringLiteral("Audit log"),
                                   .description = QStringLiteral("The last 100 changes to users, keys and connections, "
                                                                 "and every module run: the route and the outcome, "
                                                                 "never the data.")});
  QWidget* body = nullptr;
  // loadAudit is called inside this branch on purpose: called before the role is tested, it would
  // ask for the log on behalf of every user.
  if (admin) {
    body = new TnPanel({.child = new Loaded<std::vector<AuditEvent>>(loadAudit(app_), eventTable,
                                                                    QStringLiteral("Loading the audit log"))});
  } else {
    body = new TnNote({.text = QStringLiteral("The audit log is for firm admins."), .tone = TnTone::warn});
  }
  // Both widgets are new on every pass. Anything that should outlive a notice belongs in the
  // screen, not in them.
  page_->setChildren({header, body});
}

}  // namespace tn::console
