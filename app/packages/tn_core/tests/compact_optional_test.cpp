#include "tn_core/compact_optional.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tn_core/models.h"
#include "tn_core/short_text.h"
#include "tn_core/time.h"

namespace tn {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

std::uint64_t bitsOf(double v) {
  return std::bit_cast<std::uint64_t>(v);
}

// Every double a reader can hand over stays a value, NaN included: a quote whose bid cell held NaN is not
// a quote without a bid. The none pattern itself, arriving as a file's raw double, reads as a NaN value.
TEST(CompactOptional, EveryDoubleIsAValueAndNoneIsNone) {
  const double noneBits = std::bit_cast<double>(CompactNone<double>::kBits);
  const std::vector<double> values = {0.0,
                                      -0.0,
                                      1.25,
                                      -1e300,
                                      kInf,
                                      -kInf,
                                      std::numeric_limits<double>::denorm_min(),
                                      std::bit_cast<double>(std::uint64_t{0x7ff8000000000000}),
                                      std::bit_cast<double>(std::uint64_t{0xfff8000000000001}),
                                      std::bit_cast<double>(std::uint64_t{0x7ff0000000000001}),
                                      noneBits};
  for (double v : values) {
    SCOPED_TRACE(bitsOf(v));
    CompactOptional<double> o = v;
    ASSERT_TRUE(o.has_value());
    if (bitsOf(v) == CompactNone<double>::kBits) {
      EXPECT_TRUE(std::isnan(*o));
      EXPECT_NE(bitsOf(*o), CompactNone<double>::kBits);
    } else {
      EXPECT_EQ(bitsOf(*o), bitsOf(v));  // signs of zero and NaN payloads kept as they came
    }
    const std::optional<double> asStd = o;
    ASSERT_TRUE(asStd.has_value());
    EXPECT_EQ(bitsOf(*asStd), bitsOf(*o));
    CompactOptional<double> back = asStd;
    EXPECT_EQ(bitsOf(*back), bitsOf(*o));
    CompactOptional<double> emplaced;
    emplaced.emplace(v);
    EXPECT_TRUE(emplaced.has_value());
    emplaced.reset();
    EXPECT_FALSE(emplaced.has_value());
  }

  CompactOptional<double> none;
  EXPECT_FALSE(none);
  EXPECT_EQ(none, std::nullopt);
  EXPECT_FALSE(std::optional<double>(none).has_value());
  EXPECT_EQ(none.value_or(2.5), 2.5);
  EXPECT_THROW((void)none.value(), std::bad_optional_access);
  none = std::optional<double>();
  EXPECT_FALSE(none);
  none = 3.0;
  EXPECT_EQ(none.value(), 3.0);
  none = std::nullopt;
  EXPECT_FALSE(none);
}

// Comparisons as std::optional gives them: none equals only none, a value equals an equal value.
TEST(CompactOptional, ComparesAsStdOptional) {
  const std::vector<std::optional<double>> cases = {std::nullopt, 0.0, 1.5, -1.5, kInf};
  for (const auto& a : cases) {
    for (const auto& b : cases) {
      const CompactOptional<double> ca = a, cb = b;
      EXPECT_EQ(ca == cb, a == b);
      EXPECT_EQ(ca != cb, a != b);
      EXPECT_EQ(ca == b, a == b);
      if (b) {
        EXPECT_EQ(ca == *b, a == *b);
      }
    }
  }
}

// A text that may be missing keeps "missing" apart from the empty text through every copy, move and
// assignment, inline and heap texts alike (the sanitizer build sees a leak or a double free).
TEST(CompactOptional, TextKeepsNoneApartFromEveryTextThroughCopiesAndMoves) {
  const std::vector<std::optional<std::string>> cases = {std::nullopt, "", "SPY261231C00600000",
                                                         std::string(ShortText::kInlineBytes, 'x'),
                                                         std::string(ShortText::kInlineBytes + 1, 'y')};
  auto make = [](const std::optional<std::string>& s) {
    CompactOptional<ShortText> o;
    if (s) o = *s;
    return o;
  };
  auto same = [](const CompactOptional<ShortText>& o, const std::optional<std::string>& s) {
    return o.has_value() == s.has_value() && (!s || o->view() == *s);
  };
  for (const auto& a : cases) {
    SCOPED_TRACE(a ? "text of " + std::to_string(a->size()) : std::string("none"));
    const CompactOptional<ShortText> o = make(a);
    EXPECT_TRUE(same(o, a));
    CompactOptional<ShortText> copy(o);
    EXPECT_TRUE(same(copy, a));
    CompactOptional<ShortText> moved(std::move(copy));
    EXPECT_TRUE(same(moved, a));
    if (moved) {
      moved = moved->view();  // made from the text it replaces
      EXPECT_TRUE(same(moved, a));
    }
    for (const auto& b : cases) {
      CompactOptional<ShortText> x = make(b), y = make(b);
      x = o;
      EXPECT_TRUE(same(x, a));
      y = make(a);
      EXPECT_TRUE(same(y, a));
      y.reset();
      EXPECT_FALSE(y.has_value());
      if (b) {
        y.emplace(*b);
        EXPECT_TRUE(same(y, b));
      }
    }
  }
}

// The earliest instant is none; every time a reader gives (the epoch, before and after it) is a value.
TEST(CompactOptional, TimeKeepsEveryReadableInstant) {
  for (std::int64_t us : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1'767'225'600'000'000},
                          std::int64_t{-62'135'596'800'000'000}, std::numeric_limits<std::int64_t>::max()}) {
    const Time t{std::chrono::microseconds(us)};
    const CompactOptional<Time> o = t;
    ASSERT_TRUE(o.has_value()) << us;
    EXPECT_EQ(*o, t);
  }
  EXPECT_FALSE(CompactOptional<Time>().has_value());
}

// A quote's optional fields cost no more than their values, which is what keeps a chain of short rows
// within its memory budget.
TEST(CompactOptional, CostsNoMoreThanItsValue) {
  static_assert(sizeof(CompactOptional<double>) == sizeof(double));
  static_assert(sizeof(CompactOptional<Time>) == sizeof(Time));
  static_assert(sizeof(CompactOptional<ShortText>) == sizeof(ShortText));
  const Quote q;
  EXPECT_FALSE(q.bid || q.ask || q.oi || q.dealerPos || q.contract || q.id || q.ts);
}

}  // namespace
}  // namespace tn
