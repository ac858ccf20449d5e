// The technical-analysis backend of the desk's engine, for the charts, indicators and workspace screens.
#pragma once

#include <QFuture>
#include <memory>

#include "tn_charts_finance/ta_backend.h"

namespace tn::desk {
class AppState;
}
namespace tn::app {
class AppController;
}

namespace tn {

// Finished at once: null for the hosted engine or none; the engine's one binding for the local engine; a
// failure (TaException -11) when the engine's library has no catalogue.
QFuture<std::shared_ptr<TaBackend>> indicatorsFor(tn::desk::AppState& desk);
// As indicatorsFor, starting the desk engine first when there is none; null on any failure.
QFuture<std::shared_ptr<TaBackend>> openIndicators(tn::app::AppController& app);

}  // namespace tn
