/*
 * Turns frame samples into percentiles for the strip and for the benchmark line. Paint times come
 * from the chart controller's own statistics, build and raster times from a ChartsTimings that the
 * owner fills. The strip reads both afresh at each refresh: once when built, after a status
 * change, and from a timer chain that starts when it is first shown.
 */
#include "charts_stats.h"

#include <QLabel>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "tn_charts/buffers.h"
#include "tn_charts/scales_text.h"
#include "tn_core/format.h"
#include "tn_design_system/clock.h"
#include "tn_design_system/tokens.h"
#include "tn_design_system/wrap_layout.h"

namespace tn {

double chartsPct(const std::deque<double>& samples, double p) {
  if (samples.empty()) return 0;
  // Sorting a copy keeps the samples in arrival order, which add needs to drop the oldest.
  std::vector<double> sorted(samples.begin(), samples.end());
  std::sort(sorted.begin(), sorted.end());
  // Four samples at p = 0.5 give 3 × 0.5 = 1.5, which rounds to index 2, the third smallest. The
  // clamp keeps the index inside the list, and a NaN p counts as 0.
  const double k = std::round(static_cast<double>(sorted.size() - 1) * std::clamp(std::isnan(p) ? 0.0 : p, 0.0, 1.0));
  return sorted[static_cast<size_t>(k)];
}

// The number of decimals is chosen before rounding, so 9.996 shows as 10.00 and not as 10.0.
std::string chartsMs(double ms) { return tnFixed(ms, std::fabs(ms) < 10 ? 2 : 1); }

void ChartsTimings::add(double buildMs, double rasterMs) {
  build.push_back(buildMs);
  raster.push_back(rasterMs);
  while (build.size() > kKeep) build.pop_front();
  while (raster.size() > kKeep) raster.pop_front();
}

// The bar count is the caller's and is not read from the chart. Paint percentiles are divided by
// 1000 to give milliseconds; build and raster samples are in milliseconds already. Reallocations
// are the buffer growths since the statistics were last reset.
std::string benchLine(int64_t bars, TnChartController& chart, const ChartsTimings& timings) {
  const TnChartStats& s = chart.stats();
  auto ms = [](double v) { return tnFixed(v, 3); };
  return "tnbench bars=" + std::to_string(bars) + " frames=" + std::to_string(s.count) +
         " paint_p50_ms=" + ms(s.percentile(0.5) / 1000) + " paint_p95_ms=" + ms(s.percentile(0.95) / 1000) +
         " paint_p99_ms=" + ms(s.percentile(0.99) / 1000) + " build_p95_ms=" + ms(chartsPct(timings.build, 0.95)) +
         " raster_p50_ms=" + ms(chartsPct(timings.raster, 0.5)) +
         " raster_p95_ms=" + ms(chartsPct(timings.raster, 0.95)) +
         " reallocations=" + std::to_string(tn::bufferGrowths() - s.growthsAtReset) + "\n";
}

// The timings are held by plain pointer and read by the refresh at the end of this constructor, so
// they must exist before the strip and outlive it.
ChartsStats::ChartsStats(std::shared_ptr<TnChartController> chart, const ChartsTimings* timings, QWidget* parent)
    : QWidget(parent), chart_(std::move(chart)), timings_(timings) {
  setObjectName(QStringLiteral("tnChartsStats"));
  const TnTokens& t = TnTokens::of(this);
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(4);
  auto* row = new QWidget(this);
  auto* wrap = new TnWrap(row, 18, 4, TnWrap::RunAlign::start);
  // A monospaced face: its figures are tabular.
  const QFont mono = t.mono(11.5).font();
  // The order of these names must match the order of the values in refresh, which pairs the two by
  // index.
  for (const char* name : {"Bars", "Paint p50 / p95", "Frame build p95", "Frame raster p95", "Reallocations", "Frames"}) {
    auto* cell = new QWidget(row);
    auto* h = new QHBoxLayout(cell);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    auto* label = new QLabel(QString::fromLatin1(name) + QStringLiteral("  "), cell);
    label->setFont(t.text(11.5).font());
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, t.ink3);
    label->setPalette(pal);
    auto* value = new QLabel(cell);
    value->setFont(mono);
    pal.setColor(QPalette::WindowText, t.ink2);
    value->setPalette(pal);
    h->addWidget(label);
    h->addWidget(value);
    labels_.emplace_back(label, value);
    wrap->addWidget(cell);
  }
  col->addWidget(row);
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("tnChartsStatus"));
  status_->setFont(t.text(11.5).font());
  QPalette pal = status_->palette();
  pal.setColor(QPalette::WindowText, t.ink2);
  status_->setPalette(pal);
  status_->setWordWrap(true);
  status_->hide();
  col->addWidget(status_);
  refresh();
}

void ChartsStats::setStatus(const QString& text) {
  status_->setText(text);
  status_->setVisible(!text.isEmpty());
  refresh();
}

QString ChartsStats::status() const { return status_->text(); }

// Trimming takes off the two spaces that separate each label from its value.
std::vector<std::pair<QString, QString>> ChartsStats::figures() const {
  std::vector<std::pair<QString, QString>> out;
  for (const auto& [l, v] : labels_) out.emplace_back(l->text().trimmed(), v->text());
  return out;
}

void ChartsStats::refresh() {
  const TnChartStats& s = chart_->stats();
  const auto q = [](const std::string& x) { return QString::fromStdString(x); };
  // The loop below runs over the labels, so this array needs a value for each name listed in the
  // constructor.
  const QString values[6] = {
      q(formatPrice(0, static_cast<double>(chart_->bars()->count()))),
      q(chartsMs(s.percentile(0.5) / 1000) + " / " + chartsMs(s.percentile(0.95) / 1000) + " ms"),
      q(chartsMs(chartsPct(timings_->build, 0.95)) + " ms"),
      q(chartsMs(chartsPct(timings_->raster, 0.95)) + " ms"),
      QString::number(tn::bufferGrowths() - s.growthsAtReset),
      QString::number(s.count)};
  for (size_t i = 0; i < labels_.size(); ++i) labels_[i].second->setText(values[i]);
}

void ChartsStats::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // The flag is never cleared, so hiding and showing the strip again does not start a second
  // chain.
  if (!ticking_) {
    ticking_ = true;
    schedule();
  }
}

void ChartsStats::schedule() {
  // A chain of single shots bound to this widget: it ends with the strip.
  TnClock::singleShot(500, this, [this] {
    // A hidden strip skips the work but keeps the chain going, so its figures resume by the next
    // firing after it is shown again.
    if (isVisible()) refresh();
    schedule();
  });
}

}  // namespace tn
