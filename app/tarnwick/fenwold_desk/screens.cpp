#include "fenwold_desk/screens.h"

#include <QLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "app/controller.h"
#include "app/next_turn.h"
#include "fenwold_desk/live.h"
#include "fenwold_desk/model/desk_routes.h"
#include "fenwold_desk/panes.h"
#include "tn_core/format.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/note.h"
#include "tn_design_system/page.h"
#include "tn_design_system/page_header.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/toolbar.h"

namespace tn::fenwold {

namespace {

bool allowedUser(const app::AppController& app) { return app.me() && app.me()->firm().internal(); }

QWidget* notAvailable() {
  auto* note = new TnNote({.text = QStringLiteral("This screen is not available."), .tone = TnTone::warn});
  note->setAccessibleName(QStringLiteral("This screen is not available."));
  auto* page = new TnPage({note});
  page->setObjectName(QStringLiteral("fdNotAvailable"));
  return page;
}

}  // namespace

namespace {
// A status item that also reads "label: text" to assistive technology.
QWidget* item(TnStatusItem::Props p) {
  const QString name = p.label.value_or(QString()) + QStringLiteral(": ") + p.text;
  auto* w = new TnStatusItem(std::move(p));
  w->setAccessibleName(name);
  return w;
}
QWidget* badge(const QString& text, TnTone tone) {
  auto* b = new TnBadge({.text = text, .tone = tone});
  b->setAccessibleName(text);
  return b;
}
}  // namespace

QWidget* streamBar(const DeskLive& live, Time now) {
  std::vector<QWidget*> items;
  struct Look {
    const char* text;
    TnTone tone;
  };
  Look look{"Off", TnTone::neutral};
  switch (live.state()) {
    case StreamState::off:
      break;
    case StreamState::connecting:
      look = {"Connecting", TnTone::accent};
      break;
    case StreamState::live:
      look = {"Live", TnTone::ok};
      break;
    case StreamState::retrying:
      look = {"Reconnecting", TnTone::warn};
      break;
    case StreamState::refused:
      look = {"Refused", TnTone::bad};
      break;
  }
  const bool isLive = live.state() == StreamState::live;
  items.push_back(item({.text = QString::fromUtf8(look.text), .label = QStringLiteral("Stream"),
                                    .tone = look.tone, .live = isLive}));
  const DeskModelCore& m = live.model();
  items.push_back(item({.text = qs(tnFixed(static_cast<double>(m.eventCount()), 0)),
                                    .label = QStringLiteral("Events"), .mono = true}));
  const auto& at = m.lastEventAt();
  items.push_back(item(
      {.text = at ? qs(tnAgo(FmtValue(isoUtc(*at, 3)), now)) : QStringLiteral("\u2014"),
       .label = QStringLiteral("Last event")}));
  if (auto summary = m.section("summary"); summary && summary->is_object() && !summary->empty()) {
    const bool open = jFlag(*summary, "market_open");
    items.push_back(item({.text = open ? QStringLiteral("Open") : QStringLiteral("Closed"),
                                      .label = QStringLiteral("Market"),
                                      .tone = open ? TnTone::ok : TnTone::neutral}));
  }
  items.push_back(badge(QStringLiteral("IBKR paper: Delayed 15 min"), TnTone::warn));
  items.push_back(badge(QStringLiteral("Alpaca quotes (signals): Indicative"), TnTone::accent));
  auto* bar = new TnToolbar(items);
  bar->setObjectName(QStringLiteral("fdStreamBar"));
  return bar;
}

FenwoldDeskScreen::FenwoldDeskScreen(std::string route, app::AppController& app, QWidget* parent)
    : QWidget(parent), route_(std::move(route)), app_(app), page_(new TnPage(std::vector<QWidget*>{})), kept_(this) {
  setObjectName(QStringLiteral("fdDeskScreen"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(page_);
  connect(&app_, &app::AppController::changed, this, [this] { schedule(true); });
  rebuild();
  tickAges();
}

void FenwoldDeskScreen::schedule(bool fromController) {
  controllerNotified_ = controllerNotified_ || fromController;
  app::runOncePerTurn(this, scheduled_, [this] { rebuild(); });
}

void FenwoldDeskScreen::load() {
  if (!live_) return;
  for (const std::string& s : deskRoute(route_).sections)
    if (!live_->model().loaded(s) && !live_->loadInFlight(s)) live_->refresh(s);
}

void FenwoldDeskScreen::refreshAll() {
  if (!live_) return;
  // A desk stopped by a refusal starts again, a refused stream is asked again: the service may accept now.
  live_->start();
  for (const std::string& s : deskRoute(route_).sections)
    if (!live_->loadInFlight(s)) live_->refresh(s);
}

void FenwoldDeskScreen::tickAges() {
  // The stream bar's "Last event" age is drawn with the page; a quiet stream would leave it at "just now".
  TnClock::singleShot(kAgeTickMs, this, [this] {
    schedule(false);
    tickAges();
  });
}

void FenwoldDeskScreen::setRoute(std::string route) {
  route_ = std::move(route);
  schedule(true);
}

void FenwoldDeskScreen::rebuild() {
  const bool fromController = controllerNotified_;
  controllerNotified_ = false;
  if (!allowedUser(app_)) {
    kept_.park();
    page_->setChildren({});
    page_->setChildren({notAvailable()});
    kept_.sweep();
    return;
  }
  if (!live_) {
    live_ = &DeskLive::of(app_);
    connect(live_, &DeskLive::changed, this, [this] { schedule(false); });
    live_->start();
  }
  if (fromController) load();
  const DeskRoute r = deskRoute(route_);
  // A notification that changed nothing the pane reads (a P&L tick on the fills route) keeps the pane as it
  // is, with its tables' sort and its kept widgets; the header and the stream bar are always redrawn.
  const PaneInputs inputs = paneInputs(r, live_->model());
  const bool keepPane = !fromController && pane_ && frame_ && inputs == paneInputs_;
  if (!keepPane) {
    kept_.park();
    held_.clear();
    for (const auto& [name, section] : live_->model().sections()) held_.push_back(section);
    for (const auto& [name, chain] : live_->model().chains()) held_.push_back(chain);
  }

  const std::string account = app_.config().deskPaperAccount.empty() ? "\u2014" : app_.config().deskPaperAccount;
  auto* refresh = new TnButton({.label = QStringLiteral("Refresh"),
                                .onPressed = [this] { refreshAll(); },
                                .icon = TnIcons::refresh,
                                .kind = TnButtonKind::ghost});
  refresh->setAccessibleName(QStringLiteral("Refresh"));
  std::vector<QWidget*> children;
  const QString about = QStringLiteral("Our own paper trading on IBKR paper (") + qs(account) +
                        QStringLiteral("), with signals from Alpaca's live quotes, and our data collection, live. "
                                       "Read-only: the desk never sends an order.");
  auto* header = new TnPageHeader({.title = qs(r.title),
                                   .eyebrow = QStringLiteral("Fenwold Desk \u00b7 internal \u00b7 paper only"),
                                   .description = about,
                                   .actions = {refresh}});
  header->setAccessibleName(qs(r.title));
  header->setAccessibleDescription(about);  // the description is painted
  children.push_back(header);
  const Time now = app_.extension<DeskEnv>().now();
  children.push_back(streamBar(*live_, now));
  children.push_back(gap(10));
  // Why the stream is not live, in the service's words: "Refused" alone does not say what to do.
  const std::string& failure = live_->lastStreamFailure();
  if (!failure.empty() &&
      (live_->state() == StreamState::refused || live_->state() == StreamState::retrying)) {
    const QString text = QStringLiteral("Live stream: ") + qs(failure);
    auto* note = new TnNote(
        {.text = text, .tone = live_->state() == StreamState::refused ? TnTone::bad : TnTone::warn});
    note->setAccessibleName(text);
    note->setObjectName(QStringLiteral("fdStreamFailure"));
    children.push_back(note);
    children.push_back(gap(10));
  }
  // One note per failure: sections refused for the same reason say it once.
  const auto& errors = live_->model().errors();
  std::vector<std::string> shown;
  for (const std::string& s : r.sections) {
    auto it = errors.find(s);
    if (it == errors.end() || std::find(shown.begin(), shown.end(), it->second) != shown.end()) continue;
    shown.push_back(it->second);
    auto* note = new TnNote({.text = qs(it->second), .tone = TnTone::bad});
    note->setAccessibleName(qs(it->second));
    note->setObjectName(QStringLiteral("fdError"));
    children.push_back(note);
    children.push_back(gap(10));
  }
  // The frame above the pane lives in a box of its own, so that a kept pane stays where it is.
  QWidget* top = stack(std::move(children));
  if (keepPane && frame_) {
    QLayout* l = frame_->layout();
    while (QLayoutItem* it = l->takeAt(0)) {
      delete it->widget();
      delete it;
    }
    l->addWidget(top);
    // Shown now, as the page shows its children: the layout would show it on a later turn, so for one turn the
    // page had no header and no Refresh to press.
    if (frame_->isVisible()) top->show();
  } else {
    auto* frame = new QWidget;
    auto* l = new QVBoxLayout(frame);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(top);
    frame_ = frame;
    const PaneEnv env{*live_, kept_, account, now};
    pane_ = paneFor(route_, env);
    // Kept widgets are shown before the tree goes on the page, so that its first layout counts them (shown
    // after, they made the page decide its scroll bar without them and redraw once more at the other width).
    kept_.sweep();
    page_->setChildren({frame, pane_.data()});
  }
  paneInputs_ = inputs;
}

}  // namespace tn::fenwold
