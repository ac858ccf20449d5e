/*
 * Lets the user choose an indicator, its parameters and where it is drawn, and hands the choice to
 * a callback once. The search text or the group fills listed_ in relist(); select() sets the
 * function with its parameter texts and place; the rebuild methods then replace the widgets of a
 * column from that state. confirm() checks the texts and ends in finish(), as cancel() does
 * without a choice. A replaced widget may be the sender of the signal being handled, so old ones
 * are hidden at once and deleted later. showIndicatorPicker() puts the picker into a modal card.
 */
#include "tn_charts_finance/picker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>

#include "tn_charts_finance/study_bar.h"
#include "tn_design_system/badge.h"
#include "tn_design_system/button.h"
#include "tn_design_system/callbacks.h"
#include "tn_design_system/field.h"
#include "tn_design_system/hover.h"
#include "tn_design_system/icons.h"
#include "tn_design_system/modal.h"
#include "tn_design_system/note.h"
#include "tn_design_system/scroll_area.h"
#include "tn_design_system/segmented.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/tokens.h"

namespace tn {

namespace {

// The order of the group column. The names must equal the backend's group names exactly: a group
// that is not listed here gets no row, though a search still finds its functions.
const char* const kGroupOrder[] = {"Overlap Studies",   "Momentum Indicators", "Volume Indicators",
                                   "Volatility Indicators", "Price Transform", "Statistic Functions",
                                   "Quant Features",    "Cycle Indicators",    "Pattern Recognition",
                                   "Options and Volatility"};

// These groups are kept out of usable_, of the Popular list and of pickFunction(), so neither a
// group, a search nor a click reaches them.
bool excludedGroup(std::string_view g) { return g == "Math Transform" || g == "Math Operators"; }

// Lowers only A to Z and leaves other bytes alone, so UTF-8 sequences stay whole. The search
// lowers both the query and the names with it.
std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

QLabel* textLabel(QWidget* parent, const QString& text, const TnTextStyle& style, bool wrap = false) {
  auto* l = new QLabel(text, parent);
  l->setFont(style.font());
  l->setWordWrap(wrap);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, style.color);
  l->setPalette(pal);
  return l;
}

// A row of a picker column, 28 high: the tint of the chosen row (or of the hover) behind what the row draws
// in its padded rect.
class PickRow : public TnHover {
 public:
  PickRow(QString name, bool chosen, std::function<void()> onTap, bool focusable, QWidget* parent)
      : TnHover(parent), name_(std::move(name)), chosen_(chosen) {
    // The row paints its own text, so the accessible name set below is what assistive tools can
    // read. An empty onTap makes a row that does nothing.
    configureHover(std::move(onTap), {}, focusable);
    setAccessibleName(name_);
    setFixedHeight(28);
  }

 protected:
  // Draws the row's text over the tint. The rect is the row inset by 10 on the left and right.
  virtual void paintContent(QPainter& p, const TnTokens& t, const QRectF& r) = 0;
  void hoverStateChanged() override { update(); }
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    if (chosen_ || h()) {
      p.setPen(Qt::NoPen);
      p.setBrush(chosen_ ? t.accentSoft() : t.hoverBg);
      p.drawRoundedRect(QRectF(rect()), 4, 4);
    }
    paintContent(p, t, QRectF(rect()).adjusted(10, 0, -10, 0));
  }

  QString name_;
  bool chosen_;
};

// A clickable row of the group column: the name and its count.
class GroupRowView : public PickRow {
 public:
  GroupRowView(QString name, int count, bool highlighted, std::function<void()> onTap, QWidget* parent)
      : PickRow(std::move(name), highlighted, std::move(onTap), true, parent), count_(count) {}

 protected:
  void paintContent(QPainter& p, const TnTokens& t, const QRectF& r) override {
    // The right 30 pixels are left to the count, so a long group name does not run under it.
    tnDrawText(p,
               t.text(12.5, {.color = chosen_ ? t.accent : t.ink, .height = 1.0, .w = chosen_ ? 600 : 400}),
               r.adjusted(0, 0, -30, 0), name_);
    tnDrawText(p, t.mono(11, t.ink3, 1.0), r, QString::number(count_), Qt::AlignRight | Qt::AlignVCenter);
  }

 private:
  int count_;
};

// A row of the function column: the name in a fixed-width mono column and the hint; faint and inert when the
// function cannot be charted here.
class FunctionRowView : public PickRow {
 public:
  // An unusable function loses its tap handler and its keyboard focus here, so its row is inert by
  // construction and not only by its faint colour.
  FunctionRowView(const TaFunctionInfo& fn, bool usable, bool selected, std::function<void()> onTap,
                  QWidget* parent)
      : PickRow(qs(fn.name), selected, usable ? std::move(onTap) : std::function<void()>(), usable, parent),
        hint_(qs(fn.hint)),
        usable_(usable) {}

 protected:
  void paintContent(QPainter& p, const TnTokens& t, const QRectF& r) override {
    const QColor nameInk = !usable_ ? t.ink4 : chosen_ ? t.accent : t.ink;
    const QColor hintInk = !usable_ ? t.ink4 : t.ink2;
    // The name gets 102 pixels and a gap of 8, so every hint starts at 110 and the hints line up
    // whatever the length of the names.
    tnDrawText(p, t.mono(12, nameInk, 1.0, 500), QRectF(r.left(), 0, 110 - 8, height()), name_);
    tnDrawText(p, t.text(12.5, {.color = hintInk, .height = 1.0}), QRectF(r.left() + 110, 0, r.width() - 110, height()),
               hint_);
  }

 private:
  QString hint_;
  bool usable_;
};

// Empties a layout but keeps the layout itself for new rows. takeAt() hands over the item, which
// is deleted here; a stretch is an item without a widget.
void clearLayout(QLayout* layout) {
  while (QLayoutItem* item = layout->takeAt(0)) {
    // Old rows may be the senders of the click being handled: they go on a later turn.
    if (QWidget* w = item->widget()) {
      // Deletion waits for the event loop, so without this the old rows would still be visible
      // beside the new ones.
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

namespace detail {

// Known parameter names have a fixed label. Others are made readable: underscores become blanks
// and the first letter is raised, so "max_lag" gives "Max lag".
std::string paramLabel(std::string_view name) {
  static const std::pair<const char*, const char*> table[] = {
      {"timeperiod", "Period"},       {"nbdevup", "Upper deviations"}, {"nbdevdn", "Lower deviations"},
      {"nbdev", "Deviations"},        {"matype", "Moving average"},    {"fastperiod", "Fast period"},
      {"slowperiod", "Slow period"},  {"signalperiod", "Signal period"}, {"acceleration", "Acceleration"},
      {"maximum", "Maximum"},         {"multiplier", "Multiplier"},    {"annualization", "Bars per year"}};
  for (const auto& [k, v] : table)
    if (name == k) return v;
  std::string s(name);
  std::replace(s.begin(), s.end(), '_', ' ');
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

std::string inputLabel(std::string_view name) {
  if (name == "x0") return "price";
  if (name == "bid_size") return "bid size";
  if (name == "ask_size") return "ask size";
  return std::string(name);
}

// A limit of 1e9 or more in either direction is worded as no limit. This affects the text only:
// checkParam() still compares with the real bounds.
bool unbounded(double v) {
  return v != 0 && std::fabs(v) >= 1e9;
}

std::string boundText(double v) {
  return shortestText(v);
}

// checkParam() builds its message on these words and looks for "any value" and a leading "at ", so
// a change of wording here must be followed there.
std::string rangeText(const TaParamInfo& p) {
  const bool low = !unbounded(p.min), high = !unbounded(p.max);
  if (low && high) return boundText(p.min) + " to " + boundText(p.max);
  if (low) return "at least " + boundText(p.min);
  if (high) return "at most " + boundText(p.max);
  return "any value";
}

// Reads a whole text as one finite number, or gives nothing. Blanks around it are dropped, "1e3"
// is accepted, and a decimal comma is refused.
std::optional<double> readDecimal(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t' || text.front() == '\n')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\n')) text.remove_suffix(1);
  // Only the characters of a decimal number: from_chars alone would also take "inf" and "nan".
  if (text.empty() || text.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return std::nullopt;
  // from_chars() takes no leading plus, so it is removed by hand. A second sign is refused here,
  // or "+-5" would be read as -5.
  if (text.front() == '+') {
    text.remove_prefix(1);
    if (text.empty() || text.front() == '-' || text.front() == '+') return std::nullopt;
  }
  double v = 0;
  const auto r = std::from_chars(text.data(), text.data() + text.size(), v, std::chars_format::general);
  // The end pointer must reach the end of the text: "1.2.3" stops at the second dot and is
  // refused. A number too large for a double, such as "1e999", fails through the error code.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Returns the message to show, or nothing when the text is valid; *value is written only in that
// case. Every kind except "real" needs a whole number, so "14.0" passes and "14.5" does not.
std::optional<std::string> checkParam(const TaParamInfo& p, std::string_view text, double* value) {
  const bool real = p.kind == "real";
  const auto v = readDecimal(text);
  if (!v || *v < p.min || *v > p.max || (!real && *v != std::trunc(*v))) {
    const std::string range = rangeText(p);
    // Fits the range into the sentence. A parameter labelled Period with limits 2 and 50 gives
    // "Period: a whole number from 2 to 50"; with only a lower limit of 2 it ends in "of at least
    // 2".
    const std::string words = range == "any value"       ? std::string()
                              : range.starts_with("at ") ? " of " + range
                                                         : " from " + range;
    return paramLabel(p.name) + (real ? ": a number" : ": a whole number") + words;
  }
  *value = *v;
  return std::nullopt;
}

}  // namespace detail

// ---- the picker ----

IndicatorPicker::IndicatorPicker(std::shared_ptr<TaBackend> backend, std::optional<StudyChoice> initial,
                                 bool hasQuotes, std::function<void(std::optional<StudyChoice>)> done, QWidget* parent)
    : QWidget(parent),
      backend_(std::move(backend)),
      hasQuotes_(hasQuotes),
      editing_(initial.has_value()),
      done_(std::move(done)) {
  setObjectName(QStringLiteral("tnIndicatorPicker"));
  // usable_ keeps pointers into the backend's own list, as listed_ and selected_ do later. That
  // list must not change while the picker lives; backend_ shares ownership to keep the backend
  // alive.
  for (const TaFunctionInfo& fn : backend_->functions())
    if (!excludedGroup(fn.group)) usable_.push_back(&fn);
  // Popular is not a backend group: relist() fills it from kPopular. Its count is written by hand,
  // so the two have to be changed together.
  groups_.emplace_back(QStringLiteral("Popular"), 16);
  for (const char* g : kGroupOrder) {
    // A group without a function in this backend gets no row.
    const int n = static_cast<int>(std::count_if(usable_.begin(), usable_.end(), [g](auto* f) { return f->group == g; }));
    if (n > 0) groups_.emplace_back(QString::fromLatin1(g), n);
  }

  const TnTokens& t = TnTokens::of(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(18, 16, 18, 16);
  col->setSpacing(12);
  auto* head = new QHBoxLayout;
  head->setSpacing(10);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* titleL = textLabel(this, title(), t.h2());
  titleL->setObjectName(QStringLiteral("tnPickerTitle"));
  titles->addWidget(titleL);
  auto* sub = textLabel(this, subtitle(), t.text(12, {.color = t.ink3}));
  sub->setObjectName(QStringLiteral("tnPickerSubtitle"));
  titles->addWidget(sub);
  head->addLayout(titles, 1);
  auto* close = new TnIconButton(
      {.icon = TnIcons::close, .tooltip = QStringLiteral("Close"), .onPressed = [this] { cancel(); }}, this);
  close->setObjectName(QStringLiteral("tnPickerClose"));
  head->addWidget(close, 0, Qt::AlignTop);
  col->addLayout(head);

  auto* body = new QHBoxLayout;
  body->setSpacing(14);
  auto* left = new QWidget(this);
  left->setFixedWidth(190);
  auto* leftCol = new QVBoxLayout(left);
  leftCol->setContentsMargins(0, 0, 0, 0);
  leftCol->setSpacing(8);
  searchField_ = new TnField({.label = QStringLiteral("Search"),
                              .hint = QStringLiteral("RSI, moving average, volume\u2026"),
                              .autofocus = !editing_},
                             left);
  searchField_->setObjectName(QStringLiteral("tnPickerSearch"));
  // Runs for typed text and for setText() alike, which setSearch() and pickGroup() rely on. The
  // order matters: relist() reads search_, and followSearch() reads the list that relist() has
  // just filled.
  connect(searchField_->lineEdit(), &QLineEdit::textChanged, this, [this](const QString& s) {
    search_ = s;
    relist();
    followSearch();
  });
  // Enter adds the function the detail shows, which follows the search.
  connect(searchField_->lineEdit(), &QLineEdit::returnPressed, this, [this] { confirm(); });
  leftCol->addWidget(searchField_);
  groupsHost_ = new QWidget(left);
  auto* gl = new QVBoxLayout(groupsHost_);
  gl->setContentsMargins(0, 0, 0, 0);
  gl->setSpacing(1);
  auto* groupsArea = new TnScrollArea(left);
  groupsArea->setContent(groupsHost_);
  leftCol->addWidget(groupsArea, 1);
  body->addWidget(left);

  listArea_ = new TnScrollArea(this);
  listArea_->setObjectName(QStringLiteral("tnPickerList"));
  body->addWidget(listArea_, 1);
  detailArea_ = new TnScrollArea(this);
  detailArea_->setObjectName(QStringLiteral("tnPickerDetail"));
  detailArea_->setFixedWidth(340);
  body->addWidget(detailArea_);
  col->addLayout(body, 1);

  // When editing, the group is set too, so that the list opens on the function being edited, with
  // its parameters and place. A function the backend does not know leaves nothing selected.
  if (initial) {
    if (const TaFunctionInfo* fn = backend_->find(initial->function)) {
      group_ = qs(fn->group);
      select(fn, initial->params, initial->place);
    }
  } else if (const TaFunctionInfo* fn = backend_->find("RSI")) {
    // A new choice starts from RSI with its defaults, if the backend has it.
    select(fn, {}, std::nullopt);
  }
  // Comes after the selection because the rows are built with the chosen one marked. select() has
  // already built the detail, so it is built below only when nothing was selected.
  relist();
  if (!selected_) rebuildDetail();
}

IndicatorPicker::~IndicatorPicker() = default;

QString IndicatorPicker::title() const {
  return editing_ ? QStringLiteral("Edit indicator") : QStringLiteral("Add an indicator");
}

// The number is that of the whole backend, with the groups the picker leaves out.
QString IndicatorPicker::subtitle() const {
  return QStringLiteral("%1 functions \u00b7 %2").arg(backend_->functions().size()).arg(qs(backend_->label()));
}

// No group is highlighted during a search, because a search runs over all groups.
std::vector<IndicatorPicker::GroupRow> IndicatorPicker::groupRows() const {
  std::vector<GroupRow> rows;
  for (const auto& [name, count] : groups_) rows.push_back({name, count, search_.isEmpty() && name == group_});
  return rows;
}

bool IndicatorPicker::canChart(const TaFunctionInfo& fn) const { return chartable(fn, hasQuotes_); }

void IndicatorPicker::setSearch(const QString& text) { searchField_->setText(text); }

// group_ is set first because both branches end in relist(), which reads it. Clearing the search
// leaves the selected function alone: followSearch() returns at once on an empty text.
void IndicatorPicker::pickGroup(const QString& group) {
  group_ = group;
  if (!search_.isEmpty())
    searchField_->setText(QString());  // relists through textChanged
  else
    relist();
}

// Returns false and changes nothing for a function that is unknown, excluded or impossible to
// chart here. Otherwise it starts from the defaults, so picking the selected function again
// discards the parameters typed for it.
bool IndicatorPicker::pickFunction(std::string_view name) {
  const TaFunctionInfo* fn = backend_->find(name);
  if (fn == nullptr || excludedGroup(fn->group) || !canChart(*fn)) return false;
  select(fn, {}, std::nullopt);
  rebuildList();
  return true;
}

// Called from outside and by the segmented control itself. Without a detail there is no control,
// and only place_ is kept.
void IndicatorPicker::setPlace(StudyPlace p) {
  place_ = p;
  if (placeSeg_ == nullptr) return;
  auto props = placeSeg_->props();
  props.value = p;
  placeSeg_->setProps(std::move(props));
}

// fields_ runs parallel to the parameters of the selected function, so the index of the name is
// the index of the field. Gives null for an unknown name or when nothing is selected.
TnField* IndicatorPicker::field(std::string_view param) const {
  if (selected_ == nullptr) return nullptr;
  for (size_t i = 0; i < selected_->params.size() && i < fields_.size(); ++i)
    if (selected_->params[i].name == param) return fields_[i];
  return nullptr;
}

QString IndicatorPicker::facts() const { return facts_ != nullptr ? facts_->text() : QString(); }

// Sets the function together with all that depends on it: lookback, texts, place and error.
// Parameters missing from values take their defaults, and without a place the function's default
// place is used. It rebuilds the detail but not the list, whose highlight the caller has to
// refresh.
void IndicatorPicker::select(const TaFunctionInfo* fn, const TaParams& values, std::optional<StudyPlace> place) {
  // The comparison needs the old selected_, so the assignment has to stay below. A backend that
  // throws leaves the lookback empty, and the facts then omit that sentence.
  if (fn != selected_) {
    lookback_.reset();
    // Fixed for the defaults: asked once while the function stays selected.
    try {
      lookback_ = backend_->lookback(fn->name);
    } catch (const std::exception&) {
      lookback_.reset();
    }
  }
  selected_ = fn;
  // One text per parameter, in the same order: rebuildDetail() and confirm() use the parameter's
  // index on texts_.
  texts_.clear();
  for (const TaParamInfo& p : fn->params) {
    const auto it = values.find(p.name);
    texts_.push_back(qs(shortestText(it != values.end() ? it->second : p.defaultValue)));
  }
  place_ = place ? *place : defaultPlace(*fn);
  error_.reset();
  rebuildDetail();
}

// Fills listed_ from one of three sources: the search over names and hints in all groups, the
// Popular names, or the chosen group. It does not touch the selection, which is the task of
// followSearch().
void IndicatorPicker::relist() {
  const std::string q = lowerAscii(search_.trimmed().toStdString());
  listed_.clear();
  if (!q.empty()) {
    for (const TaFunctionInfo* fn : usable_)
      if (lowerAscii(fn->name).find(q) != std::string::npos || lowerAscii(fn->hint).find(q) != std::string::npos)
        listed_.push_back(fn);
  } else if (group_ == QLatin1String("Popular")) {
    // Keeps the order of kPopular and skips the names this backend does not have.
    for (const char* name : kPopular) {
      const TaFunctionInfo* fn = backend_->find(name);
      if (fn != nullptr && !excludedGroup(fn->group)) listed_.push_back(fn);
    }
  } else {
    const std::string g = group_.toStdString();
    for (const TaFunctionInfo* fn : usable_)
      if (fn->group == g) listed_.push_back(fn);
    // The order is by hint, the text a user reads; functions with equal hints keep the backend's
    // order.
    std::stable_sort(listed_.begin(), listed_.end(), [](auto* a, auto* b) { return a->hint < b->hint; });
  }
  rebuildGroups();
  rebuildList();
}

void IndicatorPicker::followSearch() {
  if (search_.trimmed().isEmpty()) return;  // a cleared search keeps what was chosen
  // A selection that is still listed and can be charted is kept, so typing on in the search does
  // not throw away parameters already entered.
  if (selected_ != nullptr && canChart(*selected_) &&
      std::find(listed_.begin(), listed_.end(), selected_) != listed_.end())
    return;
  auto first = std::find_if(listed_.begin(), listed_.end(), [this](auto* fn) { return canChart(*fn); });
  // None the chart can draw: the first listed, whose detail says what it needs (and cannot be added).
  if (first == listed_.end()) first = listed_.begin();
  if (first == listed_.end()) {
    // Nothing listed: no detail, so that neither Enter nor a button adds a function the list does not show.
    selected_ = nullptr;
    lookback_.reset();
    rebuildDetail();
  } else {
    select(*first, {}, std::nullopt);
  }
  // relist() built the rows before the selection moved, so they are built again to mark the right
  // one.
  rebuildList();
}

void IndicatorPicker::rebuildGroups() {
  clearLayout(groupsHost_->layout());
  for (const GroupRow& r : groupRows()) {
    // The handler keeps its own copy of the name, since the row data is gone when the click comes.
    const QString name = r.name;
    auto* row = new GroupRowView(r.name, r.count, r.highlighted, [this, name] { pickGroup(name); }, groupsHost_);
    groupsHost_->layout()->addWidget(row);
  }
  // addStretch() belongs to QBoxLayout, not to QLayout. The cast relies on the constructor giving
  // groupsHost_ a QVBoxLayout.
  static_cast<QVBoxLayout*>(groupsHost_->layout())->addStretch(1);
}

// Builds the whole column anew in a fresh host widget and then swaps it into the scroll area; no
// row is updated in place.
void IndicatorPicker::rebuildList() {
  auto* host = new QWidget;
  auto* l = new QVBoxLayout(host);
  l->setContentsMargins(0, 0, 4, 0);
  l->setSpacing(1);
  if (listed_.empty()) {
    const TnTokens& t = TnTokens::of(this);
    auto* empty = textLabel(host, QStringLiteral("No indicator matches"), t.text(12.5, {.color = t.ink3}));
    empty->setObjectName(QStringLiteral("tnPickerEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    l->addStretch(1);
    l->addWidget(empty);
  } else {
    for (const TaFunctionInfo* fn : listed_) {
      const std::string name = fn->name;
      // A click goes through pickFunction() by name, which repeats the checks, rebuilds this list
      // and so replaces the very row that was clicked.
      l->addWidget(new FunctionRowView(*fn, canChart(*fn), fn == selected_, [this, name] { pickFunction(name); }, host));
    }
  }
  l->addStretch(1);
  // The old content is deleted by the scroll area on a later turn (it may hold the clicked row).
  if (QWidget* old = listArea_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  listArea_->setContent(host);
}

// Builds the right column from selected_, texts_, place_, lookback_ and error_. Without a
// selection it puts in an empty host, so no button or field is left to act on.
void IndicatorPicker::rebuildDetail() {
  const TnTokens& t = TnTokens::of(this);
  auto* host = new QWidget;
  auto* l = new QVBoxLayout(host);
  l->setContentsMargins(4, 0, 8, 0);
  l->setSpacing(10);
  // These point into the old content, which is about to be deleted. They are cleared first so that
  // field(), facts() and setPlace() find null or nothing instead of a dead widget.
  fields_.clear();
  facts_ = nullptr;
  confirm_ = nullptr;
  placeSeg_ = nullptr;
  if (selected_ != nullptr) {
    const TaFunctionInfo& fn = *selected_;
    auto* hint = textLabel(host, qs(fn.hint), t.h2(), true);
    hint->setObjectName(QStringLiteral("tnPickerHint"));
    l->addWidget(hint);
    auto* meta = new QHBoxLayout;
    meta->setSpacing(8);
    meta->addWidget(textLabel(host, qs(fn.name), t.mono(12, t.ink, 1.2, 500)));
    meta->addWidget(textLabel(host, qs(fn.group), t.text(12, {.color = t.ink3})));
    auto* badge = new TnBadge({.text = fn.exactness == TaExactness::doubleDouble ? QStringLiteral("Exact to rounding")
                                                                                 : QStringLiteral("Exact"),
                               .tone = TnTone::ok},
                              host);
    badge->setToolTip(exactnessTooltip(fn.exactness));
    meta->addWidget(badge);
    meta->addStretch(1);
    l->addLayout(meta);
    if (fn.params.empty()) l->addWidget(textLabel(host, QStringLiteral("No parameters."), t.text(12.5, {.color = t.ink2})));
    for (size_t i = 0; i < fn.params.size(); ++i) {
      const TaParamInfo& p = fn.params[i];
      const QString help =
          p.kind == "matype"
              ? QStringLiteral("0 SMA, 1 EMA, 2 WMA, 3 DEMA, 4 TEMA, 5 TRIMA, 6 KAMA, 7 MAMA, 8 T3")
              : QStringLiteral("default %1 \u00b7 %2")
                    .arg(qs(shortestText(p.defaultValue)), qs(detail::rangeText(p)));
      auto* f = new TnField({.label = qs(detail::paramLabel(p.name)), .help = help, .mono = true}, host);
      f->setObjectName(QStringLiteral("tnPickerParam_") + qs(p.name));
      // Set before the signal is connected, so that filling the field does not write back into
      // texts_.
      f->setText(texts_[i]);
      // Texts stay as typed; they are read only on confirm.
      connect(f->lineEdit(), &QLineEdit::textChanged, this, [this, i](const QString& s) {
        // The test keeps the index in range if a field signals after a function with fewer
        // parameters has replaced its own.
        if (i < texts_.size()) texts_[i] = s;
      });
      connect(f->lineEdit(), &QLineEdit::returnPressed, this, [this] { confirm(); });
      fields_.push_back(f);
      l->addWidget(f);
    }
    l->addWidget(textLabel(host, QStringLiteral("Draw"), t.text(12, {.color = t.ink2, .w = 500})));
    // A pattern has just one way to be drawn; the control is still shown so that the place can be
    // seen.
    std::vector<std::pair<StudyPlace, QString>> options;
    if (fn.group == "Pattern Recognition")
      options = {{StudyPlace::markers, QStringLiteral("Markers on the bars")}};
    else
      options = {{StudyPlace::overlay, QStringLiteral("On the price pane")},
                 {StudyPlace::pane, QStringLiteral("In its own pane")}};
    auto* seg = new TnSegmented<StudyPlace>(
        {.options = options, .value = place_, .onChanged = [this](const StudyPlace& p) { setPlace(p); }},
        host);
    seg->setObjectName(QStringLiteral("tnPickerPlace"));
    placeSeg_ = seg;
    auto* segRow = new QHBoxLayout;
    segRow->addWidget(seg);
    segRow->addStretch(1);
    l->addLayout(segRow);
    QStringList inputs;
    for (const std::string& in : fn.inputs) inputs << qs(detail::inputLabel(in));
    QString facts = QStringLiteral("Inputs: ") + inputs.join(QStringLiteral(", ")) + QStringLiteral(".");
    // The lookback was asked for without parameters, so it does not follow what is typed in the
    // fields, and the text says so.
    if (lookback_) facts += QStringLiteral(" First value after %1 bars (default parameters).").arg(*lookback_);
    if (fn.streams()) facts += QStringLiteral(" Updates bar by bar on live data.");
    const bool usable = canChart(fn);
    if (!usable) facts += QStringLiteral(" Needs data this chart does not have (a second series or quotes).");
    facts_ = textLabel(host, facts, t.text(12, {.color = t.ink3}), true);
    facts_->setObjectName(QStringLiteral("tnPickerFacts"));
    l->addWidget(facts_);
    // The message outlives a rebuild and goes away only with the next select().
    if (error_) {
      auto* note = new TnNote({.text = *error_, .tone = TnTone::bad}, host);
      note->setObjectName(QStringLiteral("tnPickerError"));
      l->addWidget(note);
    }
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    // A function that cannot be charted gets a button without an action. confirm() tests for this
    // as well, because Enter in a field reaches it without the button.
    auto* ok = new TnButton({.label = editing_ ? QStringLiteral("Apply") : QStringLiteral("Add to chart"),
                             .onPressed = usable ? std::function<void()>([this] { confirm(); }) : nullptr,
                             .kind = TnButtonKind::primary},
                            host);
    ok->setObjectName(QStringLiteral("tnPickerConfirm"));
    confirm_ = ok;
    auto* cancelB = new TnButton(
        {.label = QStringLiteral("Cancel"), .onPressed = [this] { cancel(); }, .kind = TnButtonKind::secondary}, host);
    cancelB->setObjectName(QStringLiteral("tnPickerCancel"));
    buttons->addWidget(ok);
    buttons->addWidget(cancelB);
    buttons->addStretch(1);
    l->addLayout(buttons);
  }
  l->addStretch(1);
  // takeWidget() gives the ownership back, and on the first build there is nothing to take. The
  // old content may hold the field whose Enter led here through confirm(), so it must not be
  // deleted on the spot.
  if (QWidget* old = detailArea_->takeWidget()) {
    old->hide();
    old->deleteLater();
  }
  detailArea_->setContent(host);
}

// Does nothing without a selection, after the picker has finished, or for a function that cannot
// be charted. Otherwise it checks the parameters in order and stops at the first bad one.
void IndicatorPicker::confirm() {
  if (selected_ == nullptr || finished_ || !canChart(*selected_)) return;
  StudyChoice choice{selected_->name, {}, place_};
  for (size_t i = 0; i < selected_->params.size(); ++i) {
    const TaParamInfo& p = selected_->params[i];
    double v = 0;
    if (auto message = detail::checkParam(p, texts_[i].toStdString(), &v)) {
      error_ = qs(*message);
      // Draws the message and fills the fields again from texts_, so what the user typed is still
      // there to correct.
      rebuildDetail();
      return;
    }
    // Only values that differ from the default are stored: with a default of 14, typing 14 stores
    // nothing and typing 21 stores 21. select() puts the defaults back when the choice is edited
    // later.
    if (v != p.defaultValue) choice.params[p.name] = v;
  }
  finish(std::move(choice));
}

void IndicatorPicker::cancel() { finish(std::nullopt); }

// The single way out for confirm() and cancel(). The flag is set before the callback runs, so a
// second press or a call from inside the callback cannot report twice.
void IndicatorPicker::finish(std::optional<StudyChoice> choice) {
  if (finished_) return;
  finished_ = true;
  // Moved into a local so that the callback survives if it destroys the picker; no member is used
  // after the call.
  auto done = std::move(done_);
  tn::detail::invoke(done, std::move(choice));
}

// ---- the dialog ----

QWidget* showIndicatorPicker(QWidget* context, std::shared_ptr<TaBackend> backend, std::optional<StudyChoice> initial,
                             bool hasQuotes, std::function<void(std::optional<StudyChoice>)> done) {
  // Without a backend the caller still gets its answer, an empty choice, before the function
  // returns null.
  if (!backend) {
    tn::detail::invoke(done, std::optional<StudyChoice>());
    return nullptr;
  }
  // done now belongs to the modal. The picker is given the modal's finish function instead, so its
  // result passes through the modal to the caller.
  std::optional<TnModal<StudyChoice>> modal = tnOpenModal<StudyChoice>(context, std::move(done));
  if (!modal) return nullptr;
  auto [ov, barrier, card, finish] = *modal;
  card->setObjectName(QStringLiteral("tnPickerCard"));
  auto* l = new QVBoxLayout(card);
  l->setContentsMargins(0, 0, 0, 0);
  // Read here because initial is moved into the picker just below.
  const bool adding = !initial;
  auto* picker = new IndicatorPicker(std::move(backend), std::move(initial), hasQuotes,
                                     [finish](std::optional<StudyChoice> c) { finish(std::move(c)); }, card);
  l->addWidget(picker);
  const QSize layer = ov->layerSize().toSize();
  // The card is the layer less 64 in each direction, at most 980 by 640 and at least 320 by 240,
  // and then centred. A layer of 1280 by 800 gives 980 by 640 at (150, 80); one of 800 by 500
  // gives 736 by 436 at (32, 32).
  card->setFixedSize(std::max(320, std::min(980, layer.width() - 64)), std::max(240, std::min(640, layer.height() - 64)));
  card->move((layer.width() - card->width()) / 2, (layer.height() - card->height()) / 2);
  card->show();
  // The search takes the keyboard at once when adding, not when editing. A window that is not active (one
  // shown without a window manager, or started with the picker open) is asked to be, or the focus stays a
  // note in the window that neither shows nor takes keys.
  if (adding) {
    // Finds the field by the object name set in the picker's constructor. The result is used
    // without a null test, so the two names have to stay equal.
    picker->findChild<TnField*>(QStringLiteral("tnPickerSearch"))->lineEdit()->setFocus(Qt::OtherFocusReason);
    if (QWidget* w = picker->window(); w->isVisible() && !w->isActiveWindow()) w->activateWindow();
  }
  return barrier;
}

}  // namespace tn
