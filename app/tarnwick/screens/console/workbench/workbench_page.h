// The request workbench: a module page of request tabs, each with a bench that holds the editable JSON
// request, runs it on the hosted engine through the console client, draws the rendered answer under its
// run facts and exports the table or the raw answer. Requests and answers are never stored or logged.
#pragma once

#include <QFuture>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "screens/console/model/result.h"
#include "tn_core/json.h"

class TnTextArea;
class TnPage;

namespace tn::app {
class AppController;
}

namespace tn::console {

struct WorkbenchContext {
  app::AppController& controller;
};
// May throw, or fail its future; the bench shows the failure.
using Renderer = std::function<QFuture<Result>(const Json& answer, const Json& request, WorkbenchContext&)>;
// A control placed above the request text that edits it (the pickers).
using ExtraForm = std::function<QWidget*(QWidget* parent, TnTextArea& request, app::AppController& app)>;

struct BenchTab {
  std::string id, label, route, hint;
  std::optional<std::string> csvKey;
  bool certifiable = false;
  Renderer render;
  ExtraForm extra;
};

// A renderer from a pure function of answer and request.
Renderer pureRenderer(std::function<Result(const Json&, const Json&)> f);

class Bench;

class WorkbenchPage : public QWidget {
 public:
  WorkbenchPage(app::AppController& app, QString title, QString description, std::vector<BenchTab> tabs,
                QWidget* parent = nullptr);
  Bench* bench() const { return bench_; }
  void selectTab(const std::string& id);

 private:
  void showBench();
  app::AppController& app_;
  QString title_, description_;
  std::vector<BenchTab> tabs_;
  std::size_t selected_ = 0;
  TnPage* page_;
  Bench* bench_ = nullptr;
};

}  // namespace tn::console
