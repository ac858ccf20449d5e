/*
 * Holds the desk's shared state: the engine, the loaded datasets, the list of jobs, the price
 * histories and the stored preferences. start() picks an engine, merges the saved layout and reads
 * the recorded jobs; run() takes a dataset through copying, computing and encoding on workers and
 * comes back to this object's thread to store values and write files. Members are changed on that
 * thread, and notify() follows so that screens redraw. Preferences are gathered in memory and
 * written after a short delay, or at once when the application quits.
 */
#include "desktop/app/state.h"

#include <QCoreApplication>
#include <QPromise>
#include <QUnhandledException>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "app/controller.h"
#include "app/logging.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/job_results.h"
#include "tn_api/api_exception.h"
#include "tn_api/console_api.h"
#include "tn_api/context_future.h"
#include "tn_data/assets.h"
#include "tn_data/csv.h"
#include "tn_data/quotes_from_table.h"
#include "tn_data/synthetic_chain.h"
#include "tn_design_system/clock.h"
#include "tn_engine/engine_error.h"
#include "tn_engine/ffi_engine.h"
#include "tn_engine/hosted_engine.h"
#include "tn_engine/locate.h"

namespace tn::desk {

namespace fs = std::filesystem;
using tn::app::lcApp;
using tn::app::lcDesk;

namespace {

// Gives a failure the shape of a finished future, so that a call which throws at once is handled
// by the same code as one that fails later.
template <class T>
QFuture<T> failedFuture(std::exception_ptr e) {
  QPromise<T> p;
  p.start();
  p.setException(e);
  p.finish();
  return p.future();
}

// Rethrows the exception to find its type. Qt's wrapper is opened by recursion, and the specific
// types stand before std::exception because the first matching handler wins.
std::string messageOf(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const QUnhandledException& u) {
    if (u.exception()) return messageOf(u.exception());
    return "An unknown failure.";
  } catch (const EngineException& x) {
    return x.message();
  } catch (const ApiException& x) {
    return x.message();
  } catch (const LoadIssue& x) {
    return x.message;
  } catch (const std::exception& x) {
    return x.what();
  } catch (...) {
    return "An unknown failure.";
  }
}

constexpr std::string_view kDemoAsset = "assets/samples/canonical_book_10k.csv";
// Also the dataset name of the sample's jobs, by which dropEarlierDemoJobs finds them again among
// the recorded jobs.
constexpr const char* kDemoName = "canonical_book_10k.csv";

}  // namespace

// Quitting flushes a save that is still waiting for its timer, as the event loop may end before
// the timer fires.
AppState::AppState(tn::app::AppController& app, QObject* parent)
    : QObject(parent), app_(app), random_(std::random_device{}()) {
  if (auto* core = QCoreApplication::instance())
    connect(core, &QCoreApplication::aboutToQuit, this, &AppState::flushPrefs);
}

// Does nothing when no save is pending, for example after the flush at quit.
AppState::~AppState() { flushPrefs(); }

fs::path AppState::jobsFolder() const { return deskFolder() / "jobs"; }

// Opens the local engine if it can, else the hosted one when the app has console access, else
// fails with the library's message. With an engine already in place it returns a finished future
// and changes nothing, so it can be called again after a failure or after dropHostedEngine().
QFuture<void> AppState::start() {
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  QFuture<void> future = promise->future();
  if (engine_) {
    promise->finish();
    return future;
  }
  starting_ = true;
  startError_.reset();
  notify();

  std::optional<std::string> error;
  // The code reported when the desk folder itself cannot be had; an engine failure replaces it
  // with its own.
  int code = kEngineUnusable;
  std::optional<fs::path> folder;
  try {
    folder = deskFolder();
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (folder) {
    try {
      auto local = FfiEngine::open(locateLibrary());
      const fs::path key = *folder / "tarnwick.certkey";
      std::error_code ec;
      if (fs::exists(key, ec)) {
        const KeyLoad k = local->loadCertKey(key);
        if (!k.loaded)
          emit notice(QString::fromStdString("The signing key tarnwick.certkey was not loaded (" + k.message +
                                             "). Certificates made on this machine are not signed."),
                      TnTone::warn);
        else if (!k.warning.empty())
          emit notice(QString::fromStdString(k.warning), TnTone::warn);
      }
      // Taken over only after the key step, so an EngineException from opening the library or
      // loading the key leaves engine_ empty for the fallback below. A key that is merely not
      // loaded gives a warning and the engine is still used.
      engine_ = std::move(local);
    } catch (const EngineException& e) {
      code = e.code();
      if (app_.access() == tn::app::Access::console) {
        engine_ = std::make_unique<HostedEngine>(app_.apiShared());
      } else {
        error = e.message() + " Without a library the desk needs a Tarnwick account for the hosted engine.";
      }
    }
    // Read once: on a later start prefs_ is already the merged copy. With {a: 1, b: 2} in the file
    // and b: 3 set beforehand, the merge gives {a: 1, b: 3}.
    if (!layoutRead_) {
      LayoutRead layout = readLayoutFile(*folder);
      layoutRead_ = true;
      // Entries stored before the file was read stay on top of it.
      for (auto& [k, v] : prefs_.items()) layout.map[k] = v;
      prefs_ = std::move(layout.map);
      if (layout.keptBad)
        emit notice(QStringLiteral("Your saved layout could not be read; it was kept as layout.json.bad."),
                    TnTone::warn);
    }
  }
  // The common end of the direct and the worker path. Listeners are notified before the promise
  // settles, so they see the new state first.
  auto finish = [this, promise, error, code] {
    starting_ = false;
    startError_ = error;
    dark_ = app_.dark();
    if (error) {
      qCInfo(lcDesk, "desk start failed");
      notify();
      promise->setException(std::make_exception_ptr(EngineException(code, *error)));
    } else {
      qCInfo(lcDesk, "desk engine %s", engine_->label().c_str());
      notify();
    }
    promise->finish();
  };
  // The recorded jobs are read on the first start that has a folder; reading them again would
  // append the same jobs to jobs_ twice.
  if (!folder || firstStartDone_) {
    finish();
    return future;
  }
  firstStartDone_ = true;
  const fs::path jobs = *folder / "jobs";
  QtConcurrent::run([jobs] { return readJobs(jobs); }) |
      tn::then(this, [this, finish](QFuture<JobsRead> done) {
        JobsRead read;
        // result() throws again what the worker threw. Unreadable records are logged and the desk
        // starts without them.
        try {
          read = done.result();
        } catch (const std::exception& e) {
          qCWarning(lcApp, "The recorded jobs could not be read (%s).", e.what());
        }
        for (const std::string& w : read.warnings) qCWarning(lcApp, "%s", w.c_str());
        // Appended at the back, so jobs begun while the folder was being read, which run() puts at
        // the front, stay ahead of the recorded ones.
        for (DeskJob& j : read.jobs) jobs_.push_back(std::make_shared<DeskJob>(std::move(j)));
        finish();
      });
  return future;
}

void AppState::setDark(bool dark) {
  dark_ = dark;
  notify();
}

// The first change starts the timer and later ones join it without restarting it. With a delay of
// 500 ms, changes at 0, 100 and 400 ms give one write at 500 ms that holds all three.
void AppState::savePrefs() {
  if (savePending_) return;
  savePending_ = true;
  TnClock::singleShot(static_cast<int>(app_.limits().saveCoalesce.count()), this, [this] {
    // flushPrefs may have written in the meantime, in which case there is nothing left to do.
    if (savePending_) writePrefsNow();
  });
}

void AppState::flushPrefs() {
  if (savePending_) writePrefsNow();
}

void AppState::writePrefsNow() {
  // Cleared before the write, so a save that fails gives one notice and is tried again at the next
  // change.
  savePending_ = false;
  try {
    const fs::path folder = deskFolder();
    // A preference can be stored before start() has read the file. Without this merge the write
    // would replace the saved layout with just the new entries.
    if (!layoutRead_) {
      LayoutRead layout = readLayoutFile(folder);
      layoutRead_ = true;
      for (auto& [k, v] : prefs_.items()) layout.map[k] = v;
      prefs_ = std::move(layout.map);
    }
    if (auto err = writeFileAtomic(folder / "layout.json", layoutBytes(prefs_)))
      emit notice(QString::fromStdString("Your layout could not be saved (" + *err + ")."), TnTone::bad);
  } catch (const std::exception& e) {
    emit notice(QString::fromUtf8(e.what()), TnTone::bad);
  }
}

// Each symbol appears once, in the order first met; addDataset puts new datasets at the front, so
// their symbols come first.
std::vector<std::string> AppState::symbols() const {
  std::vector<std::string> out;
  std::set<std::string, std::less<>> seen;
  for (const auto& ds : datasets_)
    for (const std::string& s : ds->underlyings())
      if (seen.insert(s).second) out.push_back(s);
  return out;
}

// The selected dataset wins if it has rows for the symbol, then the most recently added one; null
// when none has.
std::shared_ptr<Dataset> AppState::datasetFor(std::string_view symbol) const {
  if (current_ && !current_->rowsOf(symbol).empty()) return current_;
  for (const auto& ds : datasets_)
    if (!ds->rowsOf(symbol).empty()) return ds;
  return nullptr;
}

// A missing entry or one that is not a number gives the fallback, so a hand-edited file cannot put
// a wrong type into a pane's size.
double AppState::pane(std::string_view key, double fallback) const {
  const Json* v = jFind(prefs_, key);
  return v != nullptr && v->is_number() ? v->get<double>() : fallback;
}

void AppState::setPane(std::string_view key, double value) {
  prefs_[std::string(key)] = value;
  savePrefs();
  notify();
}

// Group 0 is the default and a negative number means not linked. So a missing entry gives 0, -1
// gives nullopt, 3 and 3.0 give 3, while 2.5 or a number beyond int falls back to 0.
std::optional<int> AppState::paneLink(std::string_view pane) const {
  const Json* v = jFind(prefs_, "link." + std::string(pane));
  int group = 0;
  if (v != nullptr && v->is_number_integer()) {
    const auto n = v->get<std::int64_t>();
    if (n >= std::numeric_limits<int>::min() && n <= std::numeric_limits<int>::max()) group = static_cast<int>(n);
  } else if (v != nullptr && v->is_number_float()) {
    const double d = v->get<double>();
    // The range is tested before the cast, because converting a double that does not fit into an
    // int is undefined.
    if (std::isfinite(d) && std::trunc(d) == d && d >= std::numeric_limits<int>::min() &&
        d <= std::numeric_limits<int>::max())
      group = static_cast<int>(d);
  }
  if (group < 0) return std::nullopt;
  return group;
}

void AppState::setPaneLink(std::string_view pane, std::optional<int> group) {
  // "Not linked" is stored as -1 rather than by removing the entry, since a missing entry reads
  // back as group 0.
  prefs_["link." + std::string(pane)] = group.value_or(-1);
  savePrefs();
  notify();
}

std::optional<std::string> AppState::linked(std::optional<int> group) const {
  if (!group) return std::nullopt;
  auto it = linkGroups_.find(*group);
  if (it == linkGroups_.end()) return std::nullopt;
  return it->second;
}

// Setting the symbol a group already has does nothing, which also stops linked panes from
// notifying each other without end.
void AppState::setLinked(int group, std::string symbol) {
  auto it = linkGroups_.find(group);
  if (it != linkGroups_.end() && it->second == symbol) return;
  // Group 0 also moves the selected data. It must come before the move of `symbol` below, and it
  // passes false so that the two changes cause one notification.
  if (group == 0) selectHolding(symbol, false);
  linkGroups_[group] = std::move(symbol);
  notify();
}

// Returns whether the selection changed. As datasetFor prefers the current dataset, a change
// happens only when that one lacks the symbol.
bool AppState::selectHolding(std::string_view symbol, bool notifyNow) {
  auto ds = datasetFor(symbol);
  if (!ds || ds == current_) return false;
  // Sent before current_ is replaced, as the text names the dataset being left; with nothing
  // selected before there is nothing to explain.
  if (current_)
    emit notice(
        QString::fromStdString(std::string(symbol) + " is not in " + current_->name() + ": showing it from " +
                               ds->name() + ", which is now the selected data."),
        TnTone::neutral);
  current_ = std::move(ds);
  if (notifyNow) notify();
  return true;
}

std::string AppState::layoutName() const { return jTextOr(prefs_, "layout", "Trader"); }

std::vector<std::string> AppState::layoutNames() const {
  std::vector<std::string> out;
  const Json* l = jFind(prefs_, "layouts");
  if (l != nullptr && l->is_object())
    for (const auto& [k, v] : l->items()) out.push_back(k);
  std::sort(out.begin(), out.end());
  return out;
}

std::optional<Json> AppState::layout(std::string_view name) const {
  const Json* l = jFind(prefs_, "layouts");
  if (l == nullptr || !l->is_object()) return std::nullopt;
  const Json* v = jFind(*l, name);
  if (v == nullptr || !v->is_object()) return std::nullopt;
  return *v;
}

// Stores the values under the name, replacing an earlier layout of that name, and makes it the
// active one. A "layouts" entry that is not an object is replaced by a fresh one.
void AppState::saveLayout(const std::string& name, const Json& values) {
  if (!values.is_object()) throw std::invalid_argument("A layout is a map of values.");
  const Json* l = jFind(prefs_, "layouts");
  Json layouts = l != nullptr && l->is_object() ? *l : Json::object();
  layouts[name] = values;
  prefs_["layouts"] = std::move(layouts);
  prefs_["layout"] = name;
  savePrefs();
  notify();
}

void AppState::useLayout(const std::string& name, const Json& values) {
  if (!values.is_object()) throw std::invalid_argument("A layout is a map of values.");
  // The values are laid over the preferences: keys the layout does not mention keep their present
  // value.
  for (const auto& [k, v] : values.items()) prefs_[k] = v;
  // Set after the loop, so that a "layout" key among the values cannot replace the chosen name.
  prefs_["layout"] = name;
  savePrefs();
  notify();
}

// Puts the dataset first and selects it. One with the same name and source is replaced, so loading
// a file again does not list it twice.
void AppState::addDataset(std::shared_ptr<Dataset> ds) {
  if (ds->synthetic()) completeSynthetic(*ds);
  ds->index();
  // Only a sample gets a generated price history; the user's underlyings have the bars the user loads.
  if (ds->synthetic())
    for (const std::string& symbol : ds->underlyings()) {
      // Bars already held for the symbol stay, whether the user loaded them or an earlier sample
      // generated them.
      if (bars_.count(symbol) != 0) continue;
      BarsPtr bars = barsFor(symbol, ds->quotes()[ds->rowsOf(symbol).front()].spot);
      // Keeps the last 90 closes: 250 bars start at index 160, while 40 bars start at 0 and are
      // all kept.
      const std::size_t n = bars->close.size(), from = n > 90 ? n - 90 : 0;
      // Closes can be set without bars through setRecentCloses, and generated ones must not
      // overwrite those.
      if (recentCloses_.count(symbol) == 0) {
        recentCloses_[symbol] = std::make_shared<const std::vector<double>>(
            bars->close.begin() + static_cast<std::ptrdiff_t>(from), bars->close.end());
        generatedCloses_.insert(symbol);
      }
      bars_[symbol] = std::move(bars);
      generatedBars_.insert(symbol);
    }
  std::erase_if(datasets_, [&](const std::shared_ptr<Dataset>& d) {
    return d->name() == ds->name() && d->source() == ds->source();
  });
  datasets_.insert(datasets_.begin(), ds);
  current_ = ds;
  notify();
}

// Drops the generated mark, so closesOf also gives these closes to datasets that are not
// synthetic. It sends no notification of its own.
void AppState::setRecentCloses(const std::string& symbol, Closes closes) {
  recentCloses_[symbol] = std::move(closes);
  generatedCloses_.erase(symbol);
}

// Replaces both the bars and the recent closes, so the two agree, and clears both generated marks.
void AppState::setBars(const std::string& symbol, BarsPtr bars) {
  const std::size_t n = bars->close.size(), from = n > 90 ? n - 90 : 0;
  recentCloses_[symbol] = std::make_shared<const std::vector<double>>(
      bars->close.begin() + static_cast<std::ptrdiff_t>(from), bars->close.end());
  generatedCloses_.erase(symbol);
  bars_[symbol] = std::move(bars);
  generatedBars_.erase(symbol);
  notify();
}

// Generated bars are given only to a synthetic dataset. If a sample and a user's file share a
// symbol, the user's file gets null here instead of invented prices.
BarsPtr AppState::barsOf(std::string_view symbol, const Dataset& shownWith) const {
  auto it = bars_.find(symbol);
  if (it == bars_.end() || (!shownWith.synthetic() && generatedBars(symbol))) return nullptr;
  return it->second;
}

// The same rule as barsOf, with a mark of its own, since closes and bars can come from different
// places.
AppState::Closes AppState::closesOf(std::string_view symbol, const Dataset& shownWith) const {
  auto it = recentCloses_.find(symbol);
  if (it == recentCloses_.end() || (!shownWith.synthetic() && generatedCloses(symbol))) return nullptr;
  return it->second;
}

void AppState::select(std::shared_ptr<Dataset> ds) {
  current_ = std::move(ds);
  notify();
}

// False also while there is no engine, as the cast of a null pointer is null.
bool AppState::onThisMachine() const { return dynamic_cast<FfiEngine*>(engine_.get()) != nullptr; }

std::string AppState::version() const { return engine_ ? engine_->version() : std::string(); }

std::shared_ptr<DeskJob> AppState::newJob() {
  auto job = std::make_shared<DeskJob>();
  job->started = systemNow();
  try {
    // When the desk folder cannot be had, the id is made with an empty path instead, so the job
    // can still be listed and report its outcome.
    job->id = newJobId(job->started, jobsFolder(), random_);
  } catch (const std::exception&) {
    job->id = newJobId(job->started, fs::path(), random_);
  }
  return job;
}

// The job is listed as running at once. The future gives the job for a failed run too, with status
// "failed" and the error set, so callers look at the status instead of catching an exception.
QFuture<std::shared_ptr<DeskJob>> AppState::run(std::shared_ptr<Dataset> ds) {
  auto job = newJob();
  job->datasetName = ds->name();
  job->source = ds->source();
  job->rows = static_cast<std::int64_t>(ds->rowsRead());
  job->status = "running";
  job->dataset = ds;
  jobs_.push_front(job);
  notify();

  auto promise = std::make_shared<QPromise<std::shared_ptr<DeskJob>>>();
  promise->start();
  QFuture<std::shared_ptr<DeskJob>> future = promise->future();

  auto fail = [this, job, promise](std::string message) {
    job->status = "failed";
    job->error = std::move(message);
    finishJob(job, {});
    promise->addResult(job);
    promise->finish();
  };
  auto compute = [this, job, ds, promise, fail](std::vector<Quote> rows, std::uint64_t version) {
    // Checked here and not in run(), because the engine may still have been starting when the run
    // was asked for.
    if (!engine_) {
      fail(startError_.value_or("The desk engine has not started."));
      return;
    }
    job->engine = engine_->label();
    job->hosted = dynamic_cast<HostedEngine*>(engine_.get()) != nullptr;
    QFuture<BookResult> f;
    try {
      f = engine_->computeBook(std::move(rows), "Tarnwick job " + job->id + ": " + ds->name());
    } catch (...) {
      f = failedFuture<BookResult>(std::current_exception());
    }
    // The results file is made on a worker from the rows and values the engine handed back, before they
    // reach this thread: for the largest books it would otherwise hold the window while it is made.
    // (A pool thread waits for the run: a continuation attached with QFuture::then can run twice when the
    // engine's promise is destroyed on its worker.)
    QFuture<FinishedRun> prepared =
        QtConcurrent::run([f, name = ds->name(), source = ds->source()]() mutable {
          FinishedRun run;
          f.waitForFinished();
          run.result = f.takeResult();  // a failed run throws here, and its failure goes on
          try {
            // The rows are moved into this temporary dataset, but the values below are copied: the
            // continuation still needs them for the desk's own dataset.
            Dataset rows(name, std::move(run.result.rows), source);
            Dataset::Series series;
            for (std::size_t i = 0; i < run.result.values.names.size(); ++i)
              series[run.result.values.names[i]] = run.result.values.values[i];
            rows.setSeries(std::move(series), run.result.elapsedMs);
            run.kept = encodeJobResults(rows);
          } catch (const std::exception& e) {
            // A failure to make the results file does not fail the run; keepResults reports it
            // later.
            run.keptError = e.what();
          }
          return run;
        });
    prepared | tn::then(this, [this, job, ds, version, promise, fail](QFuture<FinishedRun> done) {
      FinishedRun run;
      try {
        run = done.takeResult();
      } catch (...) {
        fail(messageOf(std::current_exception()));
        return;
      }
      BookResult& r = run.result;
      // The values belong to the rows as they were copied. If the version was 4 at the copy and is
      // 5 now, storing them would put them beside quotes they were not computed from.
      if (ds->quotesVersion() != version) {
        fail("The quotes changed while this job ran, so its values were not stored. Run it again.");
        return;
      }
      try {
        Dataset::Series series;
        for (std::size_t i = 0; i < r.values.names.size(); ++i)
          series[r.values.names[i]] = std::move(r.values.values[i]);
        ds->setSeries(std::move(series), r.elapsedMs);
      } catch (const std::exception& e) {
        fail(e.what());
        return;
      }
      job->status = "done";
      job->millis = r.elapsedMs;
      job->solved = r.solved;
      if (!r.certificate.empty()) job->certificate = r.certificate;
      std::vector<std::string> certs;
      if (!r.certificate.empty()) certs.push_back(r.certificate);
      for (auto& c : r.moreCertificates) certs.push_back(std::move(c));
      // The results go beside the job's files; without those a restart would not find them.
      if (finishJob(job, certs)) keepResults(job, std::move(run));
      // Does not wait for keepResults, which writes on a worker; job->results may still be empty
      // when the caller gets the job.
      promise->addResult(job);
      promise->finish();
    });
  };
  // The engine takes rows of its own: copied on a worker, as a large book's copy would hold the window (the
  // rows handed out stay as they are if the dataset changes meanwhile).
  auto copyThenCompute = [this, ds, compute] {
    // The shared rows and their version are both taken here, on this thread and before the copying
    // begins, so the version belongs to exactly these rows.
    QtConcurrent::run([rows = ds->sharedQuotes()] { return std::make_shared<std::vector<Quote>>(*rows); }) |
        tn::then(this, [compute, version = ds->quotesVersion()](std::shared_ptr<std::vector<Quote>> rows) {
          compute(std::move(*rows), version);
        });
  };
  if (engine_) {
    copyThenCompute();
  } else {
    app_.startDesk() | tn::then(this, [copyThenCompute](QFuture<void> started) {
      // The outcome of the start is ignored on purpose: compute looks at engine_ and fails the job
      // with startError_ when there is none.
      try {
        started.waitForFinished();
      } catch (...) {
      }
      copyThenCompute();
    });
  }
  return future;
}

// Lists and saves a load that gave no dataset the same way as a failed run, but without
// certificates or results.
std::shared_ptr<DeskJob> AppState::recordFailedLoad(const std::string& name, const std::string& source,
                                                    std::int64_t rows, const std::string& error) {
  auto job = newJob();
  job->datasetName = name;
  job->source = source;
  job->rows = rows;
  job->status = "failed";
  job->error = error;
  jobs_.push_front(job);
  finishJob(job, {});
  return job;
}

// Returns whether the job's files were written. If not, the user gets a notice and the job stays
// in the list for this session.
bool AppState::finishJob(const std::shared_ptr<DeskJob>& job, const std::vector<std::string>& certificates) {
  qCInfo(lcDesk, "job %s %s %lld rows %.0f ms", job->id.c_str(), job->status.c_str(),
         static_cast<long long>(job->rows), job->millis);
  std::optional<std::string> err;
  try {
    err = writeJobFiles(jobsFolder(), *job, certificates);
  } catch (const std::exception& e) {
    err = e.what();
  }
  if (err)
    emit notice(QString::fromStdString("The job " + job->id + " could not be saved in the desk folder (" + *err +
                                       ")."),
                TnTone::bad);
  notify();
  return !err;
}

void AppState::keepResults(const std::shared_ptr<DeskJob>& job, FinishedRun run) {
  const fs::path folder = jobsFolder() / job->id;  // finishJob has just written there
  const auto failed = [this, job](const std::string& why) {
    emit notice(
        QString::fromStdString("The results of job " + job->id + " could not be kept in the desk folder (" +
                               why + "). Export them now: after a restart only the certificate remains."),
        TnTone::bad);
  };
  if (!run.kept) return failed(run.keptError.value_or("they were not made"));
  // Shared so that the worker's function owns the bytes without copying them, however long the
  // write takes.
  auto bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*run.kept));
  QtConcurrent::run([folder, bytes] { return writeJobResults(folder, *bytes); }) |
      tn::then(this, [this, job, folder, failed](QFuture<std::optional<std::string>> done) {
        std::optional<std::string> err;
        try {
          err = done.result();
        } catch (const std::exception& e) {
          err = e.what();
        }
        if (err) return failed(*err);
        // Set only after the write succeeded, so a path here means that the file was written.
        job->results = folder / kJobResultsFile;
        notify();
      });
}

// Keeps one finished sample job in the list. A sample run that failed removes nothing, so the last
// good one remains.
void AppState::dropEarlierDemoJobs(const DeskJob& kept) {
  if (kept.status != "done") return;
  std::vector<std::string> gone;
  // Running jobs are left alone, as their continuation still has to write their files.
  std::erase_if(jobs_, [&](const std::shared_ptr<DeskJob>& j) {
    const bool earlier =
        j->id != kept.id && j->datasetName == kDemoName && j->source == "sample" && j->status != "running";
    if (earlier) gone.push_back(j->id);
    return earlier;
  });
  if (gone.empty()) return;
  // The jobs have already left the list; files that cannot be removed are logged without a notice.
  for (const std::string& id : gone)
    if (auto err = removeJobFiles(jobsFolder(), id))
      qCWarning(lcApp, "The earlier sample job %s could not be removed (%s).", id.c_str(), err->c_str());
  notify();
}

// A local engine stays. Once the hosted one is gone, the next run() goes through startDesk()
// first.
bool AppState::dropHostedEngine() {
  if (dynamic_cast<HostedEngine*>(engine_.get()) == nullptr) return false;
  engine_.reset();
  notify();
  return true;
}

// While the sample is loading or computing, a further call returns the same future, so two quick
// presses give one run.
QFuture<void> AppState::openDemo() {
  if (demo_ && !demo_->isFinished()) return *demo_;
  auto promise = std::make_shared<QPromise<void>>();
  promise->start();
  demo_ = promise->future();
  QtConcurrent::run([] {
    const TextTable table = parseCsv(readAsset(kDemoAsset));
    LoadOptions options;
    options.rate = 0.04;
    return quotesFromTable(table, options);
  }) | tn::then(this, [this, promise](QFuture<std::vector<Quote>> loaded) {
    std::vector<Quote> quotes;
    try {
      quotes = loaded.result();
    } catch (...) {
      const std::string message = messageOf(std::current_exception());
      emit notice(QString::fromStdString(message), TnTone::bad);
      // The future fails only when loading fails. A sample run that fails still finishes it
      // normally, with the failure recorded in the job.
      promise->setException(std::make_exception_ptr(std::runtime_error(message)));
      promise->finish();
      return;
    }
    auto ds = std::make_shared<Dataset>(kDemoName, std::move(quotes), "sample", "", true);
    addDataset(ds);
    run(ds) | tn::then(this, [this, promise](std::shared_ptr<DeskJob> job) {
      // Done after the run, when the new job's status is known.
      dropEarlierDemoJobs(*job);
      promise->finish();
    });
  });
  return *demo_;
}

}  // namespace tn::desk
