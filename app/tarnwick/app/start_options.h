// The start options: environment variables read once at start, and startOption/env for the variables that
// screens read themselves. An empty value counts as unset everywhere.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tn::app {

using Params = std::map<std::string, std::string, std::less<>>;

// The variable's value when it is set and not empty, else none. Reads the environment at each call.
std::optional<std::string> startOption(std::string_view name);

struct RouteRequest {
  std::string route;  // "" is the overview
  Params params;
};
// "<id>" or "<id>?<key>=<value>&…", keys and values percent-decoded, "overview" for the route "". None for a
// malformed escape ("%zz", a lone "%").
std::optional<RouteRequest> parseRouteRequest(std::string_view text);

struct StartOptions {
  bool demo = false, offline = false;
  std::optional<RouteRequest> gotoRoute;  // TN_GOTO, well formed; whether it is offered is checked at start
  std::optional<std::string> screen;      // TN_SCREEN
  std::optional<bool> dark;               // TN_DARK / TN_LIGHT
  std::optional<double> uiScale;          // TN_UI_SCALE, clamped
  std::optional<std::string> shot;        // TN_SHOT
  std::vector<RouteRequest> shotSteps;    // TN_SHOT_STEPS
  std::vector<std::string> shotStepTexts; // the steps as written (for the messages)
  std::optional<int> shotDelayMs;         // TN_SHOT_DELAY, when valid
  std::vector<std::string> shotPress;     // TN_SHOT_PRESS entries
  std::vector<std::string> shotFiles;     // TN_SHOT_FILES paths
  std::optional<std::string> settings;    // TN_SETTINGS
  std::optional<std::string> session;     // TN_SESSION (a path; its content is the sign-in's)

  // Reads the variables; each unusable value gives one warning line in "tn.app" (never the value of a
  // variable that could be a secret) and is left unset.
  static StartOptions fromEnvironment();
};

// The UI scale range of the application.
double clampUiScale(double value);

}  // namespace tn::app

namespace tn::desk {
// The desk store's name for startOption.
inline std::optional<std::string> env(std::string_view name) { return tn::app::startOption(name); }
}  // namespace tn::desk
