// The indicator and strategy pickers above a workbench request: the hosted module list (one shared load for
// the whole run) gives the choices, and a choice rewrites the request text.
#pragma once

#include <QWidget>

#include "tn_core/json.h"

class TnTextArea;
class QVBoxLayout;

namespace tn::app {
class AppController;
}

namespace tn::console {

class IndicatorPicker : public QWidget {
 public:
  IndicatorPicker(TnTextArea& request, app::AppController& app, QWidget* parent = nullptr);
  void choose(const std::string& name);

 private:
  void show(const std::vector<std::string>& names, std::optional<std::string> selected);
  TnTextArea& request_;
  std::vector<std::string> names_;
  QVBoxLayout* layout_;
};

class StrategyPicker : public QWidget {
 public:
  StrategyPicker(TnTextArea& request, app::AppController& app, QWidget* parent = nullptr);
  void choose(const std::string& name);

 private:
  void show(std::optional<std::string> selected);
  TnTextArea& request_;
  Json builtins_ = Json::object();
  QVBoxLayout* layout_;
};

}  // namespace tn::console
