/*
 * Picks the text by the exception's runtime type, so handlers must catch by reference: a copy
 * sliced to std::exception would lose the engine's message and code.
 */
#include "desktop/screens/failure_text.h"

#include "tn_engine/engine_error.h"

namespace tn::desk {

std::string failureText(const std::exception& e) {
  if (const auto* engine = dynamic_cast<const EngineException*>(&e)) {
    if (engine->message().empty()) return "Engine error " + std::to_string(engine->code());
    return engine->message();
  }
  return e.what();
}

QString failureQText(const std::exception& e) { return QString::fromStdString(failureText(e)); }

}  // namespace tn::desk
