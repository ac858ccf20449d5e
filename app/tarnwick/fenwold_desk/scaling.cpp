#include "fenwold_desk/scaling.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <algorithm>
#include <cmath>
#include <map>

#include "app/controller.h"
#include "app/scope.h"
#include "fenwold_desk/desk_views.h"
#include "tn_core/src/format.h"
#include "views.h"

namespace tn::fenwold {

StageCount stageCount(const Json& record) {
  auto whole = [&](const char* k, double fallback) {
    auto x = num(jFind(record, k));
    return tnFixed(x ? std::round(*x) : fallback, 0);
  };
  return {whole("stage", 1), whole("of", 3)};
}

double progressOf(const Json* v) {
  auto x = num(v);
  if (!x) return 0;
  return std::clamp(*x, 0.0, 1.0);
}

namespace {

class Progress : public QWidget {
 public:
  Progress(double value, bool met) : value_(value), met_(met) { setFixedHeight(6); }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(t.line);
    p.drawRoundedRect(QRectF(rect()), 3, 3);
    if (value_ > 0) {
      p.setBrush(met_ ? t.ok : t.accent);
      p.drawRoundedRect(QRectF(0, 0, value_ * width(), height()), 3, 3);
    }
  }

 private:
  double value_;
  bool met_;
};

// Children side by side in equal widths, or one under another when narrower than stackBelow.
class EqualRow : public QWidget {
 public:
  EqualRow(std::vector<QWidget*> children, double stackBelow) : below_(stackBelow) {
    layout_ = new QBoxLayout(QBoxLayout::LeftToRight, this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(12);
    for (QWidget* c : children) layout_->addWidget(c ? c : new QWidget, 1);
  }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    layout_->setDirection(e->size().width() < below_ ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight);
    QWidget::resizeEvent(e);
  }

 private:
  QBoxLayout* layout_;
  double below_;
};

class TileBox : public QWidget {
 public:
  TileBox() {
    setObjectName(QStringLiteral("fdScalingTile"));
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const TnTokens& t = TnTokens::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.line, 1));
    p.setBrush(t.surface);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
      app::AppScope::read(this).go("fd-strategy");
  }
};

QWidget* meter(const Json* condition) {
  if (!condition) return nullptr;
  const Json& c = *condition;
  const bool met = jFlag(c, "met");
  auto* top = new QWidget;
  auto* tl = new QHBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->addWidget(new Para(qs(deskTextOr(jFind(c, "label"), "")), [](const TnTokens& t) { return t.text(12, {.color = t.ink2}); }), 1);
  auto* now = new Para(qs(deskTextOr(jFind(c, "now"), "")),
                       [met](const TnTokens& t) { return t.mono(12, met ? t.ok : t.ink); });
  now->setAlignment(Qt::AlignRight);
  tl->addWidget(now);
  QWidget* w = stack({top, new Progress(progressOf(jFind(c, "progress")), met)}, 4);
  w->setToolTip(qs(deskTextOr(jFind(c, "plain"), "") + "\n\n" + deskTextOr(jFind(c, "tooltip"), "")));
  return w;
}

}  // namespace

QWidget* scalingStageTile(const Json& record) {
  if (!record.is_object() || record.empty()) return nullptr;
  if (const Json* e = jFind(record, "error"); e && !e->is_null()) return nullptr;
  std::map<std::string, const Json*> byKey;
  for (const Json& c : jList(record, "conditions"))
    byKey[deskText(jFind(c.is_object() ? c : emptyJsonObject(), "key"))] = c.is_object() ? &c : &emptyJsonObject();
  const StageCount sc = stageCount(record);
  auto* box = new TileBox;
  auto* l = new QVBoxLayout(box);
  l->setContentsMargins(14, 10, 14, 12);
  l->setSpacing(6);
  auto* top = new QWidget;
  auto* tl = new QHBoxLayout(top);
  tl->setContentsMargins(0, 0, 0, 0);
  tl->setSpacing(10);
  tl->addWidget(new Para(QStringLiteral("SCALING STAGE"), [](const TnTokens& t) { return t.eyebrow(); }));
  auto* stage = new Para(qs("Stage " + sc.stage + " of " + sc.of + " \u00b7 " + deskTextOr(jFind(record, "stage_name"), "Learning")),
                         [](const TnTokens& t) { return t.text(13, {.w = 600}); });
  stage->setToolTip(qs(deskTextOr(jFind(record, "status_line"), "") + ". Click for the full card on Strategy."));
  stage->setObjectName(QStringLiteral("fdStageLine"));
  tl->addWidget(stage, 1);
  tl->addWidget(new Para(QStringLiteral("Details  \u2192"), [](const TnTokens& t) { return t.text(12, {.color = t.accent}); }));
  l->addWidget(top);
  l->addWidget(new Para(qs(deskTextOr(jFind(record, "sentence"), "")), [](const TnTokens& t) { return t.text(12.5, {.color = t.ink2}); }));
  auto pick = [&](const char* k) -> const Json* {
    auto it = byKey.find(k);
    return it == byKey.end() ? nullptr : it->second;
  };
  l->addWidget(new EqualRow({meter(pick("days")), meter(pick("profit")), meter(pick("fill_rate"))}, 640));
  return stack({box, gap(12)});
}

}  // namespace tn::fenwold
