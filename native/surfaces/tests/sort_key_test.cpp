// The NaN-last order of sort keys: a strict weak ordering over every special value, and a stable sort that
// puts NaNs last in index order.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "portable/sort_key.h"
#include "test_util.h"

namespace {

using namespace tn::surfaces;
using namespace tn::surfaces::testing;

// Checks nan_last_less first over every triple of eight special values, for the laws that a sort
// relies on, then through std::stable_sort on keys holding NaNs and both zeros. The second test
// rests on the first: sorting with a comparator that is not a strict weak ordering is undefined
// behaviour.
TEST(NanLastOrder, IsAStrictWeakOrdering) {
  const double keys[] = {-kInf, -1.0, -0.0, 0.0, 1.0, kInf, kNaN, -kNaN};
  const auto equiv = [](double a, double b) { return !nan_last_less(a, b) && !nan_last_less(b, a); };
  for (double a : keys) {
    EXPECT_FALSE(nan_last_less(a, a));
    for (double b : keys) {
      EXPECT_FALSE(nan_last_less(a, b) && nan_last_less(b, a)) << a << " " << b;
      for (double c : keys) {
        if (nan_last_less(a, b) && nan_last_less(b, c)) {
          EXPECT_TRUE(nan_last_less(a, c)) << a << " " << b << " " << c;
        }
        // Equivalence has to carry over too. Plain < fails here: NaN would be equivalent to both
        // -1 and 1, although -1 < 1.
        if (equiv(a, b) && equiv(b, c)) {
          EXPECT_TRUE(equiv(a, c)) << a << " " << b << " " << c;
        }
      }
    }
  }
  EXPECT_TRUE(equiv(-0.0, 0.0));
  EXPECT_TRUE(equiv(kNaN, -kNaN));
  EXPECT_TRUE(nan_last_less(kInf, kNaN));
}

TEST(NanLastOrder, StableSortPutsNaNsLastInIndexOrder) {
  // The index keeps the starting position, the only way to tell apart NaNs that compare as
  // equivalent.
  struct Item {
    double key;
    int index;
  };
  const std::vector<double> shuffled = {3.0, kNaN, -1.0, 0.0, -kNaN, kInf, -0.0, 2.0, kNaN, -kInf, 1.0};
  std::vector<Item> items;
  for (size_t i = 0; i < shuffled.size(); ++i) items.push_back({shuffled[i], static_cast<int>(i)});
  std::stable_sort(items.begin(), items.end(),
                   [](const Item& a, const Item& b) { return nan_last_less(a.key, b.key); });
  const int want[] = {9, 2, 3, 6, 10, 7, 0, 5, 1, 4, 8};  // -0 and +0 keep their index order
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(items[i].index, want[i]) << i;
}

}  // namespace
