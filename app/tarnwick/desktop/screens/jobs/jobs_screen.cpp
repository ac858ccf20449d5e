/*
 * Shows the recorded jobs as a fixed-width list beside the detail of the selected one. rebuild()
 * throws both panes away and makes them again from the desk state and selected_; a tap on a row
 * reaches it through select(). For a job with a certificate, the detail reads the fields out of
 * the text first, then asks for a verdict, which needs to know whether a signer key was found.
 * Button handlers keep copies or guarded pointers, not references to the job, because they run
 * long after the pane was built.
 */
#include "desktop/screens/jobs/jobs_screen.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>

#include "app/controller.h"
#include "app/go.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/job_results.h"
#include "desktop/app/state.h"
#include "platform/export.h"
#include "platform/files.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/page.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/local_cert_check.h"

namespace tn::desk {

namespace {

// Any status other than these two words falls through to "acc", so an unfamiliar one still gets a
// tone.
std::string statusTone(const std::string& status) {
  return status == "done" ? "ok" : status == "failed" ? "bad" : "acc";
}

// Rounds to the nearest whole millisecond, halves away from zero: 2.5 shows as "3 ms" and 0.4 as
// "0 ms".
QString millisText(double ms) { return QString::fromStdString(fmtInt(static_cast<std::int64_t>(std::llround(ms))) + " ms"); }

// The epoch of Time has to be the Unix one, because fromMSecsSinceEpoch counts from there. The
// text is in the zone of this machine, so the same job reads differently on a desk in another
// zone.
QString startedText(Time t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// The new label has no parent yet, so the theme comes from a widget that the caller names. Font
// and colour are set once here: a label that stays up through a theme change keeps the old ones
// until it is built again.
QLabel* selectableMono(const QString& text, const QWidget* themeFrom, bool wrap) {
  auto* l = new QLabel(text);
  const TnTokens& k = TnTokens::of(themeFrom);
  l->setFont(k.mono(11.5).font());
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, k.ink);
  l->setPalette(p);
  l->setTextInteractionFlags(Qt::TextSelectableByMouse);
  l->setWordWrap(wrap);
  return l;
}

// One row of the list: the dataset name, the id with rows and time, and the status badge.
class JobRow : public ListRow {
 public:
  JobRow(const DeskJob& job, bool selected, std::function<void()> onTap) : ListRow(selected, true) {
    setProps({.onTap = std::move(onTap)});
    setAccessibleName(QString::fromStdString(job.datasetName));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(14, 8, 12, 8);
    l->setSpacing(8);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Label(QString::fromStdString(job.datasetName),
                               [](const TnTokens& k) { return k.text(12.5, {.color = k.ink, .w = 500}); }, false));
    // The two escaped bytes are the UTF-8 middle dot, which fromStdString decodes; the separator
    // has to stay UTF-8.
    texts->addWidget(new Label(QString::fromStdString(job.id + " \xC2\xB7 " + fmtInt(job.rows) + " rows \xC2\xB7 ") +
                                   millisText(job.millis),
                               [](const TnTokens& k) { return k.mono(10.5, k.ink3); }, false));
    l->addLayout(texts, 1);
    l->addWidget(Badge(QString::fromStdString(job.status), statusTone(job.status)), 0, Qt::AlignVCenter);
  }
};

// The left pane: fixed width with a line on its right edge.
class ListPane : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(QRectF(width() - 1, 0, 1, height()), TnTokens::of(this).line);
  }
};

// A row of the certificate card: the label in a 150-wide column, the value as selectable monospace text.
QWidget* certRow(const QString& label, const QString& value, const QWidget* theme) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 2, 0, 2);
  auto* name = new Label(label, [](const TnTokens& k) { return k.text(12, {.color = k.ink2}); }, false);
  name->setFixedWidth(150);
  l->addWidget(name, 0, Qt::AlignTop);
  auto* v = selectableMono(value, theme, true);
  v->setAccessibleName(label);
  l->addWidget(v, 1);
  return w;
}

// "Raw certificate": closed at first; the text is made only when opened.
class RawSection : public QWidget {
 public:
  explicit RawSection(QString text) : text_(std::move(text)) {
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(6);
    header_ = new TnButton({.label = QStringLiteral("Raw certificate"),
                            .onPressed = [this] { toggle(); },
                            .icon = TnIcons::chev,
                            .kind = TnButtonKind::ghost});
    header_->setAccessibleName(QStringLiteral("Raw certificate"));
    l->addWidget(header_, 0, Qt::AlignLeft);
  }
  bool open() const { return body_ != nullptr; }

 private:
  // body_ is both the opened text and the open flag, so it has to be cleared when the widget is
  // deleted; otherwise open() would stay true and the next press would delete it twice. Deleting
  // the widget also takes it out of the layout.
  void toggle() {
    if (body_ != nullptr) {
      delete body_;
      body_ = nullptr;
      header_->setProps({.label = QStringLiteral("Raw certificate"), .onPressed = [this] { toggle(); },
                         .icon = TnIcons::chev, .kind = TnButtonKind::ghost});
      return;
    }
    body_ = CardBox(selectableMono(text_, this, true), {}, {}, nullptr, 12);
    layout()->addWidget(body_);
    header_->setProps({.label = QStringLiteral("Raw certificate"), .onPressed = [this] { toggle(); },
                       .icon = TnIcons::chevd, .kind = TnButtonKind::ghost});
  }
  // An own copy of the text, so opening the section later does not depend on the job still being
  // there.
  QString text_;
  TnButton* header_;
  QWidget* body_ = nullptr;
};

}  // namespace

CertificateFields certificateFields(std::string_view text, const std::string& fallbackVersion) {
  // Only what the signature covers is shown; for a text whose signature member is not where the rule
  // wants it, whatever follows the last one is left out as well.
  std::optional<std::string> body = signedBodyOf(text);
  if (!body) {
    // The cut falls before the comma and the brace is put back: {"calls":[],"signature":"ab"} is
    // read as {"calls":[]}. When no such member is found either, body stays empty and the whole
    // text is read.
    const std::size_t at = text.rfind(",\"signature\":\"");
    if (at != std::string_view::npos) body = std::string(text.substr(0, at)) + "}";
  }
  const std::string_view read = body ? std::string_view(*body) : text;
  std::optional<Json> decoded = parseJsonBounded(read);
  // Text that does not parse, or whose top level is not an object, is read as an empty object. The
  // fields then take their defaults (no digest, the fallback version, 0 calls, no key) and the
  // card can still be drawn.
  const Json& j = decoded && decoded->is_object() ? *decoded : emptyJsonObject();
  CertificateFields f;
  f.resultDigest = jTextOr(j, "result_digest", "");
  // The version recorded in the certificate wins over the caller's, so an old job shows the engine
  // that computed it and not the one running now.
  f.engine = jTextOr(jObject(j, "engine"), "version", fallbackVersion);
  const Json& calls = jList(j, "calls");
  f.calls = calls.is_array() ? static_cast<std::int64_t>(calls.size()) : 0;
  // An empty key is what signedKey() takes to mean unsigned, and that answer later chooses between
  // the verdict badges.
  f.signerKey = jTextOr(jObject(j, "signer"), "key", "");
  return f;
}

VerdictView verdictView(std::string_view text, bool signedKey, bool hosted, const CertVerdictFn& check) {
  VerdictView v;
  if (hosted) {
    // A hosted certificate gets a "warn" badge and never "ok" or "bad", since no check is run on
    // it. The function returns before the local branches below.
    if (signedKey) {
      v.badges.push_back({QStringLiteral("Not checked on this device"), "warn"});
      v.line = QStringLiteral(
          "The hosted engine sends its certificate inside its answer, so the exact signed text does not reach "
          "this device.");
    } else {
      v.badges.push_back({QStringLiteral("No signature"), "warn"});
    }
    return v;
  }
  const CertVerdict verdict = check ? check(text) : CertVerdict{};
  if (verdict.valid) {
    v.badges.push_back({QStringLiteral("Signature valid"), "ok"});
    v.badges.push_back({QStringLiteral("Key endorsed by the Tarnwick root"), "ok"});
  } else if (jFlag(verdict.details, "signature_valid") && !jFlag(verdict.details, "key_endorsed_by_root")) {
    // The signature itself holds but the root does not vouch for the key. This case has to be
    // tested before the signedKey one, which would otherwise report it as an invalid signature.
    v.badges.push_back({QStringLiteral("Key not endorsed by the Tarnwick root"), "bad"});
  } else if (signedKey) {
    // A key is named but the check did not pass. Keeping this apart from the last branch means
    // that a failed check is not shown as a mere absence of a signature.
    v.badges.push_back({QStringLiteral("Signature invalid"), "bad"});
  } else {
    v.badges.push_back({QStringLiteral("No signature"), "warn"});
    v.line = QString::fromUtf8(kUnsignedExplanation);
  }
  return v;
}

QString verifyCommand(const std::string& jobId) {
  return QString::fromStdString("tnkey verify certificate-" + jobId + ".json " +
                                std::string(pinnedRootHex()) + " tarnwick-job-" + jobId + ".csv");
}

// The exact path is named only when an executable is found there at the moment of the call;
// otherwise the sentence stays general, so the user is not sent to a path that does not exist.
QString tnkeyLocation() {
  const QString beside = QCoreApplication::applicationDirPath() + QStringLiteral("/tnkey");
  if (QFileInfo(beside).isExecutable())
    return QStringLiteral("tnkey is installed beside Tarnwick, at ") + beside + QStringLiteral(".");
  return QStringLiteral("tnkey is installed beside Tarnwick, in the bin folder of the installation.");
}

// Step 1 relies on the save button, which buildDetail() adds under the same condition as this
// card: the job has a certificate. Only the id of the job is used, and the command is text to
// select and copy; nothing is run from here.
QWidget* JobsScreen::verifyCard(const DeskJob& job) {
  const auto prose = [](const QString& t) {
    return new Label(t, [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); });
  };
  auto* body = new QWidget;
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  l->addWidget(
      prose(QStringLiteral("1. Save the certificate and export the results as CSV or Parquet.\n"
                           "2. Run, in the folder of the two files:")));
  auto* command = selectableMono(verifyCommand(job.id), this, true);
  command->setAccessibleName(QStringLiteral("Verify command"));
  l->addWidget(CardBox(command, {}, {}, nullptr, 10));
  l->addWidget(
      prose(tnkeyLocation() +
            QStringLiteral(
                " It checks the signature and the endorsement by the Tarnwick root, that the recorded calls "
                "fold to the result digest it prints, and that every recorded input and output hash matches "
                "the exported file, bit for bit.\n"
                "3. tnkey needs neither this app nor an account: it applies the same verification library as "
                "this screen, so it reaches the same verdict on any machine.\n"
                "4. The long argument is the root key this build trusts; compare it with the root key your "
                "firm publishes to its auditors.")));
  return CardBox(body, QStringLiteral("Verify it yourself"));
}

JobsScreen::JobsScreen(tn::app::ScreenContext ctx, CertVerdictFn check, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), check_(std::move(check)) {
  setObjectName(QStringLiteral("tnJobsScreen"));
  // The layout has to exist before the first rebuild() and has to be a QHBoxLayout, because
  // rebuild() adds the panes to it through a static_cast to that type.
  auto* l = new QHBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  tn::app::subscribeRebuild(&ctx_.desk, this);
  rebuild();
}

// The function given to the constructor comes first, so a caller can replace the whole check. The
// cast yields null both for another kind of engine and for no engine at all, and both cases then
// use the local check.
CertVerdict JobsScreen::check(std::string_view text) const {
  if (check_) return check_(text);
  if (auto* local = dynamic_cast<FfiEngine*>(ctx_.desk.engine())) return local->verifyCertificate(text);
  return checkCertificateLocally(text);
}

// Passing null does not empty the detail: rebuild() then picks the first job again if there is
// one. The shared pointer keeps the selected job alive even if the desk drops it from its list.
void JobsScreen::select(std::shared_ptr<DeskJob> job) {
  selected_ = std::move(job);
  rebuild();
}

void JobsScreen::rebuild() {
  const auto& jobs = ctx_.desk.jobs();
  if (selected_ == nullptr && !jobs.empty()) selected_ = jobs.front();
  // Both panes go at once, not through deleteLater, so this must not run inside a handler of a
  // widget they contain. On the first call both pointers are null and the deletes do nothing.
  delete list_;
  delete detail_;
  list_ = buildList();
  layout()->addWidget(list_);
  // The order of the two additions puts the list on the left. With no job selected an empty widget
  // takes the stretch, so the list keeps its place at the left edge.
  detail_ = selected_ ? buildDetail(*selected_) : new QWidget;
  static_cast<QHBoxLayout*>(layout())->addWidget(detail_, 1);
}

QWidget* JobsScreen::buildList() {
  auto* pane = new ListPane;
  pane->setFixedWidth(380);
  auto* outer = new QVBoxLayout(pane);
  // The free pixel on the right is where ListPane paints its line; a child reaching the edge would
  // cover it.
  outer->setContentsMargins(0, 0, 1, 0);
  const auto& jobs = ctx_.desk.jobs();
  if (jobs.empty()) {
    auto* empty = new Label(
        QStringLiteral("No jobs yet. Every computation of your data is recorded here with its certificate."),
        [](const TnTokens& k) { return k.text(12, {.color = k.ink3}); });
    auto* box = new QVBoxLayout;
    box->setContentsMargins(16, 16, 16, 16);
    box->addWidget(empty);
    outer->addLayout(box);
    outer->addStretch(1);
    return pane;
  }
  auto* scroll = new TnScrollArea;
  auto* column = new QWidget;
  auto* cl = new QVBoxLayout(column);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(0);
  QPointer<JobsScreen> self(this);
  for (const auto& job : jobs) {
    // A weak pointer, so that a row does not keep a job alive that the desk has dropped; a tap on
    // such a row does nothing.
    std::weak_ptr<DeskJob> weak = job;
    // The highlight compares pointers, not ids: a new object for the same job would not be marked
    // as selected.
    cl->addWidget(new JobRow(*job, job == selected_, [self, weak] {
      auto j = weak.lock();
      // select() deletes the list, and with it the row whose handler is running. The queued call
      // puts that off until the handler has returned, and the strong pointer it carries keeps the
      // job alive in between.
      if (self && j)
        QMetaObject::invokeMethod(self, [self, j] { if (self) self->select(j); }, Qt::QueuedConnection);
    }));
  }
  cl->addStretch(1);
  scroll->setContent(column);
  outer->addWidget(scroll);
  return pane;
}

QWidget* JobsScreen::buildDetail(const DeskJob& job) {
  std::vector<QWidget*> blocks;
  // Header.
  auto* header = new QWidget;
  auto* hl = new QHBoxLayout(header);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(8);
  hl->addWidget(new Label(QStringLiteral("Job "), [](const TnTokens& k) { return k.h1(); }, false));
  hl->addWidget(new Label(QString::fromStdString(job.id), [](const TnTokens& k) { return k.mono(15, k.ink, 1.25, 500); }, false));
  hl->addWidget(Badge(QString::fromStdString(job.status), statusTone(job.status)));
  hl->addStretch(1);
  blocks.push_back(header);

  auto* stats = new TnGrid({Stat(QStringLiteral("Rows"), QString::fromStdString(fmtInt(job.rows))),
                            Stat(QStringLiteral("IV solved"), QString::fromStdString(fmtInt(job.solved))),
                            Stat(QStringLiteral("Compute"), millisText(job.millis)),
                            Stat(QStringLiteral("Started"), startedText(job.started)),
                            Stat(QStringLiteral("Source"), QString::fromStdString(job.source))},
                           180);
  blocks.push_back(stats);
  if (job.error) blocks.push_back(Note(QString::fromStdString(*job.error), "bad"));

  auto* actions = new QWidget;
  auto* al = new QHBoxLayout(actions);
  al->setContentsMargins(0, 0, 0, 0);
  al->setSpacing(8);
  QPointer<JobsScreen> self(this);
  // Either source is enough for an export. If there are no kept results, this condition guarantees
  // that the dataset is set, which is what allows the handler to dereference ds without a test of
  // its own.
  if (job.results || job.dataset) {
    std::shared_ptr<Dataset> ds = job.dataset;
    const std::optional<std::filesystem::path> kept = job.results;
    const std::string stem = "tarnwick-job-" + job.id;
    al->addWidget(Btn(
        QStringLiteral("Export results\u2026"),
        [self, ds, kept, stem] {
          if (!self) return;
          if (kept) {
            // The results kept with the job: this job's own values, read off the UI thread.
            const std::filesystem::path file = *kept;
            // The worker gets its own copy of the path and touches nothing of the screen, which
            // may be gone before the read ends.
            QtConcurrent::run([file] {
              return readJobResults(file);
            }) | tn::then(self.data(), [self, stem](QFuture<tn::app::ExportRowsTable> done) {
              // result() throws again here whatever the read threw in the worker, so a missing or
              // damaged file ends as a toast and not as an exception that escapes into the event
              // loop.
              try {
                tn::app::ExportRowsTable t = done.result();
                tn::app::exportTable(self, stem, std::move(t.header), std::move(t.rows), std::move(t.kinds));
              } catch (const std::exception& e) {
                tnToast(self, QString::fromUtf8(e.what()), TnTone::bad);
              }
            });
            return;
          }
          // Without kept results the rows come from the dataset, all of them in its own order:
          // three quotes give the indices 0, 1, 2.
          std::vector<std::size_t> rows(ds->quotes().size());
          for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
          tn::app::exportRows(self, stem, *ds, rows, jobResultKeys(*ds));
        },
        true));
  }
  if (job.dataset) {
    std::shared_ptr<Dataset> ds = job.dataset;
    tn::desk::AppState* desk = &ctx_.desk;
    al->addWidget(Btn(QStringLiteral("Open in Greeks Engine"), [self, ds, desk] {
      // The dataset is selected before the switch, so it is already the current one when the other
      // screen opens.
      desk->select(ds);
      if (self) tn::app::Shell::go(self, "Greeks Engine");
    }));
  }
  if (job.certificate) {
    const std::string id = job.id, text = *job.certificate;
    al->addWidget(Btn(QStringLiteral("Save certificate\u2026"), [self, id, text] {
      if (!self) return;
      // The bytes are saved as they are, with an explicit length. The signature covers the exact
      // text, so even a harmless reformatting would make it fail.
      tn::app::saveBytes(self, QString::fromStdString("certificate-" + id + ".json"),
                         QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                         QStringLiteral("application/json"));
    }));
  }
  // The stretch counts as an item of the layout, so a count of 1 below means that no button was
  // added, and the row is left out.
  al->addStretch(1);
  if (al->count() > 1) blocks.push_back(actions);

  if (job.certificate) {
    const std::string& text = *job.certificate;
    const CertificateFields f = certificateFields(text, ctx_.desk.version());
    auto* body = new QWidget;
    auto* bl = new QVBoxLayout(body);
    bl->setContentsMargins(0, 0, 0, 0);
    bl->setSpacing(2);
    bl->addWidget(certRow(QStringLiteral("Result digest"), QString::fromStdString(f.resultDigest), this));
    bl->addWidget(certRow(QStringLiteral("Engine"), QString::fromStdString(f.engine), this));
    bl->addWidget(certRow(QStringLiteral("Recorded calls"), QString::number(f.calls), this));
    if (f.signedKey()) bl->addWidget(certRow(QStringLiteral("Signing key"), QString::fromStdString(f.signerKey), this));
    // For a job that is not hosted, the check runs inside this call, once per rebuild, so a slow
    // check function would hold up the drawing of the screen.
    const VerdictView v = verdictView(text, f.signedKey(), job.hosted, [this](std::string_view t) { return check(t); });
    auto* badges = new QWidget;
    auto* badgeRow = new QHBoxLayout(badges);
    badgeRow->setContentsMargins(0, 8, 0, 0);
    badgeRow->setSpacing(6);
    for (const auto& [label, tone] : v.badges) badgeRow->addWidget(Badge(label, tone));
    badgeRow->addStretch(1);
    bl->addWidget(badges);
    if (!v.line.isEmpty())
      bl->addWidget(new Label(v.line, [](const TnTokens& k) { return k.text(12, {.color = k.ink2}); }));
    blocks.push_back(CardBox(body, QStringLiteral("Certificate"),
                             QStringLiteral("A signed record of exactly what was computed: every input and output "
                                            "array hashed, the engine and the machine recorded.")));
    blocks.push_back(verifyCard(job));
    // This section gets the whole text, signature included, unlike the card above, which shows
    // only what was read from the signed body.
    blocks.push_back(new RawSection(QString::fromStdString(text)));
  }
  auto* column = new QWidget;
  auto* cl = new QVBoxLayout(column);
  cl->setContentsMargins(0, 0, 0, 0);
  cl->setSpacing(14);
  // The order of blocks is the order on screen, and adding each one to the layout makes column its
  // owner.
  for (QWidget* b : blocks) cl->addWidget(b);
  return new TnPage({column});
}

}  // namespace tn::desk
