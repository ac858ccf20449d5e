// The expected-move cone over a flat series, painted as the chart paints its layers.
#include "tn_charts_finance/cone.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cmath>

#include "tn_charts/render.h"
#include "tn_charts/theme.h"
#include "ui_testing.h"

namespace tn {
namespace {

// Makes n daily bars, 86,400,000 ms apart, with all four prices equal to close. For n = 0 nothing
// is loaded and the series stays empty.
std::shared_ptr<TnBars> flat(int n, double close) {
  std::vector<double> t(n), p(n, close);
  for (int i = 0; i < n; ++i) t[i] = 1.7e12 + i * 86400000.0;
  auto b = std::make_shared<TnBars>();
  if (n > 0) b->load(t, p, p, p, p);
  return b;
}

// Without a sigma the ends are NaN. With 0.2 over 30 of 365 days, k is about 0.0573, so a close of
// 100 gives 100·exp(-k) = 94.43 and 100·exp(k) = 105.90. syncScale hands both ends to the pane so
// its price scale can include them, and takes them back once the cone is hidden.
TEST(Cone, EndsMouthAndScale) {
  auto bars = flat(50, 100);
  TnChartController c(bars);
  auto& pane = c.addPane(TnPriceScale(), "Price", {.id = "price"});
  TnConeLayer cone(pane, bars);
  EXPECT_TRUE(std::isnan(cone.ends().first));
  cone.sigma = 0.2;
  const long double k = 0.2L * std::sqrt(30.0L / 365.0L);
  EXPECT_NEAR(cone.ends().first, static_cast<double>(100 * std::exp(-k)), 1e-12);
  EXPECT_NEAR(cone.ends().second, static_cast<double>(100 * std::exp(k)), 1e-12);
  EXPECT_EQ(std::round(cone.ends().first * 100) / 100, 94.43);
  EXPECT_EQ(std::round(cone.ends().second * 100) / 100, 105.90);
  EXPECT_NEAR(30 * TnConeLayer::kTradingDaysPerDay, 20.71, 0.005);
  cone.syncScale();
  ASSERT_EQ(pane.extraValues.size(), 2u);
  cone.visible = false;
  cone.syncScale();
  EXPECT_TRUE(pane.extraValues.empty());

  auto none = flat(0, 100);
  TnChartController c2(none);
  auto& p2 = c2.addPane(TnPriceScale(), "Price", {.id = "price"});
  TnConeLayer empty(p2, none);
  empty.sigma = 0.2;
  EXPECT_TRUE(std::isnan(empty.ends().first) && std::isnan(empty.ends().second));
}

// Paints the layer alone on a canvas filled with the background, so a pixel equal to theme.bg was
// left untouched. Spacing and right index are set by hand, which fixes where each bar falls.
QImage paintCone(TnConeLayer& cone, TnChartController& c, const TnChartTheme& theme, double rightIndex) {
  c.setTheme(&theme);
  c.layout(QSizeF(640, 360));
  c.timeScale().spacing = 8;
  c.timeScale().rightIndex = rightIndex;
  QImage img(640, 360, QImage::Format_ARGB32_Premultiplied);
  img.fill(theme.bg);
  QPainter p(&img);
  cone.paint(c, p, QSizeF(640, 360));
  p.end();
  return img;
}

TEST(Cone, PaintsTheRegionAndTheBand) {
  auto bars = flat(50, 100);
  TnChartController c(bars);
  auto& pane = c.addPane(TnPriceScale(), "Price", {.id = "price"});
  TnConeLayer cone(pane, bars);
  cone.sigma = 0.2;
  cone.syncScale();
  pane.priceScale.fitTo(90, 110);
  const TnChartTheme& theme = TnChartTheme::darkSet();
  // The last of 50 bars has index 49. The mouth lies about 20.71 bars further, near 69.7, so a
  // right edge at 79 shows all of it.
  QImage img = paintCone(cone, c, theme, 49 + 30);
  img.save(QStringLiteral("cone-dark.png"));
  const auto& ts = c.timeScale();
  // Inside the band at the mouth, on the close's row: the accent at 0.12 over the region tint.
  const double xm = ts.xOf(49 + 20.0);
  const double y = pane.plotRect.top() + pane.priceScale.yOf(100);
  QColor region = theme.accent;
  region.setAlphaF(0.03f);
  QColor band = theme.accent;
  band.setAlphaF(0.12f);
  // The order of blending counts: the region tint lies on the background and the band on top of
  // it.
  const QColor expected = tnt::over(band, tnt::over(region, theme.bg));
  EXPECT_LE(tnt::channelDistance(img.pixelColor(static_cast<int>(xm) - 3, static_cast<int>(y)), expected), 3);
  // Left of the last bar nothing is painted.
  EXPECT_EQ(img.pixelColor(20, static_cast<int>(y)), theme.bg);

  // No room right of the last bar: nothing at all.
  QImage none = paintCone(cone, c, theme, 49.5);
  // Half a bar of room is only 4 px at a spacing of 8; the row is sampled every 16 px.
  for (int x = 0; x < 640; x += 16) ASSERT_EQ(none.pixelColor(x, static_cast<int>(y)), theme.bg);

  // Hidden: the region without the band.
  cone.visible = false;
  // The same right index as in the first paint, so xm points at the same bar again.
  QImage hidden = paintCone(cone, c, theme, 49 + 30);
  EXPECT_LE(tnt::channelDistance(hidden.pixelColor(static_cast<int>(xm) - 3, static_cast<int>(y)),
                                 tnt::over(region, theme.bg)), 3);
}

}  // namespace
}  // namespace tn
