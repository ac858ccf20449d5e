// The page of the current route: built anew when the route or its parameters change, kept otherwise; the
// old page is destroyed. A console page is also built anew when the signed-in user's record arrives or fails
// to load (it showed the loading line or the failure). Each change writes route "<id>" in "tn.app.route".
#pragma once

#include <QWidget>
#include <optional>
#include <string>

#include "app/start_options.h"

namespace tn::app {

class AppController;

class Router : public QWidget {
 public:
  explicit Router(AppController& app, QWidget* parent = nullptr);
  // Builds the page when the route or its parameters differ from the page shown; true when it did.
  bool sync();
  QWidget* page() const { return page_; }
  void forget();  // the next sync builds again

 private:
  AppController& app_;
  QWidget* page_ = nullptr;
  // Where the console pages' account stood: "" loaded, "loading", else the failure.
  std::string accountState() const;
  std::optional<std::pair<std::string, Params>> built_;
  std::string builtAccount_;
};

}  // namespace tn::app
