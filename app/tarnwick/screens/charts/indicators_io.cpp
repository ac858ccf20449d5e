/*
 * Finds the technical-analysis backend of the desk's engine. Both entry points use backendOf:
 * indicatorsFor passes on its catalogue failure, while openIndicators turns failures into null.
 */
#include "indicators_io.h"

#include <QFuture>

#include "app/controller.h"
#include "desktop/app/state.h"
#include "tn_api/context_future.h"
#include "tn_charts_finance/ta_ffi.h"
#include "tn_engine/ffi_engine.h"

namespace tn {

namespace {

using Backend = std::shared_ptr<TaBackend>;

// The backend or null; throws the no-catalogue failure.
Backend backendOf(tn::desk::AppState& desk) {
  // The cast gives null both for no engine and for an engine of another kind.
  auto* ffi = dynamic_cast<FfiEngine*>(desk.engine());
  if (ffi == nullptr) return nullptr;
  auto ta = ffi->attached<TaFfi>([ffi] {
    return std::shared_ptr<TaFfi>(TaFfi::fromLibrary(ffi->engine().handle(), ffi->version()));
  });
  if (!ta) throw TaException(-11, "This engine build has no technical-analysis catalogue.");
  return ta;
}

}  // namespace

QFuture<Backend> indicatorsFor(tn::desk::AppState& desk) {
  try {
    return QtFuture::makeReadyFuture(backendOf(desk));
  } catch (const TaException&) {
    // TaException travels in the future; an exception of another type leaves the call directly.
    return QtFuture::makeExceptionalFuture<Backend>(std::current_exception());
  }
}

QFuture<Backend> openIndicators(tn::app::AppController& app) {
  auto orNull = [&app]() -> Backend {
    try {
      return backendOf(app.desk());
    } catch (...) {
      return nullptr;
    }
  };
  // With an engine present the answer is ready at once. Otherwise backendOf runs after the start,
  // when it can see the new engine.
  if (app.desk().engine() != nullptr) return QtFuture::makeReadyFuture(orNull());
  return app.startDesk() | tn::then(&app, orNull) | tn::onFailed(&app, [] { return Backend(); });
}

}  // namespace tn
