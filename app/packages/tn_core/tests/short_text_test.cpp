#include "tn_core/short_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace tn {
namespace {

// Lengths on both sides of the inline limit; distinct bytes so a text cut short or read from the wrong
// place shows.
std::vector<std::string> texts() {
  std::vector<std::string> out;
  for (size_t n : {size_t{0}, size_t{1}, size_t{15}, size_t{16}, ShortText::kInlineBytes - 1,
                   ShortText::kInlineBytes, ShortText::kInlineBytes + 1, size_t{200}}) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('A' + (i * 7 + n) % 26);
    out.push_back(s);
  }
  return out;
}

TEST(ShortText, HoldsEveryLengthThroughCopiesMovesAndAssignments) {
  for (const std::string& a : texts()) {
    SCOPED_TRACE(a.size());
    const ShortText t(a);
    EXPECT_EQ(t.view(), a);
    EXPECT_EQ(t.size(), a.size());
    EXPECT_EQ(t.empty(), a.empty());
    EXPECT_EQ(t.str(), a);

    ShortText copy(t);
    EXPECT_EQ(copy, a);
    ShortText moved(std::move(copy));
    EXPECT_EQ(moved, a);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): a moved-from text is empty

    // Every pair of lengths, so inline and heap texts replace each other both ways (the sanitizer build
    // sees a leak or a double free).
    for (const std::string& b : texts()) {
      ShortText x(b), y(b);
      x = t;
      EXPECT_EQ(x, a);
      y = ShortText(a);
      EXPECT_EQ(y, a);
      y = b;
      EXPECT_EQ(y, b);
    }
    ShortText self(a);
    const ShortText& same = self;
    self = same;
    EXPECT_EQ(self, a);
    self = std::move(self);  // NOLINT: self-move leaves the text as it was
    EXPECT_EQ(self, a);
  }
}

TEST(ShortText, ComparesAndPrintsAsItsText) {
  const ShortText t("SPY261231C00600000");
  EXPECT_TRUE(t == "SPY261231C00600000");
  EXPECT_TRUE(t == std::string("SPY261231C00600000"));
  EXPECT_TRUE(std::string_view("SPY261231C00600000") == t);
  EXPECT_FALSE(t == "SPY261231C0060000");
  EXPECT_TRUE(t == ShortText(std::string("SPY261231C00600000")));
  EXPECT_EQ(t.substr(3, 6), "261231");
  std::ostringstream out;
  out << t;
  EXPECT_EQ(out.str(), "SPY261231C00600000");
}

}  // namespace
}  // namespace tn
