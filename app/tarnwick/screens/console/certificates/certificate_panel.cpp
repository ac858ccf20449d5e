/*
 * Loads the certificate of one job and lays it out as fields on the left, checks on the right and
 * the raw text below on request. redraw() replaces the whole content with a new Loaded, which
 * calls build() with the reply. What must survive a redraw, the result of the device's own check
 * and the raw text switch, is kept in the panel. The buttons in the content change that state
 * through a queued call that ends in another redraw().
 */
#include "certificate_panel.h"

#include <QBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QResizeEvent>

#include "app/controller.h"
#include "screens/console/common/console_env.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loaded.h"
#include "screens/console/common/loads.h"
#include "tn_core/format.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/key_values.h"
#include "tn_design_system/note.h"
#include "tn_design_system/tokens.h"
#include "tn_engine/local_cert_check.h"

namespace tn::console {

namespace {

// Yields a null value for a missing key or a non-object, so lookups can be chained, as in
// member(member(fields, "engine"), "version"), without a throw. The result refers into v: v has to
// outlive it, so don't keep the result of a call on a temporary.
const Json& member(const Json& v, const char* key) {
  // Static, because a reference to it is returned.
  static const Json none;
  if (!v.is_object()) return none;
  auto it = v.find(key);
  return it == v.end() ? none : *it;
}

// A number, null or object gives an empty string here, where get<std::string>() would throw.
QString text(const Json& v) { return v.is_string() ? q(v.get<std::string>()) : QString(); }

// Text of exactly n characters is left alone; a 64-character key cut at 24 comes out as 24
// characters and the ellipsis.
QString cut(const QString& s, int n) { return s.size() > n ? s.left(n) + QStringLiteral("…") : s; }

// Wrapping plain text in the muted ink of the theme.
QWidget* paragraph(const QWidget* themed, const QString& s) {
  const TnTokens& t = TnTokens::of(themed);
  auto* l = new QLabel(s);
  // A QLabel guesses the format by default, so a string that looks like HTML would be drawn as
  // markup.
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAccessibleName(s);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, t.ink3);
  l->setPalette(p);
  QFont f = l->font();
  f.setPointSizeF(9.5);
  l->setFont(f);
  return l;
}

// Two columns side by side from 900 units, stacked below.
class Columns : public QWidget {
 public:
  Columns(QWidget* left, QWidget* right) {
    box_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    box_->setContentsMargins(0, 0, 0, 0);
    box_->addWidget(left, 1, Qt::AlignTop);
    box_->addWidget(right, 1, Qt::AlignTop);
    // Sets direction, spacing and the property from the initial width, so they agree with each
    // other before the first resize event.
    apply(width());
  }
  bool stacked() const { return box_->direction() == QBoxLayout::TopToBottom; }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    apply(e->size().width());
    QWidget::resizeEvent(e);
  }

 private:
  void apply(int w) {
    // At 899 the columns stack; at 900 they stand side by side.
    const bool stack = w < 900;
    box_->setDirection(stack ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    box_->setSpacing(stack ? 16 : 24);
    setProperty("tnStacked", stack);
  }
  QBoxLayout* box_;
};

}  // namespace

// The verdict is written out as well as coloured, and the accessible name joins it to the label,
// as in "Fail: Signature matches the certificate body".
QWidget* checkLine(bool passed, const QString& label) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 3, 0, 3);
  l->setSpacing(8);
  const QString verdict = passed ? QStringLiteral("Pass") : QStringLiteral("Fail");
  l->addWidget(new TnBadge({.text = verdict, .tone = passed ? TnTone::ok : TnTone::bad}));
  l->addWidget(new TextLine(label, [](const TnTokens& t) { return t.text(13); }), 1);
  w->setObjectName(QStringLiteral("tnCheckLine"));
  w->setAccessibleName(verdict + QStringLiteral(": ") + label);
  return w;
}

// Falls through to the "certificate" object when the text is missing, has no signed body, or has a
// body that does not parse to an object. With neither source the result is an empty object, never
// null, so the fields shown are simply blank.
Json certificateFields(const Json& reply) {
  const Json& raw = member(reply, "certificate_text");
  if (raw.is_string()) {
    if (auto body = signedBodyOf(raw.get_ref<const std::string&>())) {
      std::optional<Json> parsed = parseJsonBounded(*body);
      if (parsed && parsed->is_object()) return std::move(*parsed);
    }
  }
  const Json& c = member(reply, "certificate");
  return c.is_object() ? c : Json::object();
}

CertificatePanel::CertificatePanel(app::AppController& app, std::string jobId, QWidget* parent)
    : QWidget(parent), app_(app), jobId_(std::move(jobId)) {
  setObjectName(QStringLiteral("tnCertificatePanel"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // The layout must exist by now: redraw() adds the content through layout().
  redraw();
}

void CertificatePanel::redraw() {
  // Deleting the widget also takes it out of the layout. On the first call content_ is null and
  // this does nothing. It must not run directly from a button inside the content, as that button
  // would be destroyed during its own click.
  delete content_;
  content_ = new Loaded<Json>(loadCertificate(app_, jobId_), [this](const Json& r) { return build(r); },
                              QStringLiteral("Checking the certificate"));
  layout()->addWidget(content_);
}

QWidget* CertificatePanel::build(const Json& reply) {
  // A copy owned by this function; calls below refers into it.
  const Json fields = certificateFields(reply);
  const std::string rootHex = app_.extension<ConsoleEnv>().trust.rootHex;
  QPointer<CertificatePanel> self(this);
  // Takes a change to the panel's state, applies it on a later turn of the event loop and redraws.
  // Whoever sets state through it need not call redraw(). The panel may be gone by then, so self
  // is tested again inside the queued call.
  auto later = [self](std::function<void(CertificatePanel&)> f) {
    // Deferred: the control that asks is part of what the redraw replaces.
    QMetaObject::invokeMethod(
        self.data(), [self, f] { if (self) { f(*self); self->redraw(); } }, Qt::QueuedConnection);
  };

  auto* left = new QWidget;
  auto* lv = new QVBoxLayout(left);
  lv->setContentsMargins(0, 0, 0, 0);
  lv->setSpacing(8);
  lv->addWidget(new TextLine(QStringLiteral("Certificate"), [](const TnTokens& t) { return t.text(13.5, {.w = 600}); }));
  lv->addWidget(paragraph(this, QStringLiteral(
      "A signed record of exactly what was computed: the inputs, the outputs and the engine, hashed and signed.")));
  const QString digest = text(member(fields, "result_digest"));
  const QString signer = text(member(member(fields, "signer"), "key"));
  const Json& calls = member(fields, "calls");
  // The first of "created", "time" and "issued" that is present and not null wins. A reply with
  // both "time" and "issued" shows "time"; one with none of them leaves the row blank.
  Json issued = member(fields, "created");
  if (issued.is_null()) issued = member(fields, "time");
  if (issued.is_null()) issued = member(fields, "issued");
  auto* digestCell = new IdCell(digest);
  digestCell->setObjectName(QStringLiteral("tnCertDigest"));
  digestCell->setAccessibleName(digest);
  lv->addWidget(new TnKeyValues({
      {QStringLiteral("Result digest"), digestCell},
      {QStringLiteral("Engine"), text(member(member(fields, "engine"), "version"))},
      {QStringLiteral("Recorded calls"), QString::number(calls.is_array() ? calls.size() : 0)},
      {QStringLiteral("Signing key"), new IdCell(signer, cut(signer, 24))},
      {QStringLiteral("Root key"), new IdCell(q(rootHex), cut(q(rootHex), 24))},
      {QStringLiteral("Issued"), issued.is_null() ? QString() : q(tnWhen(FmtValue(issued)))},
  }));

  auto* right = new QWidget;
  auto* rv = new QVBoxLayout(right);
  rv->setContentsMargins(0, 0, 0, 0);
  rv->setSpacing(6);
  rv->addWidget(new TextLine(QStringLiteral("Checks"), [](const TnTokens& t) { return t.text(13.5, {.w = 600}); }));
  rv->addWidget(paragraph(this, QStringLiteral("Run by the Tarnwick backend, and again on this device.")));
  const Json& check = member(reply, "check");
  // Only the boolean true passes: a text "true" is no verdict.
  auto passed = [&](const char* key) { const Json& v = member(check, key); return v.is_boolean() && v.get<bool>(); };
  // An error text takes the place of all three rows. Without this branch the missing verdicts
  // would show as three failed checks, though nothing had been checked.
  if (member(check, "error").is_string()) {
    auto* note = new TnNote({.text = text(member(check, "error")), .tone = TnTone::warn});
    note->setAccessibleName(text(member(check, "error")));
    rv->addWidget(note);
  } else {
    // A verdict missing from the reply counts as false and shows as Fail.
    rv->addWidget(checkLine(passed("signature_valid"), QStringLiteral("Signature matches the certificate body")));
    rv->addWidget(checkLine(passed("key_endorsed_by_root"), QStringLiteral("Signing key endorsed by the Tarnwick root")));
    rv->addWidget(checkLine(passed("root_pinned"), QStringLiteral("Root key is the published one")));
  }
  // The button is there until the check has given a result or an error. Neither is ever cleared,
  // so one panel runs the check to an end once.
  if (!localCheck_ && !localError_) {
    // Copied, because reply is only a reference and the button is pressed long after build() has
    // returned.
    const std::string certText = member(reply, "certificate_text").is_string()
                                     ? member(reply, "certificate_text").get<std::string>()
                                     : std::string();
    app::AppController* app = &app_;
    auto* verify = new TnButton({.label = QStringLiteral("Verify on this device"),
                                 .onPressed = [later, app, certText] {
                                   later([app, certText](CertificatePanel& p) {
                                     try {
                                       // If verify throws, localCheck_ stays empty and localError_
                                       // is set, so just one of the two is filled. The redraw
                                       // after this change then shows that one and drops the
                                       // button.
                                       p.localCheck_ = app->extension<ConsoleEnv>().trust.verify(certText);
                                     } catch (const std::exception& e) {
                                       p.localError_ = failureQText(e);
                                     }
                                   });
                                 },
                                 .kind = TnButtonKind::ghost,
                                 .small = true});
    verify->setAccessibleName(QStringLiteral("Verify on this device"));
    rv->addWidget(verify, 0, Qt::AlignLeft);
  }
  if (localCheck_) {
    rv->addWidget(checkLine(localCheck_->signatureOk, QStringLiteral("Signature (this device)")));
    rv->addWidget(checkLine(localCheck_->keyEndorsed, QStringLiteral("Endorsement by the root (this device)")));
  }
  if (localError_) {
    auto* note = new TnNote({.text = *localError_, .tone = TnTone::warn});
    note->setAccessibleName(*localError_);
    rv->addWidget(note);
  }
  rv->addSpacing(6);
  rv->addWidget(new TextLine(QStringLiteral("Verify it yourself"), [](const TnTokens& t) { return t.text(12.5, {.w = 600}); }));
  // Only what the project ships: tnkey is installed beside the application. It checks what this device
  // checks, without an account; the documentation page is named only where one is configured.
  const std::string docs = app_.config().certificateDocsUrl;
  // The command stands in a code block of its own, as on the certificates page: the root key is one long
  // word, which a wrapped paragraph cannot lay out.
  const QString command = QStringLiteral("tnkey verify certificate.json ") + q(consoleEnv(app_).trust.rootHex);
  rv->addWidget(paragraph(this, QStringLiteral("1. Download certificate.json.")));
  rv->addWidget(paragraph(this, QStringLiteral("2. Run tnkey, installed beside Tarnwick:")));
  auto* code = new TnCode({.text = command, .maxHeight = 120});
  code->setAccessibleName(command);
  rv->addWidget(code);
  rv->addWidget(paragraph(this, QStringLiteral("It checks the signature, the endorsement by the root and that the "
                                               "recorded calls fold to the certificate's result digest; it ends "
                                               "with an error when any of them does not.")));
  if (!app::reservedAddress(docs))
    rv->addWidget(paragraph(this, QStringLiteral("3. Compare the root key with the one published at ") + q(docs) +
                                      QStringLiteral(".")));

  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(10);
  auto* columns = new Columns(left, right);
  columns->setObjectName(QStringLiteral("tnCertColumns"));
  v->addWidget(columns);
  const QString toggleText = showRaw_ ? QStringLiteral("Hide the raw certificate") : QStringLiteral("Raw certificate");
  // Only flips the flag; the redraw that follows picks the new label and adds or leaves out the
  // raw text.
  auto* toggle = new TnButton({.label = toggleText,
                               .onPressed = [later] { later([](CertificatePanel& p) { p.showRaw_ = !p.showRaw_; }); },
                               .kind = TnButtonKind::ghost,
                               .small = true});
  toggle->setAccessibleName(toggleText);
  v->addWidget(toggle, 0, Qt::AlignLeft);
  // Shown as it came in the reply, including what lies outside the signed body that the fields
  // above are read from.
  if (showRaw_) v->addWidget(new TnCode({.text = text(member(reply, "certificate_text")), .maxHeight = 320}));
  return box;
}

}  // namespace tn::console
