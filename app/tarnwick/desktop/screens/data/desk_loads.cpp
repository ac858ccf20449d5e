/*
 * Carries out the desk's loads: quotes picked by hand, bundled samples and files from a watched
 * folder all go through load(). A LoadRun holds one load's input and promise while readOnce parses
 * it on a worker; then the dataset is added and computed, or ask() collects missing options and
 * the file is read again. The busy, error and summary members are shared by all loads, and
 * changed() tells the screen to read them. The object is a child of the desk, so work goes on
 * without a screen, and a question that needs one is parked until attach().
 */
#include "desktop/screens/data/desk_loads.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QPromise>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent>
#include <QtDebug>
#include <cmath>

#include "app/controller.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_job.h"
#include "desktop/app/failure_text.h"
#include "desktop/app/state.h"
#include "desktop/live/live_panel.h"
#include "desktop/screens/data/options_dialog.h"
#include "platform/files.h"
#include "tn_api/context_future.h"
#include "tn_core/format.h"
#include "tn_core/time.h"
#include "tn_data/assets.h"
#include "tn_design_system/std_text.h"
#include "tn_design_system/toast.h"
#include "tn_design_system/tokens.h"
#include "tn_desk_io/quote_files.h"

namespace tn::desk {

namespace {

// Counts the first read too: reads one and two may each lead to a dialog, and an issue on the
// third ends the load.
constexpr int kMostReads = 3;
constexpr const char* kObjectName = "tnDeskLoads";

std::string messageOf(std::exception_ptr e) {
  return failureText(e, "The read failed.");
}

// What one read on the worker gives: the dataset (its rows indexed by underlying there, so the UI thread
// never passes over them), an issue more input can solve, or a failure's text; and what became of the file's
// rows.
struct ReadOutcome {
  std::shared_ptr<Dataset> dataset;
  std::optional<LoadIssue> issue;
  std::optional<std::string> error;
  std::optional<LoadSummary> summary;
};

struct ReadRequest {
  std::string name;
  QByteArray bytes;
  LoadOptions options;
  std::string source;
  bool synthetic = false;
};

// Turns each outcome into a value, so failures of the read reach the continuation as fields, not
// as exceptions. On success dataset and summary are set; otherwise either issue or error is, with
// a summary if rows had been counted.
ReadOutcome readOnWorker(const ReadRequest& r) {
  ReadOutcome out;
  LoadReport report;
  try {
    std::vector<Quote> quotes = tn::desk_io::readQuotes(r.name, r.bytes.toStdString(), r.options, &report);
    out.summary = LoadSummary::of(r.name, report, quotes.size());
    out.dataset =
        std::make_shared<Dataset>(r.name, std::move(quotes), r.source, "", r.synthetic, systemNow());
    out.dataset->setRowsRead(report.rows);
    // Done here, before the dataset is shared with another thread.
    out.dataset->index();
    // The success path returns here, so the code after the handlers runs only for a read that
    // stopped.
    return out;
  } catch (const LoadIssue& issue) {
    // Caught before the general handler so that the issue keeps its details for the dialog and is
    // not reduced to a message.
    out.issue = issue;
  } catch (const std::exception& e) {
    out.error = e.what();
  } catch (...) {
    out.error = "The file could not be read.";
  }
  // The rows the read got through before it stopped, when it counted any: their reasons help with the issue.
  if (report.rows > 0) out.summary = LoadSummary::of(r.name, report, 0);
  return out;
}

// Compares the lower-cased path, so "BOOK.CSV" counts. The list is narrower than that of the file
// dialog, which also offers pq, gz and txt.
bool watchedName(const QString& path) {
  const QString p = path.toLower();
  return p.endsWith(QLatin1String(".csv")) || p.endsWith(QLatin1String(".parquet")) ||
         p.endsWith(QLatin1String(".json"));
}

}  // namespace

// Shared by the continuations of one load, which keep it alive across reads and dialogs. The bytes
// stay here because a second read with new options parses them again.
struct DeskLoads::LoadRun {
  QString name;
  QByteArray bytes;
  LoadOptions options;
  QString source;
  bool synthetic = false;
  int reads = 0;
  std::shared_ptr<QPromise<void>> promise;
};

// Starts from a rate of 0.04 and lets the entry's job_options replace it. Values that are not
// numbers are passed over, so a partly unusable entry still gives usable options.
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
  // A fixed instant, not the clock, so that a sample is valued as of the same moment whenever it
  // is opened.
  o.valuationTime = parseIso("2026-12-01T20:45:00Z");
  return o;
}

// Finds the one instance among the desk's direct children by type and object name, or makes it.
// Later calls get the existing object, and the timings they pass are ignored.
DeskLoads& DeskLoads::of(const tn::app::ScreenContext& ctx, DataTimings timings) {
  if (auto* existing =
          ctx.desk.findChild<DeskLoads*>(QString::fromLatin1(kObjectName), Qt::FindDirectChildrenOnly))
    return *existing;
  return *new DeskLoads(ctx, timings);
}

DeskLoads::DeskLoads(const tn::app::ScreenContext& ctx, DataTimings timings)
    : QObject(&ctx.desk), desk_(ctx.desk), platform_(ctx.platform), timings_(timings) {
  // of() searches for this name; without it each call would make another instance.
  setObjectName(QString::fromLatin1(kObjectName));
  // The timer is created stopped and starts once a folder has been chosen, which is why watching()
  // can simply ask whether it is active.
  timer_ = new QTimer(this);
  connect(timer_, &QTimer::timeout, this, [this] { scan(); });
  tn::live::LiveServices services{desk_, platform_.secrets, tn::live::AlpacaEndpoints::from(ctx.config)};
  // Failing to resolve the folder is logged and leaves the root at its default, so the other loads
  // still work.
  try {
    services.recordingsRoot = deskPath("recordings");
  } catch (const std::exception& e) {
    qWarning().noquote() << e.what();
  }
  AppState* desk = &desk_;
  // The feed's panel has no parent while no data screen shows it: it keeps its clients and timer running.
  live_ = new tn::live::LivePanel(
      [desk](std::shared_ptr<Dataset> ds) {
        desk->addDataset(ds);
        return desk->run(ds).then([](std::shared_ptr<DeskJob>) {});
      },
      std::move(services));
  live_->hide();
  readManifest();
}

DeskLoads::~DeskLoads() {
  // The panel may have no parent at this point, so it is deleted explicitly.
  delete live_.data();
}

bool DeskLoads::watching() const {
  return timer_->isActive();
}

tn::live::LivePanel* DeskLoads::livePanel() const {
  return live_;
}

// Takes the parked load out before asking, so that attaching twice cannot open its dialog twice.
// If the screen is still not visible when the queued call runs, ask() parks the load again.
void DeskLoads::attach(QWidget* screen) {
  screen_ = screen;
  if (waiting_) {
    auto run = std::move(waiting_);
    LoadIssue issue = std::move(*waitingIssue_);
    waiting_.reset();
    waitingIssue_.reset();
    // Once the screen is on show: the dialog is placed over it.
    QTimer::singleShot(0, this, [this, run, issue] { ask(run, issue); });
  }
}

void DeskLoads::detach(QWidget* screen) {
  // Compared first because a new screen may have attached before the old one is destroyed; the
  // late detach must not clear the new one.
  if (screen_ == screen) screen_ = nullptr;
}

void DeskLoads::say(const QString& text, TnTone tone) {
  if (screen_ && screen_->isVisible())
    tnToast(screen_, text, tone, 4000);
  else
    emit desk_.notice(text, tone);
}

void DeskLoads::readManifest() {
  QtConcurrent::run([] {
    std::vector<Json> out;
    const std::string text = readAsset("assets/samples/manifest.json");
    const std::optional<Json> m = parseJsonBounded(text);
    const Json* files = m && m->is_object() ? jFind(*m, "files") : nullptr;
    if (files == nullptr || !files->is_array())
      throw std::runtime_error("the manifest holds no list of files");
    for (const Json& e : *files) {
      // An entry without a string name cannot be opened and is skipped, as is the one sample kept
      // off the list.
      if (!e.is_object()) continue;
      const Json* n = jFind(e, "name");
      if (n == nullptr || !n->is_string() || n->get<std::string>() == kUnlistedSample) continue;
      out.push_back(e);
    }
    return out;
  }) | tn::then(this, [this](QFuture<std::vector<Json>> f) {
    // The continuation takes the future, not its value, so that result() throws the worker's
    // exception inside this try.
    try {
      samples_ = f.result();
    } catch (...) {
      qWarning().noquote() << "The sample manifest could not be read:"
                           << qs(messageOf(std::current_exception()));
    }
    // Set after a failure as well: it means the attempt is over, not that samples were found.
    samplesRead_ = true;
    emit changed();
  });
}

// Clears what the previous load left and announces the change before the read starts. The promise
// is finished without an exception on success, failure and cancellation alike, so callers must
// look at the error state to tell them apart.
QFuture<void> DeskLoads::load(QString name, QByteArray bytes, std::optional<LoadOptions> options,
                              QString source, bool synthetic) {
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
  summary_.reset();
  emit changed();
  readOnce(run);
  return run->promise->future();
}

// Runs once per attempt; ask() comes back here with the completed options. Copying the byte array
// into the request is cheap, since QByteArray shares its data until one side changes it.
void DeskLoads::readOnce(std::shared_ptr<LoadRun> run) {
  ++run->reads;
  ReadRequest request{run->name.toStdString(), run->bytes, run->options, run->source.toStdString(),
                      run->synthetic};
  QtConcurrent::run(readOnWorker, std::move(request)) | tn::then(this, [this, run](QFuture<ReadOutcome> f) {
    ReadOutcome out = f.result();
    summary_ = out.summary;
    if (out.error) return endLoad(run, qs(*out.error), true);
    if (out.issue) {
      // The third unusable read ends the load: a third dialog would ask for answers nobody reads.
      if (run->reads >= kMostReads) return endLoad(run, qs(out.issue->message), true);
      return ask(run, std::move(*out.issue));
    }
    std::shared_ptr<Dataset> ds = std::move(out.dataset);
    // The dataset joins the desk before it is computed, so it can already be listed as not
    // computed, and it stays there if the computation fails.
    desk_.addDataset(ds);
    busy_ = QStringLiteral("Computing implied volatility and every Greek for ") +
            qs(fmtInt(static_cast<std::int64_t>(ds->quotes().size()))) +
            (ds->quotes().size() == 1 ? QStringLiteral(" contract…") : QStringLiteral(" contracts…"));
    emit changed();
    desk_.run(ds) | tn::then(this, [this, run](std::shared_ptr<DeskJob> job) {
      busy_.clear();
      error_ = job->error ? std::optional<QString>(qs(*job->error)) : std::nullopt;
      // A computation that succeeded can still show an error: the part of the file that was not
      // read is reported there, while the success message below appears as well.
      if (!error_ && summary_ && !summary_->notRead.empty()) error_ = qs(summary_->notRead);
      if (!job->error) {
        // Reads for example "chain.csv: 98 of 100 solved in 12 ms. 2 rows left out. Certificate
        // recorded."
        QString text = run->name + QStringLiteral(": ") + qs(fmtInt(job->solved)) + QStringLiteral(" of ") +
                       qs(fmtInt(job->rows)) + QStringLiteral(" solved in ") +
                       QString::number(static_cast<qint64>(std::llround(job->millis))) +
                       QStringLiteral(" ms.");
        if (summary_ && !summary_->leftOut.empty())
          text += QStringLiteral(" ") + qs(fmtInt(static_cast<std::int64_t>(summary_->leftOut.size()))) +
                  (summary_->leftOut.size() == 1 ? QStringLiteral(" row left out.")
                                                 : QStringLiteral(" rows left out."));
        say(text + QStringLiteral(" Certificate recorded."), TnTone::ok);
      }
      emit changed();
      run->promise->finish();
    });
  });
}

// Either opens the dialog over a visible screen or parks the load and returns. A parked load keeps
// its busy text and its promise stays open, so folder scans pause until the details are given.
void DeskLoads::ask(std::shared_ptr<LoadRun> run, LoadIssue issue) {
  if (!screen_ || !screen_->isVisible()) {
    // The dialog waits for the data screen: opened over another screen it would interrupt other work.
    waiting_ = std::move(run);
    waitingIssue_ = issue;
    busy_ = waiting_->name + QStringLiteral(" needs a few details before it can be loaded.");
    emit desk_.notice(
        waiting_->name + QStringLiteral(" needs a few details before it can be loaded: open Desk "
                                        "data to give them."),
        TnTone::warn);
    emit changed();
    return;
  }
  busy_ = QStringLiteral("Reading ") + run->name + QStringLiteral("…");
  emit changed();
  const QString message = qs(issue.message);
  askLoadOptions(screen_, issue, run->options) |
      tn::then(this, [this, run, message](std::optional<LoadOptions> again) {
        // Cancelling ends the load with the issue's message on the screen but records no failed
        // job, hence the false.
        if (!again) return endLoad(run, message, false);
        run->options = std::move(*again);
        readOnce(run);
      });
}

// Common end of loads that did not reach the computation. State is cleared and announced before
// the promise finishes, so whoever waits on it, such as scanNext, finds the desk no longer busy.
void DeskLoads::endLoad(const std::shared_ptr<LoadRun>& run, std::optional<QString> error, bool file) {
  busy_.clear();
  error_ = std::move(error);
  // A load that failed is a job that failed: the user who came back later finds it with its reason. A load
  // the user cancelled in the dialog is not.
  if (file && error_)
    desk_.recordFailedLoad(run->name.toStdString(), run->source.toStdString(),
                           static_cast<std::int64_t>(summary_ ? summary_->read : 0), error_->toStdString());
  emit changed();
  run->promise->finish();
}

// Uses a promise of its own because the asset must be read before load() can be called; it
// finishes either when that read fails or when the load ends.
QFuture<void> DeskLoads::openSample(const Json& entry) {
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
          error_ = qs(messageOf(std::current_exception()));
          emit changed();
          promise->finish();
          return;
        }
        load(qs(name), bytes, options, QStringLiteral("sample"), true) |
            tn::then(this, [promise] { promise->finish(); });
      });
  return promise->future();
}

void DeskLoads::openFile(QWidget* context) {
  tn::app::pickFile(context, {"csv", "parquet", "pq", "json", "gz", "txt"},
                    QStringLiteral("Open option quotes")) |
      tn::then(this, [this](QFuture<std::optional<tn::app::PickedFile>> f) {
        std::optional<tn::app::PickedFile> picked;
        try {
          picked = f.result();
        } catch (...) {
          error_ = qs(messageOf(std::current_exception()));
          emit changed();
          return;
        }
        // Without a value the user closed the dialog, and nothing changes.
        if (picked) load(picked->name, picked->bytes, std::nullopt, QStringLiteral("file"));
      });
}

void DeskLoads::chooseFolder(QWidget* context) {
  FileDialogs* dialogs = platform_.files;
  if (dialogs == nullptr) return;
  QPointer<DeskLoads> self(this);
  dialogs->chooseFolder(context, QStringLiteral("Choose a folder to watch"),
                        [self](std::optional<QString> path) {
                          if (!self || !path) return;
                          // The old watch stops before the folder and the record change. A
                          // cancelled dialog returns above this and leaves the current watch
                          // running.
                          self->timer_->stop();
                          self->folder_ = *path;
                          self->seen_.clear();
                          try {
                            // Files already in the folder are recorded as seen, so only those
                            // added or modified later are loaded. The stored value is the
                            // modification time in milliseconds.
                            for (const tn::app::FolderEntry& e : tn::app::listFolder(*path))
                              self->seen_[e.path] = e.modified.toMSecsSinceEpoch();
                          } catch (const std::exception& e) {
                            qWarning().noquote() << e.what();
                          }
                          self->timer_->start(static_cast<int>(self->timings_.folderScan.count()));
                          emit self->changed();
                        });
}

void DeskLoads::scan() {
  // A tick during a load or an unfinished scan is dropped, not queued. Nothing is lost: the files
  // have not been recorded as seen, so a later tick finds them.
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
    // Any difference in time counts as a change, including an older one, as when a file is
    // replaced by an earlier copy.
    if (it != seen_.end() && it->second == ms) continue;
    seen_[e.path] = ms;  // recorded first: a file whose load fails is not read again until it changes
    todo->push_back(e.path);
  }
  if (todo->empty()) return;
  scanning_ = true;
  scanNext(todo);
}

// Handles one file and calls itself from that file's continuation, so loads from the folder never
// overlap each other. The shared list carries the remaining paths between calls, and an empty list
// ends the scan.
void DeskLoads::scanNext(std::shared_ptr<std::vector<QString>> files) {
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
      return {{},
              QStringLiteral("The file ") + name + QStringLiteral(" could not be read (") + f.errorString() +
                  QStringLiteral(").")};
    QByteArray bytes = f.readAll();
    // A read can fail after a successful open; checking here keeps a partly read file from being
    // parsed as if it were whole.
    if (f.error() != QFileDevice::NoError)
      return {{},
              QStringLiteral("The file ") + name + QStringLiteral(" could not be read (") + f.errorString() +
                  QStringLiteral(").")};
    return {bytes, std::nullopt};
  }) | tn::then(this, [this, path, files](std::pair<QByteArray, std::optional<QString>> read) {
    if (read.second) {
      // One unreadable file does not end the scan: its message is shown and the next path follows.
      error_ = read.second;
      emit changed();
      scanNext(files);
      return;
    }
    load(QFileInfo(path).fileName(), read.first, std::nullopt, QStringLiteral("folder")) |
        tn::then(this, [this, files] { scanNext(files); });
  });
}

}  // namespace tn::desk
