#include "charts_screen.h"

#include <QElapsedTimer>
#include <QFrame>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>

#include "app/controller.h"
#include "app/start_options.h"
#include "controls.h"
#include "indicators_io.h"
#include "tn_charts_finance/src/study_bar.h"
#include "tokens.h"
#include "views.h"

namespace tn {

namespace {

std::vector<std::string> splitAny(const std::string& s, const std::string& seps) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (seps.find(c) != std::string::npos) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

ChartsScreen::ChartsScreen(tn::app::ScreenContext& ctx, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("tnChartsScreen"));
  options_ = parseChartsOption(tn::app::startOption("TN_CHARTS"));
  set_ = options_.set;
  chart_ = std::make_shared<TnChartController>(bars_);
  TnPriceScale::Options po;
  po.topMargin = 0.08;
  po.bottomMargin = 0.2;
  price_ = &chart_->addPane(TnPriceScale(po), QStringLiteral("XYZ \u00b7 synthetic"), {.id = "price", .weight = 3});
  candles_ = price_->add(std::make_shared<TnCandles>(bars_, QStringLiteral("XYZ"), options_.style));
  volume_ = price_->add(std::make_shared<TnVolume>(bars_, QStringLiteral("Vol"), 0.2));
  band_ = std::make_shared<TnBand>(ask_, bid_, QStringLiteral("Bid / ask"));

  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(20, 16, 20, 16);
  col->setSpacing(10);
  col->addWidget(new TnPageHeader({.title = QStringLiteral("Charts"),
                                   .description = QStringLiteral("Synthetic series, not market data")}));
  auto* controls = new QWidget(this);
  auto* wrap = new TnWrap(controls, 8, 8, TnWrap::RunAlign::start);
  wrap->addWidget(new TnSegmented<TnCandleStyle>({.options = {{TnCandleStyle::candles, "Candles"},
                                                              {TnCandleStyle::hollow, "Hollow"},
                                                              {TnCandleStyle::heikinAshi, "Heikin-Ashi"},
                                                              {TnCandleStyle::bars, "Bars"},
                                                              {TnCandleStyle::line, "Line"},
                                                              {TnCandleStyle::area, "Area"}},
                                                  .value = options_.style,
                                                  .onChanged = [this](const TnCandleStyle& s) { setStyle(s); }}));
  wrap->addWidget(new TnSegmented<TnScaleMode>(
      {.options = {{TnScaleMode::linear, "Linear"}, {TnScaleMode::log, "Log"}, {TnScaleMode::percent, "%"}},
       .value = options_.scale,
       .onChanged = [this](const TnScaleMode& m) { chart_->setScaleMode(m, price_); }}));
  wrap->addWidget(new TnSelect<DemoSet>({.items = {{DemoSet::daily, demoSetLabel(DemoSet::daily)},
                                                   {DemoSet::minutes, demoSetLabel(DemoSet::minutes)},
                                                   {DemoSet::million, demoSetLabel(DemoSet::million)}},
                                         .value = set_,
                                         .onChanged = [this](const DemoSet& s) { load(s); }}));
  wrap->addWidget(new TnCheck({.value = true, .onChanged = [this](bool on) {
                                 volume_->visible = on;
                                 chart_->repaint();
                               }, .label = QStringLiteral("Volume")}));
  wrap->addWidget(new TnCheck({.value = options_.band, .onChanged = [this](bool on) { setBand(on); },
                               .label = QStringLiteral("Bid / ask")}));
  wrap->addWidget(new TnCheck({.value = false, .onChanged = [this](bool on) { setStreaming(on); },
                               .label = QStringLiteral("Stream")}));
  wrap->addWidget(new TnButton({.label = QStringLiteral("Reset view"), .onPressed = [this] { chart_->reset(); }}));
  col->addWidget(controls);
  barHost_ = new QWidget(this);
  auto* barLayout = new QVBoxLayout(barHost_);
  barLayout->setContentsMargins(0, 0, 0, 0);
  col->addWidget(barHost_);
  rebuildBar();

  auto* frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("tnChartsFrame"));
  frame->setStyleSheet(QStringLiteral("#tnChartsFrame { border: 1px solid %1; border-radius: 6px; }")
                           .arg(TnTokens::of(this).line.name()));
  auto* inner = new QVBoxLayout(frame);
  inner->setContentsMargins(1, 1, 1, 1);
  view_ = new TnChart(chart_, {.autofocus = true, .semanticLabel = QStringLiteral("XYZ price chart")}, frame);
  inner->addWidget(view_);
  col->addWidget(frame, 1);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("tnChartsStatus"));
  col->addWidget(status_);

  ticker_ = new TnTicker([this](int) { onFrame(); }, this);
  chart_->setScaleMode(options_.scale, price_);
  load(set_);
  if (options_.band) setBand(true);

  QPointer<ChartsScreen> self(this);
  openIndicators(ctx.app).then(this, [self](std::shared_ptr<TaBackend> b) {
    if (self) self->setBackend(std::move(b));
  });
}

ChartsScreen::~ChartsScreen() {
  // Studies and the Heikin-Ashi bars leave the chart before the chart and the engine go.
  studies_.clear();
  ha_.reset();
}

void ChartsScreen::setStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
}

void ChartsScreen::setBackend(std::shared_ptr<TaBackend> backend) {
  backend_ = std::move(backend);
  note_ = backend_ ? QString::fromStdString(backend_->label())
                   : QStringLiteral("Indicators need the engine (starting\u2026)");
  if (backend_) addStartStudies();
  rebuildBar();
  if (!backend_) return;
  if (candles_->style == TnCandleStyle::heikinAshi) setStyle(TnCandleStyle::heikinAshi);
}

void ChartsScreen::addStartStudies() {
  for (const std::string& entry : splitAny(options_.studies, "+,")) {
    const auto parts = splitAny(entry, ":");
    if (parts.empty()) continue;
    const TaFunctionInfo* fn = backend_->find(parts[0]);
    if (fn == nullptr) continue;
    TaParams params;
    if (parts.size() > 1 && !fn->params.empty()) {
      double v = 0;
      const std::string& t = parts[1];
      const auto r = std::from_chars(t.data(), t.data() + t.size(), v);
      if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return;
      params[fn->params[0].name] = v;
    }
    addStudy(fn->name, params);
  }
}

TnStudy* ChartsScreen::addStudy(const std::string& name, TaParams params) {
  if (!backend_) return nullptr;
  try {
    studies_.push_back(TnStudy::add(backend_, *chart_, bars_, name, std::move(params), *price_));
    chart_->repaint();
    rebuildBar();
    return studies_.back().get();
  } catch (const std::exception& e) {
    setStatus(QString::fromUtf8(e.what()));
    return nullptr;
  }
}

void ChartsScreen::rebuildBar() {
  std::vector<TnStudy*> list;
  for (const auto& s : studies_) list.push_back(s.get());
  // The bar may be the sender of the click that removes a study: it goes on a later turn.
  if (bar_ != nullptr) {
    bar_->hide();
    bar_->deleteLater();
  }
  bar_ = new TnStudyBar({.studies = list,
                         .onRemove = [this](TnStudy& s) { removeStudy(s); },
                         .note = note_},
                        barHost_);
  barHost_->layout()->addWidget(bar_);
}

void ChartsScreen::removeStudy(TnStudy& study) {
  for (auto it = studies_.begin(); it != studies_.end(); ++it)
    if (it->get() == &study) {
      studies_.erase(it);
      break;
    }
  chart_->repaint();
  rebuildBar();
}

void ChartsScreen::setStreaming(bool on) {
  streaming_ = on;
  if (on) {
    chart_->stats().reset();
    frames_ = 0;
    chart_->goLatest();
    ticker_->start();
  } else {
    ticker_->stop();
  }
}

void ChartsScreen::onFrame() {
  const int64_t n = bars_->count();
  if (n == 0) return;
  try {
    const double t = bars_->time(n - 1);
    const double p = feed_.nextPrice();
    double step = bars_->minGap();
    if (!std::isfinite(step)) step = 60000;
    const double v = std::round(feed_.u() * 400);
    if (++frames_ < 60) {
      bars_->tick(t, p, v);
    } else {
      frames_ = 0;
      bars_->tick(t + step, p, v);
    }
    const int64_t i = bars_->count() - 1;
    const double s = std::max(0.01, std::round(p * 0.00008 * (1 + feed_.u()) * 100) / 100);
    bid_->set(i, p - s);
    ask_->set(i, p + s);
  } catch (const std::exception& e) {
    setStreaming(false);
    setStatus(QString::fromUtf8(e.what()));
  }
}

void ChartsScreen::load(DemoSet set) {
  // A new data set always starts still.
  if (streaming_) setStreaming(false);
  set_ = set;
  QElapsedTimer timer;
  timer.start();
  try {
    FeedColumns c = feed_.fill(set);
    bars_->load(c.time, c.open, c.high, c.low, c.close, std::span<const double>(c.volume));
    bid_->load(c.bid);
    ask_->load(c.ask);
    chart_->reset();
    setStatus(QStringLiteral("Loaded %1 bars in %2 ms")
                  .arg(bars_->count())
                  .arg(timer.elapsed()));
  } catch (const std::exception& e) {
    setStatus(QString::fromUtf8(e.what()));
  }
}

void ChartsScreen::setStyle(TnCandleStyle style) {
  candles_->style = style;
  if (style == TnCandleStyle::heikinAshi && backend_) {
    if (!ha_) ha_ = std::make_unique<EngineHeikinAshi>(backend_, bars_);
    candles_->setHeikinAshi(ha_->error() ? nullptr : ha_->out());
    if (ha_->error()) setStatus(QString::fromStdString(*ha_->error()));
  }
  chart_->repaint();
}

void ChartsScreen::setBand(bool on) {
  price_->remove(band_);
  if (on) price_->add(band_);
  chart_->repaint();
}

}  // namespace tn
