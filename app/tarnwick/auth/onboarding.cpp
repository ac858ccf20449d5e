// "What data will your firm compute on?": the firm admin records the data-use attestation once; "Not now"
// leaves it for later.
#include <memory>

#include "app/controller.h"
#include "auth/console_sign_in.h"
#include "auth/screens.h"
#include "auth/sign_in_card.h"
#include "tn_api/attestation_labels.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"

namespace tn::app {

namespace {

// Ties a shared state's lifetime to a widget.
template <class T>
void keep(QObject* owner, std::shared_ptr<T> state) {
  // The empty lambda works through its capture: Qt stores it with the connection, so this copy of
  // state lives until owner is destroyed and its connections go with it.
  QObject::connect(owner, &QObject::destroyed, [state] {});
}

}  // namespace

// Builds the card around one shared Choice that holds the picked value, the tick and the widgets.
// Input handlers only change the Choice and call its refresh, which pushes the state back into the
// rows, the box and the button. The card keeps the Choice alive; the lambdas hold it weakly.
SignInCard* buildOnboarding(ConsoleSignIn& flow, AppController& app) {
  const SignInFlow& f = flow.flow();
  std::string firm = "your firm";
  std::vector<std::string> values;
  // The example case is tested first, so example content never shows the firm of an account that
  // happens to be loaded.
  if (f.example) {
    firm = "Example firm";
  } else if (app.me()) {
    firm = app.me()->firm().name();
    values = app.me()->attestations();
  }
  // Reached with no values in the example, before the account has loaded, or when the account
  // lists none; all known attestations are offered then.
  if (values.empty())
    for (const auto& [key, label] : attestationLabels) values.emplace_back(key);
  auto* card = new SignInCard(QStringLiteral("What data will your firm compute on?"),
                              QString::fromStdString("Tarnwick records this once for " + firm +
                                                     ". Uploads are checked against it; changing it later goes "
                                                     "through Tarnwick."));
  struct Choice {
    std::string value;
    bool ticked = false;
    std::vector<std::pair<std::string, TnCheck*>> rows;
    TnCheck* box = nullptr;
    QString confirm;
    TnButton* record = nullptr;
    std::function<void()> onRecord;
    bool busy = false;
    std::function<void()> refresh;
  };
  auto choice = std::make_shared<Choice>();
  choice->confirm = QString::fromStdString("I confirm this on behalf of " + firm + ".");
  // refresh and onRecord are stored inside the Choice, so a strong capture in them would make it
  // own itself and never be freed.
  std::weak_ptr<Choice> weak = choice;
  // Rows act as one choice; every change sets each row's props again with its own handler.
  choice->refresh = [weak] {
    auto c = weak.lock();
    if (!c) return;
    for (auto& [value, row] : c->rows) {
      const std::string v = value;
      // The bool of the handler is ignored: pressing the row already chosen sets the same value
      // again, so a choice can be moved but not cleared. With rows A and B and A chosen, pressing
      // B stores B, and the refresh then unticks A and ticks B.
      row->setProps({.value = v == c->value,
                     .onChanged = [weak, v](bool) {
                       if (auto c2 = weak.lock()) {
                         c2->value = v;
                         c2->refresh();
                       }
                     },
                     .label = QString::fromStdString(attestationLabel(v))});
    }
    c->box->setProps({.value = c->ticked,
                      .onChanged = [weak](bool on) {
                        if (auto c2 = weak.lock()) {
                          c2->ticked = on;
                          c2->refresh();
                        }
                      },
                      .label = c->confirm});
    // Without a handler the button shows itself unavailable.
    if (c->record) {
      // Both a chosen row and the confirmation are needed; unticking the box later takes the
      // handler away again at the next refresh.
      const bool ready = !c->value.empty() && c->ticked;
      c->record->setProps({.label = QStringLiteral("Record"),
                           .onPressed = ready ? c->onRecord : std::function<void()>(),
                           .kind = TnButtonKind::primary,
                           .busy = c->busy});
    }
  };
  for (const std::string& value : values) {
    auto* row = new TnCheck({.value = false, .label = QString::fromStdString(attestationLabel(value))});
    row->setAccessibleName(QString::fromStdString(attestationLabel(value)));
    choice->rows.emplace_back(value, row);
    card->addWidget(row, 6);
  }
  choice->box = new TnCheck({.value = false, .label = choice->confirm});
  choice->box->setAccessibleName(choice->confirm);
  card->addWidget(choice->box, 18);
  card->setNote(f.note, f.noteTone);
  choice->busy = f.busy;
  // The conditions are checked again at the press, and busy is read from the live flow, because
  // the Choice only holds the value copied when the card was built.
  choice->onRecord = [&flow, weak] {
    auto c = weak.lock();
    if (!c || flow.flow().busy || c->value.empty() || !c->ticked) return;
    flow.recordAttestation(c->value);
  };
  // The button starts without a handler; the refresh below supplies onRecord once the choice is
  // complete.
  choice->record = card->addButton(QStringLiteral("Record"), TnButtonKind::primary, {}, f.busy);
  card->addButton(QStringLiteral("Not now"), TnButtonKind::ghost, [&flow] { flow.dismissOnboarding(); });
  card->finish();
  // Must come after the box is created, since refresh uses it unchecked, and after the record
  // button is stored, or the button would be left out of this first pass.
  choice->refresh();
  // The card owns the choice through this property: it lives as long as the widgets it drives.
  keep(card, choice);
  return card;
}

}  // namespace tn::app
