/*
 * Builds a read-only page of a heading and three cards: the engine and data folder, the privacy
 * text, and the support notices. The constructor obtains the host page and subscribes to the desk,
 * then calls rebuild, which makes the widgets afresh from the context and hands them to the page.
 * A data folder that cannot be resolved, or a desk without an engine, changes the text shown and
 * does not stop the page from being built.
 */
#include "desktop/screens/about/about_screen.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/config.h"
#include "app/screen_frame.h"
#include "desktop/app/desk_files.h"
#include "desktop/app/desk_kit.h"
#include "desktop/app/state.h"
#include "tn_design_system/brand.h"
#include "tn_design_system/page.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"
#include "tn_engine/ffi_engine.h"

namespace tn::desk {

namespace {

// The width is fixed so that the cards line up in the wrapping layout whatever their text; long
// lines have to fit 460 pixels less the box's own margins.
QWidget* card(QString title, std::vector<QWidget*> lines) {
  auto* body = new QWidget;
  auto* l = new QVBoxLayout(body);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(8);
  for (QWidget* w : lines) l->addWidget(w);
  QWidget* c = CardBox(body, std::move(title));
  c->setFixedWidth(460);
  return c;
}

Label* mono(const QString& text) { return new Label(text, [](const TnTokens& k) { return k.mono(11.5, k.ink); }); }
Label* prose(const QString& text) {
  return new Label(text, [](const TnTokens& k) { return k.text(12.5, {.color = k.ink2}); });
}

// An empty relative path asks for the desk folder itself. When it cannot be resolved, the reason
// takes the path's place on the card, so an exception does not escape into rebuild.
QString deskFolderText() {
  try {
    return QString::fromStdString(deskPath("").string());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  }
}

}  // namespace

// Without an engine both parts stay empty and the fixed words remain. The CPU path is known only
// to the local engine, hence the cast; another engine type leaves just that part empty.
QString engineLine(const AppState& desk) {
  std::string version, path;
  if (const TnEngine* e = desk.engine()) {
    version = e->version();
    if (const auto* local = dynamic_cast<const FfiEngine*>(e)) path = cpuPathText(local->cpuPath());
  }
  return QString::fromStdString("Engine " + version + " \xC2\xB7 CPU path " + path);
}

// The context is moved into ctx_ first, because the subscription and rebuild read it from there.
// page_ has to be set before rebuild, which uses it unchecked.
AboutScreen::AboutScreen(tn::app::ScreenContext ctx, QWidget* parent) : QWidget(parent), ctx_(std::move(ctx)) {
  setObjectName(QStringLiteral("tnDeskAbout"));
  page_ = tn::app::hostPage(this);
  tn::app::subscribeRebuild(&ctx_.desk, this);
  rebuild();
}

// Keeps no pointer to the widgets it makes: the page receives the new heading and cards as its
// whole list of children, so a repeated call starts from nothing.
void AboutScreen::rebuild() {
  auto* head = new QWidget;
  auto* hl = new QHBoxLayout(head);
  hl->setContentsMargins(0, 0, 0, 0);
  hl->setSpacing(14);
  hl->addWidget(new TnMark(44), 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout;
  names->setSpacing(2);
  names->addWidget(new Label(QStringLiteral("Tarnwick Desktop"), [](const TnTokens& k) { return k.text(20, {.color = k.ink, .w = 600}); }, false));
  names->addWidget(new Label(QStringLiteral("Tarnwick, powered by Fenwold, exact analytics for listed options"),
                             [](const TnTokens& k) { return k.text(13, {.color = k.ink2}); }, false));
  hl->addLayout(names, 1);

  auto* cards = new QWidget;
  auto* wrap = new TnWrap(cards, 16, 16, TnWrap::RunAlign::start);
  wrap->addWidget(card(QStringLiteral("This machine"),
                       {mono(engineLine(ctx_.desk)), mono(QStringLiteral("Data folder: ") + deskFolderText())}));
  wrap->addWidget(card(
      QStringLiteral("Privacy"),
      {prose(QStringLiteral("Tarnwick Desktop runs entirely on this machine. It sends no telemetry, no analytics and "
                            "no crash reports, and it never checks for updates. It connects only to the services you "
                            "configure yourself (your broker's API, your S3 bucket), with keys kept in this system's "
                            "keychain. Your data, results and certificates stay in the files and folders you "
                            "choose."))}));
  // A placeholder support address leads nowhere: the line goes until a real one is configured.
  std::vector<QWidget*> notices;
  // With a reserved address the card holds one notice, otherwise two, the support line first.
  if (!app::reservedMailbox(ctx_.config.supportAddress))
    notices.push_back(
        prose(QStringLiteral("Support: ") + QString::fromStdString(ctx_.config.supportAddress)));
  notices.push_back(
      prose(QStringLiteral("Tarnwick never supplies or redistributes market data: the modules compute on "
                           "data you are licensed to use. The samples are synthetic.")));
  wrap->addWidget(card(QStringLiteral("Support and notices"), notices));
  page_->setChildren({head, cards});
}

}  // namespace tn::desk
