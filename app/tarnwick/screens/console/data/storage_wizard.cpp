/*
 * Draws a four-step form beside a list of connections, both rebuilt from a few state fields rather
 * than edited in place. An action such as make() or doVerify() changes step_, error_, busy_,
 * created_ or the verify fields, then calls refresh(), which refills the slots of the form. The
 * side panel has its own path: refreshConnections() draws it from the cached load plus objects_,
 * the file listings gathered by doVerify(). Replies that alter a connection also go through
 * reload(), which drops the cached loads before drawing. Callbacks hold the wizard by QPointer,
 * because dialogs, buttons and requests can answer late.
 */
#include "storage_wizard.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/stacks.h"
#include "platform/files.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loads.h"
#include "screens/console/data/slot.h"
#include "screens/console/model/download_name.h"
#include "screens/console/workbench/wrap_text.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/confirm.h"
#include "tn_design_system/field.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/steps.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

// The closing stretch takes up the spare width, so the children stay packed to the left at their
// own size.
QWidget* hrow(std::vector<QWidget*> children, int spacing = 8) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  for (QWidget* c : children) l->addWidget(c, 0, Qt::AlignVCenter);
  l->addStretch(1);
  return w;
}

QWidget* column(std::vector<QWidget*> children, int spacing = 8) {
  return app::column(std::move(children), spacing);
}

QWidget* paragraph(const QString& text) {
  return new WrapText(text, [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); });
}

TnNote* note(const QString& text, TnTone tone) {
  auto* n = new TnNote({.text = text, .tone = tone});
  n->setAccessibleName(text);
  return n;
}

TnButton* smallButton(const QString& label, TnButtonKind kind, std::function<void()> onPressed,
                      std::optional<TnIconData> icon = {}) {
  auto* b = new TnButton({.label = label, .onPressed = std::move(onPressed), .icon = icon, .kind = kind, .small = true});
  b->setAccessibleName(label);
  return b;
}

// A thin rule between blocks.
class Rule : public QWidget {
 public:
  // The height is fixed while the width is left to the layout, so one rule fits the form and the
  // side panel alike.
  Rule() { setFixedHeight(1); }

 protected:
  // The colour is looked up at paint time rather than stored, so a repaint picks up the tokens
  // then in force.
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), TnTokens::of(this).line); }
};

// A status outside the three named ones falls through to warn, so a new state from the console
// still gets a visible badge.
TnTone statusTone(const std::string& status) {
  if (status == "connected") return TnTone::ok;
  if (status == "error") return TnTone::bad;
  if (status == "revoked") return TnTone::neutral;
  return TnTone::warn;
}

// Strings are returned bare because dump() would put JSON quotes around them: "a.csv" stays a.csv,
// null becomes an empty text, and the number 42 becomes "42".
std::string textOf(const Json& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump();
}

// The four lines of the deploy commands; the id sits inside a file name the user types, never run here.
QString deployCommands(const std::string& connId) {
  // For the id c1 the template file is tarnwick-access-c1.json, the name the download button in
  // roleSection() proposes, so the two must change together. CloudFormation wants CAPABILITY_IAM
  // acknowledged before it creates IAM resources, and the second command prints the RoleArn output
  // that step 3 asks for.
  return QStringLiteral("aws cloudformation deploy --stack-name tarnwick-access \\\n"
                        "  --template-file tarnwick-access-") +
         q(connId) +
         QStringLiteral(".json --capabilities CAPABILITY_IAM\n"
                        "aws cloudformation describe-stacks --stack-name tarnwick-access \\\n"
                        "  --query \"Stacks[0].Outputs[?OutputKey=='RoleArn'].OutputValue\" --output text");
}

}  // namespace

// Builds the lasting widgets once, in their order on screen. The slots, fields and button must all
// exist before refresh() runs at the end, since it uses them without null checks.
StorageWizard::StorageWizard(app::AppController& app, QWidget* parent) : QWidget(parent), app_(app) {
  setObjectName(QStringLiteral("tnStorageWizard"));
  QPointer<StorageWizard> self(this);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(12);
  steps_ = makeSlot(this);
  l->addWidget(steps_);
  l->addWidget(paragraph(QStringLiteral("Tarnwick reads one prefix of your bucket through a role you create in your AWS "
                                        "account, limited by an external ID unique to your firm. You can revoke it at any "
                                        "time by deleting the stack.")));
  adminNote_ = makeSlot(this);
  l->addWidget(adminNote_);
  bucket_ = new TnField({.label = QStringLiteral("Bucket name"), .hint = QStringLiteral("my-firm-options-data")});
  inputPrefix_ = new TnField({.label = QStringLiteral("Input prefix"), .mono = true});
  // This prefix is real text and is sent as it stands, whereas the results prefix below has only a
  // hint: left untouched, it goes out as an empty string.
  inputPrefix_->setText(QStringLiteral("tarnwick/in/"));
  outputPrefix_ = new TnField({.label = QStringLiteral("Results prefix"), .hint = QStringLiteral("tarnwick/out/"), .mono = true});
  l->addWidget(bucket_);
  l->addWidget(inputPrefix_);
  auto* results = new QWidget(this);
  auto* rl = new QHBoxLayout(results);
  rl->setContentsMargins(0, 0, 0, 0);
  rl->setSpacing(12);
  rl->addWidget(outputPrefix_, 1);
  auto* side = new TextLine(QStringLiteral("Optional: results, certificates and reports are written here"),
                            [](const TnTokens& t) { return t.small(); });
  rl->addWidget(side, 0, Qt::AlignBottom);
  l->addWidget(results);
  errorBox_ = makeSlot(this);
  l->addWidget(errorBox_);
  createButton_ = new TnButton({.label = QStringLiteral("Create connection")});
  createButton_->setAccessibleName(QStringLiteral("Create connection"));
  l->addWidget(createButton_, 0, Qt::AlignLeft);
  // Submitting the field does the same as the Verify access button. The connection id comes from
  // created_, so a submit before a connection was made does nothing.
  roleArn_ = new TnField({.label = QStringLiteral("Role ARN"),
                          .hint = QStringLiteral("arn:aws:iam::123456789012:role/tarnwick-access-..."),
                          .mono = true,
                          .onSubmitted = [self](const QString&) {
                            if (self && self->created_)
                              self->doVerify(jTextOr(*self->created_, "conn_id", ""),
                                             self->roleArn_->text().trimmed().toStdString());
                          }},
                         this);
  // The field belongs to no layout yet, so it must stay hidden until roleSection() places it;
  // otherwise it would float over the form.
  roleArn_->hide();
  role_ = makeSlot(this);
  l->addWidget(role_);

  // The panel gets no parent here because the page places it in another column. Its inner slot is
  // kept in sideContent_, which refreshConnections() refills.
  side_ = new TnPanel({.title = QStringLiteral("Your connections"), .child = (sideContent_ = makeSlot(nullptr))});
  side_->setObjectName(QStringLiteral("tnConnections"));
  refresh();
  refreshConnections();
}

// The page may have destroyed the panel first. The QPointer is null then, and deleting null does
// nothing; otherwise the panel goes with the wizard.
StorageWizard::~StorageWizard() { delete side_.data(); }

// Brings the whole form in line with the state fields and the current role, so it can be called
// after any change. It leaves the side panel alone: a change to objects_ shows only after
// refreshConnections().
void StorageWizard::refresh() {
  const bool admin = app_.admin();
  QPointer<StorageWizard> self(this);
  fillSlot(steps_, new TnSteps({QStringLiteral("Bucket and prefix"), QStringLiteral("Create the role in your account"),
                                QStringLiteral("Verify access"), QStringLiteral("Run on a file")},
                               step_));
  fillSlot(adminNote_, admin ? nullptr : note(QStringLiteral("Only firm admins can add connections."), TnTone::warn));
  // The props are handed over complete on each pass, although only enabled varies. The typed text
  // is not among them, so it outlives the redraw.
  for (TnField* f : {bucket_, inputPrefix_, outputPrefix_}) {
    TnField::Props p{.label = f == bucket_ ? QStringLiteral("Bucket name")
                              : f == inputPrefix_ ? QStringLiteral("Input prefix")
                                                  : QStringLiteral("Results prefix"),
                     .hint = f == bucket_ ? std::optional<QString>(QStringLiteral("my-firm-options-data"))
                             : f == outputPrefix_ ? std::optional<QString>(QStringLiteral("tarnwick/out/"))
                                                  : std::nullopt,
                     .mono = f != bucket_,
                     .enabled = admin};
    f->setProps(p);
  }
  fillSlot(errorBox_, error_ ? note(*error_, TnTone::bad) : nullptr);
  // Someone who is not an admin gets an empty handler. The busy_ test sits inside the handler so
  // that it reads the value at the time of the press, not at the time of the redraw.
  createButton_->setProps({.label = QStringLiteral("Create connection"),
                           .onPressed = admin ? std::function<void()>([self] {
                             if (self && !self->busy_) self->make();
                           })
                                              : std::function<void()>(),
                           .kind = TnButtonKind::primary,
                           .busy = busy_});
  // The kept role field leaves the old section before that goes.
  roleArn_->setParent(this);
  // Hidden first in both cases: without created_ the field has no place on screen, and with it
  // roleSection() shows the field again after adding it to the new row.
  roleArn_->hide();
  fillSlot(role_, created_ ? roleSection() : nullptr);
}

// Needs created_ to be set, which refresh() checks before calling. It also takes roleArn_ into its
// own row, so the field has to be pulled out again before this section is replaced.
QWidget* StorageWizard::roleSection() {
  const Json& reply = *created_;
  const std::string connId = jTextOr(reply, "conn_id", "");
  QPointer<StorageWizard> self(this);
  // The handler captures a copy of the reply, not a reference into created_, so a later make()
  // cannot change the template under a button already on screen.
  auto* download = smallButton(
      QStringLiteral("Download template"), TnButtonKind::ghost,
      [self, reply, connId] {
        if (!self) return;
        const Json* t = jFind(reply, "template");
        // A template that is not a text is saved as its JSON, so nothing the console sent is lost.
        const std::string text = t == nullptr ? "" : t->is_string() ? t->get<std::string>() : t->dump(2);
        QPointer<StorageWizard> ctx = self;
        // The id comes from the console's reply, so the proposed name is passed through
        // safeDownloadName(). A save that ends without a path raises no toast.
        app::saveBytes(self, q(safeDownloadName("tarnwick-access-" + connId + ".json")),
                       QByteArray::fromStdString(text), QStringLiteral("application/json")) |
            tn::then(self.data(),
                     [ctx](const std::optional<QString>& path) {
                       if (ctx && path)
                         tnToast(ctx, QStringLiteral("Saved ") + *path + QStringLiteral("."), TnTone::ok);
                     }) |
            tn::onFailed(self.data(), [ctx](const std::exception& e) {
              if (ctx) tnToast(ctx, failureQText(e), TnTone::bad);
            });
      },
      TnIcons::dl);
  auto* external = new TextLine(QStringLiteral("External ID: "), [](const TnTokens& t) { return t.text(12.5); });
  external->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  auto* code = new TnCode({.text = deployCommands(connId), .maxHeight = 320});
  code->setObjectName(QStringLiteral("tnDeployCommands"));
  code->setAccessibleName(deployCommands(connId));
  // The role is read from the field at the time of the press, so text typed after this section was
  // drawn counts.
  auto* verify = smallButton(QStringLiteral("Verify access"), TnButtonKind::primary, [self, connId] {
    if (self) self->doVerify(connId, self->roleArn_->text().trimmed().toStdString());
  });
  auto* roleRow = new QWidget;
  auto* rrl = new QHBoxLayout(roleRow);
  rrl->setContentsMargins(0, 0, 0, 0);
  rrl->setSpacing(8);
  rrl->addWidget(roleArn_, 1);
  rrl->addWidget(verify, 0, Qt::AlignBottom);
  roleArn_->show();

  auto* heading = new TextLine(QStringLiteral("Create the role in your AWS account"), [](const TnTokens& t) { return t.h2(); });
  std::vector<QWidget*> parts = {
      new Rule(),
      heading,
      paragraph(QStringLiteral("1. Download the CloudFormation template (it already holds your bucket, prefixes and external ID).")),
      hrow({download, external, new IdCell(q(jTextOr(reply, "external_id", "")), std::nullopt, false, QStringLiteral("Copy"))}),
      paragraph(QStringLiteral("2. Deploy it in the account that owns the bucket (CloudFormation, Create stack, Upload a "
                               "template) or with the CLI:")),
      code,
      paragraph(QStringLiteral("3. Paste the RoleArn output and verify.")),
      roleRow};
  // loading shows a progress line, ok and bad show a note with the same text field, and none adds
  // nothing, as after a fresh make().
  if (verifyKind_ == NoteKind::loading)
    parts.push_back(new TnLoading(verifyText_));
  else if (verifyKind_ != NoteKind::none)
    parts.push_back(note(verifyText_, verifyKind_ == NoteKind::ok ? TnTone::ok : TnTone::bad));
  return column(parts, 10);
}

// Draws the load if it has finished; otherwise shows a loading line and comes back here once it
// ends, whether well or badly. The early return also protects sideContent_, a plain pointer that
// lives inside the panel.
void StorageWizard::refreshConnections() {
  if (!side_) return;
  QFuture<std::vector<Connection>> f = loadConnections(app_);
  if (!f.isFinished()) {
    QPointer<StorageWizard> self(this);
    f | tn::then(this, [self](const std::vector<Connection>&) {
      if (self) self->refreshConnections();
    }) | tn::onFailed(this, [self] {
      if (self) self->refreshConnections();
    });
    fillSlot(sideContent_, new TnLoading(QStringLiteral("Loading connections")));
    return;
  }
  // result() rethrows the failure of a failed load, so this one block turns it into a note in
  // place of the list.
  try {
    fillSlot(sideContent_, connectionsContent(f.result()));
  } catch (const std::exception& e) {
    fillSlot(sideContent_, note(failureQText(e), TnTone::bad));
  }
}

QWidget* StorageWizard::connectionsContent(const std::vector<Connection>& list) {
  if (list.empty()) return new TnEmpty(QStringLiteral("None yet."));
  const bool admin = app_.admin();
  QPointer<StorageWizard> self(this);
  std::vector<QWidget*> blocks;
  for (const Connection& c : list) {
    const Json& raw = c.raw();
    // Copied because the button handlers below keep the id long after the list passed in is gone.
    const std::string id = c.id(), status = c.status();
    if (!blocks.empty()) blocks.push_back(new Rule());
    std::vector<QWidget*> parts;
    auto* path = new TextLine(q("s3://" + c.bucket() + "/" + textOf(c.inputPrefix())),
                              [](const TnTokens& t) { return t.mono(12, {}, 1.45, 500); });
    auto* badge = new TnBadge({.text = q(status), .tone = statusTone(status)});
    badge->setAccessibleName(q(status));
    auto* head = new QWidget;
    auto* hl = new QHBoxLayout(head);
    hl->setContentsMargins(0, 0, 0, 0);
    hl->setSpacing(8);
    hl->addWidget(path, 1);
    hl->addWidget(badge, 0, Qt::AlignVCenter);
    parts.push_back(head);

    const std::optional<std::string> roleArn = jText(raw, "role_arn");
    std::string line = roleArn ? *roleArn : "Role not linked yet";
    line += " · created ";
    if (const Json* created = jFind(raw, "created"); created && !created->is_null()) line += tnWhen(FmtValue(*created));
    if (const Json checked = c.lastChecked(); !checked.is_null()) line += " · last check " + tnWhen(FmtValue(checked));
    if (auto err = jText(raw, "last_error")) line += " · " + *err;
    parts.push_back(new TextLine(q(line), [](const TnTokens& t) { return t.small(); }));

    // Revoked connections get no buttons. Check again sends no role of its own, so it appears only
    // when the record already carries one; Revoke is offered for the other states even without a
    // role.
    if (admin && status != "revoked") {
      std::vector<QWidget*> buttons;
      if (roleArn)
        buttons.push_back(smallButton(QStringLiteral("Check again"), TnButtonKind::ghost, [self, id] {
          if (self) self->doVerify(id, "");
        }));
      // Starts no job by itself: it verifies again to fetch a fresh listing, and the file rows
      // drawn from that listing carry the Run buttons.
      if (status == "connected")
        buttons.push_back(smallButton(QStringLiteral("Run on a file"), TnButtonKind::ghost, [self, id] {
          if (self) self->doVerify(id, "");
        }));
      buttons.push_back(smallButton(QStringLiteral("Revoke"), TnButtonKind::danger, [self, id] {
        if (self) self->revoke(id);
      }));
      parts.push_back(hrow(buttons, 6));
    }
    // A missing entry means no successful verify in this wizard's life, so nothing is shown. An
    // entry with an empty list means the prefix was read and held no files, which gets its own
    // line.
    if (auto it = objects_.find(id); it != objects_.end()) {
      if (it->second.empty())
        parts.push_back(new TextLine(QStringLiteral("No files under the input prefix yet."),
                                     [](const TnTokens& t) { return t.small(); }));
      for (const std::string& key : it->second) {
        auto* k = new TextLine(q(key), [](const TnTokens& t) { return t.mono(11.5); });
        auto* r = new QWidget;
        auto* rl = new QHBoxLayout(r);
        rl->setContentsMargins(0, 0, 0, 0);
        rl->setSpacing(8);
        rl->addWidget(k, 1);
        if (admin)
          rl->addWidget(smallButton(QStringLiteral("Run"), TnButtonKind::primary, [self, id, key] {
            if (self) self->run(id, key);
          }));
        parts.push_back(r);
      }
    }
    blocks.push_back(column(parts, 6));
  }
  return column(blocks, 10);
}

// Sends the three fields as a new connection. busy_ is set before the request and cleared in both
// outcomes, so a second press meanwhile is ignored; a path that forgot to clear it would lock the
// button for good.
void StorageWizard::make() {
  if (!app_.admin() || busy_) return;
  busy_ = true;
  error_.reset();
  refresh();
  QPointer<StorageWizard> self(this);
  const Json body{{"bucket", bucket_->text().trimmed().toStdString()},
                  {"input_prefix", inputPrefix_->text().trimmed().toStdString()},
                  {"output_prefix", outputPrefix_->text().trimmed().toStdString()}};
  app::AppController* app = &app_;
  app_.api().createConnection(body) | tn::then(this, [self](const Json& reply) {
    self->created_ = reply;
    self->step_ = 1;
    // Clears the outcome of an earlier verify, which would otherwise appear under the new
    // connection.
    self->verifyKind_ = NoteKind::none;
    self->busy_ = false;
    self->refresh();
    self->reload();
  }) | tn::onFailed(this, [self, app](const std::exception& e) {
    // created_ and step_ keep their values on failure, so a role section from an earlier success
    // stays usable beside the error.
    self->error_ = failureQText(e);
    self->busy_ = false;
    self->refresh();
    followRole(*app, e);
  });
}

// An empty role means "use what the console has" and sends an empty object. The id may refer to a
// string held by the pressed button, which refresh() replaces; it stays valid because fillSlot()
// deletes the old content only later.
void StorageWizard::doVerify(const std::string& id, const std::string& role) {
  verifyKind_ = NoteKind::loading;
  verifyText_ = QStringLiteral("Assuming the role and listing the prefix");
  refresh();
  QPointer<StorageWizard> self(this);
  app::AppController* app = &app_;
  ConsoleApi::CallOptions options;
  options.body = role.empty() ? Json::object() : Json{{"role_arn", role}};
  QFuture<Json> sent;
  // A throw while the request is being built happens before there is a future, so onFailed below
  // would not hear it; the catch shows it in the same note.
  try {
    sent = app_.api().call("connections/" + ConsoleApi::segment(id) + "/verify", std::move(options));
  } catch (const std::exception& e) {
    verifyKind_ = NoteKind::bad;
    verifyText_ = failureQText(e);
    refresh();
    return;
  }
  sent | tn::then(this, [self, id](const Json& reply) {
    std::vector<std::string> objects;
    if (const Json* list = jFind(reply, "objects"); list && list->is_array())
      for (const Json& o : *list) objects.push_back(textOf(o));
    const Json* ok = jFind(reply, "ok");
    // Only a boolean true counts as success. A missing ok, or the text "true", ends in the bad
    // branch.
    if (ok && ok->is_boolean() && ok->get<bool>()) {
      self->verifyKind_ = NoteKind::ok;
      // The count is read before objects is moved into the map below; the other order would report
      // 0. Two listed files give "Connected. 2 file(s) visible under the input prefix."
      self->verifyText_ = QStringLiteral("Connected. ") + QString::number(objects.size()) +
                          QStringLiteral(" file(s) visible under the input prefix.");
      self->step_ = 3;
      self->objects_[id] = std::move(objects);
    } else {
      self->verifyKind_ = NoteKind::bad;
      self->verifyText_ = q(jTextOr(reply, "error", ""));
    }
    // Both calls are needed: refresh() shows the outcome in the form, reload() redraws the side
    // panel with the new file rows.
    self->refresh();
    self->reload();
  }) | tn::onFailed(this, [self, app](const std::exception& e) {
    self->verifyKind_ = NoteKind::bad;
    self->verifyText_ = failureQText(e);
    self->refresh();
    followRole(*app, e);
  });
}

// Starts a job on one listed file and moves to the jobs page, opened on that job when the reply
// names it and on the plain list when job_id is missing or empty.
void StorageWizard::run(const std::string& id, const std::string& key) {
  QPointer<StorageWizard> self(this);
  app::AppController* app = &app_;
  app_.api().runConnection(id, Json{{"key", key}, {"output", "csv"}, {"surfaces", true}}) |
      tn::then(this,
               [self, app](const Json& reply) {
                 tnToast(self, QStringLiteral("Job started from your bucket."), TnTone::ok);
                 app->invalidate();
                 const std::string job = jTextOr(reply, "job_id", "");
                 if (job.empty())
                   app->go("jobs");
                 else
                   app->go("jobs", {{"job", job}});
               }) |
      tn::onFailed(this, [self, app](const std::exception& e) {
        tnToast(self, failureQText(e), TnTone::bad);
        followRole(*app, e);
      });
}

// Nothing is sent until the dialog is confirmed. The id is captured by value because the answer
// comes after this method has returned, and the wizard may be gone by then.
void StorageWizard::revoke(const std::string& id) {
  QPointer<StorageWizard> self(this);
  app::AppController* app = &app_;
  tnConfirm(this, QStringLiteral("Revoke this connection?"),
            QStringLiteral("We discard the external ID at once, so the role can no longer be used. Then delete the "
                           "stack in your account."),
            QStringLiteral("Revoke"), [self, app, id](bool yes) {
              if (!yes || !self) return;
              app->api().revokeConnection(id) | tn::then(self.data(), [self](const Json& reply) {
                // The console may send its own advice on what to do next; the short "Revoked."
                // stands in when it sends none.
                const std::string next = jTextOr(reply, "next", "");
                tnToast(self, next.empty() ? QStringLiteral("Revoked.") : q(next), TnTone::ok);
                self->reload();
              }) | tn::onFailed(self.data(), [self, app](const std::exception& e) {
                tnToast(self, failureQText(e), TnTone::bad);
                followRole(*app, e);
              });
            });
}

// The cached load is dropped before drawing; in the other order refreshConnections() would find
// the finished old load and show the old list again.
void StorageWizard::reload() {
  app_.invalidate("connections");
  app_.invalidate("health");
  refreshConnections();
}

}  // namespace tn::console
