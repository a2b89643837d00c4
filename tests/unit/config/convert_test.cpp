/*
 * Checks the conversions from configuration nodes to C++ values. ParseBool and ParseInt accept or
 * refuse a bare text, the Lenient functions fall back to zero or false on input they cannot read,
 * and the To functions return either a value or an error with a message. The tests share no state
 * and can run in any order.
 */
#include <gtest/gtest.h>

#include "internal/config/convert.h"

using namespace std::chrono_literals;

namespace config {
namespace {

Node T(const char* text) {
  return Node::Text(text);
}

TEST(ParseBool, AcceptsExactlyGoForms) {
  for (const char* t : {"1", "t", "T", "TRUE", "true", "True"}) EXPECT_EQ(ParseBool(t), true) << t;
  for (const char* f : {"0", "f", "F", "FALSE", "false", "False"}) {
    // Compared with false, because testing the result itself only tells whether a value is
    // present.
    EXPECT_EQ(ParseBool(f), false) << f;
  }
  for (const char* bad : {"", "yes", "no", "tRUE", "on", " true", "2"}) {
    EXPECT_FALSE(ParseBool(bad)) << bad;
  }
}

// A leading zero selects octal, so 017 is 1*8+7 = 15 and 09 is refused. One past INT64_MAX is
// refused too, not clamped.
TEST(ParseInt, BasePrefixesAndRange) {
  const struct {
    const char* text;
    std::int64_t value;
  } ok[] = {{"0", 0},
            {"42", 42},
            {"-42", -42},
            {"+7", 7},
            {"0x1f", 31},
            {"0o17", 15},
            {"017", 15},
            {"0b101", 5},
            {"9223372036854775807", INT64_MAX},
            {"-9223372036854775808", INT64_MIN}};
  for (const auto& c : ok) {
    auto v = ParseInt(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
  for (const char* bad : {"", "-", "abc", "1.5", "09", "0x", "9223372036854775808", "1 "}) {
    EXPECT_FALSE(ParseInt(bad)) << bad;
  }
}

TEST(Lenient, NumbersTextsAndBooleans) {
  EXPECT_EQ(LenientInt(Node::Int(5)), 5);
  EXPECT_EQ(LenientInt(T("12")), 12);
  // A text must be a whole number, so "12.0" gives 12 but "1.5" gives 0; a float node is cut
  // instead, 7.9 to 7.
  EXPECT_EQ(LenientInt(T("12.0")), 12);
  EXPECT_EQ(LenientInt(T("abc")), 0);
  EXPECT_EQ(LenientInt(T("1.5")), 0);
  EXPECT_EQ(LenientInt(Node::Float(7.9)), 7);
  EXPECT_EQ(LenientInt(Node::Bool(true)), 1);
  EXPECT_EQ(LenientInt(Node::List()), 0);

  EXPECT_TRUE(LenientBool(Node::Bool(true)));
  EXPECT_TRUE(LenientBool(T("T")));
  EXPECT_TRUE(LenientBool(Node::Int(2)));
  EXPECT_FALSE(LenientBool(T("yes")));
  EXPECT_FALSE(LenientBool(T("")));

  EXPECT_EQ(LenientText(Node::Int(-3)), "-3");
  EXPECT_EQ(LenientText(Node::Float(0.0000001)), "0.0000001");
  EXPECT_EQ(LenientText(Node::Float(1e21)), "1000000000000000000000");
  EXPECT_EQ(LenientText(Node::Bool(true)), "true");
}

// A bare 30 is 30ns, as text or integer, and 2.9 is cut to 2ns. The bytes C2 B5 are the UTF-8
// micro sign.
TEST(Lenient, DurationsCountNanosecondsWithoutAUnit) {
  const struct {
    Node value;
    common::Duration want;
  } cases[] = {
      {T("30s"), 30s},          {T("1h30m"), 90min},  {T("30"), 30ns},
      {Node::Int(30), 30ns},    {T("-1.5h"), -90min}, {T("0"), 0ns},
      {T("abc"), 0ns},          {T("5x"), 0ns},       {Node::Float(2.9), 2ns},
      {T("10\xC2\xB5s"), 10us},
  };
  for (const auto& c : cases) EXPECT_EQ(LenientDuration(c.value), c.want) << LenientText(c.value);
}

TEST(Checked, ConvertTextsOrReportWhyNot) {
  EXPECT_EQ(ToInt(T("9091")), 9091);
  EXPECT_EQ(ToInt(T("")), 0);
  EXPECT_EQ(ToInt(Node::Float(30.0)), 30);
  EXPECT_EQ(ToInt(T("abc")).error().Message(), "strconv.ParseInt: parsing \"abc\": invalid syntax");
  EXPECT_FALSE(ToInt(Node::Map()));

  EXPECT_EQ(ToDuration(T("200ms")), 200ms);
  EXPECT_EQ(ToDuration(Node::Int(30)), 30ns);
  // Stricter than LenientDuration: the text "30" needs a unit, while the integer node 30 still
  // counts nanoseconds.
  EXPECT_EQ(ToDuration(T("30")).error().Message(), "time: missing unit in duration \"30\"");

  EXPECT_EQ(ToBool(T("false")), false);
  EXPECT_EQ(ToBool(Node::Int(1)), true);
  EXPECT_FALSE(ToBool(T("yes")));

  EXPECT_EQ(ToText(Node::Int(8081)), "8081");
  EXPECT_EQ(ToText(Node::Float(1.5)), "1.5");
  EXPECT_FALSE(ToText(Node::List()));
}

}  // namespace
}  // namespace config
