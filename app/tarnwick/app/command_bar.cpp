/*
 * Draws the search field of the top bar, builds the list of commands the palette offers, and
 * catches the shell's shortcuts before the focused widget sees them. The three parts share no
 * state: the field calls the callback it was given, the commands act on the AppController, and the
 * shortcuts ask and act through the Actions callbacks. The command list is a snapshot of the
 * controller's state, so it has to be built again when that state changes.
 */
#include "app/command_bar.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QUrl>

#include "app/controller.h"
#include "app/nav.h"
#include "desktop/app/state.h"
#include "tn_design_system/boxes.h"
#include "tn_design_system/zoom.h"

namespace tn::app {

CommandField::CommandField(std::function<void()> onOpen, QWidget* parent) : TnHover(parent) {
  setProps({.onTap = std::move(onOpen), .tooltip = {}});
  setAccessibleName(kCommandFieldLabel);
  setObjectName(QStringLiteral("tnCommandField"));
  setFixedSize(280, 28);
}

void CommandField::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const TnTokens& k = TnTokens::of(this);
  // Moved in by half a pixel so that the border, 1 wide, falls on whole pixels and stays sharp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  tnPaintBox(p, box, 4, h() ? k.hoverBg : k.fieldBg, h() ? k.line2 : k.line, 1);
  tnPaintIcon(p, TnIcons::search, QRectF(9, (height() - 14) / 2.0, 14, 14), k.ink3);
  const TnTextStyle text = k.text(12, {.color = k.ink4});
  // The label may run from 30 to 220 of the 280 pixels, which leaves the rest for the key cap.
  tnDrawText(p, text, QRectF(30, 0, width() - 90, height()), kCommandFieldLabel);
  // The key cap, as TnKbd draws it.
  const TnTextStyle cap = k.mono(10, k.ink3);
  // The cap is as wide as its text plus 5 on both sides, and ends 6 before the right edge.
  const double w = tnTextWidth(cap, QStringLiteral("Ctrl+K")) + 10;
  const QRectF kb(width() - w - 6, (height() - 18) / 2.0, w, 18);
  tnPaintBox(p, kb, 3, k.raisedBg, k.line, 1);
  tnDrawText(p, cap, kb, QStringLiteral("Ctrl+K"), Qt::AlignCenter);
}

// The actions keep a plain pointer to the controller, so the commands must not outlive it.
std::vector<TnCommand> paletteCommands(AppController& app) {
  std::vector<TnCommand> out;
  AppController* a = &app;
  for (const NavEntry& e : navEntries(app)) {
    // Copied, because the action runs long after the entry of this loop is gone.
    const std::string id = e.id;
    out.push_back({.title = QStringLiteral("Go to ") + e.title,
                   .icon = iconNamed(e.icon),
                   .detail = e.group,
                   .action = [a, id] { a->go(id); }});
  }
  for (const std::string& symbol : app.desk().symbols()) {
    const QString s = QString::fromStdString(symbol);
    out.push_back({.title = QStringLiteral("Open ") + s,
                   .hint = s,
                   .icon = TnIcons::ladder,
                   .detail = QStringLiteral("Symbol"),
                   .action = [a, symbol] {
                     // The symbol is linked first, so the workspace already has it when go
                     // notifies the listeners.
                     a->desk().setLinked(0, symbol);
                     a->go("workspace");
                   }});
  }
  // The title and icon are fixed when the list is built, while the action reads the theme again
  // when it runs.
  const bool dark = app.dark();
  out.push_back({.title = dark ? QStringLiteral("Switch to light theme") : QStringLiteral("Switch to dark theme"),
                 .hint = QStringLiteral("Ctrl+D"),
                 .icon = dark ? TnIcons::sun : TnIcons::moon,
                 .detail = QStringLiteral("Appearance"),
                 .action = [a] { a->setDark(!a->dark()); }});
  out.push_back({.title = QStringLiteral("Larger text"), .hint = QStringLiteral("Ctrl+="), .icon = TnIcons::plus,
                 .detail = QStringLiteral("Appearance"),
                 .action = [a] { a->setUiScale(tnUiScaleStep(+1, a->uiScale())); }});
  out.push_back({.title = QStringLiteral("Smaller text"), .hint = QStringLiteral("Ctrl+-"), .icon = TnIcons::kbd,
                 .detail = QStringLiteral("Appearance"),
                 .action = [a] { a->setUiScale(tnUiScaleStep(-1, a->uiScale())); }});
  out.push_back({.title = QStringLiteral("Default text size"), .hint = QStringLiteral("Ctrl+0"), .icon = TnIcons::kbd,
                 .detail = QStringLiteral("Appearance"), .action = [a] { a->setUiScale(1.0); }});
  out.push_back({.title = app.sidebarCollapsed() ? QStringLiteral("Expand sidebar") : QStringLiteral("Collapse sidebar"),
                 .hint = QStringLiteral("Ctrl+B"),
                 .icon = TnIcons::side,
                 .detail = QStringLiteral("Appearance"),
                 .action = [a] { a->setSidebar(!a->sidebarCollapsed()); }});
  // Left out while the help address has a reserved host, which is the case for the default
  // compiled value.
  if (!reservedAddress(app.config().docsUrl))
    out.push_back({.title = QStringLiteral("Open help"),
                   .icon = TnIcons::help,
                   .detail = QStringLiteral("Help"),
                   .action = [a] {
                     // A platform may come without a URL opener; the command then does nothing.
                     if (a->platform().urls != nullptr)
                       a->platform().urls->open(QUrl(QString::fromStdString(a->config().docsUrl)));
                   }});
  // Local offline use gets neither command: signing out needs console access, and the offer to
  // sign in belongs to the demo, where it leaves local mode.
  if (app.access() == Access::console)
    out.push_back({.title = QStringLiteral("Sign out"), .icon = TnIcons::out, .detail = QStringLiteral("Account"),
                   .action = [a] { a->signIn().signOut(QStringLiteral("You signed out.")); }});
  else if (app.localMode() == LocalMode::demo)
    out.push_back({.title = QStringLiteral("Sign in"), .icon = TnIcons::out, .detail = QStringLiteral("Account"),
                   .action = [a] { a->leaveLocal(); }});
  return out;
}

// The filter sits on the application, not on root, since a focused text field would otherwise get
// the key first.
ShellShortcuts::ShellShortcuts(QWidget* root, Actions actions) : QObject(root), root_(root), actions_(std::move(actions)) {
  qApp->installEventFilter(this);
}

ShellShortcuts::~ShellShortcuts() {
  // At shutdown the application object can be gone before this one.
  if (qApp != nullptr) qApp->removeEventFilter(this);
}

// Returning true swallows the key press, and returning false lets it go on to the widget. The
// tests run from cheap to costly, so ordinary typing leaves at the modifier check.
bool ShellShortcuts::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || root_ == nullptr) return false;
  auto* ke = static_cast<QKeyEvent*>(event);
  const auto mods = ke->modifiers();
  // Alt is excluded because AltGr arrives as Ctrl+Alt on some keyboards and must still type its
  // character.
  if (!(mods & (Qt::ControlModifier | Qt::MetaModifier)) || (mods & Qt::AltModifier)) return false;
  auto* w = qobject_cast<QWidget*>(watched);
  // The filter sees events for the whole application, also for objects that are no widgets. Only
  // widgets in root's window count, so a second window keeps its own keys.
  if (w == nullptr || w->window() != root_->window()) return false;
  const int key = ke->key();
  if (key != Qt::Key_K && key != Qt::Key_B && key != Qt::Key_D) return false;
  const bool paletteOpen = actions_.paletteOpen && actions_.paletteOpen();
  // Another modal keeps all three keys for itself. With the palette open this is not asked, so
  // Ctrl+B and Ctrl+D still work there.
  if (!paletteOpen && actions_.otherModalOpen && actions_.otherModalOpen()) return false;
  const bool shell = actions_.shellShown && actions_.shellShown();
  if (key == Qt::Key_K) {
    if (!shell) return false;
    // With the palette already open the key is swallowed without opening it twice.
    if (!paletteOpen && actions_.openPalette) actions_.openPalette();
    return true;
  }
  if (key == Qt::Key_B) {
    if (!shell) return false;
    if (actions_.toggleSidebar) actions_.toggleSidebar();
    return true;
  }
  // Only Ctrl+D gets here. It does not ask for the shell, so the theme can also be switched on the
  // other screens.
  if (actions_.toggleTheme) actions_.toggleTheme();
  return true;
}

}  // namespace tn::app
