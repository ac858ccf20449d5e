/*
 * Draws the Alpaca and Interactive Brokers cards and turns the brokers' option chains into
 * Datasets for the desk. connectAlpaca checks and saves the keys, loads recent closes, refreshes
 * once and starts the timer; each tick then refreshes again, less often after failures. loadIbkr
 * fetches one chain per press, through TWS or the Client Portal. The methods change the panel's
 * state and call rebuild, which draws both cards anew around input fields that live as long as the
 * panel. Broker answers return through whenDone, and the counters feed_ and clients_ show a late
 * one that a Stop or a new Connect came in between.
 */
#include "desktop/live/live_panel.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLocale>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/failure_text.h"
#include "desktop/app/state.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_design_system/button.h"
#include "tn_design_system/check.h"
#include "tn_design_system/field.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/wrap_layout.h"
#include "tn_desk_io/recording.h"

namespace tn::live {

namespace {

const char* const kKeyId = "alpaca.key_id";
const char* const kSecret = "alpaca.secret";
const char* const kPaper = "alpaca.paper";
const char* const kMiddot = " \xC2\xB7 ";

std::string messageOf(std::exception_ptr e) {
  return tn::desk::failureText(e, "The operation failed.");
}

// Runs ok with the future's value, or fail with its exception, on the context's thread.
template <class T, class Ok, class Fail>
void whenDone(QFuture<T> f, QObject* context, Ok ok, Fail fail) {
  f | tn::then(context, [ok = std::move(ok), fail = std::move(fail)](QFuture<T> done) mutable {
    try {
      if constexpr (std::is_void_v<T>) {
        // A void future has no value to fetch, but waiting on it still rethrows a stored
        // exception, so the catch below sees failures of both kinds.
        done.waitForFinished();
        ok();
      } else {
        T value = done.result();
        ok(std::move(value));
      }
    } catch (...) {
      fail(std::current_exception());
    }
  });
}

// Shared because a QPromise can only be moved, while the callbacks that finish it are copied into
// std::function objects.
std::shared_ptr<QPromise<void>> started() {
  auto p = std::make_shared<QPromise<void>>();
  p->start();
  return p;
}

// Shown in the machine's local time and short format.
QString clockText(Time t) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return QLocale::system().toString(QDateTime::fromMSecsSinceEpoch(ms).time(), QLocale::ShortFormat);
}

// "1 contract", "2,500 contracts".
QString counted(std::size_t n, const char* one, const char* many) {
  return qs(fmtInt(static_cast<std::int64_t>(n))) + QLatin1Char(' ') +
         QString::fromLatin1(n == 1 ? one : many);
}

TnField* makeField(const QString& label, const QString& text, bool obscure = false) {
  auto* f = new TnField({.label = label, .obscure = obscure, .mono = true});
  // field() finds a field by this name, so it must be set even though the label is already
  // visible.
  f->setAccessibleName(label);
  f->setText(text);
  return f;
}

QWidget* row(std::vector<QWidget*> widgets, int spacing = 10) {
  auto* w = new QWidget;
  auto* l = new QHBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(spacing);
  // Aligned at the bottom, so widgets of different heights share a base line; the stretch after
  // them keeps the row to the left.
  for (QWidget* x : widgets) l->addWidget(x, 0, Qt::AlignLeft | Qt::AlignBottom);
  l->addStretch(1);
  return w;
}

QWidget* muted(const QString& text) {
  return new desk::Label(text, [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); });
}

}  // namespace

QString alpacaDelayLabel(bool opra) {
  return opra ? QStringLiteral("Alpaca OPRA (your subscription)")
              : QStringLiteral("Alpaca indicative, about 15 min delayed");
}

QString twsDelayLabel(std::optional<int> type) {
  // A missing type counts as 3, the one loadTws asks for. Types not listed also take the default
  // label.
  switch (type.value_or(3)) {
    case 1: return QStringLiteral("IBKR real-time (your subscription)");
    case 2: return QStringLiteral("IBKR frozen (last close)");
    case 4: return QStringLiteral("Delayed 15 min (IBKR, frozen)");
    default: return QStringLiteral("Delayed 15 min (IBKR)");
  }
}

LivePanel::LivePanel(OnDataset onDataset, LiveServices services, QWidget* parent)
    : QWidget(parent), onDataset_(std::move(onDataset)), services_(std::move(services)) {
  setObjectName(QStringLiteral("tnLivePanel"));
  keyId_ = makeField(QStringLiteral("API key id"), {});
  secret_ = makeField(QStringLiteral("Secret key"), {}, true);
  symbol_ = makeField(QStringLiteral("Symbol"), QStringLiteral("SPY"));
  days_ = makeField(QStringLiteral("Days to expiry"), QStringLiteral("45"));
  refresh_ = makeField(QStringLiteral("Refresh (s)"), QStringLiteral("30"));
  rate_ = makeField(QStringLiteral("Rate"), QStringLiteral("0.04"));
  portalPort_ = makeField(QStringLiteral("Gateway port (https://localhost)"), QStringLiteral("5000"));
  twsHost_ = makeField(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
  twsPort_ = makeField(QStringLiteral("API port (4002 paper)"), QStringLiteral("4002"));
  // The Interactive Brokers card loads its own chain: its own underlying, days and rate, named apart from
  // the Alpaca card's fields for readers and tests.
  ibkrSymbol_ = makeField(QStringLiteral("Symbol"), QStringLiteral("SPY"));
  ibkrDays_ = makeField(QStringLiteral("Days to expiry"), QStringLiteral("45"));
  ibkrRate_ = makeField(QStringLiteral("Rate"), QStringLiteral("0.04"));
  // makeField gave these the same names as the Alpaca fields, and field() returns the first match,
  // so without new names they could not be found.
  ibkrSymbol_->setAccessibleName(QStringLiteral("IBKR symbol"));
  ibkrDays_->setAccessibleName(QStringLiteral("IBKR days to expiry"));
  ibkrRate_->setAccessibleName(QStringLiteral("IBKR rate"));
  // The fields wait hidden on the panel until rebuild puts them into a card.
  for (TnField* f : fields()) {
    f->setParent(this);
    f->hide();
  }
  // Tells on-screen keyboards and input methods to treat the text as a secret: no prediction, no
  // automatic capitals.
  secret_->lineEdit()->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                           Qt::ImhSensitiveData | Qt::ImhNoAutoUppercase);
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  // The layout and the timer must exist before the first rebuild, which adds the cards to the one
  // and asks the other, through live(), what to draw.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { tick(); });
  loadKeys();
  rebuild();
}

LivePanel::~LivePanel() {
  // The end: the timer stops, the clients close. Their open calls fail at once, on this thread, and find
  // the panel ending: they change nothing on screen.
  ending_ = true;
  timer_->stop();
  if (alpaca_) alpaca_->close();
  if (tws_) tws_->close();
}

// rebuild rescues exactly these fields from the old cards. A new field must be added here, or it
// is deleted together with the first card that held it.
std::array<TnField*, 12> LivePanel::fields() const {
  return {keyId_,      secret_,  symbol_,  days_,       refresh_,  rate_,
          portalPort_, twsHost_, twsPort_, ibkrSymbol_, ibkrDays_, ibkrRate_};
}

// Null when no field has this accessible name.
TnField* LivePanel::field(const QString& label) const {
  for (TnField* f : fields())
    if (f->accessibleName() == label) return f;
  return nullptr;
}

// " spy " becomes "SPY". The text is read anew on each call, so an edit takes effect with the next
// request.
QString LivePanel::symbol() const { return symbol_->text().trimmed().toUpper(); }

// Text that is no whole number counts as 45 and raises no error; rate() falls back to 0.04 in the
// same way.
int LivePanel::days() const { return static_cast<int>(parseWholeText(days_->text().toStdString()).value_or(45)); }

double LivePanel::rate() const { return parseNumericText(rate_->text().toStdString()).value_or(0.04); }

QString LivePanel::ibkrSymbol() const {
  return ibkrSymbol_->text().trimmed().toUpper();
}

int LivePanel::ibkrDays() const {
  return static_cast<int>(parseWholeText(ibkrDays_->text().toStdString()).value_or(45));
}

double LivePanel::ibkrRate() const {
  return parseNumericText(ibkrRate_->text().toStdString()).value_or(0.04);
}

int LivePanel::periodSeconds() const {
  const auto n = parseWholeText(refresh_->text().toStdString()).value_or(30);
  // Kept between 5 seconds and an hour: "2" gives 5, "7200" gives 3600, unreadable text gives 30.
  return static_cast<int>(std::clamp<std::int64_t>(n, 5, 3600));
}

// The running timer is the only record of being live; starting and stopping it is what switches
// the buttons and the badge.
bool LivePanel::live() const { return timer_->isActive(); }

// Starts three reads whose answers may come in any order. Each one counts down, failed or not, and
// the last fills the fields. Without a keychain the panel simply starts with empty keys.
void LivePanel::loadKeys() {
  if (services_.secrets == nullptr) return;
  QPointer<LivePanel> self(this);
  auto values = std::make_shared<std::map<QString, QString>>();
  auto remaining = std::make_shared<int>(3);
  for (const char* key : {kKeyId, kSecret, kPaper}) {
    services_.secrets->read(QString::fromLatin1(key), [self, values, remaining, key](SecretResult r) {
      if (r.status == SecretStatus::Ok && r.value) (*values)[QString::fromLatin1(key)] = *r.value;
      // The panel may be gone by now; the map and the counter are shared, so they outlive it.
      if (--*remaining > 0 || !self) return;
      const auto id = values->find(kKeyId), secret = values->find(kSecret);
      // An id without its secret is no use, so both must be there before either is shown.
      if (id != values->end() && secret != values->end()) {
        self->keyId_->setText(id->second);
        self->secret_->setText(secret->second);
        self->keysSaved_ = true;
        const auto paper = values->find(kPaper);
        // Only the stored text "false" selects the live account; a missing or different entry
        // means paper.
        self->paper_ = paper == values->end() || paper->second != QLatin1String("false");
      }
      self->keysLoaded_ = true;
      self->rebuild();
    });
  }
}

// An error replaces the status line, so the card does not show progress and failure together.
void LivePanel::fail(std::exception_ptr e) {
  error_ = qs(messageOf(e));
  status_.reset();
  rebuild();
}

// The returned future tells that the attempt is over, not that it succeeded: failures finish it
// normally and appear in error_.
QFuture<void> LivePanel::connectAlpaca() {
  auto done = started();
  status_ = QStringLiteral("Checking the keys…");
  error_.reset();
  const QString keyId = keyId_->text().trimmed(), secret = secret_->text().trimmed();
  if (keyId.isEmpty() || secret.isEmpty()) {
    error_ = QStringLiteral("Enter the API key id and the secret key.");
    status_.reset();
    rebuild();
    done->finish();
    return done->future();
  }
  // Without a keychain no connection is tried at all, since connecting includes saving the keys.
  if (services_.secrets == nullptr) {
    error_ = QStringLiteral("The keys could not be saved in the system keychain (no keychain on this system).");
    status_.reset();
    rebuild();
    done->finish();
    return done->future();
  }
  startClient(done, keyId, secret, paper_, paidFeed_);
  return done->future();
}

void LivePanel::saveKeys(const QString& keyId, const QString& secret, bool paper,
                         std::function<void(std::optional<QString>)> saved) {
  // The three entries one after another; the first failure ends the saving (never another store).
  auto entries = std::make_shared<std::vector<std::pair<QString, QString>>>(
      std::vector<std::pair<QString, QString>>{{kKeyId, keyId},
                                               {kSecret, secret},
                                               {kPaper, paper ? QStringLiteral("true") : QStringLiteral("false")}});
  QPointer<LivePanel> self(this);
  // A loop over asynchronous writes: each answer calls the function for the next index. It holds a
  // pointer to itself, so every way out sets it to null; otherwise it would never be freed.
  auto next = std::make_shared<std::function<void(std::size_t)>>();
  *next = [self, entries, next, saved](std::size_t i) {
    if (!self) {
      *next = nullptr;  // destroys this very function: nothing of it is used below
      return;
    }
    // Indices 0 to 2 are written; reaching 3 means all are stored, and saved gets no problem text.
    if (i == entries->size()) {
      // Copied out first, because clearing *next destroys this lambda and its captures, saved
      // among them.
      const auto finished = saved;
      *next = nullptr;
      return finished(std::nullopt);
    }
    self->services_.secrets->write((*entries)[i].first, (*entries)[i].second,
                                   [self, next, saved, i](SecretResult r) {
                                     if (!self) {
                                       *next = nullptr;
                                       return;
                                     }
                                     // Here saved belongs to this callback's own captures, so it
                                     // is still valid after *next is cleared.
                                     if (r.status != SecretStatus::Ok) {
                                       *next = nullptr;
                                       return saved(r.message);
                                     }
                                     (*next)(i + 1);
                                   });
  };
  (*next)(0);
}

void LivePanel::startClient(std::shared_ptr<QPromise<void>> done, QString keyId, QString secret, bool paper,
                            bool paid) {
  // The old client is closed before its replacement is made. The new number in clients_ then tells
  // a refresh still running on the old one that its failure no longer counts.
  if (alpaca_) alpaca_->close();
  // The two feeds go together: the paid plan uses opra with sip, the free one indicative with iex.
  AlpacaConfig config{keyId, secret, paper, paid ? QStringLiteral("opra") : QStringLiteral("indicative"),
                      paid ? QStringLiteral("sip") : QStringLiteral("iex")};
  alpaca_ = std::make_unique<Alpaca>(config, services_.endpoints, services_.now);
  ++clients_;
  failures_ = 0;
  rebuild();
  Alpaca* client = alpaca_.get();
  // Shared by the check and the first refresh; it shows the error and finishes done normally.
  const auto failed = [this, done](std::exception_ptr e) {
    fail(e);
    done->finish();
  };
  // The continuations run with this panel as their context: they never run once it is gone. The keys reach
  // the keychain only once the broker has accepted them: refused keys are never stored.
  whenDone(
      client->check(), this,
      [this, client, done, failed, keyId, secret, paper](QString summary) {
        saveKeys(keyId, secret, paper, [this, client, done, failed, summary](std::optional<QString> problem) {
          // The client exists by now, but the timer has not been started for it, so a failed save
          // leaves no new feed running.
          if (problem) {
            error_ = QStringLiteral("The keys could not be saved in the system keychain (") + *problem +
                     QStringLiteral(").");
            status_.reset();
            rebuild();
            return done->finish();
          }
          keysSaved_ = true;
          status_ = summary + QStringLiteral(". Keys saved in the system keychain.");
          rebuild();
          const std::string sym = symbol().toStdString();
          // Runs whether or not the bars arrived: missing closes do not hold up the feed.
          const auto afterCloses = [this, done, failed] {
            whenDone(
                refresh(), this,
                [this, done] {
                  // refresh() finishes normally even when it failed, so the timer starts then too
                  // and tick() takes care of the retries. The interval is set only here, so an
                  // edited Refresh field reaches the timer with the next Connect.
                  timer_->start(static_cast<int>(periodSeconds() * services_.timings.second.count()));
                  rebuild();
                  done->finish();
                },
                failed);
          };
          // The closes are given to the desk before the first refresh, so they are there when its
          // dataset arrives.
          whenDone(
              client->bars(symbol(), 140), this,
              [this, sym, afterCloses](std::vector<BarRecord> bars) {
                auto closes = std::make_shared<std::vector<double>>();
                for (const BarRecord& b : bars) closes->push_back(b.close);
                services_.desk.setRecentCloses(sym, std::move(closes));
                afterCloses();
              },
              [afterCloses](std::exception_ptr) { afterCloses(); });
        });
      },
      failed);
}

void LivePanel::tick() {
  if (failures_ > 0) {
    // After k failures in a row the next try waits max(period, min(period × 2^k, cap)) from the failed
    // attempt's start; half a period of slack keeps a tick that comes a little early from waiting a whole
    // period more.
    const auto period = services_.timings.second * periodSeconds();
    // The exponent stops at 20, which keeps the shift and the product in range. The outer max
    // matters when the cap is shorter than the period: a retry never comes sooner than a normal
    // refresh.
    const auto wait = std::max<std::chrono::milliseconds>(
        period, std::min<std::chrono::milliseconds>(period * (1LL << std::min(failures_, 20)),
                                                    services_.timings.backoffCap));
    // With a 30 s period and one failure the wait is 60 s, if the cap allows it, less 15 s of
    // slack. The tick 30 s after the failed start is skipped and the one at 60 s goes through.
    if (std::chrono::steady_clock::now() - failedAt_ < wait - period / 2) return;
  }
  refresh();
}

// Uses the same formula as tick(), so the two must change together. Gives nothing while the feed
// works or is stopped.
std::optional<QString> LivePanel::retryLine() const {
  if (failures_ == 0 || !live()) return std::nullopt;
  const auto period = services_.timings.second * periodSeconds();
  const auto wait = std::max<std::chrono::milliseconds>(
      period, std::min<std::chrono::milliseconds>(period * (1LL << std::min(failures_, 20)),
                                                  services_.timings.backoffCap));
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(failedAt_ + wait -
                                                                          std::chrono::steady_clock::now());
  // The steady clock has no time of day, so what is left of the wait is added to the wall clock.
  // An overdue try shows the current time.
  const QTime at = QTime::currentTime().addMSecs(static_cast<int>(std::max<qint64>(0, left.count())));
  return QStringLiteral("Next try at ") + QLocale::system().toString(at, QLocale::ShortFormat) + QStringLiteral(" (") +
         QString::number(failures_) + QStringLiteral(" failed in a row).");
}

QFuture<void> LivePanel::refresh() {
  auto done = started();
  // Refreshes never overlap: a tick during a slow one returns a finished future and changes
  // nothing.
  if (!alpaca_ || refreshing_) {
    done->finish();
    return done->future();
  }
  refreshing_ = true;
  const int feed = feed_;
  // The back-off counts from here and not from the moment of failure, so a slow time-out does not
  // lengthen the wait.
  const auto attemptStart = std::chrono::steady_clock::now();
  const QString sym = symbol();
  const bool opra = paidFeed_;
  QPointer<LivePanel> self(this);
  Alpaca* client = alpaca_.get();
  const int clientNumber = clients_;
  // Also serves the later steps, so an error in the desk's run or in the recording counts as a
  // failed refresh and slows the next try.
  const auto failed = [self, done, attemptStart, clientNumber](std::exception_ptr e) {
    if (self) {
      // A refresh through a client that a new Connect has closed is no failure of the feed.
      if (self->clients_ == clientNumber) {
        self->error_ = qs(messageOf(e));
        ++self->failures_;
        self->failedAt_ = attemptStart;
      }
      // Cleared on success and on failure alike; left set, it would block every later refresh.
      self->refreshing_ = false;
      self->rebuild();
    }
    done->finish();
  };
  whenDone(
      client->chain(sym, days(), rate()), this,
      [self, done, sym, opra, failed, feed](std::vector<Quote> quotes) {
        LivePanel* p = self;
        const std::string name = sym.toStdString() + " live";
        std::shared_ptr<Dataset> ds;
        // A symbol has one live dataset, found by source and name, such as "SPY live". Later
        // refreshes put new quotes into it instead of adding another.
        for (const auto& d : p->services_.desk.datasets())
          if (d->source() == "alpaca" && d->name() == name) {
            ds = d;
            break;
          }
        const bool fresh = !ds;
        const Time now = p->services_.now();
        if (fresh) ds = std::make_shared<Dataset>(name, std::vector<Quote>{}, "alpaca",
                                                  alpacaDelayLabel(opra).toStdString(), false, now);
        ds->setQuotes(std::move(quotes), now);
        // Runs only after the desk has dealt with the dataset, so a frame is recorded and the
        // success shown once that step has worked.
        const auto recordAndFinish = [self, done, ds, sym, opra, failed, feed] {
          LivePanel* p = self;
          try {
            // After a Stop during this refresh the numbers differ, so no recorder is created for a
            // feed that has ended.
            if (p->record_ && feed == p->feed_) {
              // A new symbol starts a new recording: one recording never mixes two underlyings.
              if (p->recorder_ && p->recorderSymbol_ != sym) p->recorder_.reset();
              // Created with the first frame, not when the box is ticked, so a recording starts
              // only once there are quotes.
              if (!p->recorder_) {
                p->recorder_ = std::make_unique<recording::Recorder>(
                    p->services_.recordingsRoot, desk::deskFileName("alpaca_" + sym.toStdString()),
                    p->services_.now());
                p->recorderSymbol_ = sym;
              }
              p->recorder_->add(*ds, p->services_.now());
            }
          } catch (...) {
            return failed(std::current_exception());
          }
          QString text = sym + QStringLiteral(": ") + counted(ds->quotes().size(), "contract", "contracts") +
                         QStringLiteral(" at ") + clockText(p->services_.now()) + qs(kMiddot) +
                         alpacaDelayLabel(opra);
          if (p->record_ && p->recorder_)
            text += QStringLiteral(" · recording (") +
                    counted(static_cast<std::size_t>(p->recorder_->count()), "frame", "frames") +
                    QStringLiteral(")");
          p->status_ = text;
          // One success ends the back-off, and the next tick is a normal refresh again.
          p->failures_ = 0;
          p->error_.reset();  // the feed is back: an earlier failure no longer holds
          p->refreshing_ = false;
          p->rebuild();
          done->finish();
        };
        // A new dataset is handed over through onDataset_; a known one only needs the desk to run
        // it again. Without a receiver a ready future takes its place, so the steps after it stay
        // the same.
        if (fresh) {
          whenDone(p->onDataset_ ? p->onDataset_(ds) : QtFuture::makeReadyFuture(), p, recordAndFinish, failed);
        } else {
          whenDone(
              p->services_.desk.run(ds), p, [recordAndFinish](std::shared_ptr<desk::DeskJob>) { recordAndFinish(); },
              failed);
        }
      },
      failed);
  return done->future();
}

// The client stays, since only the timer makes the feed live. Dropping the recorder means that a
// later Connect starts a new recording, and zero failures ends the back-off.
void LivePanel::stop() {
  ++feed_;  // a refresh still running records nothing after this
  timer_->stop();
  recorder_.reset();
  failures_ = 0;
  status_ = QStringLiteral("Stopped.");
  rebuild();
}

// Stops the feed first, then removes the id and the secret. The paper entry stays behind; loadKeys
// ignores it without both keys.
QFuture<void> LivePanel::forget() {
  auto done = started();
  stop();
  if (services_.secrets == nullptr) {
    done->finish();
    return done->future();
  }
  QPointer<LivePanel> self(this);
  auto remaining = std::make_shared<int>(2);
  auto problem = std::make_shared<std::optional<QString>>();
  for (const char* key : {kKeyId, kSecret}) {
    services_.secrets->remove(QString::fromLatin1(key), [self, remaining, problem, done](SecretResult r) {
      // An entry that was not there counts as removed. Of several problems the first is kept for
      // the message.
      if (r.status != SecretStatus::Ok && r.status != SecretStatus::NotFound && !*problem) *problem = r.message;
      if (--*remaining > 0) return;
      if (self) {
        // After a failure the fields and keysSaved_ stay as they are, so the Forget button remains
        // for another try.
        if (*problem) {
          self->error_ = QStringLiteral("The keys could not be removed from the system keychain (") + **problem +
                         QStringLiteral(").");
        } else {
          self->keyId_->setText({});
          self->secret_->setText({});
          self->keysSaved_ = false;
          self->status_ = QStringLiteral("Keys removed from the keychain.");
        }
        self->rebuild();
      }
      done->finish();
    });
  }
  return done->future();
}

QFuture<void> LivePanel::loadIbkr() {
  return twsSource_ ? loadTws() : loadPortal();
}

// Each load makes its own client. The callbacks hold it by shared_ptr, so it lives until the last
// of them is gone.
QFuture<void> LivePanel::loadPortal() {
  auto done = started();
  ibkrStatus_ = QStringLiteral("Connecting to the gateway on this machine…");
  rebuild();
  const int port = static_cast<int>(parseWholeText(portalPort_->text().toStdString()).value_or(5000));
  PortalOptions options;
  options.host = services_.portalHost;
  options.timings = services_.timings.portal;
  options.now = services_.now;
  // Deleted later, never from inside one of its own replies' continuations.
  auto client = std::shared_ptr<Ibkr>(new Ibkr(port, options), [](Ibkr* c) { c->deleteLater(); });
  const QString sym = ibkrSymbol();
  const int d = ibkrDays();
  const double r = ibkrRate();
  QPointer<LivePanel> self(this);
  const auto failed = [self, done, client](std::exception_ptr e) {
    if (self) {
      self->ibkrStatus_ = qs(messageOf(e));
      self->rebuild();
    }
    done->finish();
  };
  // The gateway's status is asked first: if that fails, its sentence is shown and no chain is
  // requested.
  whenDone(
      client->status(), this,
      [self, client, done, sym, d, r, failed](QString state) {
        whenDone(
            client->chain(sym, d, r), self.data(),
            [self, client, done, state, sym, failed](std::vector<Quote> quotes) {
              LivePanel* p = self;
              // Counted before the quotes are moved into the dataset.
              const std::size_t n = quotes.size();
              // The delay label is read only now, because chain() is what sets it.
              auto ds = std::make_shared<Dataset>(sym.toStdString() + " IBKR", std::move(quotes), "ibkr",
                                                  client->delayLabel().toStdString(), false, p->services_.now());
              whenDone(
                  p->onDataset_ ? p->onDataset_(ds) : QtFuture::makeReadyFuture(), p,
                  [self, client, done, state, n] {
                    self->ibkrStatus_ = state + qs(kMiddot) + counted(n, "contract", "contracts") +
                                        qs(kMiddot) + client->delayLabel();
                    self->rebuild();
                    done->finish();
                  },
                  failed);
            },
            failed);
      },
      failed);
  return done->future();
}

QFuture<void> LivePanel::loadTws() {
  auto done = started();
  const QString host = twsHost_->text().trimmed();
  const QString portText = twsPort_->text().trimmed();
  const int port = static_cast<int>(parseWholeText(portText.toStdString()).value_or(4002));
  ibkrStatus_ = QStringLiteral("Connecting to TWS / IB Gateway on ") + host + QStringLiteral(":") + portText +
                QStringLiteral("…");
  delayBadge_.reset();
  rebuild();
  // A new load replaces one still running. The old client is deleted later, since its own
  // callbacks may be on the stack.
  if (tws_) {
    tws_->close();
    tws_.release()->deleteLater();
  }
  tws_ = std::make_unique<IbkrTws>(TwsConfig{host, port, 77, 3}, services_.timings.tws, services_.now);
  IbkrTws* client = tws_.get();
  const QString sym = ibkrSymbol();
  const int d = ibkrDays();
  const double r = ibkrRate();
  QPointer<LivePanel> self(this);
  // In every case the connection is closed and waited for.
  const auto end = [self, client, done](std::function<void()> then) {
    whenDone(
        client->close(), self.data(),
        [self, client, done, then] {
          then();
          // Released only if tws_ still holds this client: a newer load may have put its own
          // there, which must stay.
          if (self && self->tws_.get() == client) self->tws_.release()->deleteLater();
          done->finish();
        },
        [self, client, done, then](std::exception_ptr) {
          then();
          if (self && self->tws_.get() == client) self->tws_.release()->deleteLater();
          done->finish();
        });
  };
  const auto failed = [self, end](std::exception_ptr e) {
    // The message is made before the close, and the text alone is passed on.
    const QString text = qs(messageOf(e));
    end([self, text] {
      self->ibkrStatus_ = text;
      self->rebuild();
    });
  };
  whenDone(
      client->connect(), this,
      [self, client, sym, d, r, end, failed](QString hello) {
        whenDone(
            client->chain(sym, d, r), self.data(),
            [self, client, sym, hello, end, failed](std::vector<Quote> quotes) {
              LivePanel* p = self;
              const std::size_t n = quotes.size();
              // Read from the session's own report while the client is still open; end() closes it
              // afterwards.
              const QString label = twsDelayLabel(client->marketDataType());
              auto ds = std::make_shared<Dataset>(sym.toStdString() + " IBKR", std::move(quotes), "ibkr",
                                                  label.toStdString(), false, p->services_.now());
              whenDone(
                  p->onDataset_ ? p->onDataset_(ds) : QtFuture::makeReadyFuture(), p,
                  [self, hello, n, label, end] {
                    // The status and badge appear after the desk has taken the dataset and the
                    // socket is closed.
                    end([self, hello, n, label] {
                      self->ibkrStatus_ = hello + qs(kMiddot) + counted(n, "contract", "contracts");
                      self->delayBadge_ = label;
                      self->rebuild();
                    });
                  },
                  failed);
            },
            failed);
      },
      failed);
  return done->future();
}

// Waits for the next turn of the event loop, so the switch or check box that was pressed finishes
// handling the press before its card is replaced.
void LivePanel::rebuildLater() {
  QPointer<LivePanel> self(this);
  QTimer::singleShot(0, this, [self] {
    if (self) self->rebuild();
  });
}

void LivePanel::rebuild() {
  // Calls that end while the panel is being destroyed may still come here; there is nothing left
  // to draw.
  if (ending_) return;
  // The fields outlive the cards: they move back to the panel before the old cards go.
  QWidget* focused = focusWidget();
  // A field left inside an old card would be deleted with it. Moving it also takes the keyboard
  // focus away, which is why the focused widget was noted first.
  for (TnField* f : fields()) {
    f->hide();
    f->setParent(this);
  }
  // Later: a press on one of the old cards' buttons may be what runs this rebuild.
  if (cards_ != nullptr) {
    cards_->hide();
    cards_->deleteLater();
  }
  cards_ = new QWidget(this);
  auto* wrap = new TnWrap(cards_, 16, 16, TnWrap::RunAlign::start);
  // Both cards have one fixed width: they stand side by side where the panel is wide enough and
  // wrap where it is not.
  for (QWidget* c : {alpacaCard(), ibkrCard()}) {
    c->setFixedWidth(560);
    wrap->addWidget(c);
  }
  layout()->addWidget(cards_);
  // Only fields that a card took are shown; those of the IBKR source not chosen stay hidden on the
  // panel.
  for (TnField* f : fields())
    if (f->parentWidget() != this) f->show();
  // A field that is visible again gets the focus back, so a refresh does not interrupt typing. A
  // button of the old cards is hidden by now and is passed over.
  if (focused != nullptr && focused->isVisible()) focused->setFocus();
}

// Draws the card from the state as it is now. Nothing here updates later by itself, so a change
// shows only after another rebuild.
QWidget* LivePanel::alpacaCard() {
  auto* body = new QWidget;
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(0, 4, 0, 0);
  l->setSpacing(10);
  for (TnField* f : {keyId_, secret_, symbol_, days_, refresh_, rate_}) f->setFixedWidth(f == keyId_ || f == secret_ ? 250 : 120);
  l->addWidget(row({keyId_, secret_}));
  l->addWidget(row({symbol_, days_, refresh_, rate_}));
  // The button and switch callbacks hold a guarded pointer, because an old card can outlast the
  // rebuild that replaced it.
  QPointer<LivePanel> self(this);
  // The cards are drawn from the panel's values: a choice is shown by drawing them again.
  l->addWidget(row(
      {desk::Seg<bool>({true, false}, {QStringLiteral("Paper account"), QStringLiteral("Live account")},
                       paper_,
                       [self](bool v) {
                         if (!self) return;
                         self->paper_ = v;
                         self->rebuildLater();
                       }),
       desk::Seg<bool>({false, true},
                       {QStringLiteral("Indicative (free)"), QStringLiteral("OPRA (paid plan)")}, paidFeed_,
                       [self](bool v) {
                         if (!self) return;
                         self->paidFeed_ = v;
                         self->rebuildLater();
                       })},
      14));
  // Only sets the wish to record; refresh() reads it with the next quotes and creates the recorder
  // then.
  auto* record = new TnCheck({.value = record_,
                              .onChanged =
                                  [self](bool v) {
                                    if (!self) return;
                                    self->record_ = v;
                                    self->rebuildLater();
                                  },
                              .label = QStringLiteral("Record to Parquet")});
  record->setAccessibleName(QStringLiteral("Record to Parquet"));
  l->addWidget(row({record}));
  std::vector<QWidget*> buttons;
  // Both captions run connectAlpaca, which closes the present client and starts over with what the
  // fields hold.
  buttons.push_back(desk::Btn(live() ? QStringLiteral("Reconnect") : QStringLiteral("Connect"),
                              [self] {
                                if (self) self->connectAlpaca();
                              },
                              true));
  if (live())
    buttons.push_back(desk::Btn(QStringLiteral("Stop"), [self] {
      if (self) self->stop();
    }));
  if (keysSaved_)
    buttons.push_back(desk::Btn(QStringLiteral("Forget keys"),
                                [self] {
                                  if (self) self->forget();
                                },
                                false, true));
  // Gives each button its caption as the accessible name; a widget that is no TnButton is left
  // alone.
  for (QWidget* b : buttons)
    if (auto* t = dynamic_cast<TnButton*>(b)) t->setAccessibleName(t->props().label);
  l->addWidget(row(buttons));
  if (status_) {
    QWidget* s = muted(*status_);
    s->setObjectName(QStringLiteral("tnLiveStatus"));
    l->addWidget(s);
  }
  if (error_) l->addWidget(desk::Note(*error_, "bad"));
  // Present only while the feed is live and failing, below the error it belongs to.
  if (auto retry = retryLine()) l->addWidget(muted(*retry));
  QWidget* badge = nullptr;
  // One failure is enough for "retrying", and the next success brings back "live". A stopped feed
  // has no badge.
  if (live()) badge = failures_ > 0 ? desk::Badge(QStringLiteral("retrying"), "warn") : desk::Badge(QStringLiteral("live"), "ok");
  return desk::CardBox(body, QStringLiteral("Alpaca (your account)"),
                       QStringLiteral("Read-only market data with your own keys: option chains and the underlying, "
                                      "refreshed on a timer and recorded to Parquet for replay. No orders are ever "
                                      "sent. Alpaca's own IV and Greeks are ignored; everything shown is computed "
                                      "here."),
                       badge);
}

// Like the Alpaca card, a drawing of the current state; the chosen source decides which connection
// fields are taken from the panel.
QWidget* LivePanel::ibkrCard() {
  auto* body = new QWidget;
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(0, 4, 0, 0);
  l->setSpacing(10);
  QPointer<LivePanel> self(this);
  l->addWidget(row({desk::Seg<bool>({true, false}, {QStringLiteral("TWS / IB Gateway"), QStringLiteral("Client Portal")},
                                    twsSource_, [self](bool v) {
                                      if (!self) return;
                                      self->twsSource_ = v;
                                      self->rebuildLater();
                                    })}));
  twsHost_->setFixedWidth(160);
  twsPort_->setFixedWidth(160);
  portalPort_->setFixedWidth(240);
  for (TnField* f : {ibkrSymbol_, ibkrDays_, ibkrRate_}) f->setFixedWidth(120);
  l->addWidget(row({ibkrSymbol_, ibkrDays_, ibkrRate_}));
  if (twsSource_)
    l->addWidget(row({twsHost_, twsPort_}));
  else
    l->addWidget(row({portalPort_}));
  // loadTws sets the badge and clears it when a new load starts. Labels that begin with "Delayed",
  // types 3 and 4, get the warning tone; real-time and frozen ones do not.
  if (delayBadge_)
    l->addWidget(row({desk::Badge(*delayBadge_, delayBadge_->startsWith(QLatin1String("Delayed")) ? "warn" : "ok")}));
  // One press loads one chain. There is no timer on this card, so the quotes stay as they are
  // until the next press.
  auto* load = desk::Btn(QStringLiteral("Load chain"), [self] {
    if (self) self->loadIbkr();
  });
  load->setAccessibleName(QStringLiteral("Load chain"));
  l->addWidget(row({load}));
  // Progress, result and error share this one line, each replacing the one before.
  if (ibkrStatus_) l->addWidget(muted(*ibkrStatus_));
  return desk::CardBox(body, QStringLiteral("Interactive Brokers"),
                       QStringLiteral("Your own TWS / IB Gateway (API socket) or Client Portal Gateway, signed in "
                                      "with your own login. Delayed 15 min unless you hold the exchange subscription. "
                                      "Read-only: no order is ever sent; nothing is published."));
}

}  // namespace tn::live
