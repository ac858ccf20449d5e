// "Sign in to Tarnwick": e-mail and password; also the signed-out screen with its reason.

#include "app/controller.h"
#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_design_system/field.h"

namespace tn::app {

// Surrounding spaces are tolerated, so " 123456 " passes, but the argument itself is left as it
// was. The range test accepts ASCII digits only; digits of other scripts fail.
bool checks::isSixDigits(const QString& code) {
  const QString c = code.trimmed();
  if (c.size() != 6) return false;
  for (const QChar ch : c)
    if (ch < '0' || ch > '9') return false;
  return true;
}

SignInCard* buildSignIn(ConsoleSignIn& flow, AppController& app) {
  const SignInFlow& f = flow.flow();
  auto* card = new SignInCard(QStringLiteral("Sign in to Tarnwick"), {});
  TnField* email = card->addField({.label = QStringLiteral("E-mail"), .keyboardType = TnKeyboard::email});
  email->setText(QString::fromStdString(f.email));
  TnField* password = card->addField({.label = QStringLiteral("Password"), .obscure = true});
  // Shared by Enter in the password field and the button. The address is trimmed, the password is
  // not, because spaces can be part of it.
  const auto submit = [&flow, card, email, password] {
    if (flow.flow().busy) return;
    const QString e = email->text().trimmed();
    if (e.isEmpty()) return card->setNote(checks::kEmail, TnTone::bad);
    if (password->text().isEmpty()) return card->setNote(checks::kPassword, TnTone::bad);
    // The text is copied out before the field is emptied; the other order would send an empty
    // password. The copy is then moved into the step, and a failed attempt needs the password
    // typed again.
    std::string pw = password->text().toStdString();
    password->setText({});
    flow.submitPassword(e.toStdString(), std::move(pw));
  };
  TnField::Props p{.label = QStringLiteral("Password"), .obscure = true, .onSubmitted = [submit](const QString&) { submit(); }};
  password->setProps(p);
  card->setNote(f.note, f.noteTone);
  card->addButton(QStringLiteral("Sign in"), TnButtonKind::primary, submit, f.busy);
  // Offered only when the run started in a local mode. The mode is captured by value, so the
  // button does not depend on the optional later.
  if (app.startedLocal()) {
    const LocalMode mode = *app.startedLocal();
    card->addButton(QStringLiteral("Back to the desk"), TnButtonKind::ghost, [&app, mode] { app.enterLocal(mode); });
  }
  card->addTextButton(QStringLiteral("Forgot your password?"), [&flow, email] {
    flow.show("reset");
    (void)email;
  });
  card->addTextButton(QStringLiteral("Create an account"), [&flow] { flow.show("sign-up"); });
  card->finish();
  return card;
}

}  // namespace tn::app
