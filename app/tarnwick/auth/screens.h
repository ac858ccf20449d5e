// The builders of the sign-in screens, one per file, each a SignInCard wired to the flow's steps.
#pragma once

class QString;
class QWidget;
class TnField;

namespace tn::app {

class AppController;
class ConsoleSignIn;
class SignInCard;

SignInCard* buildSignIn(ConsoleSignIn& flow, AppController& app);
SignInCard* buildSecondFactor(ConsoleSignIn& flow);
SignInCard* buildTotpSetup(ConsoleSignIn& flow);
SignInCard* buildSignUp(ConsoleSignIn& flow);
SignInCard* buildConfirmSignUp(ConsoleSignIn& flow);
SignInCard* buildReset(ConsoleSignIn& flow);
SignInCard* buildConfirmReset(ConsoleSignIn& flow);
SignInCard* buildOnboarding(ConsoleSignIn& flow, AppController& app);

// The end of a card that asks for the authenticator's six digits: the code field, the note, the submit button
// with its label, Back, and the card finished.
void finishWithCodeEntry(SignInCard* card, ConsoleSignIn& flow, const QString& submitLabel);

// The checks before anything is sent; an empty text when the value passes.
namespace checks {
const char* const kEmail = "Enter your e-mail address.";
const char* const kPassword = "Enter your password.";
const char* const kDiffer = "The two passwords differ.";
const char* const kTotp = "Enter the 6 digits your authenticator app shows.";
const char* const kEmailCode = "Enter the code from the e-mail.";
bool isSixDigits(const QString& code);
// A new password typed twice: false with the card's note set (both fields emptied when they differ).
bool newPasswordAgrees(SignInCard* card, TnField* password, TnField* again);
}  // namespace checks

}  // namespace tn::app
