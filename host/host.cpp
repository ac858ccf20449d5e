/*
 * Starts the Qt application, opens one main window and hands the entry callback four desktop
 * services: file dialogs, keychain, preferences and URL opening. runHost names the application,
 * opens the settings, then builds TnMainWindow, whose constructor places the frame, makes the
 * services and calls the entry before the event loop starts. One QSettings object is shared:
 * preferences sit under prefs/ as JSON text, the window frame under window/. Dialog and keychain
 * calls return at once and answer later through their done callback. SIGTERM and SIGINT reach the
 * event loop through a pipe and quit it.
 */
#include "host.h"

#include <qt6keychain/keychain.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QScreen>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QTimer>
#include <charconv>
#include <cmath>

#include "tn_core/json.h"

namespace tn::host {

// Caps each side on its own, then steps back half the size from the centre. For (0, 25, 1920,
// 1055) the centre is (960, 552.5), giving (240, 102.5, 1440, 900); an area below both caps is
// returned unchanged.
QRectF initialFrame(std::optional<QRectF> visible) {
  const QRectF base = visible.value_or(QRectF(0, 0, 1440, 900));
  const double w = std::min(base.width(), 1440.0), h = std::min(base.height(), 900.0);
  return {base.center().x() - w / 2, base.center().y() - h / 2, w, h};
}

QRect toWindowRect(const QRectF& f) {
  auto r = [](double v) { return static_cast<int>(std::round(v)); };
  return {r(f.x()), r(f.y()), r(f.width()), r(f.height())};
}

// '%' has to be escaped too, or a key that already contains "%2F" would decode to a slash.
// "100%/x\y" becomes "100%25%2Fx%5Cy".
QString encodePrefKey(const QString& key) {
  QString out;
  for (QChar c : key) {
    if (c == '%')
      out += QStringLiteral("%25");
    else if (c == '/')
      out += QStringLiteral("%2F");
    else if (c == '\\')
      out += QStringLiteral("%5C");
    else
      out += c;
  }
  return out;
}

// Undoes encodePrefKey in a single pass, so decoded text is not decoded again: "%252F" gives
// "%2F", not "/". Hex digits match in either case.
QString decodePrefKey(const QString& key) {
  QString out;
  for (int i = 0; i < key.size(); ++i) {
    // Two characters must follow the '%'; a cut-off escape at the end is kept as it stands.
    if (key[i] == '%' && i + 2 < key.size()) {
      const QString code = key.mid(i + 1, 2).toUpper();
      if (code == QLatin1String("25"))
        out += '%';
      else if (code == QLatin1String("2F"))
        out += '/';
      else if (code == QLatin1String("5C"))
        out += '\\';
      else {
        // An unknown escape keeps its '%', and the next two characters are then handled as
        // ordinary text.
        out += key[i];
        continue;
      }
      // Skips the two code digits; the loop's own ++i steps past the '%'.
      i += 2;
    } else {
      out += key[i];
    }
  }
  return out;
}

namespace {
using tn::Json;

// to_chars gives the shortest text that reads back to the same double. 2.0 comes out as "2", which
// would return as an integer, so it becomes "2.0"; 1e-300 already has an 'e' and stays.
std::string numberText(double d) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, d);
  std::string s(buf, r.ptr);
  if (s.find_first_of(".eEni") == std::string::npos) s += ".0";  // keep it a double on the way back
  return s;
}
}  // namespace

// Writes one JSON form per type, which decodePrefValue uses to pick the type again. JSON has no
// infinity or NaN, so those are stored as "null" and read back as no value.
QString encodePrefValue(const PrefValue& v) {
  std::string out;
  if (auto* b = std::get_if<bool>(&v))
    out = *b ? "true" : "false";
  else if (auto* i = std::get_if<std::int64_t>(&v))
    out = std::to_string(*i);
  else if (auto* d = std::get_if<double>(&v))
    out = std::isfinite(*d) ? numberText(*d) : "null";
  else if (auto* s = std::get_if<QString>(&v))
    out = Json(s->toStdString()).dump();
  else {
    Json a = Json::array();
    for (const QString& s : std::get<QStringList>(v)) a.push_back(s.toStdString());
    out = a.dump();
  }
  return QString::fromStdString(out);
}

std::optional<PrefValue> decodePrefValue(const QString& text) {
  const std::optional<Json> decoded = tn::parseJsonBounded(text.toStdString());
  if (!decoded) return std::nullopt;
  const Json& j = *decoded;
  if (j.is_boolean()) return PrefValue(j.get<bool>());
  // Integers are tested before floats, so "2" returns as int64 and "2.0" as double.
  if (j.is_number_integer()) return PrefValue(static_cast<std::int64_t>(j.get<std::int64_t>()));
  if (j.is_number_float()) {
    // Read the text back exactly with from_chars (the settings text is ours).
    const std::string s = text.trimmed().toStdString();
    double d = 0;
    auto r = std::from_chars(s.data(), s.data() + s.size(), d);
    // If from_chars reports an error, such as a number out of range, the parser's own double is
    // used.
    if (r.ec == std::errc()) return PrefValue(d);
    return PrefValue(j.get<double>());
  }
  if (j.is_string()) return PrefValue(QString::fromStdString(j.get<std::string>()));
  if (j.is_array()) {
    QStringList l;
    for (const auto& e : j) {
      // One element that is not a string rejects the whole list, rather than returning part of it.
      if (!e.is_string()) return std::nullopt;
      l << QString::fromStdString(e.get<std::string>());
    }
    return PrefValue(l);
  }
  // JSON null and objects end here, as they match no PrefValue type.
  return std::nullopt;
}

SettingsPreferences::SettingsPreferences(QSettings* settings) : settings_(settings) {}

// Gives no value both for a missing key and for text that does not decode; only the second is
// logged.
std::optional<PrefValue> SettingsPreferences::get(const QString& key) const {
  const QString k = QStringLiteral("prefs/") + encodePrefKey(key);
  if (!settings_->contains(k)) return std::nullopt;
  const QVariant raw = settings_->value(k);
  // QSettings splits an unquoted INI value at its commas into a list, so the pieces are joined
  // again to restore the JSON text.
  const QString text = raw.typeId() == QMetaType::QStringList ? raw.toStringList().join(',') : raw.toString();
  auto v = decodePrefValue(text);
  // warned_ limits the message to once per key, however often the value is read; it is mutable
  // because get is const.
  if (!v && !warned_.contains(key)) {
    warned_.insert(key);
    qWarning("Preference %s holds a value that is not valid JSON; it is ignored", qPrintable(key));
  }
  return v;
}

void SettingsPreferences::set(const QString& key, const PrefValue& value) {
  settings_->setValue(QStringLiteral("prefs/") + encodePrefKey(key), encodePrefValue(value));
  // Writes to disk now instead of waiting for QSettings to do it later.
  settings_->sync();
}

void SettingsPreferences::remove(const QString& key) {
  settings_->remove(QStringLiteral("prefs/") + encodePrefKey(key));
  settings_->sync();
}

// Since encoded keys hold no slash, each preference is a direct child of prefs and childKeys finds
// it without recursion. The prefix is given in plain form, so names are decoded before the
// comparison.
QStringList SettingsPreferences::keys(const QString& prefix) const {
  settings_->beginGroup(QStringLiteral("prefs"));
  const QStringList raw = settings_->childKeys();
  // The group must be closed again, because the window frame is stored through the same QSettings
  // object.
  settings_->endGroup();
  QStringList out;
  for (const QString& k : raw) {
    const QString d = decodePrefKey(k);
    if (d.startsWith(prefix)) out << d;
  }
  return out;
}

void QtFileDialogs::openFile(QWidget* parent, OpenFileRequest request,
                             std::function<void(std::optional<QString>)> done) {
  auto* dlg = new QFileDialog(parent, request.title,
                              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  // open() does not block and nothing here keeps the pointer, so the dialog deletes itself when it
  // closes.
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setFileMode(QFileDialog::ExistingFile);
  dlg->setWindowModality(Qt::WindowModal);
  QStringList filters;
  if (!request.extensions.isEmpty()) {
    QStringList globs;
    // {"csv"} gives the filter "Files (*.csv)", listed ahead of "All files (*)"; with no
    // extensions only the latter remains.
    for (const QString& e : request.extensions) globs << QStringLiteral("*.") + e;
    filters << QStringLiteral("Files (") + globs.join(' ') + QStringLiteral(")");
  }
  filters << QStringLiteral("All files (*)");
  dlg->setNameFilters(filters);
  // Shared by both handlers and on the heap, as they run after this function has returned.
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [done, answered](const QString& f) {
    *answered = true;
    done(f);
  });
  // finished comes on acceptance as well as on cancel. The flag keeps done to one call, which
  // relies on fileSelected arriving first.
  QObject::connect(dlg, &QFileDialog::finished, dlg, [done, answered](int) {
    if (!*answered) done(std::nullopt);
    *answered = true;
  });
  dlg->open();
}

// Same answer-once scheme as openFile, with only folders to pick.
void QtFileDialogs::chooseFolder(QWidget* parent, QString title,
                                 std::function<void(std::optional<QString>)> done) {
  auto* dlg =
      new QFileDialog(parent, title, QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setFileMode(QFileDialog::Directory);
  dlg->setOption(QFileDialog::ShowDirsOnly, true);
  dlg->setWindowModality(Qt::WindowModal);
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [done, answered](const QString& f) {
    *answered = true;
    done(f);
  });
  QObject::connect(dlg, &QFileDialog::finished, dlg, [done, answered](int) {
    if (!*answered) done(std::nullopt);
    *answered = true;
  });
  dlg->open();
}

// The file mode stays at Qt's default, which accepts a name that does not exist yet. An unknown
// MIME type, or plain octet-stream, leaves "All files (*)" as the only filter.
void QtFileDialogs::saveFile(QWidget* parent, SaveFileRequest request,
                             std::function<void(std::optional<QString>)> done) {
  auto* dlg =
      new QFileDialog(parent, QString(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
  dlg->setAttribute(Qt::WA_DeleteOnClose);
  dlg->setAcceptMode(QFileDialog::AcceptSave);
  dlg->setWindowModality(Qt::WindowModal);
  QStringList filters;
  const QMimeType mt = QMimeDatabase().mimeTypeForName(request.mimeType);
  if (mt.isValid() && !mt.filterString().isEmpty() &&
      request.mimeType != QLatin1String("application/octet-stream"))
    filters << mt.filterString();
  filters << QStringLiteral("All files (*)");
  dlg->setNameFilters(filters);
  dlg->selectFile(request.suggestedName);
  auto answered = std::make_shared<bool>(false);
  QObject::connect(dlg, &QFileDialog::fileSelected, dlg, [done, answered](const QString& f) {
    *answered = true;
    done(f);
  });
  QObject::connect(dlg, &QFileDialog::finished, dlg, [done, answered](int) {
    if (!*answered) done(std::nullopt);  // cancelled: never a path
    *answered = true;
  });
  dlg->open();
}

namespace {
// Maps keychain errors to SecretStatus. The value is passed on only for Ok; the other results
// carry the job's error text instead.
SecretResult resultOf(QKeychain::Job* job, std::optional<QString> value) {
  switch (job->error()) {
    case QKeychain::NoError:
      return {SecretStatus::Ok, std::move(value), {}};
    case QKeychain::EntryNotFound:
      return {SecretStatus::NotFound, std::nullopt, job->errorString()};
    case QKeychain::NoBackendAvailable:
      return {SecretStatus::Unavailable, std::nullopt, job->errorString()};
    case QKeychain::AccessDenied:
    case QKeychain::AccessDeniedByUser:
      return {SecretStatus::Denied, std::nullopt, job->errorString()};
    default:
      return {SecretStatus::Failed, std::nullopt, job->errorString()};
  }
}
// Entries are stored under this service name, and all three operations must use the same one;
// after a change, secrets saved earlier would no longer be found.
const QString kService = QStringLiteral("Tarnwick");

// The secret service is reached over the session bus: without one there is no backend to ask (libsecret would
// fail with a generic error after trying to autolaunch a bus on a display).
bool sessionBusReachable() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Checks that the bus socket exists, for example /run/user/1000/bus, without connecting to it.
  return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// Returns true when it has taken over the answer, and the caller must then stop. The zero timer
// delays done until the event loop runs, so it is not called from inside read, write or remove;
// done is copied because the caller's reference may be gone by then.
bool answeredWithoutBus(const std::function<void(SecretResult)>& done) {
  if (sessionBusReachable()) return false;
  QTimer::singleShot(0, QCoreApplication::instance(), [done] {
    done({SecretStatus::Unavailable, std::nullopt,
          QStringLiteral("No session bus: the system keychain cannot be reached")});
  });
  return true;
}
}  // namespace

void KeychainStorage::read(const QString& key, std::function<void(SecretResult)> done) {
  if (answeredWithoutBus(done)) return;
  auto* job = new QKeychain::ReadPasswordJob(kService);
  job->setInsecureFallback(false);  // never a plaintext copy
  // The job frees itself after finished, so no one here owns it.
  job->setAutoDelete(true);
  job->setKey(key);
  QObject::connect(job, &QKeychain::Job::finished, [done](QKeychain::Job* j) {
    auto* r = static_cast<QKeychain::ReadPasswordJob*>(j);
    // The text is read only on success; otherwise the result carries no value.
    done(
        resultOf(j, j->error() == QKeychain::NoError ? std::optional<QString>(r->textData()) : std::nullopt));
  });
  job->start();
}

// Success is reported by status alone; the stored value is not sent back.
void KeychainStorage::write(const QString& key, const QString& value,
                            std::function<void(SecretResult)> done) {
  if (answeredWithoutBus(done)) return;
  auto* job = new QKeychain::WritePasswordJob(kService);
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  job->setKey(key);
  job->setTextData(value);
  QObject::connect(job, &QKeychain::Job::finished,
                   [done](QKeychain::Job* j) { done(resultOf(j, std::nullopt)); });
  job->start();
}

void KeychainStorage::remove(const QString& key, std::function<void(SecretResult)> done) {
  if (answeredWithoutBus(done)) return;
  auto* job = new QKeychain::DeletePasswordJob(kService);
  job->setInsecureFallback(false);
  job->setAutoDelete(true);
  job->setKey(key);
  QObject::connect(job, &QKeychain::Job::finished,
                   [done](QKeychain::Job* j) { done(resultOf(j, std::nullopt)); });
  job->start();
}

// Checks urlAllowed before handing the URL to the desktop. The log names just the scheme, keeping
// the rest of the URL out of it. False means refused or not opened.
bool DesktopUrlOpener::open(const QUrl& url) {
  if (!urlAllowed(url)) {
    qWarning("Refused to open a URL with scheme %s",
             qPrintable(url.isValid() ? url.scheme() : QStringLiteral("(invalid)")));
    return false;
  }
  return QDesktopServices::openUrl(url);
}

// The folder depends on the application name, so this must run after setApplicationName. mkpath
// creates it on first start.
std::unique_ptr<QSettings> openSettings() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
  QDir().mkpath(dir);
  return std::make_unique<QSettings>(dir + QStringLiteral("/Tarnwick.conf"), QSettings::IniFormat);
}

// The computed frame is set first and a saved one then replaces it. settings must outlive the
// window, which keeps the raw pointer and writes through it until quit.
TnMainWindow::TnMainWindow(AppEntry entry, QSettings* settings, std::optional<QRectF> visible)
    : settings_(settings) {
  setCentralWidget(new QWidget(this));
  setGeometry(toWindowRect(initialFrame(visible)));
  setMinimumSize(720, 520);
  setWindowTitle(QStringLiteral("Tarnwick"));
  const QByteArray saved = settings_->value(QStringLiteral("window/TarnwickMain")).toByteArray();
  if (!saved.isEmpty()) restoreGeometry(saved);  // corrupt bytes: the computed frame stays
  files_ = std::make_unique<QtFileDialogs>();
  secrets_ = std::make_unique<KeychainStorage>();
  prefs_ = std::make_unique<SettingsPreferences>(settings_);
  urls_ = std::make_unique<DesktopUrlOpener>();
  // Raw pointers to objects the window owns, valid while it lives. Their order must match the
  // fields of PlatformServices.
  services_ = {files_.get(), secrets_.get(), prefs_.get(), urls_.get()};
  saveTimer_.setSingleShot(true);
  saveTimer_.setInterval(300);
  QObject::connect(&saveTimer_, &QTimer::timeout, this, [this] { saveFrame(); });
  // Catches a move or resize made less than 300 ms before quitting, when the timer has not fired
  // yet.
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { saveFrame(); });
  if (entry) entry(*this, services_);
  // Set last, so that move and resize events delivered during construction do not schedule a save.
  ready_ = true;
}

TnMainWindow::~TnMainWindow() = default;

void TnMainWindow::saveFrame() {
  settings_->setValue(QStringLiteral("window/TarnwickMain"), saveGeometry());
  settings_->sync();
}

void TnMainWindow::moveEvent(QMoveEvent* e) {
  QMainWindow::moveEvent(e);
  // start() restarts a running timer, so a long drag leads to one save, 300 ms after its last
  // event.
  if (ready_) saveTimer_.start();
}

void TnMainWindow::resizeEvent(QResizeEvent* e) {
  QMainWindow::resizeEvent(e);
  if (ready_) saveTimer_.start();
}

namespace {
int g_signalPipe[2] = {-1, -1};
// A signal handler may call only async-signal-safe functions. write() is one and quit() is not, so
// the handler just sends a byte and the event loop does the rest.
void onSignal(int) {
  const char c = 1;
  [[maybe_unused]] auto n = ::write(g_signalPipe[1], &c, 1);
}
}  // namespace

int runHost(int argc, char** argv, AppEntry entry) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tarnwick"));
  QApplication::setQuitOnLastWindowClosed(true);
  // SIGTERM and SIGINT end the main loop cleanly ("told to quit").
  if (::pipe(g_signalPipe) == 0) {
    struct sigaction sa = {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    // Made after the QApplication, which it needs and which owns it as parent.
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
      char c;
      // The byte must be taken out, or the notifier would keep firing on the readable pipe.
      [[maybe_unused]] auto n = ::read(g_signalPipe[0], &c, 1);
      QCoreApplication::quit();
    });
  }
  // Declared before the window so that it is destroyed after it.
  auto settings = openSettings();
  std::optional<QRectF> visible;
  // availableGeometry leaves out panels and docks. Without a screen, initialFrame uses its default
  // area.
  if (QScreen* s = QGuiApplication::primaryScreen()) visible = QRectF(s->availableGeometry());
  TnMainWindow window(std::move(entry), settings.get(), visible);
  window.show();
  return QApplication::exec();
}

}  // namespace tn::host
