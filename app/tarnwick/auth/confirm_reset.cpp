// "Choose a new password": the e-mailed code and the new password typed twice. It never tells whether an

#include "tn_design_system/field.h"
// account exists for the address.
#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"

namespace tn::app {

// Both the button and the last field run the same submit handler; the address is not asked for
// again because completeReset uses the one kept in the flow.
SignInCard* buildConfirmReset(ConsoleSignIn& flow) {
  const SignInFlow& f = flow.flow();
  auto* card = new SignInCard(QStringLiteral("Choose a new password"),
                              QString::fromStdString("If an account exists for " + f.email + ", we sent a code to it."));
  TnField* code = card->addField({.label = QStringLiteral("Code"), .keyboardType = TnKeyboard::digits});
  TnField* password = card->addField({.label = QStringLiteral("New password"), .obscure = true});
  TnField* again = card->addField({.label = QStringLiteral("Repeat new password"), .obscure = true});
  const auto submit = [&flow, card, code, password, again] {
    if (flow.flow().busy) return;
    // The code is checked before the passwords: a missing code then leaves both password fields
    // filled, while a mismatch found by newPasswordAgrees empties them.
    if (code->text().trimmed().isEmpty()) return card->setNote(checks::kEmailCode, TnTone::bad);
    if (!checks::newPasswordAgrees(card, password, again)) return;
    // Both values are taken out before the three fields are emptied, and the password is moved on
    // to the flow instead of being copied again.
    std::string pw = password->text().toStdString();
    const std::string c = code->text().trimmed().toStdString();
    code->setText({});
    password->setText({});
    again->setText({});
    flow.completeReset(c, std::move(pw));
  };
  again->setProps({.label = QStringLiteral("Repeat new password"), .obscure = true,
                   .onSubmitted = [submit](const QString&) { submit(); }});
  card->setNote(f.note, f.noteTone);
  card->addButton(QStringLiteral("Set password"), TnButtonKind::primary, submit, f.busy);
  // Despite its name this call fits here too: on the "confirm-reset" screen it starts the password
  // reset again, which sends a reset code.
  card->addTextButton(QStringLiteral("Send a new code"), [&flow] { flow.resendSignUpCode(); });
  card->finish();
  return card;
}

}  // namespace tn::app
