// Calling a caller's callback from a widget: an exception is logged and never reaches Qt.
#pragma once

#include <exception>
#include <utility>

namespace tn::detail {

// Runs a caller's callback; an exception is logged and never reaches Qt.
template <typename F, typename... A>
void invoke(const F& f, A&&... args) {
  if (!f) return;
  try {
    f(std::forward<A>(args)...);
  } catch (const std::exception& e) {
    qCritical("Callback failed: %s", e.what());
  } catch (...) {
    qCritical("Callback failed with an unknown exception");
  }
}

// The same on a copy of the callback, for a control whose owner may set it again from inside the call, which
// replaces the callback that is running.
template <typename F, typename... A>
void invokeCopy(F f, A&&... args) {
  invoke(f, std::forward<A>(args)...);
}

// Runs a caller's callback and returns its result; an empty callback or an exception (logged) gives fallback.
template <typename R, typename F, typename... A>
R invokeOr(R fallback, const F& f, A&&... args) {
  if (!f) return fallback;
  try {
    return f(std::forward<A>(args)...);
  } catch (const std::exception& e) {
    qCritical("Callback failed: %s", e.what());
  } catch (...) {
    qCritical("Callback failed with an unknown exception");
  }
  return fallback;
}

}  // namespace tn::detail
