// Panes whose own layout is not in this build yet: they say so under the frame, so the route still shows its
// stream bar and error notes.
#include "fenwold_desk/panes.h"
#include "views.h"

namespace tn::fenwold {

namespace {
QWidget* pending() { return new TnEmpty(QStringLiteral("This pane is not part of this build yet.")); }
}  // namespace

QWidget* strategyPane(const PaneEnv&) { return pending(); }
QWidget* dataPane(const PaneEnv&) { return pending(); }

}  // namespace tn::fenwold
