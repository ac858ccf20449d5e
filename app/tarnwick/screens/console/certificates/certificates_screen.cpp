/*
 * Lists the certificates of recent batch jobs and checks a certificate file from this device
 * against the pinned root key. rebuild() runs on each notice of the controller and makes the page
 * anew, except for the verify panel, which is made once and moved from the old page to the new
 * one. chooseAndCheck() leads from the picked file through decoding and verification to
 * setCheckView(), which holds the outcome. recentPanel() shows a loading view until the shared
 * load is done and then has the page rebuilt.
 */
#include "certificates_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QStringDecoder>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/stacks.h"
#include "platform/files.h"
#include "screens/console/certificates/certificate_panel.h"
#include "screens/console/common/certificate_columns.h"
#include "screens/console/common/console_env.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loads.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/key_values.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// 64 shifted left by 20 bits is 67108864 bytes; pickFile gets it as the size limit.
constexpr qint64 kMaxCertificateBytes = qint64(64) << 20;

// For display only: IdCell is given the full value next to the shortened one.
QString cut(const QString& s, int n) { return s.size() > n ? s.left(n) + QStringLiteral("…") : s; }

QWidget* paragraph(const QWidget* themed, const QString& s) {
  auto* l = new QLabel(s);
  // Keeps the documentation address, which comes from the configuration, from being read as
  // markup.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAccessibleName(s);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, TnTokens::of(themed).ink2);
  l->setPalette(p);
  return l;
}

using app::column;

// The stretch takes up the rest of the row, so a button keeps its own width instead of filling the
// panel.
QWidget* leftAligned(QWidget* w) {
  auto* row = new QWidget;
  auto* l = new QHBoxLayout(row);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(w);
  l->addStretch(1);
  return row;
}

// The figures of a verified file: always from the signed body, never from the rest of the file.
QWidget* verdictView(const app::CertificateCheck& check) {
  const Json& body = check.body;
  // A missing key or a value that is not a string gives an empty string, so an incomplete body
  // leaves blank cells and does not throw.
  auto text = [](const Json& v, const char* key) -> std::string {
    if (!v.is_object()) return {};
    auto it = v.find(key);
    return it != v.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  const std::string digest = text(body, "result_digest");
  // contains() has to come first: body is const, and operator[] on a const Json must not be used
  // with a key that is not there.
  const Json engine = body.is_object() && body.contains("engine") ? body["engine"] : Json();
  const Json calls = body.is_object() && body.contains("calls") ? body["calls"] : Json();
  auto* digestCell = new IdCell(q(digest), cut(q(digest), 20));
  digestCell->setObjectName(QStringLiteral("tnCheckedDigest"));
  auto* kv = new TnKeyValues({
      {QStringLiteral("Result digest"), digestCell},
      {QStringLiteral("Engine"), q(text(engine, "version"))},
      {QStringLiteral("Recorded calls"), q(tnInt(double(calls.is_array() ? calls.size() : 0)))},
  });
  // Both rows are shown whichever way they went. A check that returns false ends up here as a Fail
  // row; only an exception leads to the note made by badNote.
  auto* box = column({checkLine(check.signatureOk, QStringLiteral("Signature matches the certificate body")),
                      checkLine(check.keyEndorsed, QStringLiteral("Signing key endorsed by the Tarnwick root"))},
                     0);
  // addSpacing is not part of QLayout, hence the cast. It holds only as long as column() lays its
  // widgets out with a QVBoxLayout.
  static_cast<QVBoxLayout*>(box->layout())->addSpacing(8);
  box->layout()->addWidget(kv);
  box->setObjectName(QStringLiteral("tnCheckVerdict"));
  return box;
}

QWidget* badNote(const QString& text) {
  auto* note = new TnNote({.text = text, .tone = TnTone::bad});
  note->setAccessibleName(text);
  return note;
}

}  // namespace

CertificatesScreen::CertificatesScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleCertificates"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  page_ = new TnPage(std::vector<QWidget*>{});
  l->addWidget(page_);

  // The verify panel is made once, so a notice of the controller never drops the outcome shown.
  auto* inner = new QWidget;
  // This is a layout, not a tick box: the introduction, the button and, last, the current outcome
  // stand in it.
  checkBox_ = new QVBoxLayout(inner);
  checkBox_->setContentsMargins(0, 0, 0, 0);
  checkBox_->setSpacing(10);
  checkBox_->addWidget(paragraph(this, QStringLiteral("Choose a certificate.json. The signature and the root endorsement "
                                                      "are checked here, on this device; nothing is uploaded.")));
  QPointer<CertificatesScreen> self(this);
  auto* choose = new TnButton({.label = QStringLiteral("Choose certificate.json"),
                               .onPressed = [self] {
                                 if (self) self->chooseAndCheck();
                               },
                               .icon = TnIcons::upload});
  choose->setAccessibleName(QStringLiteral("Choose certificate.json"));
  checkBox_->addWidget(leftAligned(choose));
  verifyPanel_ = new TnPanel({.title = QStringLiteral("Verify a certificate"), .child = inner});
  // Gives the panel an owner until rebuild() places it. It is hidden because a child outside any
  // layout would otherwise be drawn over the page.
  verifyPanel_->setParent(this);
  verifyPanel_->hide();

  app::subscribeRebuild(&app_, this);
  // Comes last, since it needs both page_ and verifyPanel_.
  rebuild();
}

// Takes ownership of view and deletes the one before it, so there is at most one outcome. The new
// view goes to the end of the layout, which is the place below the button that the old one has
// just left.
void CertificatesScreen::setCheckView(QWidget* view) {
  delete checkView_;
  checkView_ = view;
  checkBox_->addWidget(view);
}

// Failures are told apart by where they occur. Whatever goes wrong with the content is caught
// inside the callback and shown as "Not a valid certificate"; a failure to pick or read the file
// arrives at onFailed and is shown with its own text alone.
void CertificatesScreen::chooseAndCheck() {
  QPointer<CertificatesScreen> self(this);
  app::pickFile(this, {QStringLiteral("json")}, QStringLiteral("Choose certificate.json"),
                kMaxCertificateBytes) |
      tn::then(this,
               [self](const std::optional<app::PickedFile>& file) {
                 if (!self || !file) return;  // cancelled: the previous outcome stays
                 self->setCheckView(new TnLoading(QStringLiteral("Checking")));
                 try {
                   // Stateless makes a character cut off at the end of the file an error;
                   // otherwise the decoder would hold it back and wait for more bytes.
                   QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
                   // The text is not used again, but the line is needed: decoding takes place in
                   // this assignment, and hasError() has nothing to report before it.
                   const QString decoded = utf8(file->bytes);
                   if (utf8.hasError()) throw std::runtime_error("the file is not UTF-8 text");
                   // verify gets the bytes of the file unchanged. The parsed value serves only to
                   // test the shape, as writing it out again could alter spacing or number forms
                   // that the signature covers.
                   const std::string text = file->bytes.toStdString();
                   const std::optional<Json> parsed = parseJsonBounded(text);
                   // Valid JSON of another shape, such as [], is turned away here as well.
                   if (!parsed || !parsed->is_object())
                     throw std::runtime_error("the file is not a JSON object");
                   const app::CertificateCheck check = consoleEnv(self.data()).trust.verify(text);
                   self->setCheckView(verdictView(check));
                 } catch (const std::exception& e) {
                   self->setCheckView(badNote(QStringLiteral("Not a valid certificate: ") + failureQText(e)));
                 }
               }) |
      tn::onFailed(this, [self](const std::exception& e) {
        if (self) self->setCheckView(badNote(failureQText(e)));
      });
}

QWidget* CertificatesScreen::recentPanel() {
  app::AppController* a = &app_;
  // Read once for each rebuild, so all rows are measured against the same moment.
  const Time now = consoleEnv(app_).now();
  // Captures the controller and the time by value and not the screen, so the columns don't depend
  // on this function's locals.
  auto build = [a, now](const std::vector<Job>& rows) -> QWidget* {
    std::vector<TnColumn<Job>> cols = certificateColumns(a, now, QStringLiteral("Open"), 86);
    auto* table = new TnTable<Job>({.columns = std::move(cols),
                                    .rows = rows,
                                    .emptyText = QStringLiteral("No certificates in the last 7 days. Run a batch job, "
                                                                "or add certificate: true to a module request."),
                                    .minWidth = 620,
                                    .rowHeight = 24});
    table->setObjectName(QStringLiteral("tnRecentCertificates"));
    return table;
  };
  QFuture<std::vector<Job>> f = loadCertificates(app_);
  QWidget* content = nullptr;
  if (!f.isFinished()) {
    // One continuation per shared load (a later one would replace it): this page redraws when it is done.
    QPointer<CertificatesScreen> self(this);
    // Success and failure both just rebuild. That calls recentPanel() again, which then finds the
    // load finished and takes the other branch, where the rows or the error are shown.
    f | tn::then(this, [self](const std::vector<Job>&) {
      if (self) self->rebuild();
    }) | tn::onFailed(this, [self] {
      if (self) self->rebuild();
    });
    content = new TnLoading(QStringLiteral("Loading certificates"));
  } else {
    try {
      // result() throws again what the load failed with, which is why it stands inside the try.
      content = build(f.result());
    } catch (const std::exception& e) {
      // The job list failed: its text, and a way to ask again.
      const QString text = failureQText(e);
      auto* refresh = new TnButton({.label = QStringLiteral("Refresh"),
                                    .onPressed = [a] {
                                      a->invalidate("jobs");
                                      a->invalidate("certificates");
                                    },
                                    .small = true});
      refresh->setAccessibleName(QStringLiteral("Refresh"));
      content = new TnNote({.text = text, .tone = TnTone::bad, .trailing = refresh});
      content->setAccessibleName(text);
    }
  }
  return new TnPanel({.title = QStringLiteral("Recent certificates"),
                      .subtitle = QStringLiteral("From your batch jobs, kept 7 days"),
                      .child = content});
}

void CertificatesScreen::rebuild() {
  const QString description = QStringLiteral(
      "A signed record of exactly what was computed: SHA-256 of the dataset and of the output, the engine version and "
      "build hash, and every recorded call, signed with Ed25519 by a key the Tarnwick root endorses. Ask for one with "
      "certificate: true on any POST route; batch jobs always carry one.");
  auto* header = new TnPageHeader(
      {.title = QStringLiteral("Reproducibility Certificates"), .eyebrow = QStringLiteral("Module"), .description = description});
  header->setAccessibleName(QStringLiteral("Reproducibility Certificates"));

  const std::string docs = app_.config().certificateDocsUrl;
  // The same value fills the root key cell and the tnkey command below, so the key a user compares
  // is the key the command uses.
  const QString rootHex = q(consoleEnv(app_).trust.rootHex);
  auto* rootCell = new IdCell(rootHex, cut(rootHex, 32));
  rootCell->setObjectName(QStringLiteral("tnRootKey"));
  app::AppController* a = &app_;
  QWidget* rootBody = nullptr;
  // Without a usable documentation address, the sentence about comparing the key and the button
  // that opens the page are both left out.
  if (app::reservedAddress(docs)) {
    rootBody =
        column({paragraph(this, QStringLiteral("Ed25519, pinned in this app; tnkey verify takes it as its "
                                               "second argument.")),
                rootCell},
               10);
  } else {
    auto* docsButton = new TnButton({.label = q(docs),
                                     .onPressed =
                                         [a, docs] {
                                           // The platform may provide no way to open addresses;
                                           // the press then does nothing.
                                           if (a->platform().urls) a->platform().urls->open(QUrl(q(docs)));
                                         },
                                     .icon = TnIcons::ext,
                                     .kind = TnButtonKind::ghost});
    docsButton->setAccessibleName(q(docs));
    rootBody =
        column({paragraph(this, QStringLiteral("Ed25519, pinned in this app; tnkey verify takes it as its "
                                               "second argument. Compare it with ") +
                                    q(docs) + QStringLiteral(".")),
                rootCell, leftAligned(docsButton)},
               10);
  }
  auto* rootPanel = new TnPanel({.title = QStringLiteral("Root key"), .child = rootBody});
  auto* offline =
      new TnPanel({.title = QStringLiteral("Verify offline"),
                   .child = new TnCode({.text = QStringLiteral("# tnkey is installed beside Tarnwick\n"
                                                               "tnkey verify certificate.json ") +
                                                rootHex,
                                        .maxHeight = 320})});
  // Until the new split takes it over, the panel has no parent. Left in place, it would be deleted
  // with the old page, and verifyPanel_, checkBox_ and checkView_ would all dangle.
  verifyPanel_->setParent(nullptr);  // taken out of the old split before it is deleted
  page_->setChildren({header, new TnSplit({.mainChildren = {recentPanel()},
                                           .sideChildren = {verifyPanel_, rootPanel, offline},
                                           .sideWidth = 380})});
  // Changing a widget's parent hides it, so it has to be shown again on every rebuild; the first
  // time this also undoes the hide() in the constructor.
  verifyPanel_->show();
}

}  // namespace tn::console
