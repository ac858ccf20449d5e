/*
 * Turns an exception into display text, dropping one leading 11-character prefix and nothing more.
 */
#include "failure.h"

namespace tn::console {

std::string failureText(const std::exception& e) {
  std::string t = e.what();
  if (t.starts_with("Exception: ")) t.erase(0, 11);
  return t;
}

QString failureQText(const std::exception& e) { return QString::fromStdString(failureText(e)); }

}  // namespace tn::console
