/*
 * Keeps one sign-in card in the middle cell of a three by three grid whose outer rows and columns
 * take the spare space. Signals from the flow and the controller only schedule a rebuild, which
 * picks a screen name from the flow and the phase, then replaces the card if its key has changed.
 * The constructor rebuilds directly, so a card is there before the event loop runs.
 */
#include "auth/sign_in_view.h"

#include <QGridLayout>
#include <QPainter>
#include <QTimer>

#include "app/controller.h"
#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"

namespace tn::app {

SignInView::SignInView(ConsoleSignIn& flow, AppController& app, QWidget* parent)
    : QWidget(parent), flow_(flow), app_(app) {
  auto* grid = new QGridLayout(this);
  grid->setContentsMargins(24, 24, 24, 24);
  grid->setRowStretch(0, 1);
  grid->setRowStretch(2, 1);
  grid->setColumnStretch(0, 1);
  grid->setColumnStretch(2, 1);
  connect(&flow_, &ConsoleSignIn::flowChanged, this, &SignInView::scheduleRebuild);
  connect(&app_, &AppController::changed, this, &SignInView::scheduleRebuild);
  rebuild();
}

void SignInView::scheduleRebuild() {
  if (pending_) return;
  pending_ = true;
  QTimer::singleShot(0, this, [this] {
    // Cleared before the rebuild, so that a change signalled while it runs schedules another one
    // instead of being dropped.
    pending_ = false;
    rebuild();
  });
}

void SignInView::rebuild() {
  const SignInFlow& f = flow_.flow();
  std::string name = f.screen;
  const Phase phase = app_.phase();
  if (!f.example) {
    // A stale step of another phase shows the sign-in card.
    const bool signingIn = name == "second-factor" || name == "totp-setup";
    if (signingIn && phase != Phase::signingIn) name = "sign-in";
    if (name == "onboarding" && phase != Phase::onboarding) name = "sign-in";
    // This comes last and overrides any step: a flow still at "totp-setup" in the onboarding phase
    // becomes "sign-in" above and "onboarding" here.
    if (phase == Phase::onboarding) name = "onboarding";
  }
  // The same screen with the same flow keeps its widgets (and what the user is typing), except for the
  // busy state and the note, which need a new card.
  const QString key = QString::fromStdString(name) + '|' + f.note + '|' + (f.busy ? "1" : "0") +
                      (f.enrolment ? "e" : "") + QString::fromStdString(f.codeSentTo);
  if (card_ != nullptr && property("key").toString() == key) return;
  setProperty("key", key);
  SignInCard* card = nullptr;
  if (name == "second-factor") {
    card = buildSecondFactor(flow_);
  } else if (name == "totp-setup") {
    card = buildTotpSetup(flow_);
  } else if (name == "sign-up") {
    card = buildSignUp(flow_);
  } else if (name == "confirm-sign-up") {
    card = buildConfirmSignUp(flow_);
  } else if (name == "reset") {
    card = buildReset(flow_);
  } else if (name == "confirm-reset") {
    card = buildConfirmReset(flow_);
  } else if (name == "onboarding") {
    card = buildOnboarding(flow_, app_);
  } else {
    name = "sign-in";
    card = buildSignIn(flow_, app_);
  }
  if (card_ != nullptr) {
    // Deletion waits for the event loop, so the old card is hidden now and does not share the cell
    // with the new one.
    card_->hide();
    card_->deleteLater();
  }
  card_ = card;
  shown_ = name;
  card->setObjectName(QString::fromStdString(name));
  static_cast<QGridLayout*>(layout())->addWidget(card, 1, 1, Qt::AlignCenter);
  card->show();
}

void SignInView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), TnTokens::of(this).chromeBg);
}

}  // namespace tn::app
