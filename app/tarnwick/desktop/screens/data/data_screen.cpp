/*
 * Shows the desk's data loads and passes the user's actions on to them. DeskLoads owns the state
 * (busy text, error, summary, watched folder, samples), and its changed signal makes this screen
 * rebuild its page from that state. The widgets are made anew each time, except the live panel,
 * which belongs to the desk and is borrowed: it is taken out of the page before a rebuild and
 * given back when the screen is destroyed. The one piece of state kept here is whether the full
 * list of reasons is open.
 */
#include "desktop/screens/data/data_screen.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>

#include "app/go.h"
#include "app/screen_frame.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/live/live_panel.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/indicators.h"
#include "tn_design_system/page.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn::desk {

namespace {

const char* const kMiddot = " \xC2\xB7 ";

// One row of "Loaded data": the whole row makes the dataset current.
class DatasetRow : public ListRow {
 public:
  // Reads the dataset only while the row is being built and keeps no reference to it. A later
  // change, such as a finished computation, shows when the list is built again.
  DatasetRow(const Dataset& ds, bool selected, std::function<void()> onTap, std::function<void()> onOpen)
      : ListRow(selected, false) {
    setProps({.onTap = std::move(onTap)});
    setAccessibleName(qs(ds.name()));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Label(
        qs(ds.name()), [](const TnTokens& k) { return k.text(12.5, {.color = k.ink, .w = 500}); }, false));
    // Gives a line such as "2 contracts · SPY · sample · synthetic". Several underlyings are
    // joined by commas, and the synthetic mark and the delay appear only when the dataset has
    // them.
    std::string under;
    for (const std::string& u : ds.underlyings()) under += (under.empty() ? "" : ", ") + u;
    std::string sub = fmtInt(static_cast<std::int64_t>(ds.quotes().size()));
    sub += ds.quotes().size() == 1 ? " contract" : " contracts";
    sub += kMiddot;
    sub += under;
    sub += kMiddot;
    sub += ds.source();
    if (ds.synthetic()) sub += std::string(kMiddot) + "synthetic";
    if (!ds.delay().empty()) sub += kMiddot + ds.delay();
    texts->addWidget(new Label(
        qs(sub), [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); }, false));
    l->addLayout(texts, 1);
    // An empty series map is the sign that no results are there yet. Otherwise the badge gives the
    // compute time rounded to whole milliseconds, so 12.6 shows as 12 + 1 = 13 ms.
    if (ds.series().empty())
      l->addWidget(Badge(QStringLiteral("not computed"), "warn"), 0, Qt::AlignVCenter);
    else
      l->addWidget(Badge(qs(fmtInt(static_cast<std::int64_t>(std::llround(ds.computeMs()))) + " ms"), "ok"),
                   0, Qt::AlignVCenter);
    auto* open = new TnButton(
        {.label = QStringLiteral("Open in Greeks Engine"), .onPressed = std::move(onOpen), .kind = TnButtonKind::ghost});
    open->setAccessibleName(QStringLiteral("Open in Greeks Engine"));
    l->addWidget(open, 0, Qt::AlignVCenter);
  }
};

}  // namespace

// loads_ is initialised from ctx_, not from the moved-from parameter, so ctx_ must stay declared
// before it in the class. The timings matter only if this call creates the desk's loads; an
// existing DeskLoads keeps its own.
DataScreen::DataScreen(tn::app::ScreenContext ctx, DataTimings timings, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), loads_(DeskLoads::of(ctx_, timings)) {
  setObjectName(QStringLiteral("tnDeskData"));
  page_ = tn::app::hostPage(this);
  // Taken over and hidden before the first rebuild, which uses live_ without a null check.
  live_ = loads_.livePanel();
  live_->setParent(this);
  live_->hide();
  tn::app::subscribeRebuild(&ctx_.desk, this);
  connect(&loads_, &DeskLoads::changed, this, [this] { rebuild(); });
  // Makes this screen the one that dialogs open over. If a load was waiting for details, attaching
  // also queues its dialog, which comes up after the constructor has returned.
  loads_.attach(this);
  rebuild();
}

DataScreen::~DataScreen() {
  // From here on the desk no longer opens dialogs or toasts over this screen; loads still running
  // report through the desk's notices.
  loads_.detach(this);
  // The feed goes on without the screen: its panel goes back to the desk before the page's children go.
  if (live_ != nullptr) {
    live_->hide();
    live_->setParent(nullptr);
  }
}

tn::live::LivePanel* DataScreen::livePanel() const {
  return live_;
}

// The future finishes when the load has ended, whether it succeeded, failed or was cancelled. It
// carries no error of its own: read error() afterwards.
QFuture<void> DataScreen::load(QString name, QByteArray bytes, std::optional<LoadOptions> options, QString source,
                               bool synthetic) {
  return loads_.load(std::move(name), std::move(bytes), std::move(options), std::move(source), synthetic);
}

QFuture<void> DataScreen::openSample(const Json& entry) {
  return loads_.openSample(entry);
}

// The screen passes itself as the widget the file dialog belongs to; the result arrives later
// through the changed signal, not from this call.
void DataScreen::openFile() {
  loads_.openFile(this);
}

void DataScreen::chooseFolder() {
  loads_.chooseFolder(this);
}

void DataScreen::scan() {
  loads_.scan();
}

// Rebuilds directly because this is the screen's own state and DeskLoads has nothing to announce.
// The flag outlives later rebuilds, so an open list stays open when a new load brings another
// summary.
void DataScreen::showReasons(bool shown) {
  reasonsShown_ = shown;
  rebuild();
}

// Runs on each change of the loads as well as on the desk's own rebuilds, so it must be
// repeatable: nothing built by an earlier call may be relied on afterwards.
void DataScreen::rebuild() {
  live_->hide();
  live_->setParent(this);  // out of the page before its old children go
  page_->setChildren(children());
  // The explicit hide above would otherwise stay in force after the panel has a new parent in the
  // page.
  live_->show();
}

// Lists the page from top to bottom. The busy row, the error and the summary take part only when
// there is something to show, and the last two can appear together: a read that stopped midway
// leaves both a message and the rows it had counted.
std::vector<QWidget*> DataScreen::children() {
  std::vector<QWidget*> out;
  auto* head = new QWidget;
  auto* hl = new QVBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(6);
  hl->addWidget(new Label(QStringLiteral("Bring your own data"), [](const TnTokens& k) { return k.text(20, {.color = k.ink, .w = 600}); }));
  hl->addWidget(new Label(
      ctx_.desk.onThisMachine()
          ? QStringLiteral("Everything runs on this machine with the embedded Tarnwick engine. Your files, keys and "
                           "results never leave it.")
          : QStringLiteral("The hosted Tarnwick engine computes on what you open here; inputs and answers are not "
                           "kept."),
      [](const TnTokens& k) { return k.text(13, {.color = k.ink2}); }));
  out.push_back(head);
  if (!busy().isEmpty()) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tnDataBusy"));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(8);
    rl->addWidget(new TnSpinner({.size = 14}));
    rl->addWidget(new Label(
                      busy(), [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); }, false),
                  1);
    out.push_back(row);
  }
  if (error()) out.push_back(Note(*error(), "bad"));
  if (loads_.summary()) out.push_back(summaryCard());
  out.push_back(cards());
  // The same panel object goes into each new list, so its feed and its contents are not rebuilt
  // with the rest.
  out.push_back(live_);
  out.push_back(loadedCard());
  return out;
}

QWidget* DataScreen::cards() {
  auto* box = new QWidget;
  auto* wrap = new TnWrap(box, 16, 16, TnWrap::RunAlign::start);
  // While a load is running, the buttons that open a file or a sample get an empty callback, so a
  // second load cannot be started from them.
  const bool idle = busy().isEmpty();
  // The callbacks hold a guarded pointer because they are stored in widgets and must do nothing
  // once the screen is gone.
  QPointer<DataScreen> self(this);

  auto* openBody = new QWidget;
  auto* ol = new QVBoxLayout(openBody);
  ol->setContentsMargins(0, 4, 0, 0);
  ol->addWidget(Btn(QStringLiteral("Open file…"), idle ? std::function<void()>([self] {
                                                      if (self) self->openFile();
                                                    })
                                                       : std::function<void()>(),
                    true),
                0, Qt::AlignLeft);
  QWidget* open = CardBox(openBody, QStringLiteral("Open a file"),
                          QStringLiteral("CSV, Parquet or JSON: the canonical columns or a vendor export (Databento, "
                                         "ThetaData, IBKR, Cboe, OptionMetrics, Massive, broker chains)."));

  auto* watchBody = new QWidget;
  auto* wl = new QVBoxLayout(watchBody);
  wl->setContentsMargins(0, 4, 0, 0);
  wl->setSpacing(8);
  // Choosing a folder stays possible during a load: it only sets up the watch, and a scan that
  // finds the desk busy returns without reading.
  const std::optional<QString>& folder = watchedFolder();
  wl->addWidget(Btn(folder ? QStringLiteral("Change folder…") : QStringLiteral("Choose folder…"),
                    [self] {
                      if (self) self->chooseFolder();
                    }),
                0, Qt::AlignLeft);
  if (folder) {
    auto* watched = new Label(QStringLiteral("Watching ") + *folder,
                              [](const TnTokens& k) { return k.mono(11, k.ink2); });
    watched->setObjectName(QStringLiteral("tnDataWatching"));
    wl->addWidget(watched);
  }
  QWidget* watch = CardBox(watchBody, QStringLiteral("Watch a folder"),
                           QStringLiteral("New or changed files in the folder are read and computed as they arrive "
                                          "(checked every 5 seconds)."));

  auto* sampleBody = new QWidget;
  auto* sl = new QVBoxLayout(sampleBody);
  sl->setContentsMargins(0, 4, 0, 0);
  sl->setSpacing(6);
  for (const Json& e : samples()) {
    const Json* t = jFind(e, "title");
    const QString title = t != nullptr ? qs(textForm(*t)) : QString();
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new Label(title, [](const TnTokens& k) { return k.text(12.5, {.color = k.ink}); }, false), 1);
    // The entry is captured by value, so the button does not depend on the samples list staying as
    // it was when the card was built.
    auto* b = Btn(QStringLiteral("Open"), idle ? std::function<void()>([self, e] {
                                            if (self) self->openSample(e);
                                          })
                                             : std::function<void()>());
    b->setAccessibleName(QStringLiteral("Open ") + title);
    rl->addWidget(b);
    sl->addWidget(row);
  }
  QWidget* samples = CardBox(sampleBody, QStringLiteral("Synthetic samples"),
                             QStringLiteral("Generated by the engine in vendor layouts. Not market data."));

  for (QWidget* c : {open, watch, samples}) {
    c->setFixedWidth(360);
    wrap->addWidget(c);
  }
  return box;
}

// Call only when loads_.summary() holds a value, as children() checks; it is dereferenced here
// without a test.
QWidget* DataScreen::summaryCard() {
  const LoadSummary& s = *loads_.summary();
  auto* body = new QWidget;
  auto* bl = new QVBoxLayout(body);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(4);
  auto reason = [](const std::string& text) {
    auto* l = new Label(qs(text), [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); });
    l->setAccessibleName(qs(text));
    return l;
  };
  // At most three reasons are asked for in the short form. With 3 rows left out there is no
  // toggle; with 5 the button reads "Show all 5 reasons".
  constexpr std::size_t kFirst = 3;
  if (!reasonsShown_)
    for (const std::string& r : s.firstReasons(kFirst)) bl->addWidget(reason(r));
  // The second condition keeps the button in place while the list is open, even if a newer summary
  // has three reasons or fewer; without it the list could not be closed.
  if (s.leftOut.size() > kFirst || reasonsShown_) {
    QPointer<DataScreen> self(this);
    // Captured by value so that the button's action always matches the label it was built with.
    const bool shown = reasonsShown_;
    const QString label = shown ? QStringLiteral("Hide the reasons")
                                : QStringLiteral("Show all ") +
                                      qs(fmtInt(static_cast<std::int64_t>(s.leftOut.size()))) +
                                      QStringLiteral(" reasons");
    auto* toggle = new TnButton({.label = label,
                                 .onPressed =
                                     [self, shown] {
                                       if (self) self->showReasons(!shown);
                                     },
                                 .kind = TnButtonKind::ghost,
                                 .small = true});
    toggle->setAccessibleName(label);
    if (shown) {
      // Every reason, however many: a text view holds a long list without a widget a row.
      auto* all = new QPlainTextEdit(qs(s.allReasons()));
      all->setObjectName(QStringLiteral("tnLoadReasons"));
      all->setReadOnly(true);
      all->setLineWrapMode(QPlainTextEdit::NoWrap);
      all->setFont(TnTokens::of(this).mono(11.5).font());
      // Allows 18 pixels a line for up to 12 lines, plus 14 around them: 5 reasons give 104
      // pixels, 12 or more give 230, and the rest is reached by scrolling.
      all->setFixedHeight(static_cast<int>(std::min<std::size_t>(s.leftOut.size(), 12)) * 18 + 14);
      bl->addWidget(all);
    }
    bl->addWidget(toggle, 0, Qt::AlignLeft);
  }
  if (s.leftOut.empty())
    bl->addWidget(new Label(QStringLiteral("Every row of the file became a quote."),
                            [](const TnTokens& k) { return k.text(12.5, {.color = k.ink3}); }));
  QWidget* card = CardBox(body, QStringLiteral("Rows of the last file"), qs(s.headline()));
  card->setObjectName(QStringLiteral("tnLoadSummary"));
  card->setAccessibleName(qs(s.headline()));
  return card;
}

// Rows follow the order of the desk's datasets, and the row whose pointer equals the current
// dataset is drawn as selected.
QWidget* DataScreen::loadedCard() {
  auto* body = new QWidget;
  auto* bl = new QVBoxLayout(body);
  bl->setContentsMargins(0, 0, 0, 0);
  bl->setSpacing(0);
  const auto& all = ctx_.desk.datasets();
  if (all.empty()) {
    bl->addWidget(new Label(QStringLiteral("Nothing loaded yet."), [](const TnTokens& k) { return k.text(12.5, {.color = k.ink3}); }));
  } else {
    AppState* desk = &ctx_.desk;
    QPointer<DataScreen> self(this);
    for (const std::shared_ptr<Dataset>& ds : all) {
      // A weak pointer keeps a row from holding a dataset in memory after the desk has dropped it;
      // a tap on such a row then does nothing.
      std::weak_ptr<Dataset> weak = ds;
      bl->addWidget(new DatasetRow(
          *ds, ds == desk->current(),
          [desk, weak] {
            if (auto d = weak.lock()) desk->select(d);
          },
          [desk, weak, self] {
            auto d = weak.lock();
            if (!d || !self) return;
            // The dataset is made current before the move, so the module opens on the one whose
            // button was pressed.
            desk->select(d);
            tn::app::Shell::go(self, "Greeks Engine");
          }));
    }
  }
  return CardBox(body, QStringLiteral("Loaded data"), QStringLiteral("Pick the data the modules show."));
}

}  // namespace tn::desk
