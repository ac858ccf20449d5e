/*
 * Runs one upload from choosing a file to a job on the console. The constructor builds the lasting
 * controls, and refresh() redraws them from the members, so a handler changes members first and
 * asks for a redraw after. A choice passes through pick() and chose(), which reads the first bytes
 * to guess the format. go() then checks the file again, builds the request, creates the job and
 * sends the file; its failures end in finished(), while success opens the job's page. busy_ stays
 * true for the whole run and blocks a second one.
 */
#include "upload_wizard.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "app/controller.h"
#include "screens/console/common/actions.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/data/slot.h"
#include "screens/console/data/upload_send.h"
#include "screens/console/model/upload_rules.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/attestation_labels.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/select.h"
#include "tn_design_system/steps.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

QString sizeText(qint64 bytes) { return q(tnBytes(FmtValue(bytes))); }

// The clickable file box: an upload icon, the chosen file's name and size, and a border and fill that follow
// the pointer and the keyboard focus.
class FileBox : public TnHover {
 public:
  explicit FileBox(std::function<void()> onTap) : TnHover(nullptr) {
    setProps({.onTap = std::move(onTap)});
    setObjectName(QStringLiteral("tnUploadFileBox"));
    setFixedHeight(76);
    setCursor(Qt::PointingHandCursor);
  }
  // The two texts double as the accessible name and description, since the box paints them itself
  // and has no child labels that a screen reader could find.
  void setTexts(QString title, QString sub) {
    title_ = std::move(title);
    sub_ = std::move(sub);
    setAccessibleName(title_);
    setAccessibleDescription(sub_);
    update();
  }

 protected:
  void hoverStateChanged() override { update(); }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const bool lit = h();
    // The half-unit inset centres the one-unit dashed pen on whole pixels and keeps the outline
    // inside the widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(lit ? t.accent : t.line2, 1, Qt::DashLine));
    p.setBrush(lit ? t.accentSoft() : t.fieldBg);
    p.drawRoundedRect(box, 6, 6);
    // With the fixed height of 76 the icon is 22 square at y 27 and ends at x 40. The texts start
    // at x 54 and leave 14 free on the right, so their width is the box's width less 68.
    const QRectF icon(18, (height() - 22) / 2.0, 22, 22);
    tnPaintIcon(p, TnIcons::upload, icon, lit ? t.accent : t.ink3);
    const double x = icon.right() + 14, w = width() - x - 14;
    tnDrawText(p, t.text(13, {.w = 500}), QRectF(x, height() / 2.0 - 19, w, 20), title_);
    tnDrawText(p, t.small(), QRectF(x, height() / 2.0 + 2, w, 18), sub_);
  }

 private:
  QString title_, sub_;
};

// A line of text that toggles something: link-coloured while the pointer is on it.
class ToggleLine : public TnHover {
 public:
  // The text is painted and not held in a label, so it is also set as the accessible name.
  ToggleLine(QString text, std::function<void()> onTap) : TnHover(nullptr), text_(std::move(text)) {
    setProps({.onTap = std::move(onTap)});
    setAccessibleName(text_);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(20);
  }

 protected:
  void hoverStateChanged() override { update(); }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    tnDrawText(p, t.text(12.5, {.color = h() ? t.accent : t.ink2}), QRectF(rect()), text_);
  }

 private:
  QString text_;
};

// Reads the file's first bytes; none with the reason when it cannot be opened or read.
std::optional<QByteArray> headOf(const QString& path, QString& reason) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    reason = f.errorString();
    return std::nullopt;
  }
  // Reads at most 2048 bytes, however large the file is. An empty result can mean an empty file or
  // a failed read, and the error state tells them apart: an empty file gives an empty head, not a
  // failure.
  QByteArray head = f.read(2048);
  if (head.isEmpty() && f.error() != QFileDevice::NoError) {
    reason = f.errorString();
    return std::nullopt;
  }
  return head;
}

QString unreadable(const QString& name, const QString& reason) {
  return QStringLiteral("The file ") + name + QStringLiteral(" could not be read (") + reason + QStringLiteral(").");
}

}  // namespace

const std::vector<std::pair<std::string, QString>>& uploadFormats() {
  // Built on the first call and shared from then on, so the returned reference stays valid for the
  // rest of the program.
  static const std::vector<std::pair<std::string, QString>> formats = {
      {"", QStringLiteral("Tarnwick canonical columns (price, S, K, T, r, q, type, style)")},
      {"csv", QStringLiteral("Any CSV with a column mapping")},
      {"parquet", QStringLiteral("Parquet with a column mapping")},
      {"databento", QStringLiteral("Databento OPRA (CBBO, BBO, MBP-1) CSV or JSON")},
      {"thetadata-v3", QStringLiteral("ThetaData v3 CSV")},
      {"thetadata-v2", QStringLiteral("ThetaData v2 JSON")},
      {"massive-snapshot", QStringLiteral("Massive / Polygon chain snapshot JSON")},
      {"massive-quotes", QStringLiteral("Massive / Polygon flat-file quotes")},
      {"cboe-eod", QStringLiteral("Cboe DataShop Option EOD Summary")},
      {"cboe-quotes", QStringLiteral("Cboe DataShop Option Quotes")},
      {"optionmetrics", QStringLiteral("OptionMetrics IvyDB US OPPRCD")},
      {"ibkr-csv", QStringLiteral("IBKR TWS ticker export CSV")},
      {"alpaca", QStringLiteral("Alpaca options snapshots JSON")},
      {"tradier", QStringLiteral("Tradier option chains JSON")},
      {"schwab", QStringLiteral("Schwab Trader API option chains JSON")},
      {"cme-settle", QStringLiteral("CME daily settlement file")},
  };
  return formats;
}

// Builds the controls once, with little more than their labels. The selects, the check and the two
// buttons get their values and callbacks from refresh(), which therefore has to come last, when
// the widgets it touches exist.
UploadWizard::UploadWizard(app::AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("tnUploadWizard"));
  QPointer<UploadWizard> self(this);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(14);
  // The steps, the attestation line and the message are slots: refresh() makes their content anew,
  // while the controls between them stay the same widgets.
  steps_ = makeSlot(this);
  l->addWidget(steps_);

  fileBox_ = new FileBox([self] {
    if (self) self->pick();
  });
  l->addWidget(fileBox_);

  formatSelect_ = new TnSelect<std::string>({.items = uploadFormats(), .label = QStringLiteral("Format")});
  formatSelect_->setObjectName(QStringLiteral("tnUploadFormat"));
  l->addWidget(formatSelect_);

  outputSelect_ = new TnSelect<std::string>({.items = {{"csv", QStringLiteral("CSV")}, {"parquet", QStringLiteral("Parquet")}},
                                             .label = QStringLiteral("Results format"),
                                             .width = 180});
  outputSelect_->setObjectName(QStringLiteral("tnUploadOutput"));
  // The tree steps and the three extra fields have no member mirroring their text. go() reads them
  // from the widgets at the moment of the upload, so refresh() must leave them alone.
  treeSteps_ = new TnField({.label = QStringLiteral("American tree steps"), .mono = true, .keyboardType = TnKeyboard::digits});
  treeSteps_->setText(QStringLiteral("200"));
  treeSteps_->setFixedWidth(180);
  auto* options = new QWidget(this);
  auto* ol = new QHBoxLayout(options);
  ol->setContentsMargins(0, 0, 0, 0);
  ol->setSpacing(12);
  ol->addWidget(outputSelect_, 0, Qt::AlignBottom);
  ol->addWidget(treeSteps_, 0, Qt::AlignBottom);
  ol->addStretch(1);
  l->addWidget(options);

  // Flips the flag and lets refresh() show or hide the fields. Hiding does not clear them, and
  // go() reads them whether they are shown or not.
  extraToggle_ = new ToggleLine(QStringLiteral("Rates, yields and underlying prices (vendor files without them)"), [self] {
    if (!self) return;
    self->showExtra_ = !self->showExtra_;
    self->refreshLater();
  });
  l->addWidget(extraToggle_);
  extra_ = new QWidget(this);
  auto* el = new QVBoxLayout(extra_);
  el->setContentsMargins(0, 0, 0, 0);
  el->setSpacing(10);
  rate_ = new TnField({.label = QStringLiteral("Risk-free rate (continuous)"), .hint = QStringLiteral("0.04"), .mono = true});
  yields_ = new TnField({.label = QStringLiteral("Dividend yields by underlying (JSON)"),
                         .hint = QStringLiteral(R"({"SPX": 0.013})"), .mono = true});
  prices_ = new TnField({.label = QStringLiteral("Underlying prices (JSON)"), .hint = QStringLiteral(R"({"SPX": 6000})"),
                         .mono = true});
  for (TnField* f : {rate_, yields_, prices_}) el->addWidget(f);
  extra_->hide();
  l->addWidget(extra_);

  surfacesCheck_ = new TnCheck({.value = true, .label = QStringLiteral("Also fit an SSVI surface per underlying")});
  l->addWidget(surfacesCheck_, 0, Qt::AlignLeft);
  attestation_ = makeSlot(this);
  l->addWidget(attestation_);
  message_ = makeSlot(this);
  l->addWidget(message_);

  goButton_ = new TnButton({.label = QStringLiteral("Upload and run")});
  goButton_->setAccessibleName(QStringLiteral("Upload and run"));
  sampleButton_ = new TnButton({.label = QStringLiteral("Use the synthetic sample")});
  sampleButton_->setAccessibleName(QStringLiteral("Use the synthetic sample"));
  auto* buttons = new QWidget(this);
  auto* bl = new QHBoxLayout(buttons);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(8);
  bl->addWidget(goButton_);
  bl->addWidget(sampleButton_);
  bl->addStretch(1);
  l->addWidget(buttons);

  refresh();
}

// Every change of a control redraws after the control's own callback has returned, since the redraw
// replaces that control's callbacks.
void UploadWizard::refreshLater() {
  QPointer<UploadWizard> self(this);
  // The timer has this wizard as its context, so a redraw still pending when the wizard is
  // destroyed is dropped. Two changes in one turn queue two redraws, and both draw the same final
  // members.
  QTimer::singleShot(0, this, [self] {
    if (self) self->refresh();
  });
}

// Derived on each call, so it cannot drift from the state: 2 while busy, 1 with a file chosen, 0
// without. The busy test comes first because a file is also set during a run.
int UploadWizard::step() const {
  if (busy_) return 2;
  return file_ ? 1 : 0;
}

// Redraws everything that depends on the members and may run at any time, also in the middle of an
// upload. It does not read the typed fields or change state.
void UploadWizard::refresh() {
  fillSlot(steps_, new TnSteps({QStringLiteral("Choose a file"), QStringLiteral("Format and options"),
                                 QStringLiteral("Upload and run")},
                                step()));
  // The member is a plain QWidget pointer because FileBox is local to this source. The cast holds
  // as long as the constructor is the one place that sets it, and sets it to a FileBox.
  static_cast<FileBox*>(fileBox_)->setTexts(file_ ? file_->name : QStringLiteral("Choose a CSV, Parquet or vendor export"),
                                            file_ ? sizeText(file_->size) : QStringLiteral("Files of any size."));
  QPointer<UploadWizard> self(this);
  // The select shows format_, and a choice is written back to format_ before the redraw; without
  // that the next redraw would put the old value back. The output select and the surfaces check
  // work the same way.
  formatSelect_->setProps({.items = uploadFormats(), .value = format_, .onChanged = [self](const std::string& v) {
                             if (!self) return;
                             self->format_ = v;
                             self->refreshLater();
                           },
                           .label = QStringLiteral("Format")});
  outputSelect_->setProps({.items = {{"csv", QStringLiteral("CSV")}, {"parquet", QStringLiteral("Parquet")}},
                           .value = output_,
                           .onChanged = [self](const std::string& v) {
                             if (!self) return;
                             self->output_ = v;
                             self->refreshLater();
                           },
                           .label = QStringLiteral("Results format"),
                           .width = 180});
  surfacesCheck_->setProps({.value = surfaces_, .onChanged = [self](bool on) {
                              if (!self) return;
                              self->surfaces_ = on;
                              self->refreshLater();
                            },
                            .label = QStringLiteral("Also fit an SSVI surface per underlying")});
  extra_->setVisible(showExtra_);

  std::string attested;
  if (const auto& me = app_.me()) attested = attestationLabel(me->firm().attestation().value_or(""));
  fillSlot(attestation_, new WrapText(QStringLiteral("By uploading you confirm the file matches your firm's attestation: ") +
                                           q(attested) + QStringLiteral("."),
                                       [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));

  // Stays null with neither an error nor a status. Both can show at once: when a newly picked file
  // cannot be read during an upload, its error stands above the running upload's status.
  QWidget* message = nullptr;
  if (error_ || status_) {
    message = new QWidget;
    auto* ml = new QVBoxLayout(message);
    ml->setContentsMargins(0, 0, 0, 0);
    ml->setSpacing(6);
    if (error_) {
      auto* note = new TnNote({.text = *error_, .tone = TnTone::bad});
      note->setAccessibleName(*error_);
      ml->addWidget(note);
    }
    if (status_) ml->addWidget(new TextLine(*status_, [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }));
  }
  fillSlot(message_, message);

  // Without a file the button gets an empty handler. While busy the handler remains but does
  // nothing, and go() repeats that test for callers that do not come through the button.
  goButton_->setProps({.label = QStringLiteral("Upload and run"),
                       .onPressed = file_ ? std::function<void()>([self] {
                         if (self && !self->busy_) self->go();
                       })
                                          : std::function<void()>(),
                       .icon = TnIcons::upload,
                       .kind = TnButtonKind::primary,
                       .busy = busy_});
  sampleButton_->setProps({.label = QStringLiteral("Use the synthetic sample"),
                           .onPressed = busy_ ? std::function<void()>() : std::function<void()>([self] {
                             if (self) runSample(self);
                           }),
                           .kind = TnButtonKind::ghost});
}

// A cancelled picker gives no value and leaves the file, format and error as they were. A failed
// picker sets the error alone and does not go through finished(), which would end the busy state
// of an upload still running.
void UploadWizard::pick() {
  QPointer<UploadWizard> self(this);
  app::pickFileInfo(this, {"csv", "parquet", "pq", "gz", "json"}, QStringLiteral("Choose a file")) |
      tn::then(this,
               [self](const std::optional<app::PickedFileInfo>& chosen) {
                 if (self && chosen) self->chose(*chosen);
               }) |
      tn::onFailed(this, [self](const std::exception& e) {
        if (!self) return;
        self->error_ = failureQText(e);
        self->refresh();
      });
}

void UploadWizard::chose(const app::PickedFileInfo& file) {
  QString reason;
  // The head is read before any member changes, so an unreadable file leaves the earlier file and
  // its format in place.
  const std::optional<QByteArray> head = headOf(file.path, reason);
  if (!head) {
    error_ = unreadable(file.name, reason);
    refresh();
    return;
  }
  // Malformed sequences become replacement characters; only the format guess reads the head.
  const std::string decoded = QString::fromUtf8(*head).toStdString();
  // The guess replaces the format on every new file, including one the user picked by hand for the
  // file before.
  format_ = guessFormat(file.name.toStdString(), decoded);
  // A running upload keeps the file it started with; the new one is for the next run.
  file_ = file;
  error_.reset();
  refresh();
}

// Starts a run. From the moment busy_ is set, each way out must clear it again: the failures do so
// through finished(), the success in its own handler.
void UploadWizard::go() {
  if (!file_ || busy_) return;
  // A copy, because the user may choose another file during the upload and file_ then changes. The
  // later steps use this copy.
  const app::PickedFileInfo file = *file_;
  busy_ = true;
  error_.reset();
  status_ = QStringLiteral("Creating the job…");
  refresh();

  // Nothing is created on the console for a file that is gone, unreadable or changed since it was chosen.
  const QFileInfo now(file.path);
  // The size must match the one noted at the choice, and so must the modification time when the
  // picker supplied a valid one. A file noted at 1,000 bytes that now has 1,001 stops here.
  if (!now.isFile() || now.size() != file.size || (file.modified.isValid() && now.lastModified() != file.modified))
    return finished(QStringLiteral("The file changed after you chose it. Choose it again."));
  QString reason;
  // Reads the head again just to learn whether the file still opens; the bytes are dropped.
  if (!headOf(file.path, reason)) return finished(unreadable(file.name, reason));

  Json body;
  try {
    // The typed options go in as raw text. An exception raised while the body is built becomes the
    // error message, and no request has been sent by then.
    body = uploadBody(file.name.toStdString(), file.size,
                      {.format = format_,
                       .output = output_,
                       .surfaces = surfaces_,
                       .treeSteps = treeSteps_->text().toStdString(),
                       .rate = rate_->text().toStdString(),
                       .yields = yields_->text().toStdString(),
                       .prices = prices_->text().toStdString()});
  } catch (const std::exception& e) {
    return finished(failureQText(e));
  }

  QPointer<UploadWizard> self(this);
  // Held apart from self so that the handlers reach the controller, its API and its navigation
  // without going through the wizard's members.
  app::AppController* app = &app_;
  const QString hostPattern = q(app_.config().uploadHostPattern);
  app_.api().createUpload(std::move(body)) |
      tn::then(
          this,
          [self, app, file, hostPattern](const Json& reply) {
            // The answer has to hold the address under "upload" as "url", and "job_id" at its top
            // level. If either is missing or empty the run ends here, before any byte of the file
            // is sent.
            const Json* upload = reply.is_object() ? jFind(reply, "upload") : nullptr;
            const std::optional<std::string> url = upload ? jText(*upload, "url") : std::nullopt;
            const std::optional<std::string> jobId = jText(reply, "job_id");
            if (!url || url->empty() || !jobId || jobId->empty())
              return self->finished(
                  QStringLiteral("The Tarnwick API sent an upload answer without an address. Try again."));
            self->status_ = QStringLiteral("Uploading ") + sizeText(file.size) + QStringLiteral("…");
            self->refresh();
            const std::string id = *jobId;
            // This second chain is not returned to the outer one, so the outer failure handler
            // does not see its errors. It needs its own, or a failed send would leave the wizard
            // busy.
            sendUploadFile(app->api(), QUrl(q(*url)), id, file, hostPattern) |
                tn::then(self.data(),
                         [self, app, id] {
                           // The wizard's own members are settled before the controller moves to
                           // the job's page, and nothing touches the wizard after that call.
                           tnToast(self, QStringLiteral("Upload complete. The job is running."), TnTone::ok);
                           self->busy_ = false;
                           self->status_.reset();
                           app->invalidate();
                           app->go("jobs", {{"job", id}});
                         }) |
                tn::onFailed(self.data(),
                             [self](const std::exception& e) { self->finished(failureQText(e)); });
          }) |
      tn::onFailed(this, [self](const std::exception& e) { self->finished(failureQText(e)); });
}

// Ends a run and shows the given error. file_ is kept, so step() falls back from 2 to 1 and the
// user can press the button again without choosing anew.
void UploadWizard::finished(std::optional<QString> error) {
  error_ = std::move(error);
  status_.reset();
  busy_ = false;
  refresh();
}

}  // namespace tn::console
