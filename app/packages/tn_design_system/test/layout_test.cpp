// Layout rules of the blocks, the frame, the strips and the charts: pure functions and laid-out widgets.
#include <QCoreApplication>
#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "tn_design_system/charts.h"
#include "tn_design_system/columns.h"
#include "tn_design_system/page.h"
#include "tn_design_system/shell.h"
#include "tn_design_system/tokens.h"
#include "ui_testing.h"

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

// A page given new children shows them at once (not on a later turn of the event loop), so that its first
// layout counts them: a long page keeps its scroll bar through the swap instead of dropping it for a paint
// at the wider width; a child hidden on purpose stays hidden.
TEST(PageChildren, NewChildrenShowAtOnceAndTheScrollBarStays) {
  auto tall = [] {
    auto* w = new QWidget;
    w->setMinimumHeight(2000);
    return w;
  };
  TnPage page({tall()});
  page.resize(600, 400);
  page.show();
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  ASSERT_TRUE(page.verticalScrollBar()->isVisible());
  QWidget* next = tall();
  auto* hidden = new QWidget;
  hidden->hide();
  int dropped = 0;
  QObject::connect(page.verticalScrollBar(), &QScrollBar::rangeChanged, [&](int, int max) { dropped += max == 0; });
  page.setChildren({next, hidden});
  EXPECT_TRUE(next->isVisible());
  EXPECT_FALSE(hidden->isVisible());
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    EXPECT_TRUE(page.verticalScrollBar()->isVisible()) << i;
  }
  EXPECT_EQ(dropped, 0);
}

}  // namespace
