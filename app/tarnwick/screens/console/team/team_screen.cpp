/*
 * Shows the firm's users, its data attestation and the signed-in person's passkeys, and lets
 * admins invite, remove and change roles. rebuild() makes the page anew from the controller's
 * state, apart from the invite row, which is made once and moved between a hidden holder and the
 * current content. Changes go out as futures through act(), which reports the outcome and on
 * success invalidates the users. Callbacks hold a QPointer to the screen, because dialogs,
 * requests and loads can finish after it has closed.
 */
#include "team_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/screen_frame.h"
#include "app/stacks.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loaded.h"
#include "screens/console/common/loads.h"
#include "tn_api/attestation_labels.h"
#include "tn_api/context_future.h"
#include "tn_api/identity_client.h"
#include "tn_core/format.h"
#include "tn_core/json.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/confirm.h"
#include "tn_design_system/field.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/key_values.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/select.h"
#include "tn_design_system/table.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// The first of each pair is the value sent with an invitation or a role change, the second is what
// the select shows. Both role selects use this list.
const std::vector<std::pair<std::string, QString>> kRoles{{"analyst", QStringLiteral("analyst")},
                                                          {"admin", QStringLiteral("admin")}};

// Drops the answer so that act() can take every operation as the same type. A failure is not lost:
// it skips this step and travels on in the returned future.
QFuture<void> done(QFuture<Json> f) {
  return f.then([](const Json&) {});
}

using app::row;

// Set to plain text because a QLabel otherwise guesses the format, and an address containing
// markup would be rendered instead of shown as written.
QWidget* plainParagraph(const QString& s) {
  auto* l = new QLabel(s);
  l->setTextFormat(Qt::PlainText);
  l->setWordWrap(true);
  l->setAccessibleName(s);
  return l;
}

}  // namespace

TeamScreen::TeamScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleTeam"));
  page_ = app::hostPage(this);
  // A hidden parent for the invite row whenever it is not on the page; it belongs to the screen,
  // not to the content that rebuild() replaces.
  keep_ = new QWidget(this);
  keep_->hide();
  // The invite row is made once: a notice of the controller never clears what was typed.
  QPointer<TeamScreen> self(this);
  email_ = new TnField({.label = QStringLiteral("Invite by email"),
                        .hint = QStringLiteral("colleague@yourfirm.com"),
                        .keyboardType = TnKeyboard::email,
                        .onSubmitted = [self](const QString&) {
                          // Enter and the button apply the same test, since invite() itself does
                          // not look at busy_. It keeps a second invitation from starting while
                          // one is under way.
                          if (self && !self->busy_) self->invite();
                        }});
  role_ = new TnSelect<std::string>({.items = kRoles,
                                     .value = inviteRole_,
                                     .onChanged =
                                         [self](const std::string& r) {
                                           if (!self) return;
                                           self->inviteRole_ = r;
                                           // The choice is stored for invite() and also written
                                           // back into the select's properties, so that the two
                                           // agree. The properties are copied first, because
                                           // setProps() takes the full set.
                                           auto shown = self->role_->props();
                                           shown.value = r;
                                           self->role_->setProps(std::move(shown));
                                         },
                                     .label = QStringLiteral("Role")});
  send_ = new TnButton({.label = QStringLiteral("Send invite"),
                        .onPressed = [self] {
                          if (self && !self->busy_) self->invite();
                        },
                        .kind = TnButtonKind::primary});
  send_->setAccessibleName(QStringLiteral("Send invite"));
  inviteRow_ = row({email_, role_, send_}, 8, false);
  // The first item, the email field, takes the spare width; the select and the button keep their
  // size.
  static_cast<QHBoxLayout*>(inviteRow_->layout())->setStretch(0, 1);
  inviteRow_->setParent(keep_);
  // Only now, because rebuild() uses page_, keep_ and inviteRow_, which must exist before a notice
  // can trigger it. The call below draws the page for the first time.
  app::subscribeRebuild(&app_, this);
  rebuild();
}

// The common end of every change made here. The operation must already have been started; this
// only waits for it and shows either the given message or the failure.
void TeamScreen::act(QFuture<void> operation, QString message) {
  QPointer<TeamScreen> self(this);
  app::AppController* a = &app_;
  operation | tn::then(this, [self, a, message] {
    // Invalidated before the message is shown, so the table is not left with the list from before
    // the change. This also happens after a passkey is deleted, which uses the same path.
    a->invalidate("users");
    if (self) tnToast(self, message, TnTone::neutral);
  }) | tn::onFailed(this, [self, a](const std::exception& e) {
    if (self) tnToast(self, failureQText(e), TnTone::bad);
    followRole(*a, e);
  }) | tn::onFailed(this, [self] {
    // Reached only by exceptions that do not derive from std::exception; the handler above has
    // dealt with the others, and a handled failure does not come here.
    if (self) tnToast(self, QStringLiteral("The request failed."), TnTone::bad);
  });
}

// Changes one property on a copy of the current set, so the button keeps its label and its
// handler.
void TeamScreen::setBusy(bool busy) {
  busy_ = busy;
  TnButton::Props p = send_->props();
  p.busy = busy;
  send_->setProps(p);
}

void TeamScreen::invite() {
  setBusy(true);
  // Read before the field is cleared below. The trimming removes spaces that were pasted along
  // with the address.
  const std::string email = email_->text().trimmed().toStdString();
  QPointer<TeamScreen> self(this);
  // The busy state ends on both outcomes here, and act() then does the reporting.
  QFuture<void> op = done(app_.api().invite(email, inviteRole_)) |
                     tn::then(this,
                              [self] {
                                if (self) self->setBusy(false);
                              }) |
                     tn::onFailed(this, [self](const std::exception&) {
                       if (self) self->setBusy(false);
                       // Throws the same exception again; without it the future would count as a
                       // success and act() would say "Invitation sent."
                       throw;
                     });
  email_->setText(QString());  // cleared whatever the outcome; the chosen role stays
  act(op, QStringLiteral("Invitation sent."));
}

void TeamScreen::confirmRemove(const TeamUser& user) {
  QPointer<TeamScreen> self(this);
  // Copied because the answer comes later, when the list that the user belongs to may have been
  // replaced.
  const std::string sub = user.sub();
  tnConfirm(this, QStringLiteral("Remove this user?"),
            q(user.email()) + QStringLiteral(" is removed from the firm and signed out everywhere."),
            QStringLiteral("Remove"), [self, sub](bool yes) {
              // The screen may have closed while the question was open, so it is tested before
              // anything is sent.
              if (!yes || !self) return;
              self->act(done(self->app_.api().removeUser(sub)), QStringLiteral("User removed."));
            });
}

// Nothing is deleted until the question is answered with yes. The id is captured by value, as the
// row it came from can be rebuilt in the meantime.
void TeamScreen::confirmDeletePasskey(const std::string& credentialId) {
  QPointer<TeamScreen> self(this);
  tnConfirm(this, QStringLiteral("Delete this passkey?"),
            QStringLiteral("You can still sign in with your password and authenticator."), QStringLiteral("Delete"),
            [self, credentialId](bool yes) {
              if (!yes || !self) return;
              app::AppController* a = &self->app_;
              QFuture<void> op;
              // The call can throw before it returns a future. No handler would be attached yet,
              // so that failure is reported here.
              try {
                op = a->cognito().deletePasskey(credentialId);
              } catch (const std::exception& e) {
                tnToast(self, failureQText(e), TnTone::bad);
                return;
              }
              // The list reloads whatever the outcome.
              self->act(op | tn::then(self.data(), [a] { a->invalidate("passkeys"); }) |
                            tn::onFailed(self.data(),
                                         [a](const std::exception&) {
                                           a->invalidate("passkeys");
                                           // Passed on so that act() reports the failure;
                                           // swallowed here, it would turn into "Passkey deleted."
                                           throw;
                                         }),
                        QStringLiteral("Passkey deleted."));
            });
}

// The caller's role and sub decide the controls: the role select and the Remove button appear only
// for an admin, and never on the admin's own row. Cell callbacks copy what they need, since their
// handlers run long after the row was drawn.
QWidget* TeamScreen::usersTable(const std::vector<TeamUser>& users, bool admin, const std::string& mySub) {
  QPointer<TeamScreen> self(this);
  std::vector<TnColumn<TeamUser>> cols;
  cols.push_back({.title = QStringLiteral("Email"),
                  .cell = [](const TeamUser& u) -> QWidget* {
                    auto* w = row({new TextLine(q(u.email()), [](const TnTokens& t) { return t.text(12.5); })}, 6);
                    if (u.invited()) {
                      auto* badge = new TnBadge({.text = QStringLiteral("invited"), .tone = TnTone::warn});
                      badge->setAccessibleName(QStringLiteral("invited"));
                      // Index 1 places the badge right after the address; a cell without a badge
                      // has the address alone.
                      static_cast<QHBoxLayout*>(w->layout())->insertWidget(1, badge);
                    }
                    w->setAccessibleName(q(u.email()));
                    return w;
                  },
                  .sortKey = [](const TeamUser& u) -> TnSortKey { return q(u.email()); },
                  .flex = 5});
  cols.push_back({.title = QStringLiteral("Role"),
                  .cell = [admin, mySub, self](const TeamUser& u) -> QWidget* {
                    // An admin whose sub matches the row sees plain text here, as an analyst does
                    // on every row, and so cannot change their own role from this table.
                    if (!admin || u.sub() == mySub) {
                      auto* t = new TextLine(q(u.role()), [](const TnTokens& t) { return t.text(12.5); });
                      return t;
                    }
                    const std::string sub = u.sub();
                    auto* s = new TnSelect<std::string>({.items = kRoles,
                                                         .value = u.role(),
                                                         .onChanged = [self, sub](const std::string& r) {
                                                           if (self)
                                                             self->act(done(self->app_.api().setRole(sub, r)),
                                                                       QStringLiteral("Role updated."));
                                                         }});
                    s->setObjectName(QStringLiteral("tnTeamRole"));
                    return s;
                  },
                  .flex = 3});
  // Taken once for the table and copied into the column, so all rows are worded relative to the
  // same moment.
  const Time now = systemNow();
  cols.push_back({.title = QStringLiteral("Added"),
                  .text = [now](const TeamUser& u) { return u.added() ? q(tnShortWhen(*u.added(), now)) : QString(); },
                  .sortKey = [](const TeamUser& u) -> TnSortKey {
                    // Sorted by the text in the record and not by the words shown, whose order
                    // would mean nothing in time. A user without a date gets the empty key.
                    const std::string raw = jTextOr(u.raw(), "added", "");
                    if (raw.empty()) return std::monostate{};
                    return q(raw);
                  },
                  .mono = true,
                  .flex = 3});
  cols.push_back({.title = QString(),
                  .cell = [admin, mySub, self](const TeamUser& u) -> QWidget* {
                    // The cell must still return a widget, so rows without the button get an empty
                    // one.
                    if (!admin || u.sub() == mySub) return new QWidget;
                    // The whole user is copied because the dialog needs both the email and the sub
                    // when the button is pressed.
                    const TeamUser user = u;
                    auto* b = new TnButton({.label = QStringLiteral("Remove"),
                                            .onPressed = [self, user] {
                                              if (self) self->confirmRemove(user);
                                            },
                                            .kind = TnButtonKind::danger,
                                            .small = true});
                    b->setAccessibleName(QStringLiteral("Remove"));
                    return b;
                  },
                  .width = 92});
  // Rows tall enough for the 26-unit role select with room around it (at 24 it was clipped).
  auto* table = new TnTable<TeamUser>({.columns = std::move(cols), .rows = users, .rowHeight = 32});
  table->setObjectName(QStringLiteral("tnTeamUsers"));
  return table;
}

// An answer that is not an array is treated like an empty list and gives the same message.
QWidget* TeamScreen::passkeyList(const Json& passkeys) {
  if (!passkeys.is_array() || passkeys.empty()) return new TnEmpty(QStringLiteral("No passkeys yet."));
  auto* box = new QWidget;
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  QPointer<TeamScreen> self(this);
  for (size_t i = 0; i < passkeys.size(); ++i) {
    const Json& p = passkeys[i];
    const Json* name = jFind(p, "FriendlyCredentialName");
    // A missing or null name becomes "Passkey". A value that is not a string, such as the number
    // 7, goes through its text form, because get<std::string>() would throw on it.
    const QString title = name == nullptr || name->is_null() ? QStringLiteral("Passkey")
                          : name->is_string()                ? q(name->get<std::string>())
                                                             : q(textForm(*name));
    const double created = jNum(p, "CreatedAt").value_or(0);
    const Json* idv = jFind(p, "CredentialId");
    // The same care as for the name: a string is taken as it is, without the quotes its JSON form
    // would have, and other values as text.
    const std::string id = idv == nullptr ? std::string() : idv->is_string() ? idv->get<std::string>() : textForm(*idv);
    auto* status = new StatusRow({.tone = TnTone::ok,
                                  .title = title,
                                  .detail = q(tnWhen(fromEpochMs(created * 1000))),
                                  .last = i + 1 == passkeys.size()});
    auto* del = new TnButton({.label = QStringLiteral("Delete"),
                              .onPressed = [self, id] {
                                if (self) self->confirmDeletePasskey(id);
                              },
                              .kind = TnButtonKind::danger,
                              .small = true});
    del->setAccessibleName(QStringLiteral("Delete"));
    auto* line = row({status, del}, 8, false);
    // The status takes the spare width, which lines the Delete buttons up at the right edge.
    static_cast<QHBoxLayout*>(line->layout())->setStretch(0, 1);
    v->addWidget(line);
  }
  return box;
}

// Runs for the first drawing and again on notices from the controller, so it must hold up when
// called repeatedly. All it makes is new except the invite row, whose typed text and chosen role
// therefore survive.
void TeamScreen::rebuild() {
  inviteRow_->setParent(keep_);  // the kept row leaves the old content before it goes
  // If the account is not known yet, an empty Me stands in and the page is still drawn; a later
  // rebuild uses the real one.
  const Me me = app_.me().value_or(Me());
  // This only decides what is drawn.
  const bool admin = me.role() == "admin";
  const std::string mySub = me.sub();
  app::AppController* a = &app_;

  std::vector<QWidget*> actions;
  if (admin) {
    auto* audit = new TnButton({.label = QStringLiteral("Audit log"), .onPressed = [a] { a->go("audit"); },
                                .icon = TnIcons::shield, .kind = TnButtonKind::ghost});
    audit->setAccessibleName(QStringLiteral("Audit log"));
    actions.push_back(audit);
  }
  auto* header = new TnPageHeader(
      {.title = QStringLiteral("Team and security"),
       .description = QStringLiteral("Admins manage users, keys and connections. Analysts run modules and download results."),
       .actions = actions});
  header->setAccessibleName(QStringLiteral("Team and security"));

  QPointer<TeamScreen> self(this);
  auto* usersBox = new QWidget;
  auto* uv = new QVBoxLayout(usersBox);
  uv->setContentsMargins(0, 0, 0, 0);
  uv->setSpacing(12);
  // The users arrive later and the table is built then, so the builder tests self and returns an
  // empty widget if the screen has gone. The role and sub are those of this rebuild.
  uv->addWidget(new Loaded<std::vector<TeamUser>>(
      loadUsers(app_),
      [self, admin, mySub](const std::vector<TeamUser>& users) -> QWidget* {
        return self ? self->usersTable(users, admin, mySub) : new QWidget;
      },
      QStringLiteral("Loading")));
  if (admin) {
    uv->addWidget(inviteRow_);
    // Needed because setParent() hides a widget, even one that was visible before. For anyone but
    // an admin the row stays in its hidden holder.
    inviteRow_->show();
  }
  auto* users = new TnPanel({.title = QStringLiteral("Users"), .child = usersBox});

  const Firm firm = me.firm();
  // Kept optional, so that a firm without a date gets a blank entry instead of a made-up time.
  const auto attested = firm.attestedAt();
  auto* attestation = new TnPanel(
      {.title = QStringLiteral("Data attestation"),
       .subtitle = QStringLiteral("Recorded at onboarding. Changing it goes through Tarnwick with your agreement."),
       .child = new TnKeyValues({
           {QStringLiteral("Category"), q(attestationLabel(firm.attestation().value_or("")))},
           {QStringLiteral("Attested by"), q(firm.attestedBy().value_or(""))},
           {QStringLiteral("Date"), attested ? q(tnWhen(*attested)) : QString()},
           {QStringLiteral("Firm id"), q(firm.id())},
       })});

  const QString line = q(me.email().value_or("")) +
                       QStringLiteral(" · authenticator app (TOTP) is on for every account. Passkeys are added in the "
                                      "browser, at ") +
                       q(app_.config().consoleWebUrl) + QStringLiteral(".");
  auto* signInBox = new QWidget;
  auto* sv = new QVBoxLayout(signInBox);
  sv->setContentsMargins(0, 0, 0, 0);
  sv->setSpacing(10);
  sv->addWidget(plainParagraph(line));
  // Loads on its own, apart from the users, so a slow or failed passkey list does not hold up the
  // rest of the page.
  sv->addWidget(new Loaded<Json>(
      loadPasskeys(app_), [self](const Json& list) -> QWidget* { return self ? self->passkeyList(list) : new QWidget; },
      QStringLiteral("Loading passkeys")));
  auto* signIn = new TnPanel({.title = QStringLiteral("Your sign-in"), .child = signInBox});

  // Replaces the old content, and so must come after the invite row has been taken out of it at
  // the top.
  page_->setChildren(
      {header, new TnSplit({.mainChildren = {users, attestation}, .sideChildren = {signIn}, .sideWidth = 420})});
}

}  // namespace tn::console
