// "Create your account": work e-mail and a password typed twice.

#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_design_system/field.h"

namespace tn::app {

// The button and the second password field share one submit function, which checks the e-mail
// first, then the two passwords, and calls the flow only when both pass. It holds the flow by
// reference, so the flow must outlive the card.
SignInCard* buildSignUp(ConsoleSignIn& flow) {
  const SignInFlow& f = flow.flow();
  auto* card = new SignInCard(QStringLiteral("Create your account"),
                              QStringLiteral("Use your work e-mail address. We send a code to confirm it."));
  TnField* email = card->addField({.label = QStringLiteral("Work e-mail"), .keyboardType = TnKeyboard::email});
  email->setText(QString::fromStdString(f.email));
  TnField* password = card->addField({.label = QStringLiteral("Password"), .obscure = true});
  TnField* again = card->addField({.label = QStringLiteral("Repeat password"), .obscure = true});
  const auto submit = [&flow, card, email, password, again] {
    // Asked again at each submit, since the flow may have become busy after the card was built.
    if (flow.flow().busy) return;
    const QString e = email->text().trimmed();
    if (e.isEmpty()) return card->setNote(checks::kEmail, TnTone::bad);
    if (!checks::newPasswordAgrees(card, password, again)) return;
    std::string pw = password->text().toStdString();
    // The password is already copied out; both fields are emptied before the flow starts its work.
    password->setText({});
    again->setText({});
    flow.signUp(e.toStdString(), std::move(pw));
  };
  // Set only now because the handler needs the pointer to this field, which addField returns.
  again->setProps({.label = QStringLiteral("Repeat password"), .obscure = true,
                   .onSubmitted = [submit](const QString&) { submit(); }});
  card->setNote(f.note, f.noteTone);
  card->addButton(QStringLiteral("Create account"), TnButtonKind::primary, submit, f.busy);
  card->addTextButton(QStringLiteral("I have an account"), [&flow] { flow.show("sign-in"); });
  card->finish();
  return card;
}

}  // namespace tn::app
