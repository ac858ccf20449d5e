// "Enter your code": the six digits of the authenticator app.

#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_design_system/field.h"

namespace tn::app {

SignInCard* buildSecondFactor(ConsoleSignIn& flow) {
  const SignInFlow& f = flow.flow();
  // While a challenge is pending its own address is shown, since that is the account the code
  // belongs to; the flow's address is the fallback.
  const std::string email = f.challenge ? f.challenge->email : f.email;
  auto* card = new SignInCard(QStringLiteral("Enter your code"),
                              QString::fromStdString("Open your authenticator app and enter the 6-digit code for "
                                                     "Tarnwick (" + email + ")."));
  finishWithCodeEntry(card, flow, QStringLiteral("Verify"));
  return card;
}

}  // namespace tn::app
