/*
 * Turns the JSON text in the request editor into a hosted call and shows the answer as a Result
 * panel. run() and fail() only change the state fields; refreshRequestSide() and refreshResult()
 * then rebuild the widgets from them, so state has to be set before either is called. The request
 * view is a separate path: an edit starts a timer, computeCode() makes the text, in a worker when
 * it is large, and showCode() puts it on screen. A generation counter drops views that a later
 * edit has overtaken.
 */
#include "screens/console/workbench/bench.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTime>
#include <QtConcurrent/QtConcurrentRun>

#include "app/config.h"
#include "app/controller.h"
#include "app/stacks.h"
#include "platform/files.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loads.h"
#include "screens/console/model/bench_request.h"
#include "screens/console/model/helpers.h"
#include "screens/console/workbench/result_view.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_core/modules.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/field.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::console {

namespace {

// Used twice: as the code block's own display limit and as the length at which a worker cuts a
// large JSON view. Keep both on this value, so that a cut view fills the block.
constexpr int kCodeShownBytes = 64 * 1024;
// Requests up to this size get their view at once; larger ones in a worker.
constexpr std::size_t kCodeSyncBytes = 256 * 1024;

QWidget* vbox(std::vector<QWidget*> children, int spacing = 0) {
  return app::column(std::move(children), spacing);
}

using app::gap;

// Empties the box and puts in the new content; null leaves it empty. takeAt() hands over the
// layout item but not its widget, so the two are freed separately. The widgets go through
// deleteLater() because the call can start in a handler of a widget that is being removed.
void replaceContent(QWidget* box, QWidget* content) {
  auto* l = box->layout();
  while (QLayoutItem* it = l->takeAt(0)) {
    if (it->widget()) it->widget()->deleteLater();
    delete it;
  }
  if (content) l->addWidget(content);
}

// The request view's code block; a text above 64 KiB is shown cut while Copy takes all of it.
TnCode* codeView(const QString& text) {
  auto* code = new TnCode({.text = text, .maxHeight = 260, .shownLimit = kCodeShownBytes});
  code->setObjectName(QStringLiteral("tnBenchCode"));
  // The accessible name stops at 2000 characters, so a long request is not handed whole to
  // assistive tools.
  code->setAccessibleName(text.size() > 2000 ? text.left(2000) : text);
  return code;
}

}  // namespace

// Wraps a plain function as a renderer, so that run() can chain every tab as a future. f runs at
// once on the calling thread; if it throws, the exception leaves the renderer call itself, not the
// returned future.
Renderer pureRenderer(std::function<Result(const Json&, const Json&)> f) {
  return [f](const Json& answer, const Json& request, WorkbenchContext&) {
    return QtFuture::makeReadyFuture(f(answer, request));
  };
}

// The order of construction matters: the request area exists before the tab's extra controls
// receive it, and both panels' parts exist before the refresh functions touch them. Optional
// controls depend on the tab, so signedCheck_ stays null unless the tab is certifiable.
Bench::Bench(app::AppController& app, BenchTab tab, QWidget* parent)
    : QWidget(parent), app_(app), tab_(std::move(tab)) {
  setObjectName(QStringLiteral("tnBench"));
  row_ = new QBoxLayout(QBoxLayout::TopToBottom, this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(8);

  request_ = new TnTextArea({.label = QStringLiteral("Request (JSON)"), .minLines = 12, .maxLines = 22, .shownLimit = kRequestShownChars});
  request_->setObjectName(QStringLiteral("tnBenchRequest"));
  // Controls are named by their captions, for assistive tools and the scripted shots.
  auto named = [](QWidget* w, const QString& name) {
    w->setAccessibleName(name);
    return w;
  };
  runButton_ = new TnButton({.label = QStringLiteral("Run"), .onPressed = [this] { run(); },
                             .icon = TnIcons::play, .kind = TnButtonKind::primary});
  auto* buttons = new QWidget;
  auto* wrap = new TnWrap(buttons, 8, 8, TnWrap::RunAlign::start);
  wrap->addWidget(named(runButton_, QStringLiteral("Run")));
  wrap->addWidget(named(new TnButton({.label = QStringLiteral("Load example"), .onPressed = [this] { loadExample(); }}),
                        QStringLiteral("Load example")));
  if (tab_.csvKey)
    wrap->addWidget(named(new TnButton({.label = QStringLiteral("Columns from CSV"), .onPressed = [this] { columnsFromCsv(); }}),
                          QStringLiteral("Columns from CSV")));
  if (tab_.certifiable) {
    signedCheck_ = new TnCheck({.value = false, .onChanged = [this](bool on) { setSigned(on); },
                                .label = QStringLiteral("Signed certificate")});
    wrap->addWidget(named(signedCheck_, QStringLiteral("Signed certificate")));
  }
  errorBox_ = vbox({});
  codeBox_ = vbox({});
  codeToggle_ = new TnButton({.label = QStringLiteral("Request as cURL or JSON"),
                              .onPressed = [this] { setShowCode(!showCode_); },
                              .icon = TnIcons::chev,
                              .kind = TnButtonKind::ghost,
                              .small = true});
  named(codeToggle_, QStringLiteral("Request as cURL or JSON"));

  // The extra controls get the request area while it is still empty; the example is loaded further
  // down. A tab without extras yields null here, and its gap is left out too.
  QWidget* extra = tab_.extra ? tab_.extra(this, *request_, app_) : nullptr;
  QWidget* body = vbox({new WrapText(q(tab_.hint), [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }),
                        gap(12), extra, extra ? gap(12) : nullptr, request_, gap(12), buttons, gap(10),
                        new WrapText(QStringLiteral("Synthetic example data. Your own data stays yours: requests and "
                                                    "answers are not stored."),
                                     [](const TnTokens& t) { return t.text(11.5, {.color = t.ink3}); }),
                        errorBox_, gap(10), codeToggle_, codeBox_});
  auto* route = new TextLine(QStringLiteral("POST /") + q(tab_.route),
                             [](const TnTokens& t) { return t.mono(11, t.ink3); });
  requestPanel_ = new TnPanel({.title = q(tab_.label), .actions = {route}, .child = body});
  row_->addWidget(requestPanel_, 0, Qt::AlignTop);

  // Limits how often the view is remade while typing. The timer is not restarted by further edits,
  // so a steady typist still sees updates: edits at 0, 60 and 140 ms give one computation at 150
  // ms, and an edit at 200 ms gives the next at 350 ms.
  codeTimer_.setSingleShot(true);
  codeTimer_.setInterval(150);
  connect(&codeTimer_, &QTimer::timeout, this, [this] { computeCode(); });
  connect(request_->editor()->document(), &QTextDocument::contentsChanged, this, [this] {
    if (showCode_ && !codeTimer_.isActive()) codeTimer_.start();
  });

  // The view is still closed, so filling the editor starts no timer. refreshResult() then finds no
  // earlier panel and adds the first one.
  loadExample();
  refreshResult();
  arrange();

  QPointer<Bench> self(this);
  // The endpoint arrives later, so the configured address serves until then. An open view is
  // remade because its cURL form contains the address. A failed load is ignored and leaves the
  // configured address in use.
  loadKeys(app_) | tn::then(this, [this](const KeysPage& keys) {
    if (!keys.endpoint.empty()) {
      endpoint_ = keys.endpoint;
      if (showCode_) computeCode();
    }
  }) | tn::onFailed(this, [] {});
}

// Supplies the address written into the cURL text. run() does not use it: it sends through
// app_.api().
std::string Bench::baseAddress() const { return endpoint_ ? *endpoint_ : app_.config().publicApiUrl; }

// Replaces whatever the editor holds. A sample that is not an object, or is an empty one, becomes
// "{}", so the editor still has valid JSON to start from.
void Bench::loadExample() {
  const Json sample = sampleRequest(tab_.route);
  request_->setText(q(sample.is_object() && !sample.empty() ? sample.dump(1) : std::string("{}")));
}

// Can be called by the checkbox or from code, so the new value is also written back to the
// control. The early return ends the round if that write reports a change again. The editor's text
// is left alone; run() adds the flag to its parsed copy.
void Bench::setSigned(bool on) {
  if (signed_ == on) return;
  signed_ = on;
  if (signedCheck_)
    signedCheck_->setProps({.value = on, .onChanged = [this](bool v) { setSigned(v); },
                            .label = QStringLiteral("Signed certificate")});
}

// A pending timer is stopped because opening computes the view at once and closing needs none. A
// worker still busy when the view closes finishes unseen: its continuation checks showCode_.
void Bench::setShowCode(bool open) {
  showCode_ = open;
  codeTimer_.stop();
  if (!open) codeText_.clear();
  refreshRequestSide();
}

void Bench::setCurl(bool curl) {
  curl_ = curl;
  refreshRequestSide();
}

// Makes the view from the editor's current text. The size test counts UTF-8 bytes, not characters,
// so text outside ASCII reaches the worker with fewer characters.
void Bench::computeCode() {
  if (!showCode_) return;
  std::string text = request_->text().toStdString();
  const bool curl = curl_;
  // Captures copies and not the bench, because a worker may run it after the bench has changed or
  // is gone.
  auto make = [curl, base = baseAddress(), route = tab_.route](const std::string& t) {
    return curl ? curlText(base, route, compactRequest(t)) : jsonView(t);
  };
  // Raised for small requests too, otherwise an older worker could overwrite a newer view. Say a
  // large request starts as generation 5 and the user then pastes a short one: generation 6 is
  // shown at once, and the result of 5 is dropped when it arrives.
  const int gen = ++codeGeneration_;
  if (text.size() < kCodeSyncBytes) return showCode(q(make(text)));
  // A large request becomes its view off the interface thread, so typing stays smooth; the latest edit wins.
  // Its JSON view is kept only as far as it is shown; Copy writes the whole view again from the request.
  struct View {
    std::string text;
    std::size_t wholeUtf16 = 0;
    bool cut = false;
  };
  // Shared, so the worker and the later Copy read the same text without duplicating it. It is a
  // snapshot: Copy gives the request that was on view, even if the editor has moved on.
  auto request = std::make_shared<const std::string>(std::move(text));
  QtConcurrent::run([make, curl, request] {
    // A cURL view is returned whole with cut left false, so the code block does the shortening.
    // Only the JSON view is cut in the worker.
    if (curl) return View{make(*request)};
    ViewHead h = jsonViewHead(*request, kCodeShownBytes);
    return View{std::move(h.text), h.wholeUtf16, h.cut};
  }) | tn::then(this, [this, gen, request](const View& v) {
    if (gen != codeGeneration_ || !showCode_) return;
    if (!v.cut) return showCode(q(v.text));
    // The full length is passed in UTF-16 units because QString counts in those, while the text
    // was cut by bytes.
    showCode(q(v.text), [request] { return q(jsonView(*request)); }, static_cast<qsizetype>(v.wholeUtf16));
  });
}

// Updates the open block when there is one, otherwise builds the block together with its cURL /
// JSON switch. code_ is a QPointer, so it also reads as null once the widget has been deleted.
void Bench::showCode(const QString& text, std::function<QString()> whole, qsizetype wholeLength) {
  codeText_ = text;
  if (code_) {
    // Typing updates the open view in place.
    if (whole)
      code_->setText(codeText_, std::move(whole), wholeLength);
    else
      code_->setText(codeText_);
    code_->setAccessibleName(codeText_.size() > 2000 ? codeText_.left(2000) : codeText_);
    return;
  }
  code_ = codeView(codeText_);
  if (whole) code_->setText(codeText_, std::move(whole), wholeLength);
  replaceContent(codeBox_, vbox({gap(8),
                                 new TnSegmented<bool>({.options = {{true, QStringLiteral("cURL")}, {false, QStringLiteral("JSON")}},
                                                        .value = curl_,
                                                        .onChanged = [this](const bool& c) {
                                                          // Queued because setCurl() replaces the very switch
                                                          // that is calling: its handler has to return first.
                                                          // With the bench as context, the call is dropped if
                                                          // the bench is destroyed before it runs.
                                                          QMetaObject::invokeMethod(this, [this, c] { setCurl(c); },
                                                                                    Qt::QueuedConnection);
                                                        }}),
                                 gap(8), code_.data()}));
}

// Brings the Run button, the error note, the toggle's arrow and the request view in line with the
// state. Button props are read, changed in one field and written back, which keeps their captions
// and handlers.
void Bench::refreshRequestSide() {
  auto p = runButton_->props();
  p.busy = busy_;
  runButton_->setProps(p);
  QWidget* note = nullptr;
  if (error_) {
    note = new TnNote({.text = q(*error_), .tone = TnTone::bad});
    note->setAccessibleName(q(*error_));
  }
  replaceContent(errorBox_, note ? vbox({gap(10), note}) : nullptr);
  auto* toggle = static_cast<TnButton*>(codeToggle_);
  auto tp = toggle->props();
  tp.icon = showCode_ ? TnIcons::chevd : TnIcons::chev;
  toggle->setProps(tp);
  // A null pointer makes showCode() build the block and its switch again. For a large request the
  // former view stays in the box until the worker delivers.
  code_ = nullptr;  // the view is made anew with its mode
  if (showCode_)
    computeCode();
  else
    replaceContent(codeBox_, nullptr);
}

// Builds a whole new panel from busy_, result_, error_, response_ and status_ and swaps it for the
// old one. CSV needs a rendered result but JSON only an answer, so when rendering fails after the
// answer arrived, JSON can still be exported and CSV cannot.
void Bench::refreshResult() {
  std::vector<QWidget*> actions;
  auto* csv = new TnButton({.label = QStringLiteral("CSV"), .onPressed = result_ ? std::function<void()>([this] { exportCsv(); }) : nullptr,
                            .icon = TnIcons::dl, .small = true});
  auto* json = new TnButton({.label = QStringLiteral("JSON"),
                             .onPressed = response_ ? std::function<void()>([this] { exportJson(); }) : nullptr,
                             .icon = TnIcons::dl, .small = true});
  QWidget* body = nullptr;
  // Tested first, since run() keeps the former result_ while the new request is under way; the
  // other order would show old figures as if they were current.
  if (busy_) {
    body = new TnLoading(QStringLiteral("Running on the hosted engine"));
  } else if (!result_) {
    auto* empty = new QWidget;
    auto* l = new QVBoxLayout(empty);
    l->setContentsMargins(30, 10, 30, 10);
    l->setSpacing(4);
    auto* head = new WrapText(error_ ? QStringLiteral("The request did not run") : QStringLiteral("No result yet"),
                              [](const TnTokens& t) { return t.text(13, {.w = 600}); });
    auto* sub = new WrapText(error_ ? QStringLiteral("See the message with the request.")
                                    : QStringLiteral("Edit the request, or keep the synthetic example, and press Run. "
                                                     "Results open here as figures, a chart and a sortable table."),
                             [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); });
    head->setAlignment(Qt::AlignHCenter);
    sub->setAlignment(Qt::AlignHCenter);
    l->addWidget(head);
    l->addWidget(sub);
    body = empty;
  } else {
    std::vector<QWidget*> parts = {new RunMeta(computeMs_, roundTrip_, version_, requestId_, certDigest_), gap(12)};
    for (QWidget* w : renderBlocks(this, result_->blocks)) parts.push_back(w);
    body = vbox(parts);
  }
  auto* panel = new TnPanel({.title = QStringLiteral("Result"),
                             .subtitle = q(status_.value_or("Not run yet")),
                             .actions = {csv, json},
                             .child = body});
  panel->setObjectName(QStringLiteral("tnBenchResult"));
  if (resultPanel_) {
    // replaceWidget() puts the new panel in the same place and returns the old layout item, which
    // the caller owns, hence the delete. The old panel itself is not freed by that and goes
    // through deleteLater().
    delete row_->replaceWidget(resultPanel_, panel);
    resultPanel_->deleteLater();
  } else {
    row_->addWidget(panel, 1);
  }
  resultPanel_ = panel;
  arrange();
}

void Bench::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  arrange();
}

// Puts the panels side by side from a width of 1000 and stacks them below it. The request panel
// takes 34% of the width, at most 420: a bench 1200 wide gives it 408, and one 1300 wide would
// give 442 and is held at 420.
void Bench::arrange() {
  const int w = width();
  if (w >= 1000) {
    row_->setDirection(QBoxLayout::LeftToRight);
    requestPanel_->setFixedWidth(std::clamp(static_cast<int>(0.34 * w), 340, 420));
    row_->setAlignment(requestPanel_, Qt::AlignTop);
    if (resultPanel_) row_->setAlignment(resultPanel_, Qt::AlignTop);
  } else {
    row_->setDirection(QBoxLayout::TopToBottom);
    // setFixedWidth() had set both the minimum and the maximum, so both are released here;
    // otherwise a stacked panel would keep its side-by-side width.
    requestPanel_->setMinimumWidth(0);
    requestPanel_->setMaximumWidth(QWIDGETSIZE_MAX);
    row_->setAlignment(requestPanel_, {});
    if (resultPanel_) row_->setAlignment(resultPanel_, {});
  }
}

// The common end of a run that did not succeed, whether in parsing, sending or rendering. It drops
// the former result, so the panel shows the failure text, and clears busy_, without which run()
// would refuse to start again.
void Bench::fail(const std::string& text) {
  result_.reset();
  status_ = "Failed";
  std::string t = text;
  // Removes the first "Exception: ", 11 characters, from the message: "Exception: no rows" is
  // shown as "no rows".
  if (auto at = t.find("Exception: "); at != std::string::npos) t.erase(at, 11);
  error_ = t;
  busy_ = false;
  refreshRequestSide();
  refreshResult();
}

void Bench::run() {
  // One run at a time. The continuations below rely on it: response_ and the other fields of a run
  // are written in one step and read in the next.
  if (busy_) return;
  busy_ = true;
  error_.reset();
  status_ = "Running";
  refreshRequestSide();
  refreshResult();
  Json request;
  try {
    // Parsing comes after the busy state is set, so a text that does not parse takes the same way
    // out through fail(), and nothing is sent.
    request = parseRequestText(request_->text().toStdString());
  } catch (const std::exception& e) {
    fail(e.what());
    return;
  }
  if (signed_ && tab_.certifiable) request["certificate"] = true;  // in place when present, else last
  // A steady clock, so a change of the system time cannot distort the round trip. Parsing is
  // already done and is not counted.
  const auto start = std::chrono::steady_clock::now();
  // The first step stores the answer's facts and starts the tab's renderer, unwrap() flattens the
  // future it returns, and the second step publishes the result. An error in any of them skips the
  // remaining steps: the first failure handler takes standard exceptions with their message, the
  // last one whatever else was thrown.
  app_.api().hosted(tab_.route, request) |
      tn::then(this,
               [this, request, start](const Json& answer) {
                 // Taken before rendering, so the figure covers the call and not the work of
                 // building the result.
                 roundTrip_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                 response_ = answer;
                 requestId_ = requestId(request);
                 certDigest_ = console::certDigest(answer);
                 computeMs_ = dbl(jFind(answer, "compute_ms") ? *jFind(answer, "compute_ms") : Json());
                 version_ = answerVersion(answer);
                 // Lives only until this step returns, while the renderer's future may finish
                 // later. A renderer may use the reference during the call but must copy what its
                 // later work needs.
                 WorkbenchContext ctx{app_};
                 return tab_.render(answer, request, ctx);
               }) |
      tn::unwrap() |
      tn::then(this,
               [this](const Result& r) {
                 const QTime now = QTime::currentTime();
                 result_ = r;
                 // Reads the answer stored by the step before; the time is the moment the result
                 // is shown, not when Run was pressed.
                 status_ = runStatus(*response_, now.hour(), now.minute(), now.second());
                 busy_ = false;
                 refreshRequestSide();
                 refreshResult();
               }) |
      tn::onFailed(this, [this](const std::exception& e) { fail(e.what()); }) |
      tn::onFailed(this, [this] { fail("The request failed."); });
}

// Reads a CSV file and pours its columns into the request under the tab's key. The editor is
// written only after decoding, parsing and pouring have all succeeded, so a bad file leaves the
// request as it was and shows a toast.
void Bench::columnsFromCsv() {
  if (!tab_.csvKey) return;
  const std::string key = *tab_.csvKey;
  app::pickFile(this, {QStringLiteral("csv")}, QStringLiteral("Columns from CSV")) |
      tn::then(this,
               [this, key](const std::optional<app::PickedFile>& file) {
                 if (!file) return;
                 try {
                   // The limit is 268,435,456 bytes and is tested before decoding, which would
                   // make further copies of the data. The exception goes to the catch below, so it
                   // is reported like a parse error.
                   if (file->bytes.size() > (qint64(256) << 20))
                     throw std::runtime_error("The file is " +
                                              tnBytes(FmtValue(static_cast<double>(file->bytes.size()))) +
                                              "; columns are read from files of up to 256 MB.");
                   const std::string text =
                       QString::fromUtf8(file->bytes).toStdString();  // malformed bytes replaced
                   // Filled in by pourCsvColumns() and used only for the toast.
                   std::size_t rows = 0;
                   const std::string next =
                       pourCsvColumns(request_->text().toStdString(), parseCsvText(text), key, rows);
                   request_->setText(q(next));
                   tnToast(this, QStringLiteral("Loaded ") + q(tnInt(FmtValue(static_cast<double>(rows)))) +
                                     QStringLiteral(" rows into \"") + q(key) + QStringLiteral("\"."));
                 } catch (const std::exception& e) {
                   tnToast(this, failureQText(e), TnTone::bad);
                 }
               }) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

// Writes the result's table, not the blocks on screen, so the row limit of a shown table does not
// apply. The row count is taken now because another run may replace result_ before the file is
// saved.
void Bench::exportCsv() {
  if (!result_) return;
  const std::size_t n = result_->table.rows.size();
  const QByteArray bytes = QByteArray::fromStdString(toCsvText(result_->table.columns, result_->table.rows));
  app::saveBytes(this, q("tarnwick-" + exportStem(result_->stem) + ".csv"), bytes,
                 QStringLiteral("text/csv")) |
      tn::then(this,
               [this, n](const std::optional<QString>& path) {
                 if (path)
                   tnToast(this, QStringLiteral("Exported ") + q(tnInt(FmtValue(static_cast<double>(n)))) +
                                     QStringLiteral(" rows."));
               }) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

// Saves the answer as received, even when it could not be rendered. The name therefore comes from
// the tab and not from the result, which may be absent.
void Bench::exportJson() {
  if (!response_) return;
  app::saveBytes(this, q("tarnwick-" + exportStem(tab_.id) + ".json"),
                 QByteArray::fromStdString(response_->dump(1)), QStringLiteral("application/json")) |
      tn::onFailed(this, [this](const std::exception& e) {
        tnToast(this, failureQText(e), TnTone::bad);
        // No step follows the save here, so the failure handler has to return the save's own type;
        // an empty path stands for nothing saved.
        return std::optional<QString>();
      });
}

}  // namespace tn::console
