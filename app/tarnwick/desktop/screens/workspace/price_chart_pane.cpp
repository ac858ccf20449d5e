#include "price_chart_pane.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "desktop/app/desk_kit.h"
#include "pane_stats.h"
#include "tn_charts/src/chart_view.h"
#include "tn_charts/src/controller.h"
#include "tn_charts/src/data.h"
#include "tn_charts/src/series.h"
#include "tn_core/src/format.h"
#include "tokens.h"
#include "views.h"

namespace tn::workspace {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

class ChartHeader : public QWidget {
 public:
  explicit ChartHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(26); }
  QString symbol, last, change, status;
  bool up = true;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const TnTokens& t = TnTokens::of(this);
    double x = 10;
    auto draw = [&](const TnTextStyle& s, const QString& text) {
      const double w = tnTextWidth(s, text);
      tnDrawText(p, s, QRectF(x, 0, w + 2, height()), text, Qt::AlignLeft | Qt::AlignVCenter, false);
      x += w + 10;
    };
    draw(t.text(12, {.w = 600}), symbol);
    draw(t.mono(12), last);
    if (!change.isEmpty()) draw(t.mono(11.5, up ? t.ok : t.bad), change);
    if (!status.isEmpty())
      tnDrawText(p, t.text(11, {.color = t.ink3}), QRectF(x, 0, std::max(0.0, width() - x - 10), height()), status,
                 Qt::AlignRight | Qt::AlignVCenter, true);
  }
};

}  // namespace

PriceChartPane::PriceChartPane(QWidget* parent) : QWidget(parent) {
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  header_ = new ChartHeader(this);
  l->addWidget(header_);
  store_ = std::make_shared<TnBars>();
  chart_ = std::make_shared<TnChartController>(store_, TnChartOptions{.decimals = 2});
  chart_->initialBars = 120;
  auto& price = chart_->addPane(TnPriceScale({.mode = TnScaleMode::linear, .topMargin = 0.06, .bottomMargin = 0.18,
                                              .autoFit = true}),
                                QString(), {.id = "price", .minHeight = 60});
  price.add(std::make_shared<TnCandles>(store_, QString(), TnCandleStyle::candles));
  price.add(std::make_shared<TnVolume>(store_, QStringLiteral("Vol"), 0.16));
}

PriceChartPane::~PriceChartPane() {
  if (chart_) chart_->dispose();
}

void PriceChartPane::setProps(Props props) {
  props_ = std::move(props);
  auto* h = static_cast<ChartHeader*>(header_);
  const Bars* bars = props_.bars.get();
  QString empty;
  if (bars == nullptr || bars->size() < 10) {
    empty = "No daily bars for " + qs(props_.symbol) +
            " in this session. Bars come from your feed or a bars file (Bar indicators).";
  } else if (auto bad = checkBars(*bars)) {
    empty = "The daily bars of " + qs(props_.symbol) + " cannot be drawn: " + qs(*bad);
  } else if (bars != loadedBars_ || bars->size() != loadedCount_) {
    try {
      store_->load(*bars);
      loadedBars_ = bars;
      loadedCount_ = bars->size();
      chart_->reset();
    } catch (const std::exception& e) {
      empty = "The daily bars of " + qs(props_.symbol) + " cannot be drawn: " + QString::fromUtf8(e.what());
      loadedBars_ = nullptr;
    }
  }
  emptyText_ = empty;
  if (!empty.isEmpty()) {
    header_->hide();
    if (view_ != nullptr) view_->hide();
    if (empty_ == nullptr) {
      empty_ = new TnEmpty(empty);
      layout()->addWidget(empty_);
    }
    return;
  }
  if (empty_ != nullptr) {
    delete empty_;
    empty_ = nullptr;
  }
  header_->show();
  // No cone here, so the time axis keeps the small padding.
  const double padding = coneRightPadding(false, 0);
  if (padding != rightPadding_) {
    rightPadding_ = padding;
    chart_->timeScale().rightPadding = padding;
    chart_->goLatest();
  }
  const std::size_t n = bars->size();
  const double last = bars->close[n - 1], prev = bars->close[n - 2];
  h->symbol = qs(props_.symbol) + " · 1D";
  h->last = qs(fmtNum(last, 2));
  h->up = last >= prev;
  h->change = (h->up ? "+" : "") + qs(tnFixed((last - prev) * 100 / prev, 2)) + "%";
  h->status = props_.synthetic ? QStringLiteral("synthetic bars") : QString();
  h->update();
  if (view_ == nullptr) {
    view_ = new TnChart(chart_, {.semanticLabel = qs(props_.symbol) + " daily price chart"});
    layout()->addWidget(view_);
  } else {
    view_->setProps({.semanticLabel = qs(props_.symbol) + " daily price chart"});
    view_->show();
  }
  chart_->repaint();
}

}  // namespace tn::workspace
