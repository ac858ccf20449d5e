// The indicator picker: the modal dialog in which the user chooses one catalogue function, sets its
// parameters and where it draws. It only chooses; the caller builds, replaces or removes the study.
// UI thread only; the backend must outlive the dialog.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tn_charts_finance/studies.h"
#include "tn_charts_finance/ta_backend.h"

class QLabel;
class TnField;
class TnScrollArea;
template <typename T>
class TnSegmented;

namespace tn {

struct StudyChoice {
  std::string function;
  TaParams params;  // only the values that differ from the defaults
  StudyPlace place = StudyPlace::overlay;
};

namespace detail {
// "Period", "Upper deviations", …; any other name with "_" as blanks and its first letter in upper case.
std::string paramLabel(std::string_view name);
// "price" for "x0", "bid size", "ask size"; others unchanged.
std::string inputLabel(std::string_view name);
// True for a bound of magnitude 1e9 or more: the catalogue's way of writing "no bound".
bool unbounded(double v);
// The shortest text that reads back.
std::string boundText(double v);
// A parameter's range as the picker words it: "2 to 100000", "at least 0", "at most 1", or "any value".
std::string rangeText(const TaParamInfo& p);
// A decimal number (optional sign, digits, point, exponent) that fills the trimmed text; none otherwise.
std::optional<double> readDecimal(std::string_view text);
// The message for a parameter text that fails its check, or none with the value read.
std::optional<std::string> checkParam(const TaParamInfo& p, std::string_view text, double* value);
}  // namespace detail

class IndicatorPicker : public QWidget {
  Q_OBJECT
 public:
  static constexpr const char* kPopular[16] = {"SMA",      "EMA",   "BBANDS", "VWAP", "RSI", "MACD",
                                               "ATR",      "STOCH", "ADX",    "OBV",  "KC",  "SUPERTREND",
                                               "ICHIMOKU", "SAR",   "CCI",    "MFI"};

  IndicatorPicker(std::shared_ptr<TaBackend> backend, std::optional<StudyChoice> initial, bool hasQuotes,
                  std::function<void(std::optional<StudyChoice>)> done, QWidget* parent = nullptr);
  ~IndicatorPicker() override;

  // State, for the screens' tests and the picker's own.
  struct GroupRow {
    QString name;
    int count;
    bool highlighted;
  };
  std::vector<GroupRow> groupRows() const;
  const std::vector<const TaFunctionInfo*>& listed() const { return listed_; }
  const TaFunctionInfo* selected() const { return selected_; }
  StudyPlace place() const { return place_; }
  std::optional<QString> error() const { return error_; }
  QString title() const;
  QString subtitle() const;
  // The sentences under the parameters ("Inputs: close. First value after 14 bars …").
  QString facts() const;
  // The entry of a parameter by its catalogue name; null when the selected function has none of that name.
  TnField* field(std::string_view param) const;
  QWidget* confirmButton() const { return confirm_; }

  void setSearch(const QString& text);
  void pickGroup(const QString& group);
  // Selects a function with its defaults, as a click on its row does; false when its row cannot be clicked.
  bool pickFunction(std::string_view name);
  void setPlace(StudyPlace p);
  void confirm();
  void cancel();

 private:
  void select(const TaFunctionInfo* fn, const TaParams& values, std::optional<StudyPlace> place);
  void finish(std::optional<StudyChoice> choice);
  void relist();
  // After a search: the detail shows the selected function when the list holds it, else the first the chart
  // can draw, else the first listed, else nothing.
  void followSearch();
  void rebuildGroups();
  void rebuildList();
  void rebuildDetail();
  bool canChart(const TaFunctionInfo& fn) const;

  std::shared_ptr<TaBackend> backend_;
  bool hasQuotes_, editing_;
  std::function<void(std::optional<StudyChoice>)> done_;
  bool finished_ = false;
  std::vector<const TaFunctionInfo*> usable_;
  std::vector<std::pair<QString, int>> groups_;
  QString group_ = QStringLiteral("Popular");
  QString search_;
  const TaFunctionInfo* selected_ = nullptr;
  std::vector<QString> texts_;  // one per parameter of the selected function
  StudyPlace place_ = StudyPlace::overlay;
  std::optional<QString> error_;
  std::optional<int32_t> lookback_;
  std::vector<const TaFunctionInfo*> listed_;

  TnField* searchField_ = nullptr;
  QWidget* groupsHost_ = nullptr;
  TnScrollArea* listArea_ = nullptr;
  TnScrollArea* detailArea_ = nullptr;
  QWidget* confirm_ = nullptr;
  TnSegmented<StudyPlace>* placeSeg_ = nullptr;
  std::vector<TnField*> fields_;
  QLabel* facts_ = nullptr;
};

// Opens the picker as a modal card on the context's window: min(980, W − 64) × min(640, H − 64). done runs
// once after it closes, with none for Close, Cancel, Escape or a click beside it; never when the context is
// gone. Without an overlay or a backend, done(none) runs at once. Returns the dialog's barrier or null.
QWidget* showIndicatorPicker(QWidget* context, std::shared_ptr<TaBackend> backend,
                             std::optional<StudyChoice> initial, bool hasQuotes,
                             std::function<void(std::optional<StudyChoice>)> done);

}  // namespace tn
