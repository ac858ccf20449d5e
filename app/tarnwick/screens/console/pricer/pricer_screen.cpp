/*
 * Prices one option or a CSV batch by sending requests to the hosted engine and drawing its JSON
 * answers. PricerScreen draws the header and tabs and builds a new PricerOne or PricerBatch for
 * the chosen tab, so a change of tab starts from the initial inputs. In both panels a handler
 * changes the state and refresh() redraws everything around the input fields, which are created
 * once and kept. busy_ admits one calculation at a time; success and failure both clear it and
 * then call refresh().
 */
#include "screens/console/pricer/pricer_screen.h"

#include <QBoxLayout>
#include <QLayout>
#include <QPointer>
#include <chrono>
#include <memory>

#include "app/controller.h"
#include "app/stacks.h"
#include "platform/files.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/model/helpers.h"
#include "screens/console/workbench/result_view.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::console {

namespace {

// Removes one leading "Exception: ", which is 11 characters long, so "Exception: no strike" is
// shown as "no strike". The words are left alone anywhere else in the message.
std::string cleaned(const std::exception& e) {
  std::string t = e.what();
  if (t.starts_with("Exception: ")) t.erase(0, 11);
  return t;
}

QWidget* vbox(std::vector<QWidget*> children, int spacing = 12) {
  return app::column(std::move(children), spacing);
}

QWidget* labelled(const QString& label, QWidget* control) {
  auto* w = new QWidget;
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(6);
  l->addWidget(new TextLine(label, [](const TnTokens& t) { return t.text(12, {.color = t.ink2, .w = 500}); }));
  // Left alignment keeps the control at its own width instead of stretching it across the panel.
  l->addWidget(control, 0, Qt::AlignLeft);
  return w;
}

QWidget* note(const std::string& text) {
  auto* n = new TnNote({.text = q(text), .tone = TnTone::bad});
  n->setAccessibleName(q(text));
  return n;
}

// Names the button after its own label and returns it, so that the call can wrap a button right
// where it is added to a layout.
TnButton* named(TnButton* b) {
  b->setAccessibleName(b->props().label);
  return b;
}

// Both refresh() methods move the widgets they want to keep out of the layout's panels before they
// call this.
void clear(QLayout* l) {
  app::clearLayout(l);
}

// Three strikes as European calls and the same three as American puts, so a first run with this
// text has rows for both of the requests that run() can send.
const char* kInitialBatch =
    "S,K,T,r,q,sigma,type,style\n100,90,0.25,0.04,0.01,0.24,C,european\n100,100,0.25,0.04,0.01,0.22,C,european\n"
    "100,110,0.25,0.04,0.01,0.21,C,european\n100,90,0.25,0.04,0.01,0.24,P,american\n"
    "100,100,0.25,0.04,0.01,0.22,P,american\n100,110,0.25,0.04,0.01,0.21,P,american\n";

}  // namespace

PricerOne::PricerOne(app::AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  // Each entry holds the key by which refresh() and calc() find the field, then its label and its
  // starting text.
  const std::pair<const char*, std::pair<const char*, const char*>> specs[] = {
      {"S", {"Underlying price (S)", "100"}}, {"K", {"Strike (K)", "100"}},  {"T", {"Time to expiry (years)", "0.25"}},
      {"r", {"Rate (continuous)", "0.04"}},   {"q", {"Dividend yield", "0.01"}}, {"sigma", {"Volatility", "0.22"}},
      {"mp", {"Market price", "4.80"}}};
  for (const auto& [key, spec] : specs) {
    auto* f = new TnField({.label = spec.first, .mono = true});
    f->setText(spec.second);
    f->setFixedWidth(170);
    // Until a layout takes the field, this panel is its parent and it stays hidden. The market
    // price remains so until the user solves for σ.
    f->setParent(this);
    f->hide();
    fields_[key] = f;
  }
  row_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
  row_->setContentsMargins(0, 0, 0, 0);
  row_->setSpacing(12);
  refresh();
}

// The controls show these values only when the panel is drawn again; after the control's handler returns.
void PricerOne::setCall(bool call) {
  call_ = call;
  // Posted and not called directly, because refresh() clears away the very control whose handler
  // is still running. The three setters below do the same for the same reason.
  QMetaObject::invokeMethod(
      this, [this] { refresh(); }, Qt::QueuedConnection);
}
void PricerOne::setAmerican(bool american) {
  american_ = american;
  QMetaObject::invokeMethod(
      this, [this] { refresh(); }, Qt::QueuedConnection);
}
// This choice also steers calc(): when it is on, the market price is read in place of the
// volatility and two requests are sent instead of one.
void PricerOne::setSolveForSigma(bool solve) {
  solve_ = solve;
  QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}
void PricerOne::setCertificate(bool on) {
  certificate_ = on;
  QMetaObject::invokeMethod(
      this, [this] { refresh(); }, Qt::QueuedConnection);
}

void PricerOne::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // At 999 pixels the panels stand one above the other, at 1000 side by side.
  row_->setDirection(width() < 1000 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Rebuilds both panels from the state members alone, so every change to one of them has to be
// followed by a call to this method.
void PricerOne::refresh() {
  // The fields survive; everything around them is drawn anew.
  for (auto& [key, f] : fields_) f->setParent(this), f->hide();
  // The fields must be back under this panel by now. They sat inside the old input panel and would
  // be cleared away with it, along with what the user typed.
  clear(row_);
  auto* fieldsRow = new QWidget;
  auto* wrap = new TnWrap(fieldsRow, 12, 12, TnWrap::RunAlign::start);
  for (const char* key : {"S", "K", "T", "r", "q", "sigma"}) {
    wrap->addWidget(fields_[key]);
    // All fields were hidden above, so each one in use has to be shown again.
    fields_[key]->show();
  }
  // Each switch works on a bool, and the list sets the display order apart from the value: "Call"
  // is true and comes first, while "European" is false and also comes first.
  auto seg = [this](const QString& label, std::vector<std::pair<bool, QString>> options, bool value, std::function<void(bool)> set) {
    return labelled(label, new TnSegmented<bool>({.options = std::move(options), .value = value,
                                                  .onChanged = [set](const bool& v) { set(v); }}));
  };
  std::vector<QWidget*> parts = {
      fieldsRow,
      seg("Type", {{true, "Call"}, {false, "Put"}}, call_, [this](bool v) { setCall(v); }),
      seg("Exercise", {{false, "European"}, {true, "American"}}, american_, [this](bool v) { setAmerican(v); }),
      seg("Solve for", {{false, "Value and sensitivities"}, {true, "σ"}}, solve_, [this](bool v) { setSolveForSigma(v); })};
  // Only now does the market price field join the form; otherwise it stays hidden under this
  // panel.
  if (solve_) {
    parts.push_back(fields_["mp"]);
    fields_["mp"]->show();
  }
  if (error_) parts.push_back(note(*error_));
  auto* actions = new QWidget;
  auto* al = new QHBoxLayout(actions);
  al->setContentsMargins(0, 0, 0, 0);
  al->setSpacing(12);
  al->addWidget(named(new TnButton({.label = "Calculate", .onPressed = [this] { calc(); }, .kind = TnButtonKind::primary,
                                    .busy = busy_})));
  auto* check = new TnCheck({.value = certificate_,
                             .onChanged = [this](bool on) { setCertificate(on); },
                             .label = "Signed certificate"});
  check->setAccessibleName("Signed certificate");
  al->addWidget(check);
  al->addStretch(1);
  parts.push_back(actions);
  inputs_ = new TnPanel({.child = vbox(parts)});

  QWidget* body;
  QString subtitle = "Calculated on the Tarnwick hosted engine.";
  if (!result_) {
    body = new TnEmpty("Enter the contract and press Calculate.");
  } else {
    // sigma_ is the volatility that came with this result: the entered one, or the solved one
    // after solving for σ.
    subtitle = q(oneSubtitle(call_, american_, sigma_, *result_));
    TableBlock t = oneTable(*result_);
    std::vector<Block> blocks = {oneFigures(*result_, sigma_), t};
    std::vector<QWidget*> items = renderBlocks(this, blocks);
    const Json* cert = jFind(*result_, "certificate");
    // A certificate that is missing, not an object or empty draws no badge, so "Signed" appears
    // only when the answer carries certificate content.
    if (cert && cert->is_object() && !cert->empty()) {
      auto* line = new QWidget;
      auto* l = new QHBoxLayout(line);
      l->setContentsMargins(0, 0, 0, 0);
      l->setSpacing(6);
      auto* badge = new TnBadge({.text = "Signed", .tone = TnTone::ok});
      badge->setAccessibleName("Signed");
      l->addWidget(badge);
      l->addWidget(new IdCell(q(jTextOr(*cert, "result_digest", ""))), 1);
      items.push_back(line);
    }
    body = vbox(items, 0);
  }
  resultPanel_ = new TnPanel({.title = "Result", .subtitle = subtitle, .child = body});
  row_->addWidget(inputs_, 1, Qt::AlignTop);
  row_->addWidget(resultPanel_, 1, Qt::AlignTop);
  // The same limit stands in resizeEvent(); change the two together.
  row_->setDirection(width() < 1000 ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
}

// Sends one request for the value and sensitivities, or two when solving: first the market price
// goes out to get σ, then the contract is valued at that σ and both answers are merged.
void PricerOne::calc() {
  if (busy_) return;
  busy_ = true;
  error_.reset();
  // Drawn before anything is sent, so the button shows that work is under way and an old error
  // disappears. The previous result stays until a new one replaces it.
  refresh();
  auto failed = [this](const std::exception& e) {
    error_ = cleaned(e);
    busy_ = false;
    refresh();
  };
  Contract c{};
  double sigma = 0, price = 0;
  // An error while reading the fields ends the same way as a failed request, and at this point
  // nothing has been sent.
  try {
    auto n = [this](const char* key) { return readField(fields_[key]->text().toStdString(), key); };
    // The order must match the members of Contract. A braced list is evaluated from left to right,
    // so if both S and T are unreadable, the error for S is the one shown.
    c = {n("S"), n("K"), n("T"), n("r"), n("q")};
    if (solve_)
      price = n("mp");
    else
      sigma = n("sigma");
  } catch (const std::exception& e) {
    failed(e);
    return;
  }
  // Copied so that the second request of a solve uses the same type and exercise as the first,
  // even if the user flips a switch in between.
  const bool call = call_, american = american_;
  ConsoleApi& api = app_.api();
  auto done = [this](Json result, double s) {
    result_ = std::move(result);
    sigma_ = s;
    busy_ = false;
    refresh();
  };
  if (!solve_) {
    api.hosted("v1/greeks/named", valueRequest(c, sigma, call, american, certificate_)) |
        tn::then(this, [done, sigma](const Json& a) { done(a, sigma); }) | tn::onFailed(this, failed);
    return;
  }
  // The path depends on the exercise style, and the certificate choice goes with this first
  // request.
  api.hosted(american ? "v1/iv/american" : "v1/iv/european/spot",
             sigmaRequest(c, price, call, certificate_)) |
      tn::then(this,
               [this, c, call, american](const Json& first) {
                 const double s = solvedSigma(first);
                 // The second request is valued at the solved σ. It passes nullopt where the
                 // direct valuation passes the certificate choice.
                 return app_.api().hosted("v1/greeks/named",
                                          valueRequest(c, s, call, american, std::nullopt)) |
                        tn::then(this, [first, s](const Json& second) {
                          // σ travels beside the merged answer because done() needs both.
                          return std::make_pair(mergeSolved(second, first), s);
                        });
               }) |
      tn::unwrap() | tn::then(this, [done](const std::pair<Json, double>& r) { done(r.first, r.second); }) |
      tn::onFailed(this, failed);
}

PricerBatch::PricerBatch(app::AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  // Created once and kept across redraws, since it holds the user's text.
  area_ = new TnTextArea({.minLines = 8, .maxLines = 14});
  area_->setText(kInitialBatch);
  area_->setObjectName("tnPricerBatchArea");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  body_ = l;
  refresh();
}

void PricerBatch::refresh() {
  // Moved out of the old panel before the layout is cleared, or the text area would go with it.
  area_->setParent(this);
  clear(body_);
  auto* buttons = new QWidget;
  auto* bl = new QHBoxLayout(buttons);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(8);
  bl->addWidget(named(new TnButton({.label = "Load CSV", .onPressed = [this] { loadCsv(); }, .kind = TnButtonKind::ghost})));
  bl->addWidget(named(new TnButton({.label = "Price batch", .onPressed = [this] { run(); }, .kind = TnButtonKind::primary, .busy = busy_})));
  bl->addWidget(named(new TnButton({.label = "Export CSV",
                                    .onPressed = table_ ? std::function<void()>([this] { exportCsv(); }) : nullptr,
                                    .kind = TnButtonKind::ghost})));
  bl->addStretch(1);
  std::vector<QWidget*> parts = {area_, buttons};
  if (error_) parts.push_back(note(*error_));
  body_->addWidget(new TnPanel({.title = "Batch",
                                .subtitle = "Columns S, K, T, r, q, sigma, type (C or P) and style (european or american). "
                                            "Up to 5,000 rows here; Data connections takes files of any size.",
                                .child = vbox(parts)}));
  // table_ is replaced only when a run succeeds, so the last priced table stays on screen during a
  // new run and after a failed one.
  if (table_) {
    body_->addSpacing(12);
    body_->addWidget(new TnPanel({.title = "Priced", .subtitle = q(summary_), .child = new DataTable2(*table_)}));
  }
}

// Parses the text, sends the European and American rows as separate requests and puts both answers
// back into one table.
void PricerBatch::run() {
  if (busy_) return;
  busy_ = true;
  error_.reset();
  refresh();
  // Shared, because the continuation writes the answers into the batch after this method has
  // returned.
  auto batch = std::make_shared<Batch>();
  try {
    *batch = parseBatch(area_->text().toStdString());
  } catch (const std::exception& e) {
    error_ = cleaned(e);
    busy_ = false;
    refresh();
    return;
  }
  // These lists hold row positions, not rows, so each answer can be written back to its place.
  // Rows that are European, American, European give eu {0, 2} and am {1}.
  std::vector<std::size_t> eu, am;
  for (std::size_t i = 0; i < batch->rows.size(); ++i) (isAmericanRow(batch->rows[i]) ? am : eu).push_back(i);
  // The clock starts after parsing, so the time in the summary covers the requests and the joining
  // of answers. A steady clock isn't moved by changes to the system time.
  const auto start = std::chrono::steady_clock::now();
  auto go = [this, batch](const std::vector<std::size_t>& rows, bool american) -> QFuture<Json> {
    // A style without rows sends no request. The ready empty object lets the join below work the
    // same way for one style or two.
    if (rows.empty()) return QtFuture::makeReadyFuture(Json::object());
    return app_.api().hosted("v1/greeks/named", batchRequest(*batch, rows, american));
  };
  QFuture<Json> fe = go(eu, false), fa = go(am, true);
  // Both requests are out already; the answers are joined in order.
  auto failed = [this](const std::exception& ex) {
    error_ = cleaned(ex);
    busy_ = false;
    refresh();
  };
  fe |
      tn::then(this,
               [fa](const Json& e) mutable {
                 // The first answer is copied into this step, because it has to last until the
                 // second one is there.
                 return fa.then([e](const Json& a) { return std::make_pair(e, a); });
               }) |
      tn::unwrap() |
      tn::then(this,
               [this, batch, eu, am, start](const std::pair<Json, Json>& answers) {
                 // Each answer must go with the list its request was built from, as the list says
                 // which rows it fills.
                 applyBatchAnswer(*batch, eu, answers.first);
                 applyBatchAnswer(*batch, am, answers.second);
                 table_ = batchTable(*batch);
                 summary_ = batchSummary(
                     batch->rows.size(),
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
                     eu.size(), am.size());
                 busy_ = false;
                 refresh();
               }) |
      tn::onFailed(this, failed);
}

void PricerBatch::loadCsv() {
  app::pickFile(this, {"csv"}, "Load CSV") | tn::then(this, [this](const std::optional<app::PickedFile>& f) {
    // Without a picked file the text and the state stay as they are.
    if (!f) return;
    // The limit is 64 × 1,048,576 = 67,108,864 bytes; a file of exactly that size is still
    // accepted.
    if (f->bytes.size() > (qint64(64) << 20)) {
      error_ = "The file is larger than 64 MB; Data connections takes files of any size.";
      refresh();
      return;
    }
    // Loading only fills the text area; nothing is priced until the user presses "Price batch".
    area_->setText(QString::fromUtf8(f->bytes));
  }) | tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

void PricerBatch::exportCsv() {
  if (!table_) return;
  app::saveBytes(this, "tarnwick-pricer-batch.csv",
                 QByteArray::fromStdString(toCsvText(table_->columns, table_->rows)), "text/csv") |
      tn::then(this,
               [this](const std::optional<QString>& path) {
                 // No path means nothing was saved, so no message appears.
                 if (path) tnToast(this, "Exported.", TnTone::ok);
               }) |
      tn::onFailed(this, [this](const std::exception& e) { tnToast(this, failureQText(e), TnTone::bad); });
}

PricerScreen::PricerScreen(app::AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName("tnConsolePricer");
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  page_ = new TnPage(std::vector<QWidget*>{});
  l->addWidget(page_);
  // Called directly, because selectTab() would return early for the tab that is already set.
  show(tab_);
}

void PricerScreen::selectTab(const std::string& tab) {
  // Choosing the open tab again must do nothing: a redraw would build a new panel and lose the
  // inputs and results in the current one.
  if (tab == tab_) return;
  tab_ = tab;
  show(tab_);
}

void PricerScreen::show(const std::string& tab) {
  const QString title = "Theoretical Option Pricer";
  const QString description =
      "Theoretical value and sensitivities for one option or a batch, with European or American exercise; or σ for a "
      "market price.";
  auto* header = new TnPageHeader({.title = title, .eyebrow = "Module", .description = description});
  header->setAccessibleName(title);
  auto* tabs = new TnTabs<std::string>({.tabs = {{"one", "Single option"}, {"batch", "Batch"}},
                                        .value = tab,
                                        .onChanged = [this](const std::string& t) {
                                          // Posted with its own copy of the tab name, since
                                          // selectTab() replaces the tab strip whose handler is
                                          // still running.
                                          QMetaObject::invokeMethod(this, [this, t] { selectTab(t); }, Qt::QueuedConnection);
                                        }});
  int i = 0;
  const QStringList labels = {"Single option", "Batch"};
  // Gives the labels to the hover widgets in the order they are found, so labels must keep the
  // order of the tabs above. The size check stops after the second label.
  for (QWidget* w : tabs->findChildren<QWidget*>())
    if (dynamic_cast<TnHover*>(w) && i < labels.size()) w->setAccessibleName(labels[i++]);
  auto* gap = new QWidget;
  gap->setFixedHeight(12);
  // The two panel classes have different pointer types, so one side is cast to QWidget* to give
  // the expression a common type. Any value other than "batch" opens the single option.
  QWidget* content = tab == "batch" ? static_cast<QWidget*>(new PricerBatch(app_)) : new PricerOne(app_);
  page_->setChildren({header, tabs, gap, content});
}

}  // namespace tn::console
