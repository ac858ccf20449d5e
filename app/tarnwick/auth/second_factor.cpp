// "Enter your code": the six digits of the authenticator app.

#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_design_system/field.h"

namespace tn::app {

SignInCard* buildSecondFactor(ConsoleSignIn& flow) {
  const SignInFlow& f = flow.flow();
  const std::string email = f.challenge ? f.challenge->email : f.email;
  auto* card = new SignInCard(QStringLiteral("Enter your code"),
                              QString::fromStdString("Open your authenticator app and enter the 6-digit code for "
                                                     "Tarnwick (" + email + ")."));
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
  card->addButton(QStringLiteral("Verify"), TnButtonKind::primary, submit, f.busy);
  card->addButton(QStringLiteral("Back"), TnButtonKind::ghost, [&flow] { flow.back(); });
  card->finish();
  return card;
}

}  // namespace tn::app
