#pragma once
// The sentence a desk screen shows for a failed background read or call: the failure's own text, looked
// for inside the wrapper Qt's futures put around an exception, else the screen's own fallback sentence.

#include <QUnhandledException>
#include <exception>
#include <string>

namespace tn::desk {

inline std::string failureText(std::exception_ptr e, const char* fallback) {
  try {
    std::rethrow_exception(e);
  } catch (const QUnhandledException& u) {
    return u.exception() ? failureText(u.exception(), fallback) : std::string(fallback);
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return fallback;
  }
}

}  // namespace tn::desk
