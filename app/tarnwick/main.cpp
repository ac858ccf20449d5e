// Entry point of App: builds the root view into the host's window. Until the application shell exists, the
// root is a TnShell whose navigation lists the gallery sheets and shows them live.
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include "engine_banner.h"
#include "overlay.h"
#include "sheets.h"
#include "shell.h"
#include "tn/platform.h"
#include "tokens.h"
#include "views.h"
#include "zoom.h"

namespace tn {

namespace {

class PlaceholderRoot : public QWidget {
 public:
  explicit PlaceholderRoot(QWidget* parent) : QWidget(parent) {
    TnOverlay::install(this);
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 0, 0, 0);
    show(QStringLiteral("buttons"));
  }

 private:
  void show(const QString& sheet) {
    const TnTokens& t = TnTokens::of(this);
    std::vector<TnNavItem> items;
    for (const QString& n : tn::gallery::sheetNames()) items.push_back({n, n, TnIcons::byName(n)});
    auto* page = new QWidget;
    auto* pl = new QVBoxLayout(page);
    pl->setContentsMargins(16, 14, 16, 16);
    QWidget* s = tn::gallery::buildSheet(sheet, this);
    pl->addWidget(s, 0, Qt::AlignLeft | Qt::AlignTop);
    auto* scroll = new TnPage({page});
    auto* engine = new QLabel(QString::fromStdString(engineBanner(openNativeLibrary())));
    engine->setObjectName(QStringLiteral("tnEngineLine"));
    engine->setFont(t.mono(10.5).font());
    QPalette pal = engine->palette();
    pal.setColor(QPalette::WindowText, t.ink2);
    engine->setPalette(pal);
    QPointer<PlaceholderRoot> self(this);
    auto* shell = new TnShell(
        {.leading = nullptr,
         .statusItems = {new TnStatusItem(
                             {.text = QStringLiteral("Design system gallery"), .tone = TnTone::accent}),
                         new TnFlexSpacer, engine},
         .edition = QStringLiteral("Pro"),
         .groups = {{QStringLiteral("Gallery"), items}},
         .active = sheet,
         .onGo =
             [self](const QString& id) {
               if (self != nullptr)
                 QMetaObject::invokeMethod(
                     self, [self, id] { self->show(id); }, Qt::QueuedConnection);
             },
         .child = new TnZoom({.child = new TnUiScale({.scale = scale_,
                                                      .child = scroll,
                                                      .onScale =
                                                          [self](double s) {
                                                            if (self == nullptr) return;
                                                            self->scale_ = std::clamp(s, 0.9, 2.0);
                                                            if (auto* ui = self->findChild<TnUiScale*>()) {
                                                              TnUiScale::Props p =
                                                                  ui->props();  // keeps the child and onScale
                                                              p.scale = self->scale_;
                                                              ui->setProps(p);
                                                            }
                                                          }})}),
         .crumbs = {QStringLiteral("Gallery"), sheet},
         .collapsed = collapsed_,
         .onSidebar =
             [self](bool c) {
               if (self == nullptr) return;
               self->collapsed_ = c;
               QMetaObject::invokeMethod(
                   self, [self] { self->show(self->current_); }, Qt::QueuedConnection);
             },
         .onGroups = [](const QSet<QString>&) {}},
        this);
    current_ = sheet;
    delete shell_;
    shell_ = shell;
    layout()->addWidget(shell_);
  }
  QWidget* shell_ = nullptr;
  QString current_;
  bool collapsed_ = false;
  double scale_ = 1.0;
};

}  // namespace

TN_APP_API void appMain(QMainWindow& window, PlatformServices& /*services*/) {
  TnFonts::registerAll();
  TnTheme::setActive(TnTokens::darkSet());
  tnInstallTooltips();
  QWidget* container = window.centralWidget();
  if (container == nullptr) {
    container = new QWidget(&window);
    window.setCentralWidget(container);
  }
  auto* layout = new QVBoxLayout(container);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new PlaceholderRoot(container));
}

}  // namespace tn
