/*
 * Both lookups return a reference to the controller's own ConsoleEnv, so changes made through it
 * stay visible to later callers.
 */
#include "console_env.h"

#include "app/controller.h"
#include "app/scope.h"

namespace tn::console {

ConsoleEnv& consoleEnv(app::AppController& app) { return app.extension<ConsoleEnv>(); }

ConsoleEnv& consoleEnv(const QWidget* page) { return app::AppScope::read(page).extension<ConsoleEnv>(); }

}  // namespace tn::console
