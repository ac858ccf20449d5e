// The desk state and engine that a desk view reaches through its application root.
#pragma once

class QWidget;
class TnEngine;

namespace tn::desk {

class AppState;

// The desk state above w (subscribing w to its rebuilds); nullptr while w is not inside an application root.
AppState* deskOf(QWidget* w);

// `override` when set (tests give a scripted engine), else the desk's engine; nullptr outside a root.
TnEngine* deskEngine(QWidget* w, TnEngine* override);

}  // namespace tn::desk
