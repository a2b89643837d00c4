// The number readers of the fuel-stop form: never an error, 0 for anything
// that does not parse, and never a non-finite float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "internal/http/form_numbers.h"

namespace http {
namespace {

struct FloatCase {
  std::string text;
  double want;
};

// The whole text must be a number: "1,5" gives 0 and not 1, and a leading or trailing space also
// gives 0. The caller cannot tell a typed 0 from unreadable text.
TEST(ParseFloatTest, ReadsDecimalNumbersOnly) {
  const FloatCase cases[] = {
      {"", 0},          {"0", 0},         {"40", 40},    {"1.799", 1.799},
      {"-1.5", -1.5},   {"+2.25", 2.25},  {".5", 0.5},   {"5.", 5},
      {"1e3", 1000},    {"2.5E-1", 0.25}, {"1e-400", 0},  // underflow rounds to zero
      {" 1", 0},                                          // numbers are not trimmed
      {"1 ", 0},        {"abc", 0},       {"1,5", 0},    {"1.2.3", 0},
      {".", 0},         {"-", 0},         {"1e", 0},     {"1e+", 0},
      {"0x10", 0},      {"NaN", 0},       {"nan", 0},    {"Inf", 0},
      {"-Infinity", 0}, {"1e999", 0},     {"-1e999", 0}, {"1_000", 0},
  };
  for (const FloatCase& c : cases) {
    const double got = parseFloat(c.text);
    // Checked apart from the value, so that an infinity from "1e999" is reported as such.
    EXPECT_TRUE(std::isfinite(got)) << c.text;
    EXPECT_DOUBLE_EQ(got, c.want) << "text: \"" << c.text << "\"";
  }
}

// The upper edge: the largest double is returned exactly, so the rule that turns overflow into 0
// must not catch it.
TEST(ParseFloatTest, KeepsTheLargestFiniteValue) {
  EXPECT_EQ(parseFloat("1.7976931348623157e308"), std::numeric_limits<double>::max());
}

struct IntCase {
  std::string text;
  std::int64_t want;
};

// Both ends of the signed 64-bit range are read. The lowest value has a magnitude one above the
// highest, so a reader that parsed the digits as a positive number and then negated them would
// lose it.
TEST(ParseIntTest, ReadsSignedDecimalIntegers) {
  const IntCase cases[] = {
      {"", 0},
      {"12345", 12345},
      {"-1", -1},
      {"+7", 7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", 0},  // overflow
      {"12345.00", 0},
      {" 12345", 0},
      {"12345 ", 0},
      {"1e3", 0},
      {"abc", 0},
      {"-", 0},
      {"+", 0},
      {"--1", 0},
  };
  for (const IntCase& c : cases) {
    EXPECT_EQ(parseInt(c.text), c.want) << "text: \"" << c.text << "\"";
  }
}

struct UintCase {
  std::string text;
  std::uint64_t want;
};

// The limit is 32 bits although the result type has 64: 4294967295 is kept and 4294967296 gives 0.
// Unlike parseInt, a leading plus is refused.
TEST(ParseUintTest, ReadsUnsigned32BitIntegers) {
  const UintCase cases[] = {
      {"", 0},
      {"1", 1},
      {"42", 42},
      {"4294967295", 4294967295u},
      {"4294967296", 0},
      {"-1", 0},
      {"+1", 0},
      {"abc", 0},
      {" 1", 0},
      {"1.0", 0},
      {"99999999999999999999", 0},
  };
  for (const UintCase& c : cases) {
    EXPECT_EQ(parseUint(c.text), c.want) << "text: \"" << c.text << "\"";
  }
}

// Here a failure is nullopt, so an id of 0 stays distinct from text that is no number. The limit
// is 2^63 - 1: 9223372036854775808 is refused although it would fit in the unsigned result.
TEST(ParsePathIDTest, AcceptsWhatFitsInSigned64Bits) {
  EXPECT_EQ(parsePathID("7"), std::optional<std::uint64_t>(7));
  EXPECT_EQ(parsePathID("0"), std::optional<std::uint64_t>(0));
  EXPECT_EQ(parsePathID("9223372036854775807"), std::optional<std::uint64_t>(9223372036854775807u));
  EXPECT_EQ(parsePathID("9223372036854775808"), std::nullopt);
  EXPECT_EQ(parsePathID("12345678901234567890"), std::nullopt);
  EXPECT_EQ(parsePathID(""), std::nullopt);
  EXPECT_EQ(parsePathID("x1"), std::nullopt);
}

}  // namespace
}  // namespace http
