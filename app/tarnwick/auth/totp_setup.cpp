// "Set up your authenticator app": the QR code of the key URI, the key in groups of four, and the first code.

#include "auth/console_sign_in.h"
#include "auth/qr.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_design_system/field.h"

namespace tn::app {

namespace {

QString grouped(const std::string& secret) {
  QString out;
  for (std::size_t i = 0; i < secret.size(); ++i) {
    if (i > 0 && i % 4 == 0) out += ' ';
    out += QChar(secret[i]);
  }
  return out;
}

}  // namespace

SignInCard* buildTotpSetup(ConsoleSignIn& flow) {
  const SignInFlow& f = flow.flow();
  auto* card = new SignInCard(
      QStringLiteral("Set up your authenticator app"),
      QStringLiteral("Every Tarnwick account signs in with a code from an authenticator app. Scan this QR code with "
                     "the app, or type the key into it, then enter the code it shows."));
  if (f.enrolment) {
    auto* qr = new QrCodeView(f.enrolment->keyUri());
    card->addWidget(qr);
    // Selectable, never put on the clipboard by a button: it is a secret.
    auto* key = new CardText(grouped(f.enrolment->secret), [](const TnTokens& t) { return t.mono(13, t.ink); });
    key->setObjectName(QStringLiteral("key"));
    key->setAccessibleName(QStringLiteral("Key"));
    key->setTextInteractionFlags(Qt::TextSelectableByMouse);
    card->addWidget(key);
  }
  TnField* code = card->addField({.label = QStringLiteral("Code"), .keyboardType = TnKeyboard::digits, .maxLength = 6});
  const auto submit = [&flow, card, code] {
    if (flow.flow().busy) return;
    if (!checks::isSixDigits(code->text())) return card->setNote(checks::kTotp, TnTone::bad);
    const std::string c = code->text().trimmed().toStdString();
    code->setText({});
    flow.submitCode(c);
  };
  code->setProps({.label = QStringLiteral("Code"), .keyboardType = TnKeyboard::digits,
                  .onSubmitted = [submit](const QString&) { submit(); }, .maxLength = 6});
  card->setNote(f.note, f.noteTone);
  card->addButton(QStringLiteral("Finish set-up"), TnButtonKind::primary, submit, f.busy);
  card->addButton(QStringLiteral("Back"), TnButtonKind::ghost, [&flow] { flow.back(); });
  card->finish();
  return card;
}

}  // namespace tn::app
