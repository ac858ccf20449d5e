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
  finishWithCodeEntry(card, flow, QStringLiteral("Finish set-up"));
  return card;
}

}  // namespace tn::app
