// The bench of one workbench tab: the request panel (hint, request text, Run, example, CSV columns, the
// signed check, the cURL / JSON view) and the Result panel. Continuations are bound to the bench, so
// nothing of a run is applied once the bench is gone.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "screens/console/workbench/workbench_page.h"

class QBoxLayout;
class TnButton;
class TnCheck;
class TnTextArea;
class TnCode;
class TnPanel;

namespace tn::console {

// The request area shows and lays out this many characters at most: a request poured from a large CSV file
// (a million lines) is kept whole for Run and the request view, while the editor holds its first part.
inline constexpr int kRequestShownChars = 256 * 1024;

class Bench : public QWidget {
 public:
  Bench(app::AppController& app, BenchTab tab, QWidget* parent = nullptr);

  // What a person does on the bench, also for tests and the shots.
  void run();
  void loadExample();
  void columnsFromCsv();
  void exportCsv();
  void exportJson();
  void setSigned(bool on);
  void setShowCode(bool open);
  void setCurl(bool curl);

  TnTextArea* requestArea() const { return request_; }
  bool busy() const { return busy_; }
  const std::optional<std::string>& error() const { return error_; }
  const std::optional<std::string>& status() const { return status_; }
  const std::optional<std::string>& requestIdText() const { return requestId_; }
  const std::optional<Result>& result() const { return result_; }
  const std::optional<Json>& response() const { return response_; }
  // The request view's text as last computed (empty while closed); of a large request's JSON view, only its
  // beginning as far as it is shown.
  const QString& codeText() const { return codeText_; }
  std::string baseAddress() const;

 protected:
  void resizeEvent(QResizeEvent*) override;

 private:
  void fail(const std::string& text);
  void refreshRequestSide();
  void refreshResult();
  void computeCode();
  // `whole`, when set, gives the whole view of which `text` is the beginning (wholeLength UTF-16 units).
  void showCode(const QString& text, std::function<QString()> whole = {}, qsizetype wholeLength = 0);
  void arrange();

  app::AppController& app_;
  BenchTab tab_;
  TnTextArea* request_;
  TnButton* runButton_;
  TnCheck* signedCheck_ = nullptr;
  QWidget* errorBox_;
  QWidget* codeToggle_;
  QWidget* codeBox_;
  QPointer<TnCode> code_;
  QBoxLayout* row_;
  TnPanel* requestPanel_;
  QWidget* resultPanel_ = nullptr;
  QTimer codeTimer_;
  QString codeText_;
  int codeGeneration_ = 0;  // the last view asked for wins

  bool signed_ = false, busy_ = false, showCode_ = false, curl_ = true;
  std::optional<std::string> error_, status_, endpoint_;
  std::optional<Json> response_;
  std::optional<Result> result_;
  std::optional<std::string> requestId_, certDigest_, version_;
  std::optional<double> computeMs_, roundTrip_;
};

}  // namespace tn::console
