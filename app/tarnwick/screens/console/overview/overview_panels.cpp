/*
 * Turns the loaded overview data into panels, one function per panel. Where a load can fail or
 * come back empty, the function chooses between a failure line, an empty state and the real
 * content before wrapping it in a TnPanel. Rows and buttons navigate through the controller's
 * go(), and their handlers keep a plain pointer to it, so the controller must outlive the panels.
 * Nothing here fetches data or updates a panel later; new data means building the panel again.
 */
#include "overview_panels.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/controller.h"
#include "app/stacks.h"
#include "screens/console/common/certificate_columns.h"
#include "screens/console/common/console_text.h"
#include "screens/console/common/controls.h"
#include "tn_core/format.h"
#include "tn_core/modules.h"
#include "tn_design_system/button.h"
#include "tn_design_system/charts.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/panel.h"
#include "tn_design_system/placeholders.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"

namespace tn::console {

namespace {

QWidget* column(std::vector<QWidget*> children, int spacing = 0) {
  return app::column(std::move(children), spacing);
}

QWidget* mutedLine(const QString& text) {
  return new TextLine(text, [](const TnTokens& t) { return t.text(12.5, {.color = t.ink3}); });
}

TnButton* smallButton(const QString& label, std::function<void()> onPressed) {
  auto* b = new TnButton({.label = label, .onPressed = std::move(onPressed), .small = true});
  b->setAccessibleName(label);
  return b;
}

// The tone passes from the model's enum to the design system as an integer, so renumbering the
// model's enumerators changes what toTnTone receives.
QWidget* statusRows(const std::vector<StatusRowSpec>& rows) {
  std::vector<QWidget*> out;
  for (const StatusRowSpec& r : rows)
    out.push_back(new StatusRow({.tone = toTnTone(static_cast<int>(r.tone)),
                                 .title = q(r.title),
                                 .detail = q(r.detail),
                                 .value = q(r.value),
                                 .last = r.last,
                                 .monoTitle = r.monoTitle,
                                 .monoDetail = r.monoDetail,
                                 .monoValue = r.monoValue}));
  return column(out);
}

// A row that reacts to the pointer: the hover colour behind it and a tap that goes to a route.
class HoverRow : public TnHover {
 public:
  explicit HoverRow(std::function<void()> onTap) : TnHover(nullptr) { setProps({.onTap = std::move(onTap)}); }
  // Optional; called with the new hover state before the row asks for its repaint.
  std::function<void(bool)> onHover;

 protected:
  void hoverStateChanged() override {
    if (onHover) onHover(hovered());
    update();
  }
  void paintEvent(QPaintEvent*) override {
    if (!hovered() || !paintHover) return;
    QPainter p(this);
    p.fillRect(rect(), TnTokens::of(this).hoverBg);
  }

 public:
  // False turns off only the background. The hover state is still tracked and onHover still fires,
  // so a row can show hovering in another way.
  bool paintHover = true;
};

// The circle of a getting-started step: ticked when done, else its number.
class StepMark : public QWidget {
 public:
  StepMark(bool done, int number) : done_(done), number_(number) { setFixedSize(20, 20); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is 1 wide and centred on the outline. Pulling the 20-unit square in by half a unit
    // puts the stroke between 0 and 20, so the edge of the circle is not cut off.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(done_ ? t.ok : t.line, 1));
    p.setBrush(done_ ? t.okSoft() : Qt::transparent);
    p.drawEllipse(r);
    // A finished step gets no number here; the tick is a separate icon that gettingStartedPanel
    // lays over the circle.
    if (!done_) {
      const TnTextStyle s = t.mono(10.5, t.ink3);
      p.setFont(s.font());
      p.setPen(s.color);
      p.drawText(rect(), Qt::AlignCenter, QString::number(number_));
    }
  }

 private:
  bool done_;
  int number_;
};

}  // namespace

QWidget* certificatesPanel(app::AppController& app, const std::vector<Job>& done, const Details& details, Time now) {
  QWidget* content = nullptr;
  const CertificateRows rows = certificateRows(done, details);
  // Tested first, so that an account with no finished jobs gets the explanation and not an empty
  // table or a loading state.
  if (done.empty()) {
    content = new TnEmpty(QStringLiteral("Certificates appear here when a job finishes. Each one records the inputs, "
                                         "outputs and engine, hashed and signed."));
  } else if (!rows.rows.empty() || rows.settled) {
    app::AppController* a = &app;
    std::vector<TnColumn<Job>> cols = certificateColumns(a, now, QStringLiteral("Verify"), 92);
    auto* table = new TnTable<Job>({.columns = std::move(cols),
                                    .rows = rows.rows,
                                    .emptyText = QStringLiteral("No certificates in the last 7 days."),
                                    .minWidth = 640,
                                    .rowHeight = 24});
    table->setObjectName(QStringLiteral("tnOverviewCertificates"));
    content = table;
    if (rows.failed > 0) {
      const QString note = QString::number(rows.failed) + QStringLiteral(" of the job details could not be loaded: ") +
                           q(rows.firstFailure);
      content = rows.rows.empty() ? mutedLine(note) : column({table, mutedLine(note)}, 8);
    }
  } else {
    // Reached when there are finished jobs but no row to show yet and the details are not settled.
    // Once they are settled, an empty list goes to the table and its own empty text.
    content = new TnLoading(QStringLiteral("Loading certificates"));
  }
  return new TnPanel({.title = QStringLiteral("Recent certificates"),
                      .subtitle = QStringLiteral("Signed records of exactly what was computed"),
                      .child = content});
}

QWidget* activityPanel(app::AppController& app, const OverviewData& data, Time now) {
  QWidget* content = nullptr;
  const std::vector<ActivityBar> bars = activityBars(data.usage, now);
  // The error is tested before the empty case: a failed call also leaves no usage, and "No metered
  // usage" would then be a false statement.
  if (data.usageError) {
    content = mutedLine(QStringLiteral("Usage could not be loaded: ") + q(*data.usageError));
  } else if (bars.empty()) {
    content = new TnEmpty(QStringLiteral("No metered usage in the last 31 days."));
  } else {
    // Both lists are filled in one loop, so the same index means the same day in each.
    std::vector<double> values;
    QStringList labels;
    for (const ActivityBar& b : bars) {
      values.push_back(b.quotes);
      labels << q(b.label);
    }
    auto* chart = new TnBarChart({.values = values,
                                  .labels = labels,
                                  .height = 150,
                                  .format = [](double v) { return q(tnCompact(v)); },
                                  .highlight = 30});
    chart->setObjectName(QStringLiteral("tnOverviewActivity"));
    content = chart;
  }
  app::AppController* a = &app;
  return new TnPanel({.title = QStringLiteral("Activity"),
                      .subtitle = QStringLiteral("Contracts computed per day, last 31 days, all keys"),
                      .actions = {smallButton(QStringLiteral("Usage"), [a] { a->go("usage"); })},
                      .child = content});
}

QWidget* gettingStartedPanel(app::AppController& app, const OverviewData& data) {
  std::vector<QWidget*> rows;
  int n = 0;
  app::AppController* a = &app;
  for (const Step& s : gettingStarted(data)) {
    // Finished steps count too, so the numbers hold still as steps are completed: with step 1
    // ticked, the next circle still shows 2.
    ++n;
    // Copied because the steps live only as long as the loop, while the tap handler runs much
    // later.
    const std::string route = s.route;
    auto* row = new HoverRow([a, route] { a->go(route); });
    // These rows show hovering through the accent colour of their text, so the background is
    // switched off.
    row->paintHover = false;
    row->setAccessibleName(q(s.text));
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(0, 5, 0, 5);
    l->setSpacing(10);
    auto* mark = new StepMark(s.done, n);
    // The mark lies on top of the row; letting mouse events through means a press on the circle
    // still counts as a tap on the row.
    mark->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(mark);
    if (s.done) {
      auto* tick = new TnIcon({.icon = TnIcons::check, .size = 12, .color = TnTokens::of(row).ok});
      tick->setParent(mark);
      // Centres the 12-unit icon in the 20-unit circle: (20 - 12) / 2 = 4.
      tick->move(4, 4);
    }
    // The style function reads the row's hover state. Holding the row by pointer works because the
    // layout makes this text a child of the row, so the row lives longer.
    auto* text = new TextLine(q(s.text), [row](const TnTokens& t) {
      return t.text(13, {.color = row->hovered() ? t.accent : t.ink});
    });
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The text colour depends on the hover state, so the text is told to repaint whenever that
    // state changes.
    row->onHover = [text](bool) { text->update(); };
    l->addWidget(text, 1);
    rows.push_back(row);
  }
  return new TnPanel({.title = QStringLiteral("Getting started"),
                      .subtitle = QStringLiteral("From your data to certified results in a few minutes"),
                      .child = column(rows)});
}

// There is no failure branch here: connectionRows receives the whole data, error texts included,
// and what it returns is shown as it is.
QWidget* connectionsPanel(app::AppController& app, const OverviewData& data, const Firm& firm, Time now) {
  app::AppController* a = &app;
  auto* panel = new TnPanel({.title = QStringLiteral("Data connections"),
                             .actions = {smallButton(QStringLiteral("Manage"), [a] { a->go("data"); })},
                             .child = statusRows(connectionRows(data, firm, now))});
  panel->setObjectName(QStringLiteral("tnOverviewConnections"));
  return panel;
}

QWidget* keysPanel(app::AppController& app, const OverviewData& data, Time now) {
  QWidget* content = nullptr;
  // A failed load leaves the key list empty as well, so the failure has to be told apart before
  // "No API keys yet." can be shown.
  if (data.keysError)
    content = mutedLine(QStringLiteral("API keys could not be loaded: ") + q(*data.keysError));
  else if (data.keys.empty())
    content = new TnEmpty(QStringLiteral("No API keys yet."));
  else
    content = statusRows(keyRows(data.keys, now));
  app::AppController* a = &app;
  auto* panel = new TnPanel({.title = QStringLiteral("API keys"),
                             .actions = {smallButton(QStringLiteral("Manage"), [a] { a->go("keys"); })},
                             .child = content});
  panel->setObjectName(QStringLiteral("tnOverviewKeys"));
  return panel;
}

QWidget* modulesPanel(app::AppController& app) {
  const std::vector<TnModule> modules = tnModules();
  std::vector<QWidget*> rows;
  app::AppController* a = &app;
  for (size_t i = 0; i < modules.size(); ++i) {
    const TnModule& m = modules[i];
    // The module list is local to this function, so the handler needs its own copy of the slug,
    // which also serves as the route to open.
    const std::string slug = m.slug;
    auto* row = new HoverRow([a, slug] { a->go(slug); });
    row->setAccessibleName(q(m.title));
    row->setMinimumHeight(44);
    auto* l = new QHBoxLayout(row);
    l->setContentsMargins(14, 7, 14, 7);
    l->setSpacing(0);
    auto* icon = new TnIcon({.icon = TnIcons::byName(q(m.icon)), .size = 15, .color = TnTokens::of(row).ink3});
    l->addWidget(icon, 0, Qt::AlignVCenter);
    l->addSpacing(12);
    auto* text = column({new TextLine(q(m.title), [](const TnTokens& t) { return t.text(13); }),
                         new TextLine(q(m.blurb), [](const TnTokens& t) { return t.text(12, {.color = t.ink3}); })});
    // A press on the title or the blurb should reach the row underneath, whose tap opens the
    // module.
    text->setAttribute(Qt::WA_TransparentForMouseEvents);
    for (QWidget* c : text->findChildren<QWidget*>()) c->setAttribute(Qt::WA_TransparentForMouseEvents);
    l->addWidget(text, 1);
    l->addSpacing(8);
    l->addWidget(new TnIcon({.icon = TnIcons::chev, .size = 12, .color = TnTokens::of(row).ink3}), 0, Qt::AlignVCenter);
    rows.push_back(row);
    // Lines go between rows and not after the last one: three modules give five widgets.
    if (i + 1 < modules.size()) {
      auto* sep = new QWidget;
      sep->setFixedHeight(1);
      // A plain child widget does not paint its own background, so without this the line would not
      // show.
      sep->setAutoFillBackground(true);
      QPalette pal = sep->palette();
      pal.setColor(QPalette::Window, TnTokens::of(row).line);
      sep->setPalette(pal);
      rows.push_back(sep);
    }
  }
  // Zero padding lets the hover colour and the lines run to the panel's edges; the rows bring
  // their own 14-unit side margins.
  auto* panel = new TnPanel({.title = QStringLiteral("Modules  ") + QString::number(modules.size()),
                             .child = column(rows),
                             .padding = {0, 0, 0, 0}});
  panel->setObjectName(QStringLiteral("tnOverviewModules"));
  return panel;
}

}  // namespace tn::console
