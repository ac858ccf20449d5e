/*
 * Looks up the desk through the application scope, turning the scope's std::logic_error into
 * nullptr so that callers can test for it.
 */
#include "desktop/screens/desk_scope.h"

#include <stdexcept>

#include "app/scope.h"
#include "desktop/app/state.h"

namespace tn::desk {

AppState* deskOf(QWidget* w) {
  try {
    return &tn::app::DeskAppScope::of(w);
  } catch (const std::logic_error&) {
    return nullptr;  // not (yet) inside an application root
  }
}

TnEngine* deskEngine(QWidget* w, TnEngine* override) {
  // Returned before any lookup, so w needs no application root here.
  if (override != nullptr) return override;
  AppState* desk = deskOf(w);
  return desk != nullptr ? desk->engine() : nullptr;
}

}  // namespace tn::desk
