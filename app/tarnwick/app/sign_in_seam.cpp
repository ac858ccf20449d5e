/*
 * The futures handed out here are already finished, so a caller's continuation has nothing to wait
 * for, and sign-out only moves the controller's phase.
 */
#include "app/sign_in_seam.h"

#include <QPromise>

#include "app/controller.h"

namespace tn::app {

QFuture<void> SignIn::freshen() {
  QPromise<void> p;
  p.start();
  p.finish();
  return p.future();
}

QFuture<RestoreResult> NoSignIn::restore(const StartOptions&) {
  QPromise<RestoreResult> p;
  p.start();
  p.addResult(RestoreResult{});
  p.finish();
  return p.future();
}

void NoSignIn::signOut(QString reason) {
  // Before attach there is no controller, and the call does nothing.
  if (app_ != nullptr) app_->setPhase(Phase::signedOut, std::move(reason));
}

}  // namespace tn::app
