/*
 * Shows the firm's API keys with a quick start, and lets admins create and revoke keys. rebuild
 * loads the list and puts a loading line, an error note or the content from buildLoaded under the
 * header. The name field and the create button live as long as the screen and move between the
 * hidden keep_ widget and the current content, so typed text survives a redraw. create holds the
 * reply with the new secret in created_, and buildLoaded shows it on each redraw until
 * forgetCreated wipes it. Successful changes invalidate "keys" so that the list is loaded anew.
 */
#include "keys_screen.h"

#include <openssl/crypto.h>

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/screen_frame.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "screens/console/common/failure.h"
#include "screens/console/common/loads.h"
#include "screens/console/model/quick_start.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/button.h"
#include "tn_design_system/code_block.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/confirm.h"
#include "tn_design_system/field.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/table.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

// Borrows the page without owning it. The pointer must be set and stay valid during buildLoaded,
// which dereferences it unchecked; the table gets its own copy of the keys.
struct KeysPageView {
  const KeysPage* page = nullptr;
};

namespace {

// Returns an empty string when v is no object, lacks the key or holds something other than text
// there. The order of the tests matters, because a const object may not be indexed by an absent
// key.
QString jsonText(const Json& v, const char* key) {
  if (!v.is_object() || !v.contains(key) || !v[key].is_string()) return {};
  return q(v[key].get<std::string>());
}

// An expiry as a date a person reads ("Mar 1, 2027"); a text that is no time stays as it came.
std::string expiryText(const std::optional<std::string>& expires) {
  if (!expires) return "";
  const std::string day = tnDay(FmtValue(*expires));
  return day.empty() ? *expires : day;
}

// A key with no purpose compares unequal to "console" and so counts as an ordinary key.
bool isConsoleKey(const ApiKey& k) { return k.purpose() == std::optional<std::string>("console"); }

// The once-shown secret: tinted in the ok colour, the value in a code block with its copy button.
class CreatedBox : public QWidget {
 public:
  // Reads the secret and the expiry from the reply while being built and keeps no reference to the
  // reply, so created_ may be wiped while an old box still exists.
  explicit CreatedBox(const Json& reply) {
    setObjectName(QStringLiteral("tnKeyCreated"));
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(12, 10, 12, 10);
    l->setSpacing(8);
    l->addWidget(new TextLine(QStringLiteral("Copy this key now. It is shown once."),
                              [](const TnTokens& t) { return t.text(12.5, {.w = 600}); }));
    l->addWidget(new TnCode({.text = jsonText(reply, "value"), .maxHeight = 60}));
    l->addWidget(new TextLine(QStringLiteral("Valid to ") + q(expiryText(jText(reply, "expires"))),
                              [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset centres the one-pixel border on pixels. For a 200 by 80 box the edges
    // run from 0.5 to 199.5 and from 0.5 to 79.5, so the line is sharp and not cut off at the
    // widget's edge.
    tnPaintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, t.okSoft(), t.ok, 1);
  }
};

}  // namespace

// The field and the button are made once, under keep_, before the first rebuild, which reparents
// both of them.
KeysScreen::KeysScreen(app::ScreenContext& ctx, QWidget* parent) : QWidget(parent), app_(ctx.app) {
  setObjectName(QStringLiteral("tnConsoleKeys"));
  page_ = app::hostPage(this);
  keep_ = new QWidget(this);
  keep_->hide();
  name_ = new TnField({.label = QStringLiteral("New key"),
                       .hint = QStringLiteral("Key name, e.g. research-notebook"),
                       .onSubmitted = [this](const QString&) { create(); }},
                      keep_);
  createButton_ = new TnButton({.label = QStringLiteral("Create key"), .onPressed = [this] {
                                  if (!busy_) create();
                                },
                                .kind = TnButtonKind::primary, .small = true},
                               keep_);
  createButton_->setAccessibleName(QStringLiteral("Create key"));
  app::subscribeRebuild(&app_, this);
  rebuild();
}

// Wipes a secret still on display when the screen closes; plain destruction of created_ would free
// its memory without overwriting it.
KeysScreen::~KeysScreen() { forgetCreated(); }

// Overwrites the secret text before releasing the reply, and does nothing when no reply is held. A
// reply without a text value is released without wiping.
void KeysScreen::forgetCreated() {
  if (!created_) return;
  if (created_->is_object() && created_->contains("value") && (*created_)["value"].is_string()) {
    // Must be a reference to the string inside the reply. A copy would be wiped in its place and
    // leave the stored secret in memory.
    std::string& secret = (*created_)["value"].get_ref<std::string&>();
    // Unlike a plain memset, this call is not removed by the optimiser although the memory is
    // freed right after.
    OPENSSL_cleanse(secret.data(), secret.size());
  }
  created_.reset();
}

// Safe to call repeatedly for the inputs' sake: they are parked first and taken back by
// buildLoaded if the content needs them. While loading or after an error they stay hidden in
// keep_.
void KeysScreen::rebuild() {
  // The kept inputs leave the old content before it goes.
  name_->setParent(keep_);
  createButton_->setParent(keep_);
  auto* header = new TnPageHeader(
      {.title = QStringLiteral("API keys"),
       .description = QStringLiteral("For programmatic use from your own code. Send the key as the x-api-key "
                                     "header. Jobs started with any of these keys appear in Jobs.")});
  QFuture<KeysPage> f = loadKeys(app_);
  QWidget* body = nullptr;
  if (!f.isFinished()) {
    body = new TnLoading(QStringLiteral("Loading keys"));
    QPointer<KeysScreen> self(this);
    // Both outcomes lead back to rebuild, which asks for the keys again and sorts out success and
    // failure in its finished branch.
    f | tn::then(this, [self](const KeysPage&) {
      if (self) self->rebuild();
    }) | tn::onFailed(this, [self] {
      if (self) self->rebuild();
    });
  } else {
    try {
      // result() rethrows a failed load into the handler below. The const reference keeps the page
      // alive to the end of this block, which covers the buildLoaded call.
      const KeysPage& page = f.result();
      body = buildLoaded({&page});
    } catch (const std::exception& e) {
      body = new TnNote({.text = failureQText(e), .tone = TnTone::bad});
    }
  }
  page_->setChildren({header, body});
}

// Returns the split view with the keys on one side and the quick start on the other. It takes
// name_ and createButton_ out of keep_ for admins, so the next rebuild must park them before this
// content is replaced.
QWidget* KeysScreen::buildLoaded(const KeysPageView& view) {
  const KeysPage& page = *view.page;
  const bool admin = app_.admin();
  // An answer without an endpoint falls back to the configured one. The endpoint line and the
  // quick start sample both use this value, so they agree.
  const std::string endpoint = page.endpoint.empty() ? app_.config().hostedEndpoint : page.endpoint;

  std::vector<TnColumn<ApiKey>> cols;
  cols.push_back({.title = QStringLiteral("Name"),
                  .cell = [](const ApiKey& k) -> QWidget* {
                    auto* w = new QWidget;
                    auto* l = new QHBoxLayout(w);
                    l->setContentsMargins(0, 0, 0, 0);
                    l->setSpacing(0);
                    l->addWidget(new TextLine(q(k.name()), [](const TnTokens& t) { return t.tableText(); }));
                    if (isConsoleKey(k))
                      l->addWidget(new TextLine(QStringLiteral(" · console"),
                                                [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));
                    l->addStretch(1);
                    return w;
                  },
                  .sortKey = [](const ApiKey& k) -> TnSortKey { return q(k.name()); },
                  .flex = 4});
  cols.push_back({.title = QStringLiteral("Key"),
                  .cell = [](const ApiKey& k) -> QWidget* {
                    // The text shown joins the ID and the last four characters: ID "k1" with
                    // "9f2c" reads "k1 ····9f2c". The ID is passed separately as the value to
                    // copy.
                    return new IdCell(q(k.id()), q(k.id() + " ····" + k.last4().value_or("")), false,
                                      QStringLiteral("Copy the key ID"));
                  },
                  .flex = 4});
  cols.push_back({.title = QStringLiteral("Status"),
                  .cell = [](const ApiKey& k) -> QWidget* {
                    auto* w = new QWidget;
                    auto* l = new QHBoxLayout(w);
                    l->setContentsMargins(0, 0, 0, 0);
                    l->addWidget(new TnBadge({.text = q(k.status()),
                                              .tone = k.status() == "active" ? TnTone::ok : TnTone::neutral}));
                    l->addStretch(1);
                    w->setAccessibleName(q(k.status()));
                    return w;
                  },
                  .sortKey = [](const ApiKey& k) -> TnSortKey { return q(k.status()); },
                  .flex = 2});
  cols.push_back({.title = QStringLiteral("Expires"),
                  .text = [](const ApiKey& k) { return q(expiryText(k.expires())); },
                  .sortKey = [](const ApiKey& k) -> TnSortKey {
                    // Sorts on the expiry as it came and not on the shown date, since by text "Apr
                    // 1, 2028" would come before "Mar 1, 2027". A key without an expiry gets the
                    // empty key.
                    if (auto e = k.expires()) return q(*e);
                    return std::monostate{};
                  },
                  .mono = true,
                  .flex = 3});
  QPointer<KeysScreen> self(this);
  cols.push_back({.title = {},
                  .cell = [self, admin](const ApiKey& k) -> QWidget* {
                    // A revoke button needs an admin, an active key and a key that is not a
                    // console key. Other rows get a blank widget, since the cell must return one.
                    if (!admin || k.status() != "active" || isConsoleKey(k)) return new QWidget;
                    // The handler holds its own copy of the key, so a press does not depend on the
                    // table's row still being there.
                    auto* b = new TnButton({.label = QStringLiteral("Revoke"), .onPressed = [self, k] {
                                              if (self) self->revoke(k);
                                            },
                                            .kind = TnButtonKind::danger, .small = true});
                    b->setAccessibleName(QStringLiteral("Revoke"));
                    return b;
                  },
                  .width = 90});
  auto* table = new TnTable<ApiKey>({.columns = std::move(cols), .rows = page.keys, .minWidth = 720});

  auto* keys = new QWidget;
  auto* kl = new QVBoxLayout(keys);
  kl->setContentsMargins(0, 0, 0, 0);
  kl->setSpacing(12);
  kl->addWidget(table);
  if (admin) {
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(8);
    rl->addWidget(name_, 1);
    rl->addWidget(createButton_, 0, Qt::AlignBottom);
    // Qt hides a widget when its parent changes, so both inputs must be shown again after the
    // move.
    name_->show();
    createButton_->show();
    kl->addWidget(row);
  } else {
    kl->addWidget(new TextLine(QStringLiteral("Only firm admins create keys."),
                               [](const TnTokens& t) { return t.text(12.5, {.color = t.ink3}); }));
  }
  // setProps replaces everything, so the handler is carried over from the current props; without
  // it the button would do nothing. Just the busy state differs between redraws.
  createButton_->setProps({.label = QStringLiteral("Create key"), .onPressed = createButton_->props().onPressed,
                           .kind = TnButtonKind::primary, .busy = busy_, .small = true});
  // The box is built again on each redraw. It goes when the shown key is revoked, and a newer key
  // replaces its content.
  if (created_) kl->addWidget(new CreatedBox(*created_));

  auto* quick = new QWidget;
  auto* ql = new QVBoxLayout(quick);
  ql->setContentsMargins(0, 0, 0, 0);
  ql->setSpacing(10);
  auto* er = new QWidget;
  auto* erl = new QHBoxLayout(er);
  erl->setContentsMargins(0, 0, 0, 0);
  erl->setSpacing(6);
  auto* endpointLabel = new TextLine(QStringLiteral("Endpoint "), [](const TnTokens& t) { return t.text(12.5); });
  endpointLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  erl->addWidget(endpointLabel);
  erl->addWidget(new IdCell(q(endpoint)), 1);
  ql->addWidget(er);
  ql->addWidget(new TnCode({.text = q(quickStart(endpoint)), .maxHeight = 320}));
  ql->addWidget(new TextLine(QStringLiteral("Full reference: ") + q(app_.config().docsUrl),
                             [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); }));

  return new TnSplit({.mainChildren = {new TnPanel({.title = QStringLiteral("Keys"), .child = keys})},
                      .sideChildren = {new TnPanel({.title = QStringLiteral("Quick start"), .child = quick})},
                      .sideWidth = 440,
                      .stackBelow = 1000});
}

// Sets busy_ and redraws before the request starts, so the button shows the wait at once. Both
// outcomes clear busy_ again.
void KeysScreen::create() {
  busy_ = true;
  rebuild();
  const QString trimmed = name_->text().trimmed();
  // Spaces around the name are dropped: "  lab " is sent as "lab", and a blank field is sent as
  // "Programmatic".
  const std::string name = trimmed.isEmpty() ? std::string("Programmatic") : trimmed.toStdString();
  QPointer<KeysScreen> self(this);
  app::AppController* app = &app_;
  app_.api().createKey(name) | tn::then(this, [self, app](Json reply) {
    // Type and presence are tested before the text is read, since get would throw on a value that
    // is not a string. An empty string counts as no value.
    const bool hasValue = reply.is_object() && reply.contains("value") && reply["value"].is_string() &&
                          !reply["value"].get<std::string>().empty();
    if (hasValue) {
      // Wipes an earlier secret first, because assigning over created_ would release its memory as
      // it is.
      self->forgetCreated();
      self->created_ = std::move(reply);
    } else {
      tnToast(self,
              QStringLiteral("The console created the key but sent no value. Revoke it and create "
                             "another."),
              TnTone::bad);
    }
    // Cleared before the invalidation, so that the redraw it causes shows the button ready again.
    self->busy_ = false;
    app->invalidate("keys");
  }) | tn::onFailed(this, [self, app](const std::exception& e) {
    tnToast(self, failureQText(e), TnTone::bad);
    self->busy_ = false;
    followRole(*app, e);
    // A failed creation leaves the key list as it was, so nothing is invalidated and the redraw is
    // asked for here to end the busy state.
    self->rebuild();
  });
}

void KeysScreen::revoke(const ApiKey& key) {
  QPointer<KeysScreen> self(this);
  app::AppController* app = &app_;
  // Copied because the callbacks run later, when the key passed by reference may be gone.
  const std::string id = key.id();
  tnConfirm(this, QStringLiteral("Revoke this key?"),
            QStringLiteral("Programs using ") + q(key.name()) + QStringLiteral(" stop working within a minute."),
            QStringLiteral("Revoke"), [self, app, id](bool yes) {
              // Does nothing on a refusal, or when the screen was closed while the question was
              // open.
              if (!yes || !self) return;
              app->api().revokeKey(id) | tn::then(self, [self, app, id](const Json&) {
                // A key revoked right after it was made takes its shown value with it.
                if (self->created_ && jTextOr(*self->created_, "key_id", "") == id) self->forgetCreated();
                // Follows the wipe above, so the redraw no longer builds a box for the revoked
                // key. If another key's secret is on display, the IDs differ and it stays.
                app->invalidate("keys");
                tnToast(self, QStringLiteral("Key revoked."), TnTone::ok);
              }) | tn::onFailed(self, [self, app](const std::exception& e) {
                tnToast(self, failureQText(e), TnTone::bad);
                followRole(*app, e);
              });
            });
}

}  // namespace tn::console
