// Entry point of App: builds the root view into the host's window.
#include <QLabel>
#include <QMainWindow>
#include <QVBoxLayout>

#include "engine_banner.h"
#include "tn/platform.h"

namespace tn {

TN_APP_API void appMain(QMainWindow& window, PlatformServices& /*services*/) {
  QWidget* container = window.centralWidget();
  if (container == nullptr) {
    container = new QWidget(&window);
    window.setCentralWidget(container);
  }
  auto* layout = new QVBoxLayout(container);
  auto* title = new QLabel(QStringLiteral("Tarnwick"), container);
  title->setObjectName(QStringLiteral("tnTitle"));
  QFont font = title->font();
  font.setPointSize(font.pointSize() * 2);
  title->setFont(font);
  auto* engine = new QLabel(QString::fromStdString(engineBanner(openNativeLibrary())), container);
  engine->setObjectName(QStringLiteral("tnEngineLine"));
  layout->addStretch(1);
  layout->addWidget(title, 0, Qt::AlignHCenter);
  layout->addWidget(engine, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

}  // namespace tn
