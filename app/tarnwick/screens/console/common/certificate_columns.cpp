/*
 * Builds the column descriptions from small lambdas that read one Job each, so the table can
 * produce texts, sort keys and cell widgets row by row. The lambdas own copies of the time and the
 * button label, but keep the controller as a plain pointer, which must outlive the table. Optional
 * job fields become empty text instead of a placeholder.
 */
#include "screens/console/common/certificate_columns.h"

#include "app/controller.h"
#include "controls.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/icons.h"

namespace tn::console {

namespace {

// Counts QString units and adds the ellipsis on top: with n = 24, a 64-character digest shows as
// 25 characters, while one of 24 stays whole.
QString cut(const QString& s, int n) {
  return s.size() > n ? s.left(n) + QStringLiteral("…") : s;
}

}  // namespace

std::vector<TnColumn<Job>> certificateColumns(app::AppController* a, Time now, const QString& action,
                                              int actionWidth) {
  std::vector<TnColumn<Job>> cols;
  cols.push_back({.title = QStringLiteral("Job"),
                  .text = [](const Job& j) { return q(j.shortId()); },
                  .mono = true,
                  .flex = 2});
  // Every row is formatted against the one time passed in, so shown times do not move until the
  // columns are built again.
  cols.push_back(
      {.title = QStringLiteral("Issued"),
       .text = [now](const Job& j) { return j.finished() ? q(tnShortWhen(*j.finished(), now)) : QString(); },
       .sortKey = [](const Job& j) -> TnSortKey {
         // Sorts by the full stored time, not the shortened text on screen; an unfinished job
         // gives an empty key.
         if (auto f = j.finished()) return q(*f);
         return std::monostate{};
       },
       .mono = true,
       .flex = 2});
  cols.push_back({.title = QStringLiteral("Result digest (SHA-256)"),
                  .cell = [](const Job& j) -> QWidget* {
                    // The cell gets the whole digest as its id and the cut form only as its label,
                    // so copying still yields the full value.
                    const QString d = q(j.digest().value_or(""));
                    return new IdCell(d, cut(d, 24));
                  },
                  .flex = 5});
  cols.push_back({.title = QStringLiteral("Engine"),
                  .text = [](const Job& j) { return q(j.engineVersion().value_or("")); },
                  .mono = true,
                  .flex = 2});
  cols.push_back({.title = QStringLiteral("Rows"),
                  .text = [](const Job& j) { return j.rows() ? q(tnInt(*j.rows())) : QString(); },
                  .numeric = true,
                  .flex = 2});
  cols.push_back({.title = QString(),
                  .cell = [a, action](const Job& j) -> QWidget* {
                    // The id is copied because the click comes long after the Job reference has
                    // gone.
                    const std::string id = j.id();
                    auto* b = new TnButton({.label = action,
                                            .onPressed =
                                                [a, id] {
                                                  a->go("jobs", {{"job", id}});
                                                },
                                            .icon = TnIcons::cert,
                                            .small = true});
                    b->setAccessibleName(action);
                    return b;
                  },
                  .width = actionWidth});
  return cols;
}

}  // namespace tn::console
