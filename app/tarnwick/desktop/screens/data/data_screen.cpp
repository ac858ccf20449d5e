#include "desktop/screens/data/data_screen.h"

#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <QtDebug>
#include <cmath>

#include "app/controller.h"
#include "app/go.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_job.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/failure_text.h"
#include "desktop/app/state.h"
#include "desktop/live/live_panel.h"
#include "desktop/screens/data/options_dialog.h"
#include "platform/files.h"
#include "tn_api/src/context_future.h"
#include "tn_core/src/format.h"
#include "tn_core/src/time.h"
#include "tn_data/src/assets.h"
#include "tn_desk_io/src/quote_files.h"
#include "views.h"

namespace tn::desk {

namespace {

constexpr int kMostReads = 3;
const char* const kMiddot = " \xC2\xB7 ";

QString q(const std::string& s) { return QString::fromStdString(s); }

std::string messageOf(std::exception_ptr e) {
  return failureText(e, "The read failed.");
}

// What one read on the worker gives: quotes, an issue more input can solve, or a failure's text; and, beside
// quotes, the loader's sentence for a file it stopped reading part-way.
struct ReadOutcome {
  std::vector<Quote> quotes;
  std::optional<LoadIssue> issue;
  std::optional<std::string> error;
  std::string notRead;
};

ReadOutcome readOnWorker(const std::string& name, const QByteArray& bytes, const LoadOptions& options) {
  ReadOutcome out;
  try {
    LoadReport report;
    out.quotes = tn::desk_io::readQuotes(name, bytes.toStdString(), options, &report);
    // Rows lost, not skipped: a stray quote ends the read, and the rows before it would otherwise load as
    // if they were the whole file.
    out.notRead = report.notRead();
  } catch (const LoadIssue& issue) {
    out.issue = issue;
  } catch (const std::exception& e) {
    out.error = e.what();
  } catch (...) {
    out.error = "The file could not be read.";
  }
  return out;
}

bool watchedName(const QString& path) {
  const QString p = path.toLower();
  return p.endsWith(QLatin1String(".csv")) || p.endsWith(QLatin1String(".parquet")) ||
         p.endsWith(QLatin1String(".json"));
}

// One row of "Loaded data": the whole row makes the dataset current.
class DatasetRow : public TnHover {
 public:
  DatasetRow(const Dataset& ds, bool selected, std::function<void()> onTap, std::function<void()> onOpen)
      : selected_(selected) {
    setProps({.onTap = std::move(onTap)});
    setAccessibleName(q(ds.name()));
    auto* l = new QHBoxLayout(this);
    l->setContentsMargins(12, 8, 12, 8);
    l->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(new Label(q(ds.name()), [](const TnTokens& k) { return k.text(12.5, {.color = k.ink, .w = 500}); },
                               false));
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
    texts->addWidget(new Label(q(sub), [](const TnTokens& k) { return k.text(11.5, {.color = k.ink3}); }, false));
    l->addLayout(texts, 1);
    if (ds.series().empty())
      l->addWidget(Badge(QStringLiteral("not computed"), "warn"), 0, Qt::AlignVCenter);
    else
      l->addWidget(Badge(q(fmtInt(static_cast<std::int64_t>(std::llround(ds.computeMs()))) + " ms"), "ok"), 0,
                   Qt::AlignVCenter);
    auto* open = new TnButton(
        {.label = QStringLiteral("Open in Greeks Engine"), .onPressed = std::move(onOpen), .kind = TnButtonKind::ghost});
    open->setAccessibleName(QStringLiteral("Open in Greeks Engine"));
    l->addWidget(open, 0, Qt::AlignVCenter);
  }
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& k = TnTokens::of(this);
    if (selected_)
      p.fillRect(rect(), k.selectedChip());
    else if (h())
      p.fillRect(rect(), k.hoverBg);
  }

 private:
  bool selected_;
};

}  // namespace

struct DataScreen::LoadRun {
  QString name;
  QByteArray bytes;
  LoadOptions options;
  QString source;
  bool synthetic = false;
  int reads = 0;
  std::shared_ptr<QPromise<void>> promise;
};

LoadOptions sampleOptions(const Json& entry) {
  LoadOptions o;
  o.rate = 0.04;
  if (const Json* jo = jFind(entry, "job_options"); jo != nullptr && jo->is_object()) {
    if (const Json* r = jFind(*jo, "rate"))
      if (auto v = numberOf(*r)) o.rate = *v;
    auto readMap = [](const Json* m, std::map<std::string, double, std::less<>>& into) {
      if (m == nullptr || !m->is_object()) return;
      for (auto it = m->begin(); it != m->end(); ++it)
        if (auto v = numberOf(it.value())) into[it.key()] = *v;
    };
    readMap(jFind(*jo, "yields"), o.yields);
    readMap(jFind(*jo, "underlying_prices"), o.underlyingPrices);
  }
  o.valuationTime = parseIso("2026-12-01T20:45:00Z");
  return o;
}

DataScreen::DataScreen(tn::app::ScreenContext ctx, DataTimings timings, QWidget* parent)
    : QWidget(parent), ctx_(std::move(ctx)), timings_(timings) {
  setObjectName(QStringLiteral("tnDeskData"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  page_ = new TnPage(std::vector<QWidget*>{});
  l->addWidget(page_);
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { scan(); });
  tn::live::LiveServices services{ctx_.desk, ctx_.platform.secrets, tn::live::AlpacaEndpoints::from(ctx_.config)};
  try {
    services.recordingsRoot = deskPath("recordings");
  } catch (const std::exception& e) {
    qWarning().noquote() << e.what();
  }
  AppState* desk = &ctx_.desk;
  live_ = new tn::live::LivePanel(
      [desk](std::shared_ptr<Dataset> ds) {
        desk->addDataset(ds);
        return desk->run(ds).then([](std::shared_ptr<DeskJob>) {});
      },
      std::move(services), this);
  live_->hide();
  tn::app::subscribeRebuild(&ctx_.desk, this);
  readManifest();
  rebuild();
}

bool DataScreen::watching() const { return timer_->isActive(); }

void DataScreen::readManifest() {
  QtConcurrent::run([] {
    std::vector<Json> out;
    const std::string text = readAsset("assets/samples/manifest.json");
    const Json m = Json::parse(text, nullptr, false);
    const Json* files = m.is_object() ? jFind(m, "files") : nullptr;
    if (files == nullptr || !files->is_array())
      throw std::runtime_error("the manifest holds no list of files");
    for (const Json& e : *files) {
      if (!e.is_object()) continue;
      const Json* n = jFind(e, "name");
      if (n == nullptr || !n->is_string() || n->get<std::string>() == kUnlistedSample) continue;
      out.push_back(e);
    }
    return out;
  }) | tn::then(this, [this](QFuture<std::vector<Json>> f) {
    try {
      samples_ = f.result();
    } catch (...) {
      qWarning().noquote() << "The sample manifest could not be read:" << q(messageOf(std::current_exception()));
    }
    samplesRead_ = true;
    rebuild();
  });
}

QFuture<void> DataScreen::load(QString name, QByteArray bytes, std::optional<LoadOptions> options, QString source,
                               bool synthetic) {
  auto run = std::make_shared<LoadRun>();
  run->name = std::move(name);
  run->bytes = std::move(bytes);
  run->options = options.value_or(LoadOptions{});
  run->source = std::move(source);
  run->synthetic = synthetic;
  run->promise = std::make_shared<QPromise<void>>();
  run->promise->start();
  busy_ = QStringLiteral("Reading ") + run->name + QStringLiteral("…");
  error_.reset();
  rebuild();
  readOnce(run);
  return run->promise->future();
}

void DataScreen::readOnce(std::shared_ptr<LoadRun> run) {
  ++run->reads;
  QtConcurrent::run(readOnWorker, run->name.toStdString(), run->bytes, run->options) |
      tn::then(this, [this, run](QFuture<ReadOutcome> f) {
        ReadOutcome out = f.result();
        if (out.error) return endLoad(run, q(*out.error));
        if (out.issue) {
          // The third unusable read ends the load: a third dialog would ask for answers nobody reads.
          if (run->reads >= kMostReads) return endLoad(run, q(out.issue->message));
          const QString message = q(out.issue->message);
          askLoadOptions(this, *out.issue, run->options) |
              tn::then(this, [this, run, message](std::optional<LoadOptions> again) {
                if (!again) return endLoad(run, message);
                run->options = std::move(*again);
                readOnce(run);
              });
          return;
        }
        auto ds = std::make_shared<Dataset>(run->name.toStdString(), std::move(out.quotes), run->source.toStdString(),
                                            "", run->synthetic, systemNow());
        ctx_.desk.addDataset(ds);
        busy_ = QStringLiteral("Computing implied volatility and every Greek for ") +
                q(fmtInt(static_cast<std::int64_t>(ds->quotes().size()))) +
                (ds->quotes().size() == 1 ? QStringLiteral(" contract…") : QStringLiteral(" contracts…"));
        rebuild();
        ctx_.desk.run(ds) | tn::then(this, [this, run,
                                            notRead = q(out.notRead)](std::shared_ptr<DeskJob> job) {
          busy_.clear();
          error_ = job->error ? std::optional<QString>(q(*job->error)) : std::nullopt;
          if (!error_ && !notRead.isEmpty()) error_ = notRead;
          if (!job->error && isVisible())
            tnToast(this,
                    run->name + QStringLiteral(": ") + q(fmtInt(job->solved)) + QStringLiteral(" of ") +
                        q(fmtInt(job->rows)) + QStringLiteral(" solved in ") +
                        QString::number(static_cast<qint64>(std::llround(job->millis))) +
                        QStringLiteral(" ms. Certificate recorded."),
                    TnTone::ok, 4000);
          rebuild();
          run->promise->finish();
        });
      });
}

void DataScreen::endLoad(const std::shared_ptr<LoadRun>& run, std::optional<QString> error) {
  busy_.clear();
  error_ = std::move(error);
  rebuild();
  run->promise->finish();
}

QFuture<void> DataScreen::openSample(const Json& entry) {
  const Json* n = jFind(entry, "name");
  const std::string name = n != nullptr && n->is_string() ? n->get<std::string>() : std::string();
  const LoadOptions options = sampleOptions(entry);
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QtConcurrent::run([name] { return QByteArray::fromStdString(readAsset("assets/samples/" + name)); }) |
      tn::then(this, [this, name, options, promise](QFuture<QByteArray> f) {
        QByteArray bytes;
        try {
          bytes = f.result();
        } catch (...) {
          error_ = q(messageOf(std::current_exception()));
          rebuild();
          promise->finish();
          return;
        }
        load(q(name), bytes, options, QStringLiteral("sample"), true) |
            tn::then(this, [promise] { promise->finish(); });
      });
  return promise->future();
}

void DataScreen::openFile() {
  tn::app::pickFile(this, {"csv", "parquet", "pq", "json", "gz", "txt"},
                    QStringLiteral("Open option quotes")) |
      tn::then(this, [this](QFuture<std::optional<tn::app::PickedFile>> f) {
        std::optional<tn::app::PickedFile> picked;
        try {
          picked = f.result();
        } catch (...) {
          error_ = q(messageOf(std::current_exception()));
          rebuild();
          return;
        }
        if (picked) load(picked->name, picked->bytes, std::nullopt, QStringLiteral("file"));
      });
}

void DataScreen::chooseFolder() {
  FileDialogs* dialogs = ctx_.platform.files;
  if (dialogs == nullptr) return;
  QPointer<DataScreen> self(this);
  dialogs->chooseFolder(this, QStringLiteral("Choose a folder to watch"), [self](std::optional<QString> path) {
    if (!self || !path) return;
    self->timer_->stop();
    self->folder_ = *path;
    self->seen_.clear();
    try {
      for (const tn::app::FolderEntry& e : tn::app::listFolder(*path))
        self->seen_[e.path] = e.modified.toMSecsSinceEpoch();
    } catch (const std::exception& e) {
      qWarning().noquote() << e.what();
    }
    self->timer_->start(static_cast<int>(self->timings_.folderScan.count()));
    self->rebuild();
  });
}

void DataScreen::scan() {
  if (!folder_ || !busy_.isEmpty() || scanning_) return;
  std::vector<tn::app::FolderEntry> entries;
  try {
    entries = tn::app::listFolder(*folder_);
  } catch (const std::exception&) {
    return;  // the next tick tries again
  }
  auto todo = std::make_shared<std::vector<QString>>();
  for (const tn::app::FolderEntry& e : entries) {
    if (!watchedName(e.path)) continue;
    const qint64 ms = e.modified.toMSecsSinceEpoch();
    auto it = seen_.find(e.path);
    if (it != seen_.end() && it->second == ms) continue;
    seen_[e.path] = ms;  // recorded first: a file whose load fails is not read again until it changes
    todo->push_back(e.path);
  }
  if (todo->empty()) return;
  scanning_ = true;
  scanNext(todo);
}

void DataScreen::scanNext(std::shared_ptr<std::vector<QString>> files) {
  if (files->empty()) {
    scanning_ = false;
    return;
  }
  const QString path = files->front();
  files->erase(files->begin());
  QtConcurrent::run([path]() -> std::pair<QByteArray, std::optional<QString>> {
    QFile f(path);
    const QString name = QFileInfo(path).fileName();
    if (!f.open(QIODevice::ReadOnly))
      return {{}, QStringLiteral("The file ") + name + QStringLiteral(" could not be read (") + f.errorString() +
                      QStringLiteral(").")};
    QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
      return {{}, QStringLiteral("The file ") + name + QStringLiteral(" could not be read (") + f.errorString() +
                      QStringLiteral(").")};
    return {bytes, std::nullopt};
  }) | tn::then(this, [this, path, files](std::pair<QByteArray, std::optional<QString>> read) {
    if (read.second) {
      error_ = read.second;
      rebuild();
      scanNext(files);
      return;
    }
    load(QFileInfo(path).fileName(), read.first, std::nullopt, QStringLiteral("folder")) |
        tn::then(this, [this, files] { scanNext(files); });
  });
}

void DataScreen::rebuild() {
  live_->hide();
  live_->setParent(this);  // out of the page before its old children go
  page_->setChildren(children());
  live_->show();
}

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
  if (!busy_.isEmpty()) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("tnDataBusy"));
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->setSpacing(8);
    rl->addWidget(new TnSpinner({.size = 14}));
    rl->addWidget(new Label(busy_, [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); }, false), 1);
    out.push_back(row);
  }
  if (error_) out.push_back(Note(*error_, "bad"));
  out.push_back(cards());
  out.push_back(live_);
  out.push_back(loadedCard());
  return out;
}

QWidget* DataScreen::cards() {
  auto* box = new QWidget;
  auto* wrap = new TnWrap(box, 16, 16, TnWrap::RunAlign::start);
  const bool idle = busy_.isEmpty();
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
  wl->addWidget(Btn(folder_ ? QStringLiteral("Change folder…") : QStringLiteral("Choose folder…"),
                    [self] {
                      if (self) self->chooseFolder();
                    }),
                0, Qt::AlignLeft);
  if (folder_) {
    auto* watched = new Label(QStringLiteral("Watching ") + *folder_,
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
  for (const Json& e : samples_) {
    const Json* t = jFind(e, "title");
    const QString title = t != nullptr ? q(textForm(*t)) : QString();
    auto* row = new QWidget;
    auto* rl = new QHBoxLayout(row);
    rl->setContentsMargins(0, 0, 0, 0);
    rl->addWidget(new Label(title, [](const TnTokens& k) { return k.text(12.5, {.color = k.ink}); }, false), 1);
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
      std::weak_ptr<Dataset> weak = ds;
      bl->addWidget(new DatasetRow(
          *ds, ds == desk->current(),
          [desk, weak] {
            if (auto d = weak.lock()) desk->select(d);
          },
          [desk, weak, self] {
            auto d = weak.lock();
            if (!d || !self) return;
            desk->select(d);
            tn::app::Shell::go(self, "Greeks Engine");
          }));
    }
  }
  return CardBox(body, QStringLiteral("Loaded data"), QStringLiteral("Pick the data the modules show."));
}

}  // namespace tn::desk
