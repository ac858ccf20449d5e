// "Reset your password": the account's e-mail address.

#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_design_system/field.h"

namespace tn::app {

// The address is prefilled from the flow, so one typed on an earlier attempt is still there. Enter
// in the field and the button run the same submit.
SignInCard* buildReset(ConsoleSignIn& flow) {
  const SignInFlow& f = flow.flow();
  auto* card = new SignInCard(
      QStringLiteral("Reset your password"),
      QStringLiteral("Enter the e-mail address of your account. We send a code to choose a new password."));
  TnField* email = card->addField({.label = QStringLiteral("E-mail"), .keyboardType = TnKeyboard::email});
  email->setText(QString::fromStdString(f.email));
  // Enter can arrive while a request is running, so the live busy flag is checked here and not
  // only shown on the button.
  const auto submit = [&flow, card, email] {
    if (flow.flow().busy) return;
    const QString e = email->text().trimmed();
    if (e.isEmpty()) return card->setNote(checks::kEmail, TnTone::bad);
    flow.beginReset(e.toStdString());
  };
  // The handler captures the field, so it can only be set once the field exists; the label and
  // keyboard are passed again because the props are given as a whole.
  email->setProps({.label = QStringLiteral("E-mail"), .keyboardType = TnKeyboard::email,
                   .onSubmitted = [submit](const QString&) { submit(); }});
  card->setNote(f.note, f.noteTone);
  card->addButton(QStringLiteral("Send code"), TnButtonKind::primary, submit, f.busy);
  card->addButton(QStringLiteral("Back"), TnButtonKind::ghost, [&flow] { flow.back(); });
  card->finish();
  return card;
}

}  // namespace tn::app
