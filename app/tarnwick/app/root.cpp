/*
 * Keeps one top widget on screen, either the shell with its router or a screen for the
 * controller's phase. Change signals of the controller and the desk arrive at schedule(), which
 * folds those of one turn into a single refresh(). refresh() replaces the top widget only when the
 * wanted name differs from the shown one; otherwise it gives the standing shell new props, so the
 * page inside survives. shell_, router_ and scale_ point into the top widget's tree and must be
 * renewed or cleared together with it.
 */
#include "app/root.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

#include "app/command_bar.h"
#include "app/controller.h"
#include "app/logging.h"
#include "app/nav.h"
#include "app/next_turn.h"
#include "app/router.h"
#include "app/routes.h"
#include "app/screen_context.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "tn_core/format.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/brand.h"
#include "tn_design_system/button.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/zoom.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/hosted_engine.h"

namespace tn::app {

namespace {

// Equal stretches around the column and around each row do the centring. The spacing also follows
// the last item, so with 14 the content sits about 7 px above the middle.
QWidget* centredColumn(std::vector<QWidget*> items, int spacing) {
  auto* box = new QWidget;
  auto* l = new QVBoxLayout(box);
  l->addStretch(1);
  for (QWidget* w : items) {
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(w);
    row->addStretch(1);
    l->addLayout(row);
    l->addSpacing(spacing);
  }
  l->addStretch(1);
  return box;
}

// A card on the background, for the placeholder signed-out screen.
class Card : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TnTokens& k = TnTokens::of(this);
    // The inset of half a pixel puts the 1 px border on pixel centres: drawn on the edge itself,
    // antialiasing would spread it over two pixels and the widget would clip the outer half.
    tnPaintBox(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, k.surface, k.line, 1);
  }
};

// A status item that tells tests and screen readers its text.
TnStatusItem* statusItem(const char* name, TnStatusItem::Props p) {
  auto* w = new TnStatusItem(p);
  w->setObjectName(QString::fromUtf8(name));
  w->setAccessibleName(p.text);
  if (p.tooltip) w->setToolTip(*p.tooltip);
  return w;
}

QWidget* envChip(const QString& text, TnTone tone) {
  auto* c = new TnEnvChip(text, tone);
  c->setObjectName(QStringLiteral("tnEnvChip"));
  c->setAccessibleName(text);
  return c;
}

}  // namespace

// The controller is borrowed here and must outlive this widget.
TarnwickApp::TarnwickApp(AppController& app, QWidget* parent) : AppRoot(app, parent) { init(); }

// Bases are initialised before members, so *app is still valid for AppRoot; the move into owned_
// then transfers the pointer and leaves the controller where it is, which keeps that reference
// good.
TarnwickApp::TarnwickApp(std::unique_ptr<AppController> app, QWidget* parent)
    : AppRoot(*app, parent), owned_(std::move(app)) {
  init();
}

TarnwickApp::~TarnwickApp() {
  // Pages first: they may still reach the controller while they go.
  delete top_;
  top_ = nullptr;
  // Left to the base destructor, these children would be deleted only after the members, owned_
  // included, so they are deleted by hand before the controller goes.
  for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete w;
  owned_.reset();
}

void TarnwickApp::init() {
  setObjectName(QStringLiteral("tnRoot"));
  TnOverlay::install(this);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  AppController& app = controller();
  connect(&app, &AppController::changed, this, &TarnwickApp::schedule);
  connect(&app.desk(), &tn::desk::AppState::changed, this, &TarnwickApp::schedule);
  // Notices do not wait for a refresh; each becomes a toast when its signal arrives.
  connect(&app, &AppController::notice, this, [this](QString text, TnTone tone) { tnToast(this, text, tone); });
  connect(&app.desk(), &tn::desk::AppState::notice, this,
          [this](QString text, TnTone tone) { tnToast(this, text, tone); });
  // The shortcuts ask for the state through callbacks when they need it, because the shell and the
  // palette come and go long after init() has run.
  new ShellShortcuts(this, {.shellShown = [this] { return shell_ != nullptr; },
                            .paletteOpen = [this] { return paletteOpen(); },
                            .otherModalOpen =
                                [this] {
                                  TnOverlay* ov = TnOverlay::find(this);
                                  return ov != nullptr && ov->barrierOpen();
                                },
                            .openPalette = [this] { openPalette(); },
                            .toggleSidebar = [this] { controller().setSidebar(!controller().sidebarCollapsed()); },
                            .toggleTheme = [this] { controller().setDark(!controller().dark()); }});
  // Accepts a screen name from the start options. A name is kept only if it can be built;
  // otherwise a warning is logged and the phase decides as usual.
  if (auto s = startOption("TN_SCREEN")) {
    // buildPhaseScreen() can make these two by itself, so the sign-in need not be asked about
    // them.
    if (*s == "starting" || *s == "signed-out") {
      screenOverride_ = *s;
    } else {
      ScreenContext ctx{app, app.desk(), app.platform(), app.config(), {}, {}};
      // Built only to learn whether the sign-in knows the name, and deleted again; refresh() makes
      // the one that is shown.
      QWidget* probe = app.signIn().screen(*s, ctx);
      if (probe != nullptr) {
        delete probe;
        screenOverride_ = *s;
      } else {
        qCWarning(lcApp, "TN_SCREEN: there is no screen \"%s\"; the screen of the phase is shown.", s->c_str());
      }
    }
  }
  // Called directly, not scheduled, so the widget has its content when the constructor returns.
  refresh();
}

void TarnwickApp::schedule() {
  // The flag is cleared before refresh() runs, so a change emitted during a refresh queues another
  // one and is not lost.
  runOncePerTurn(this, scheduled_, [this] { refresh(); });
}

std::string TarnwickApp::wanted() const {
  // While an override is set it wins over the phase, so later phase changes do not replace the
  // screen.
  if (screenOverride_) return *screenOverride_;
  switch (controller().phase()) {
    case Phase::starting:
      return "starting";
    case Phase::signedOut:
      return "signed-out";
    case Phase::signingIn:
      return "signing-in";
    case Phase::onboarding:
      return "onboarding";
    case Phase::signedIn:
      return "shell";
  }
  // Each enumerator returns above; this covers a value outside the enumeration.
  return "starting";
}

// Nests the page in the scale widget and that in the zoom, and remembers the scale widget for
// refresh(). A scale chosen there goes to the controller, whose changed() signal brings it back
// through refresh(), so the controller holds the value that counts.
QWidget* TarnwickApp::wrap(QWidget* page) {
  QPointer<TarnwickApp> self(this);
  auto* scale = new TnUiScale({.scale = controller().uiScale(), .child = page, .onScale = [self](double s) {
                                 if (self) self->controller().setUiScale(s);
                               }});
  scale_ = scale;
  return new TnZoom({.child = scale, .maxScale = 4.0});
}

// Null while a phase screen is shown, since refresh() clears router_ then.
QWidget* TarnwickApp::page() const { return router_ != nullptr ? router_->page() : nullptr; }

QWidget* TarnwickApp::buildPhaseScreen(const std::string& name) {
  AppController& app = controller();
  ScreenContext ctx{app, app.desk(), app.platform(), app.config(), app.route(), app.params()};
  // The sign-in has first say on each name but "starting". When it returns null, the code goes on
  // to the built-in card, so "signing-in" and "onboarding" end there too if the sign-in has no
  // screen for them.
  if (name != "starting") {
    if (QWidget* w = app.signIn().screen(name, ctx)) return w;
  }
  if (name == "starting") {
    auto* text = new tn::desk::Label(QStringLiteral("Starting Tarnwick\u2026"),
                                     [](const TnTokens& k) { return k.text(13, {.color = k.ink2}); }, false);
    return centredColumn({new TnMark(44), new TnSpinner({.size = 16}), text}, 14);
  }
  // The signed-out screen until sign-in is built.
  auto* card = new Card;
  card->setFixedWidth(420);
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(28, 28, 28, 28);
  l->setSpacing(14);
  l->addWidget(new TnLockup({.caption = QStringLiteral("powered by Fenwold"), .scale = 1.15}), 0, Qt::AlignLeft);
  l->addWidget(new tn::desk::Label(QStringLiteral("Sign in to Tarnwick"), [](const TnTokens& k) { return k.h1(); }));
  l->addWidget(new tn::desk::Label(
      QStringLiteral("Signing in is not part of this build yet. Start Tarnwick with TN_DEMO=1 to use the desk with "
                     "the built-in samples."),
      [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); }));
  if (!app.phaseReason().isEmpty())
    l->addWidget(tn::desk::Note(app.phaseReason(), "warn"));
  if (auto mode = app.startedLocal()) {
    AppController* a = &app;
    const LocalMode m = *mode;
    // The call is queued so that enterLocal() runs after the click handler has returned. The inner
    // lambda holds the controller and a copy of the mode, nothing of the button, and Qt drops the
    // call if the controller is destroyed first.
    auto* back = new TnButton({.label = QStringLiteral("Back to the desk"),
                               .onPressed = [a, m] { QMetaObject::invokeMethod(a, [a, m] { a->enterLocal(m); }, Qt::QueuedConnection); },
                               .kind = TnButtonKind::ghost});
    back->setAccessibleName(QStringLiteral("Back to the desk"));
    l->addWidget(back, 0, Qt::AlignLeft);
  }
  return centredColumn({card}, 0);
}

// Reads the whole frame from the current state. Each call makes new, parentless status and
// trailing widgets, so the result must go to a shell or they leak. The child is left null for the
// caller to fill in.
TnShell::Props TarnwickApp::frameProps() {
  AppController& app = controller();
  tn::desk::AppState& desk = app.desk();
  QPointer<TarnwickApp> self(this);
  std::vector<QWidget*> status;
  // Engine.
  if (desk.startError()) {
    status.push_back(statusItem("tnStatusEngine", {.text = QStringLiteral("Engine not started"),
                                       .tooltip = QString::fromStdString(*desk.startError()),
                                       .tone = TnTone::bad}));
  } else if (auto* local = dynamic_cast<FfiEngine*>(desk.engine())) {
    status.push_back(
        statusItem("tnStatusEngine",
                   {.text = QString::fromStdString("Engine " + local->version() + " \xC2\xB7 CPU path " +
                                                   cpuPathText(local->cpuPath())),
                    .tooltip = QString::fromStdString(cpuPathNote(local->cpuPath())),
                    .tone = TnTone::ok}));
  } else if (desk.engine() != nullptr) {
    status.push_back(statusItem("tnStatusEngine", {.text = QString::fromStdString(desk.engine()->label()), .tone = TnTone::neutral}));
  } else if (desk.starting() || app.deskStarting()) {
    status.push_back(statusItem("tnStatusEngine", {.text = QStringLiteral("Engine starting"), .live = true}));
  }
  if (auto ds = desk.current())
    status.push_back(statusItem("tnStatusData", {.text = QString::fromStdString(
                                                     ds->name() + " \xC2\xB7 " +
                                                     fmtInt(static_cast<std::int64_t>(ds->quotes().size())) +
                                                     (ds->quotes().size() == 1 ? " contract" : " contracts")),
                                                 .label = QStringLiteral("Data")}));
  // Takes up the free width, which pushes the items after it to the far end of the bar.
  status.push_back(new TnFlexSpacer);
  // Adds up the rows of running jobs only: two running jobs of 300 and 1 rows show as 301
  // contracts, and jobs in another status add nothing.
  std::int64_t running = 0;
  for (const auto& j : desk.jobs())
    if (j->status == "running") running += j->rows;
  if (running > 0)
    status.push_back(statusItem("tnStatusJobs",
                                {.text = QString::fromStdString("Computing " + fmtInt(running) +
                                                                (running == 1 ? " contract" : " contracts")),
                                 .live = true}));
  // The account error counts only while no account is loaded; once there is one, its e-mail takes
  // the place. With neither an account nor an error, the item is present but empty.
  if (app.access() == Access::console && !app.me() && app.signIn().accountError())
    status.push_back(statusItem("tnStatusAccess", {.text = QStringLiteral("Console unreachable"),
                                                   .tooltip = QString::fromStdString(*app.signIn().accountError()),
                                                   .tone = TnTone::bad}));
  else if (app.access() == Access::console)
    status.push_back(statusItem("tnStatusAccess",
        {.text = QString::fromStdString(app.me() ? app.me()->email().value_or("") : std::string()), .mono = true}));
  else if (app.access() == Access::local)
    status.push_back(statusItem("tnStatusAccess", {.text = QStringLiteral("On this machine")}));

  std::vector<QWidget*> trailing{new TnFlexSpacer};
  // The local mode comes before the firm's environment, so at most one chip is shown.
  if (app.localMode() == LocalMode::demo)
    trailing.push_back(envChip(QStringLiteral("DEMO"), TnTone::warn));
  else if (app.localMode() == LocalMode::offline)
    trailing.push_back(envChip(QStringLiteral("OFFLINE"), TnTone::neutral));
  else if (app.me())
    if (auto env = app.me()->firm().env()) trailing.push_back(envChip(QString::fromStdString(*env), TnTone::accent));
  const bool dark = app.dark();
  // The icon and tooltip name the theme a press leads to, not the current one: a sun while dark.
  auto* theme = new TnIconButton({.icon = dark ? TnIcons::sun : TnIcons::moon,
                                  .tooltip = dark ? QStringLiteral("Light theme (Ctrl+D)") : QStringLiteral("Dark theme (Ctrl+D)"),
                                  .onPressed = [self] {
                                    if (self) self->controller().setDark(!self->controller().dark());
                                  }});
  theme->setObjectName(QStringLiteral("tnThemeButton"));
  trailing.push_back(theme);

  QStringList crumbs;
  // Falls back in steps: an offered entry gives group and title ("desk-pricer" gives "Desk",
  // "Pricer"), a known route without an entry gives its title alone, and any other route shows its
  // raw id.
  if (auto e = navEntry(app, app.route()))
    crumbs = {e->group, e->title};
  else if (auto r = routeInfo(app.route()))
    crumbs = {r->title};
  else
    crumbs = {QString::fromStdString(app.route())};

  // The help and shell callbacks keep this bare pointer and rely on the controller outliving the
  // shell; the destructor's order ensures that for an owned controller.
  AppController* a = &app;
  std::vector<TnFooterRow> footer{
      {TnIcons::kbd, QStringLiteral("Commands"), QStringLiteral("Ctrl+K"), [self] {
         if (self) self->openPalette();
       }}};
  // Help leads to the documentation address of the build; a build without one (a reserved placeholder
  // name) offers no Help rather than a link that leads nowhere.
  if (!reservedAddress(app.config().docsUrl))
    footer.push_back({TnIcons::help, QStringLiteral("Help"), std::nullopt, [a] {
                        if (a->platform().urls != nullptr)
                          a->platform().urls->open(QUrl(QString::fromStdString(a->config().docsUrl)));
                      }});
  return TnShell::Props{.leading = new CommandField([self] {
                          if (self) self->openPalette();
                        }),
                        .statusItems = status,
                        .edition = QStringLiteral("Pro"),
                        .groups = navSections(app),
                        .active = QString::fromStdString(app.route()),
                        .onGo = [a](const QString& id) { a->go(id.toStdString()); },
                        .child = nullptr,
                        .crumbs = crumbs,
                        .trailing = trailing,
                        .footer = std::move(footer),
                        .collapsed = app.sidebarCollapsed(),
                        .onSidebar = [a](bool c) { a->setSidebar(c); },
                        .closedGroups = app.closedGroups(),
                        .onGroups = [a](const QSet<QString>& g) { a->setClosedGroups(g); }};
}

void TarnwickApp::refresh() {
  const std::string want = wanted();
  if (want != shown_) {
    // The shell and router belong to the old tree and go with it, so their pointers are cleared
    // before anything is built; a phase screen leaves them null.
    delete top_;
    top_ = nullptr;
    shell_ = nullptr;
    router_ = nullptr;
    if (want == "shell") {
      router_ = new Router(controller());
      QWidget* wrapped = wrap(router_);
      TnShell::Props props = frameProps();
      props.child = wrapped;
      shell_ = new TnShell(std::move(props));
      top_ = shell_;
    } else {
      top_ = wrap(buildPhaseScreen(want));
    }
    layout()->addWidget(top_);
    shown_ = want;
    // A newly added child is stacked above its siblings, so the overlay must be raised again to
    // stay in front of the page.
    if (TnOverlay* ov = TnOverlay::find(this)) ov->raiseAll();
    emit shownChanged();
  }
  // Also runs directly after a new shell is built, not only for a standing one.
  if (shell_ != nullptr) {
    router_->sync();
    TnShell::Props props = frameProps();
    // frameProps() leaves the child null; handing back the present one keeps the page across the
    // update.
    props.child = shell_->props().child;
    shell_->setProps(std::move(props));
  }
  // Brings in a scale that was set on the controller. The comparison spares the scale widget new
  // props on refreshes that leave the scale alone.
  if (scale_ != nullptr && scale_->props().scale != controller().uiScale()) {
    TnUiScale::Props p = scale_->props();
    p.scale = controller().uiScale();
    scale_->setProps(p);
  }
  // Set once, at the first refresh with a known phase or an override; a later return to the
  // starting phase does not clear it here.
  if (!started_ && (controller().phase() != Phase::starting || screenOverride_)) started_ = true;
}

void TarnwickApp::openPalette() {
  // palette_ doubles as the mark that a palette is open: a second request does nothing until the
  // callback below has cleared it. Without a shell there is no palette either.
  if (palette_ != nullptr || shell_ == nullptr) return;
  QPointer<TarnwickApp> self(this);
  palette_ = showTnPalette(this, paletteCommands(controller()), [self] {
    if (self) self->palette_ = nullptr;
  });
}

}  // namespace tn::app
