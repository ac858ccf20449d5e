// Layout rules of the blocks, the frame, the strips and the charts: pure functions and laid-out widgets.
#include <QLabel>
#include <QVBoxLayout>

#include "charts.h"
#include "shell.h"
#include "ui_testing.h"
#include "views.h"

namespace {

using tnt::Stage;

class Fixed : public QWidget {
 public:
  explicit Fixed(int h) { setFixedHeight(h); }
};

TEST(Layout, SplitStacksBelowItsThresholdWithEightPixelGaps) {
  Stage stage(TnTokens::darkSet(), {1200, 800});
  auto* m1 = new Fixed(40);
  auto* m2 = new Fixed(30);
  auto* s1 = new Fixed(20);
  auto* split =
      stage.put(new TnSplit({.mainChildren = {m1, m2}, .sideChildren = {s1}, .sideWidth = 360}), {0, 0});
  split->setFixedWidth(999);
  stage.open();
  split->resize(999, split->heightForWidth(999));
  tnt::settle();
  EXPECT_EQ(m1->geometry(), QRect(0, 0, 999, 40));
  EXPECT_EQ(m2->geometry(), QRect(0, 48, 999, 30));
  EXPECT_EQ(s1->geometry(), QRect(0, 86, 999, 20));
  EXPECT_EQ(split->heightForWidth(999), 106);
  split->setFixedWidth(1000);
  split->resize(1000, split->heightForWidth(1000));
  tnt::settle();
  EXPECT_EQ(m1->geometry(), QRect(0, 0, 1000 - 8 - 360, 40));
  EXPECT_EQ(m2->geometry(), QRect(0, 48, 632, 30));
  EXPECT_EQ(s1->geometry(), QRect(640, 0, 360, 20));
  EXPECT_EQ(split->heightForWidth(1000), 78);
}

}  // namespace
