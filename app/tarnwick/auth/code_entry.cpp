// The parts several sign-in cards share: the authenticator code entry and the new password typed twice.
#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"

namespace tn::app {

// The field is added without a submit handler first because submit captures the field's pointer;
// setProps then repeats its properties with the handler added.
void finishWithCodeEntry(SignInCard* card, ConsoleSignIn& flow, const QString& submitLabel) {
  const SignInFlow& f = flow.flow();
  TnField* code =
      card->addField({.label = QStringLiteral("Code"), .keyboardType = TnKeyboard::digits, .maxLength = 6});
  const auto submit = [&flow, card, code] {
    // Submitting from the field comes here as well as the button, so a request under way has to be
    // checked for here.
    if (flow.flow().busy) return;
    if (!checks::isSixDigits(code->text())) return card->setNote(checks::kTotp, TnTone::bad);
    const std::string c = code->text().trimmed().toStdString();
    // The code is copied before the field is emptied, so a used code does not stay on the card.
    code->setText({});
    flow.submitCode(c);
  };
  code->setProps({.label = QStringLiteral("Code"),
                  .keyboardType = TnKeyboard::digits,
                  .onSubmitted = [submit](const QString&) { submit(); },
                  .maxLength = 6});
  card->setNote(f.note, f.noteTone);
  card->addButton(submitLabel, TnButtonKind::primary, submit, f.busy);
  card->addButton(QStringLiteral("Back"), TnButtonKind::ghost, [&flow] { flow.back(); });
  card->finish();
}

// An empty first field is reported without touching either field; two different entries empty
// both, so the user types the pair afresh.
bool checks::newPasswordAgrees(SignInCard* card, TnField* password, TnField* again) {
  if (password->text().isEmpty()) {
    card->setNote(checks::kPassword, TnTone::bad);
    return false;
  }
  if (password->text() != again->text()) {
    password->setText({});
    again->setText({});
    card->setNote(checks::kDiffer, TnTone::bad);
    return false;
  }
  return true;
}

}  // namespace tn::app
