/*
 * Builds a modal form from a load issue and the current options, and answers through a future. The
 * form is filled from the old options, and Continue reads the fields back and merges them over a
 * copy of those options. Cancel, the barrier's own callback and Continue all end in one shared
 * closure, which closes the dialog and completes the promise once. The function returns while the
 * dialog is still open, so its callbacks hold what they need by value or by shared pointer.
 */
#include "desktop/screens/data/options_dialog.h"

#include <QPointer>
#include <QPromise>
#include <QScrollArea>
#include <QVBoxLayout>
#include <charconv>
#include <memory>

#include "desktop/app/desk_kit.h"
#include "tn_core/json.h"
#include "tn_core/time.h"
#include "tn_design_system/button.h"
#include "tn_design_system/field.h"
#include "tn_design_system/overlay.h"
#include "tn_design_system/select.h"
#include "tn_design_system/tokens.h"

namespace tn::desk {

namespace {

// Without a format or precision, to_chars writes the fewest digits that read back as the same
// double, so 0.04 shows as "0.04". It adds no terminating zero, hence the length taken from r.ptr.
QString shortest(double x) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, x);
  return QString::fromLatin1(buf, static_cast<int>(r.ptr - buf));
}

TnField* field(const QString& label, const QString& text) {
  auto* f = new TnField({.label = label, .mono = true});
  f->setText(text);
  f->setAccessibleName(label);
  return f;
}

}  // namespace

// Starts from a copy, so options the dialog doesn't ask about pass through. With an old rate of
// 0.04, typing "abc" leaves 0.04 in place. The mapping is replaced whole rather than merged, which
// loses nothing because the dialog starts its map from the old one.
LoadOptions continuedOptions(const LoadOptions& old, const OptionsAnswers& a) {
  LoadOptions out = old;
  if (auto r = parseNumericText(a.rate.trimmed().toStdString())) out.rate = *r;
  for (const auto& [symbol, text] : a.prices)
    if (auto p = parseNumericText(text.trimmed().toStdString())) out.underlyingPrices[symbol] = *p;
  // The field is labelled UTC and its offered text has no zone, so the Z is added before parsing.
  if (auto t = parseIso((a.time.trimmed() + QStringLiteral("Z")).toStdString())) out.valuationTime = *t;
  out.mapping = a.mapping;
  return out;
}

Time offeredValuationTime(const LoadIssue& issue, const LoadOptions& options) {
  if (options.valuationTime) return *options.valuationTime;
  return issue.latestStamp.value_or(systemNow());
}

QFuture<std::optional<LoadOptions>> askLoadOptions(QWidget* context, const LoadIssue& issue,
                                                   const LoadOptions& options) {
  auto promise = std::make_shared<QPromise<std::optional<LoadOptions>>>();
  promise->start();
  QFuture<std::optional<LoadOptions>> future = promise->future();
  TnOverlay* ov = context != nullptr ? TnOverlay::find(context) : nullptr;
  // Without an overlay the future is returned already finished with no options, so the caller sees
  // the same answer as for a cancel.
  if (ov == nullptr) {
    promise->addResult(std::nullopt);
    promise->finish();
    return future;
  }
  const TnTokens& t = TnTokens::of(context);
  // The barrier's callback needs finish before the barrier exists, so finish holds this shared
  // slot, which is filled once addBarrier returns.
  auto barrierRef = std::make_shared<QPointer<QWidget>>();
  auto finish = [barrierRef, promise](std::optional<LoadOptions> result) {
    // An empty slot means the dialog has already been answered or its barrier is gone. The slot is
    // cleared before the promise completes, so a second call, even one made by code reacting to
    // the result, can't add another result.
    if (*barrierRef == nullptr) return;
    QWidget* b = *barrierRef;
    *barrierRef = nullptr;
    b->hide();
    // Deletion is deferred because finish can run inside the click handler of a button that is a
    // child of this barrier.
    b->deleteLater();
    promise->addResult(std::move(result));
    promise->finish();
  };
  QWidget* barrier = ov->addBarrier(t.scrim, true, [finish] { finish(std::nullopt); });
  *barrierRef = barrier;
  barrier->setObjectName(QStringLiteral("tnLoadOptionsDialog"));
  TnTokens::setOverride(barrier, &t);

  auto* card = new TnOverlayCard(barrier);
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(20, 20, 20, 20);
  outer->setSpacing(8);
  outer->addWidget(new Label(QStringLiteral("A few details for this file"), [](const TnTokens& k) { return k.h2(); }));
  outer->addWidget(new Label(QString::fromStdString(issue.message),
                             [](const TnTokens& k) { return k.text(13, {.color = k.ink2}); }));

  auto* content = new QWidget;
  auto* cl = new QVBoxLayout(content);
  cl->setContentsMargins(0, 8, 0, 8);
  cl->setSpacing(10);
  // Pairs each field with its underlying, so that Continue can file the typed text under the right
  // symbol.
  std::vector<std::pair<std::string, TnField*>> priceFields;
  for (const std::string& symbol : issue.missingPrices) {
    auto* f = field(QStringLiteral("Underlying price for ") + QString::fromStdString(symbol), {});
    priceFields.emplace_back(symbol, f);
    cl->addWidget(f);
  }
  auto* rate = field(QStringLiteral("Risk-free rate (continuous, e.g. 0.04)"), shortest(options.rate));
  cl->addWidget(rate);
  const Time when = offeredValuationTime(issue, options);
  // The first 16 characters of an ISO stamp reach the minutes, as in "2024-03-15T14:30"; seconds
  // and zone are cut off.
  auto* time = field(QStringLiteral("Valuation time, UTC (when the file has no timestamps)"),
                     QString::fromStdString(isoUtc(when).substr(0, 16)));
  cl->addWidget(time);
  // Shared by the drop-downs, which write to it, and Continue, which reads it. When the issue has
  // no header no drop-downs are made and the old mapping goes back unchanged.
  auto mapping = std::make_shared<std::map<std::string, std::string, std::less<>>>(options.mapping);
  if (!issue.header.empty()) {
    cl->addWidget(new Label(QStringLiteral("Column mapping (optional)"),
                            [](const TnTokens& k) { return k.text(12.5, {.color = k.ink, .w = 600}); }));
    for (const MappedField& mf : kMappedFields) {
      std::vector<std::pair<QString, QString>> items{{QString(), QStringLiteral("recognised automatically")}};
      for (const std::string& h : issue.header) items.emplace_back(QString::fromStdString(h), QString::fromStdString(h));
      const auto current = options.mapping.find(mf.field);
      const std::string key = mf.field;
      const QString name = QString::fromUtf8(mf.label);
      auto* select = new TnSelect<QString>(
          {.items = std::move(items),
           .value = current != options.mapping.end() ? QString::fromStdString(current->second) : QString(),
           .label = name});
      // The select shows what it is given: a choice is written to the mapping and shown again.
      auto props = select->props();
      // Set after construction because the handler needs the pointer to the select itself.
      props.onChanged = [mapping, key, select](const QString& v) {
        (*mapping)[key] = v.toStdString();
        // Starting from the current props keeps the items, the label and this handler; only the
        // value changes.
        auto shown = select->props();
        shown.value = v;
        select->setProps(std::move(shown));
      };
      select->setProps(std::move(props));
      select->setAccessibleName(name);
      cl->addWidget(select);
    }
  }
  cl->addStretch(1);
  auto* scroll = new QScrollArea;
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidget(content);
  scroll->viewport()->setAutoFillBackground(false);
  content->setAutoFillBackground(false);
  outer->addWidget(scroll, 1);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  row->addStretch(1);
  auto* cancel = new TnButton(
      {.label = QStringLiteral("Cancel"), .onPressed = [finish] { finish(std::nullopt); }, .kind = TnButtonKind::ghost});
  cancel->setAccessibleName(QStringLiteral("Cancel"));
  auto* go = new TnButton({.label = QStringLiteral("Continue"),
                           .onPressed =
                               [finish, options, rate, time, priceFields, mapping] {
                                 // The texts are read before finish, which schedules the fields
                                 // for deletion together with the barrier.
                                 OptionsAnswers a;
                                 a.rate = rate->text();
                                 a.time = time->text();
                                 for (const auto& [symbol, f] : priceFields) a.prices[symbol] = f->text();
                                 a.mapping = *mapping;
                                 finish(continuedOptions(options, a));
                               },
                           .kind = TnButtonKind::primary});
  go->setAccessibleName(QStringLiteral("Continue"));
  row->addWidget(cancel);
  row->addWidget(go);
  outer->addLayout(row);

  const QSize layer = ov->layerSize().toSize();
  // The card is 560 wide at most, keeps 48 free beside it on a narrower layer, and doesn't go
  // below 240: a layer of 1000 gives 560, one of 500 gives 452, one of 200 gives 240.
  const int w = std::min(520 + 40, std::max(240, layer.width() - 48));
  card->setFixedWidth(w);
  const int wanted = content->sizeHint().height() + 160;
  // Content taller than the layer allows scrolls inside the card: a hint of 900 wants 1060, but a
  // layer 700 high limits the card to 652.
  card->setFixedHeight(std::min(wanted, std::max(200, layer.height() - 48)));
  card->move((layer.width() - card->width()) / 2, (layer.height() - card->height()) / 2);
  card->show();
  go->setFocus(Qt::OtherFocusReason);
  return future;
}

}  // namespace tn::desk
