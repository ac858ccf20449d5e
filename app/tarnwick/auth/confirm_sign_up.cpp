// "Confirm your e-mail address": the code the sign-up e-mailed.

#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_design_system/field.h"

namespace tn::app {

// The card shows where the code went (codeSentTo), whereas the confirmation itself is sent for
// flow_.email, so only the code is passed on.
SignInCard* buildConfirmSignUp(ConsoleSignIn& flow) {
  const SignInFlow& f = flow.flow();
  auto* card = new SignInCard(QStringLiteral("Confirm your e-mail address"),
                              QString::fromStdString("We sent a code to " + f.codeSentTo +
                                                     ". Enter it to finish creating your account."));
  TnField* code = card->addField({.label = QStringLiteral("Code"), .keyboardType = TnKeyboard::digits});
  const auto submit = [&flow, card, code] {
    if (flow.flow().busy) return;
    // Only an empty code is refused on the card; its length and content are left to the service,
    // and spaces around a pasted code are trimmed.
    if (code->text().trimmed().isEmpty()) return card->setNote(checks::kEmailCode, TnTone::bad);
    const std::string c = code->text().trimmed().toStdString();
    code->setText({});
    flow.confirmSignUp(c);
  };
  // The handler can be set only now, since submit captures the field that addField returned.
  code->setProps({.label = QStringLiteral("Code"), .keyboardType = TnKeyboard::digits,
                  .onSubmitted = [submit](const QString&) { submit(); }});
  card->setNote(f.note, f.noteTone);
  card->addButton(QStringLiteral("Confirm"), TnButtonKind::primary, submit, f.busy);
  card->addTextButton(QStringLiteral("Send a new code"), [&flow] { flow.resendSignUpCode(); });
  card->finish();
  return card;
}

}  // namespace tn::app
