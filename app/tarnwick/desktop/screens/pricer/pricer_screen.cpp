/*
 * Draws the option pricer and runs its calculations, for one contract or for a pasted CSV batch.
 * rebuild() replaces the page with one made from the member fields, so a change is made by setting
 * fields and then calling it. price() and priceBatch() read the inputs, call the engine
 * asynchronously and store the answer in result_ or batch_ before the next rebuild(). Both draw
 * their number from the one counter sequence_, so starting either makes an answer still on its way
 * for the other stale. Failures go through failureOf(), which drops the old values and shows the
 * message.
 */
#include "desktop/screens/pricer/pricer_screen.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

#include "app/next_turn.h"
#include "app/scope.h"
#include "app/screen_frame.h"
#include "app/stacks.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "desktop/screens/drop_later.h"
#include "desktop/screens/failure_text.h"
#include "desktop/screens/greeks/labels.h"
#include "desktop/screens/pricer/pricer_inputs.h"
#include "platform/export.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/field.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/table.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"
#include "tn_engine/ffi_engine.h"

namespace tn::desk {

namespace {

QWidget* row(std::vector<QWidget*> children, int spacing = 8, bool stretch = true) {
  return app::row(std::move(children), spacing, stretch);
}

QWidget* column(std::vector<QWidget*> children, int spacing = 10) {
  return app::column(std::move(children), spacing);
}

// Text of one batch cell: a number is formatted, a string is passed through, and a cell that holds
// neither becomes empty text.
QString cellText(const PqIn& v) {
  if (const auto* d = std::get_if<double>(&v)) return qs(fmtNum(*d, 6));
  if (const auto* s = std::get_if<std::string>(&v)) return qs(*s);
  return {};
}

}  // namespace

PricerScreen::PricerScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tnPricerScreen"));
  layout_ = tn::app::hostScrolledColumn(this, 14);
  // The stretch must stay last. rebuild() inserts the body at index 0, above it, so a short page
  // sits at the top instead of being spread over the height.
  layout_->addStretch(1);
  tn::app::buildNowAndOnNextTurn(this);
}

// The override wins over the desk's engine. A std::logic_error from the scope lookup is turned
// into nullptr, which price() and priceBatch() report as an engine that is not ready.
TnEngine* PricerScreen::engine() {
  if (engineOverride_ != nullptr) return engineOverride_;
  try {
    return tn::app::DeskAppScope::read(this).engine();
  } catch (const std::logic_error&) {
    return nullptr;
  }
}

// Describes the terms stored in result_, not the current toggles: after a switch from Call to Put
// the line still says Call until a new calculation has finished.
QString PricerScreen::resultSubtitle() const {
  if (!result_) return QStringLiteral("Enter the contract and press Calculate.");
  return QString::fromStdString(std::string(result_->call ? "Call" : "Put") + " \xC2\xB7 " +
                                (result_->american ? "American" : "European") + " \xC2\xB7 \xCF\x83 " +
                                fmtPct(result_->vol, 3) + " \xC2\xB7 " + fmtInt(elapsedUs_) + " \xC2\xB5s");
}

void PricerScreen::rebuild() {
  // The old body goes to dropLater() instead of being deleted here, because rebuild() is often
  // reached from a button or toggle inside that body, whose handler is still running.
  dropLater(layout_, body_);
  QPointer<PricerScreen> self(this);
  const TnTokens& k = TnTokens::of(this);
  TnEngine* eng = engine();
  // With no engine at all the text also says the work is done on this machine; the hosted wording
  // needs an engine that is not an FfiEngine.
  const bool local = eng == nullptr || dynamic_cast<FfiEngine*>(eng) != nullptr;

  auto* title = new Label(
      QStringLiteral("Theoretical Option Pricer"), [](const TnTokens& t) { return t.h1(); }, false);
  QWidget* mode = Seg<bool>({false, true}, {QStringLiteral("Single option"), QStringLiteral("Batch")},
                            batchMode_, [self](bool v) {
                              if (self) self->setBatchMode(v);
                            });
  auto* head = new QWidget;
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->addWidget(title, 1);
  hl->addWidget(mode);
  std::vector<QWidget*> parts{
      head, new Label(QStringLiteral("Theoretical value and Greeks with European or American exercise, "
                                     "or the implied volatility for a market price. ") +
                          (local ? QStringLiteral("Computed on this machine.")
                                 : QStringLiteral("Computed on the hosted engine.")),
                      [](const TnTokens& t) { return t.small(); })};
  if (!error_.isEmpty()) {
    QWidget* n = Note(error_, "bad");
    n->setAccessibleName(error_);
    parts.push_back(n);
  }
  parts.push_back(batchMode_ ? batchCard() : single());
  body_ = column(parts, 14);
  layout_->insertWidget(0, body_);
  (void)k;
}

QWidget* PricerScreen::single() {
  QPointer<PricerScreen> self(this);
  std::vector<QWidget*> fields;
  for (const PricerField& f : kPricerFields) {
    const std::string key = f.key;
    // Exactly one of sigma and price is shown, depending on solve_. The hidden one keeps its text
    // in fields_, so it comes back unchanged when the mode is switched again.
    if (key == "sigma" && solve_) continue;
    if (key == "price" && !solve_) continue;
    auto* field = new TnField({.label = QString::fromUtf8(f.label), .mono = true});
    field->setFixedWidth(150);
    field->setText(fields_[key]);
    field->setAccessibleName(QString::fromUtf8(f.label));
    // Connected after setText() so that filling the field does not count as an edit. Typing just
    // stores the text: a rebuild() here would replace the field under the cursor at each
    // keystroke.
    QObject::connect(field->lineEdit(), &QLineEdit::textChanged, this, [self, key](const QString& t) {
      if (self) self->fields_[key] = t;
    });
    fields.push_back(field);
  }
  auto* grid = new QWidget;
  auto* wrap = new TnWrap(grid, 12, 10, TnWrap::RunAlign::start);
  for (QWidget* f : fields) wrap->addWidget(f);
  QWidget* toggles = row(
      {Seg<bool>({true, false}, {QStringLiteral("Call"), QStringLiteral("Put")}, call_,
                 [self](bool v) {
                   if (self) self->setCall(v);
                 }),
       Seg<bool>({false, true}, {QStringLiteral("European"), QStringLiteral("American")}, american_,
                 [self](bool v) {
                   if (self) self->setAmerican(v);
                 }),
       Seg<bool>({false, true}, {QStringLiteral("Price and Greeks"), QStringLiteral("Implied volatility")},
                 solve_, [self](bool v) {
                   if (self) self->setSolve(v);
                 })});
  QWidget* calc = row({Btn(
      QStringLiteral("Calculate"),
      [self] {
        if (self) self->price();
      },
      true)});
  QWidget* contract = CardBox(column({grid, toggles, calc}, 14), QStringLiteral("Contract"));
  contract->setFixedWidth(520);

  std::vector<QWidget*> lines;
  // Without a result the card is still drawn, with no lines and the subtitle that asks for a
  // calculation.
  if (result_) {
    // The entry named "price" becomes the headline figure and is skipped in the loop below; the
    // remaining values keep the engine's order.
    double theo = kNaN;
    for (const auto& [name, v] : result_->values)
      if (name == "price") theo = v;
    auto* stats = new QWidget;
    auto* sl = new QHBoxLayout(stats);
    sl->setContentsMargins(0, 0, 0, 0);
    sl->setSpacing(10);
    sl->addWidget(Stat(QStringLiteral("Theoretical value"), qs(fmtNum(theo, 6))), 1);
    sl->addWidget(Stat(QStringLiteral("Volatility"), qs(fmtPct(result_->vol, 4))), 1);
    lines.push_back(stats);
    for (const auto& [name, v] : result_->values) {
      if (name == "price") continue;
      auto* line = new QWidget;
      line->setObjectName(QStringLiteral("tnPricerLine"));
      auto* ll = new QHBoxLayout(line);
      ll->setContentsMargins(0, 2, 0, 2);
      ll->addWidget(
          new Label(
              qs(greekLabel(name)), [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); }, false),
          1);
      ll->addWidget(new Label(
          qs(fmtNum(v, 8)), [](const TnTokens& t) { return t.mono(12, t.ink); }, false));
      line->setAccessibleName(qs(greekLabel(name)));
      lines.push_back(line);
    }
  }
  QWidget* resultCard = CardBox(column(lines, 6), QStringLiteral("Result"), resultSubtitle());
  resultCard->setFixedWidth(420);
  auto* cards = new QWidget;
  auto* cw = new TnWrap(cards, 16, 16, TnWrap::RunAlign::start);
  cw->addWidget(contract);
  cw->addWidget(resultCard);
  return cards;
}

QWidget* PricerScreen::batchCard() {
  QPointer<PricerScreen> self(this);
  auto* area = new TnTextArea({.minLines = 9, .maxLines = 9});
  area->setText(batchText_);
  area->editor()->setFont(TnTokens::of(this).mono(11.5).font());
  area->setAccessibleName(QStringLiteral("Batch"));
  // As with the single fields, an edit is stored without a rebuild(), so the editor keeps its
  // cursor and the last table stays on screen until the batch is priced again.
  QObject::connect(area->editor(), &QPlainTextEdit::textChanged, this, [self, area] {
    if (self) self->batchText_ = area->text();
  });
  std::vector<QWidget*> buttons{Btn(
      QStringLiteral("Price batch"),
      [self] {
        if (self) self->priceBatch();
      },
      true)};
  // True only with at least one row; the table code below relies on it when it reads rows.front().
  const bool rows = batch_ && !batch_->rows.empty();
  if (rows) {
    buttons.push_back(Btn(QStringLiteral("Export\u2026"), [self] {
      if (self) self->exportBatch();
    }));
    buttons.push_back(new Label(
        qs(fmtInt(static_cast<int64_t>(batch_->rows.size())) + " options in " + fmtInt(elapsedUs_) +
           " \xC2\xB5s"),
        [](const TnTokens& t) { return t.small(); }, false));
  }
  std::vector<QWidget*> parts{area, row(buttons, 10)};
  if (rows) {
    using Row = std::size_t;
    std::vector<TnColumn<Row>> cols;
    // The cell callbacks read batch_ through this pointer instead of a copy. Code that replaces or
    // resets batch_ must therefore call rebuild() straight after, as finish in priceBatch() and
    // failureOf() do.
    const auto* table = &*batch_;
    for (std::size_t c = 0; c < batch_->header.size(); ++c) {
      // The first row decides whether a column is numeric. A column beyond that row's length
      // counts as numeric too, and its missing cells show as empty text.
      const bool numeric =
          c >= batch_->rows.front().size() || std::holds_alternative<double>(batch_->rows.front()[c]);
      // Input columns keep their names; the engine's "price" is the model's value, not a market price.
      const std::string& name = batch_->header[c];
      // The first inputColumns_ columns are the pasted ones, the rest come from the engine. This
      // tells a pasted "price" column, which keeps its name, from the engine's "price", which is
      // labelled as model_price.
      const bool input = c < inputColumns_;
      cols.push_back({.title = qs(input ? name : greekLabel(name == "price" ? "model_price" : name)),
                      .text =
                          [table, c](const Row& r) {
                            return c < table->rows[r].size() ? cellText(table->rows[r][c]) : QString();
                          },
                      .numeric = numeric,
                      .mono = true,
                      .width = 110.0});
    }
    // The table's rows are plain indices 0, 1, 2 and so on; the text callbacks use them to look up
    // the cells.
    std::vector<Row> indices(batch_->rows.size());
    for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = i;
    auto* t = new TnTable<Row>(
        {.columns = cols, .rows = indices, .minWidth = 110.0 * static_cast<double>(batch_->header.size())});
    t->setObjectName(QStringLiteral("tnPricerBatchTable"));
    // Height is 24 per row plus 40, capped at 16 rows: 3 rows give 112, and 16 or 500 rows both
    // give 424. The cap is taken before the multiplication, so a huge batch cannot overflow the
    // int.
    const int h = static_cast<int>(std::min<std::size_t>(batch_->rows.size(), 16) * 24 + 40);
    t->setFixedSize(static_cast<int>(110 * batch_->header.size()), h);
    // Wide tables scroll sideways inside the card.
    auto* side = new QScrollArea;
    side->setFrameShape(QFrame::NoFrame);
    side->setWidget(t);
    side->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The extra 14 leaves space below the table for the sideways scroll bar, which would otherwise
    // cover part of it.
    side->setFixedHeight(h + 14);
    side->viewport()->setAutoFillBackground(false);
    parts.push_back(side);
  }
  return CardBox(
      column(parts, 12), QStringLiteral("Batch"),
      QStringLiteral("Paste a CSV with columns S, K, T, r, q, sigma, type (C or P) and style (european or "
                     "american)."));
}

// Returns the failure handler for one calculation. It keeps this and a reference to the member
// shown, so it may run only while the screen exists. The return type is deduced, so this body has
// to stand above price() and priceBatch(), which call it.
template <class Shown>
auto PricerScreen::failureOf(std::uint64_t seq, std::optional<Shown>& shown) {
  return [this, seq, &shown](const QString& text) {
    // A late failure of a superseded run is dropped; otherwise it would wipe out the values of the
    // newer one.
    if (seq != sequence_) return;
    error_ = text;
    shown.reset();
    rebuild();
  };
}

// Prices the single contract. At a given volatility it makes one engine call for the Greeks; in
// solve mode it first asks for the implied volatility and then runs the same Greeks step at that
// value.
void PricerScreen::price() {
  // Counted up before the inputs are checked, so even a run that fails at once cancels an older
  // one. If run 5 is in flight and this is run 6, the answer to 5 is ignored.
  const std::uint64_t seq = ++sequence_;
  error_.clear();
  TnEngine* eng = engine();
  // A failure replaces the result: values beside an error would read as the answer to the new terms.
  const auto fail = failureOf(seq, result_);
  if (eng == nullptr) return fail(QStringLiteral("The engine is not ready yet."));
  // Shared because the callbacks outlive this function. It starts before the fields are parsed, so
  // the time shown covers parsing and, in solve mode, both engine calls.
  auto timer = std::make_shared<QElapsedTimer>();
  timer->start();
  OptionColumns cols;
  double marketPrice = kNaN;
  // The fields are read in this order and the first one that throws ends the run, so one message
  // is shown even if several fields are bad.
  try {
    cols.S = {fieldNumber("S", fields_["S"].toStdString())};
    cols.K = {fieldNumber("K", fields_["K"].toStdString())};
    cols.T = {fieldNumber("T", fields_["T"].toStdString())};
    cols.r = {fieldNumber("r", fields_["r"].toStdString())};
    cols.q = {fieldNumber("q", fields_["q"].toStdString())};
    if (solve_)
      marketPrice = fieldNumber("price", fields_["price"].toStdString());
    else
      cols.sigma = {fieldNumber("sigma", fields_["sigma"].toStdString())};
  } catch (const std::exception& e) {
    return fail(failureQText(e));
  }
  // Exactly one of the last two members is set: the volatility when pricing, the market price when
  // solving. The other is nullopt, so the check does not see a made-up number.
  const PricerContract terms{cols.S[0],
                             cols.K[0],
                             cols.T[0],
                             cols.r[0],
                             cols.q[0],
                             solve_ ? std::nullopt : std::optional<double>(cols.sigma[0]),
                             solve_ ? std::optional<double>(marketPrice) : std::nullopt};
  if (auto problem = contractProblem(terms)) return fail(qs(*problem));
  cols.call = {call_ ? 1 : 0};
  // Copied now because the toggles can change while the engine works; the result must carry the
  // terms it was computed for.
  const bool call = call_, american = american_;
  // Takes an earlier error off the page before the engine answers. result_ is left alone, so the
  // previous values stay visible until the new ones arrive or the run fails.
  rebuild();
  QPointer<PricerScreen> self(this);
  // The Greeks at a volatility; the result is applied only while it is the latest calculation.
  auto greeksAt = [self, seq, timer, call, american, eng, fail](OptionColumns c, double vol) {
    c.sigma = {vol};
    QFuture<NamedSeries> f;
    try {
      f = eng->greeks(std::move(c), american);
    } catch (const std::exception& e) {
      return fail(failureQText(e));
    }
    f | tn::then(self.data(), [self, seq, timer, call, american, vol, fail](QFuture<NamedSeries> done) {
      if (!self || seq != self->sequence_) return;
      try {
        const NamedSeries s = done.result();
        Result r{{}, vol, call, american};
        double theo = kNaN;
        // Stops at the shorter of names and values. A name with an empty series is kept as NaN, so
        // the line still appears.
        for (std::size_t i = 0; i < s.names.size() && i < s.values.size(); ++i) {
          r.values.emplace_back(s.names[i], s.values[i].empty() ? kNaN : s.values[i].front());
          if (s.names[i] == "price") theo = r.values.back().second;
        }
        // theo is still NaN when the engine sent no "price" at all, so this also catches a missing
        // price and not just an infinite one.
        if (!std::isfinite(theo)) return fail(QString::fromUtf8(kNoFiniteValue));
        // Nanoseconds to whole microseconds: 1,234,567 ns is stored as 1234.
        self->elapsedUs_ = timer->nsecsElapsed() / 1000;
        self->result_ = std::move(r);
        self->rebuild();
      } catch (const std::exception& e) {
        fail(failureQText(e));
      }
    });
  };
  if (!solve_) {
    const double vol = cols.sigma.front();
    return greeksAt(std::move(cols), vol);
  }
  // A placeholder that gives sigma one entry like the other columns; greeksAt() replaces it with
  // the solved volatility.
  cols.sigma = {kNaN};
  QFuture<std::vector<double>> f;
  try {
    f = eng->impliedVol({marketPrice}, cols, american);
  } catch (const std::exception& e) {
    return fail(failureQText(e));
  }
  f | tn::then(this, [this, seq, cols, greeksAt, fail](QFuture<std::vector<double>> done) {
    // Checked before the second engine call, so a superseded run does not start its Greeks.
    if (seq != sequence_) return;
    try {
      const std::vector<double> v = done.result();
      const double vol = v.empty() ? kNaN : v.front();
      // An empty answer was mapped to NaN above, so it ends in the same message as a price without
      // a solution.
      if (!std::isfinite(vol))
        return fail(QStringLiteral(
            "No implied volatility for that price (below intrinsic value or above the upper bound)."));
      greeksAt(cols, vol);
    } catch (const std::exception& e) {
      fail(failureQText(e));
    }
  });
}

void PricerScreen::priceBatch() {
  const std::uint64_t seq = ++sequence_;
  error_.clear();
  TnEngine* eng = engine();
  const auto fail = failureOf(seq, batch_);
  if (eng == nullptr) return fail(QStringLiteral("The engine is not ready yet."));
  auto timer = std::make_shared<QElapsedTimer>();
  // The parsed batch is shared by the callbacks: each exercise style takes its columns from it,
  // and merge() needs it after the last answer.
  auto plan = std::make_shared<PricerBatch>();
  try {
    timer->start();
    *plan = PricerBatch::parse(batchText_.toStdString());
  } catch (const std::exception& e) {
    return fail(failureQText(e));
  }
  rebuild();
  QPointer<PricerScreen> self(this);
  // Last step for all batches. An exercise style that had no rows arrives as nullopt and is passed
  // to merge() as a null pointer.
  auto finish = [self, seq, plan, timer, fail](std::optional<NamedSeries> eu, std::optional<NamedSeries> am) {
    if (!self || seq != self->sequence_) return;
    self->elapsedUs_ = timer->nsecsElapsed() / 1000;
    self->batch_ = plan->merge(eu ? &*eu : nullptr, am ? &*am : nullptr);
    self->inputColumns_ = plan->header.size();
    self->rebuild();
    (void)fail;
  };
  // Second step, run once the European answer is in or was not needed. The two engine calls follow
  // one another, so finish has both series in hand and needs no counting.
  auto american = [self, seq, plan, eng, finish, fail](std::optional<NamedSeries> eu) {
    if (!self || seq != self->sequence_) return;
    if (plan->american.empty()) return finish(std::move(eu), std::nullopt);
    QFuture<NamedSeries> f;
    try {
      f = eng->greeks(plan->americanColumns, true);
    } catch (const std::exception& e) {
      return fail(failureQText(e));
    }
    // No sequence check is needed here, because finish and fail both make it themselves. A throw
    // from merge() inside finish is also caught and shown.
    f | tn::then(self.data(), [eu, finish, fail](QFuture<NamedSeries> done) {
      try {
        finish(eu, done.result());
      } catch (const std::exception& e) {
        fail(failureQText(e));
      }
    });
  };
  // A batch of American rows alone skips the European call; a batch of European rows alone skips
  // the other one in the step above.
  if (plan->european.empty()) return american(std::nullopt);
  QFuture<NamedSeries> f;
  try {
    f = eng->greeks(plan->europeanColumns, false);
  } catch (const std::exception& e) {
    return fail(failureQText(e));
  }
  // result() rethrows an exception stored in the future, so an engine failure lands in the catch
  // below.
  f | tn::then(this, [american, fail](QFuture<NamedSeries> done) {
    try {
      american(done.result());
    } catch (const std::exception& e) {
      fail(failureQText(e));
    }
  });
}

void PricerScreen::exportBatch() {
  // Without a priced batch there is nothing to export and the call does nothing.
  if (!batch_) return;
  tn::app::exportTable(this, "tarnwick-pricer-batch", batch_->header, batch_->rows);
}

}  // namespace tn::desk
