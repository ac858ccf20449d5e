// The console pricer: one contract's value and sensitivities (or σ from a market price), and a batch of up to
// 5,000 contracts from CSV text, all on the hosted engine. Each tab keeps its state only while shown.
#pragma once

#include <QWidget>
#include <map>
#include <optional>
#include <string>

#include "screens/console/model/pricer_model.h"
#include "tn_core/json.h"

class TnField;
class TnTextArea;
class TnPage;
class QVBoxLayout;
class QBoxLayout;

namespace tn::app {
class AppController;
}

namespace tn::console {

class PricerOne : public QWidget {
 public:
  explicit PricerOne(app::AppController& app, QWidget* parent = nullptr);
  void calc();
  void setCall(bool call);
  void setAmerican(bool american);
  void setSolveForSigma(bool solve);
  void setCertificate(bool on);
  // The key must already be in fields_: at() throws std::out_of_range for an unknown one and never
  // adds an empty entry, as operator[] would.
  TnField* field(const std::string& key) const { return fields_.at(key); }
  bool busy() const { return busy_; }
  // Handed out by reference, so a later change to the member shows through it; copy the value to
  // keep it.
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<Json>& result() const { return result_; }

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void refresh();
  // Held by reference, so the controller must outlive this widget.
  app::AppController& app_;
  std::map<std::string, TnField*> fields_;
  // A new page starts as a call, not American, with solving, certificate and busy all off.
  bool call_ = true, american_ = false, solve_ = false, certificate_ = false, busy_ = false;
  std::optional<std::string> error_;
  std::optional<Json> result_;
  double sigma_ = 0;
  QWidget* inputs_ = nullptr;
  QWidget* resultPanel_ = nullptr;
  QVBoxLayout* inputsBody_ = nullptr;
  QBoxLayout* row_ = nullptr;
};

class PricerBatch : public QWidget {
 public:
  explicit PricerBatch(app::AppController& app, QWidget* parent = nullptr);
  void run();
  void loadCsv();
  void exportCsv();
  TnTextArea* area() const { return area_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<TableBlock>& table() const { return table_; }
  const std::string& summary() const { return summary_; }

 private:
  void refresh();
  app::AppController& app_;
  // area_ and body_ have no initialiser here, so the constructor must set both before anything
  // reads them, area() included.
  TnTextArea* area_;
  QVBoxLayout* body_;
  bool busy_ = false;
  std::optional<std::string> error_;
  std::optional<TableBlock> table_;
  std::string summary_;
};

class PricerScreen : public QWidget {
 public:
  explicit PricerScreen(app::AppController& app, QWidget* parent = nullptr);
  void selectTab(const std::string& tab);

 private:
  // This overload hides QWidget::show() from code that names PricerScreen; the widget's own show()
  // is reached through a QWidget pointer or with the QWidget:: qualifier.
  void show(const std::string& tab);
  app::AppController& app_;
  std::string tab_ = "one";
  TnPage* page_;
};

}  // namespace tn::console
