/*
 * Holds the number formatters to the exact output of snprintf, and the date and clock formatters
 * to fixed texts. Numbers come from a table of awkward values and from a seeded random run, so a
 * failure can be repeated.
 */
#include "internal/views/pages/stop_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace {

// The returned length excludes the terminator and must stay below the buffer size. The largest
// double needs 309 digits before the point, so 512 bytes are enough for three decimals.
std::string Printf(const char* pattern, auto... args) {
  char buf[512];
  const int n = std::snprintf(buf, sizeof buf, pattern, args...);
  return std::string(buf, static_cast<std::size_t>(n));
}

TEST(StopFormat, FixedMatchesPrintf) {
  // 0.125 and 2.5 are exact in binary and so are true ties at two and zero decimals, while 1.005
  // is stored slightly off its decimal value.
  const double cases[] = {0,
                          -0.0,
                          0.125,
                          0.375,
                          2.5,
                          0.5,
                          1.5,
                          1.005,
                          2.675,
                          0.045,
                          1.789,
                          76.03,
                          42.5,
                          99999.995,
                          -3.25,
                          1e300,
                          -1e300,
                          5e-324,
                          NAN,
                          -NAN,
                          INFINITY,
                          -INFINITY,
                          std::numeric_limits<double>::max()};
  for (double v : cases) {
    for (int d = 0; d <= 3; ++d) {
      EXPECT_EQ(pages::format::Fixed(v, d).view(), Printf("%.*f", d, v)) << v << " " << d;
    }
  }
  std::mt19937_64 random(7);
  for (int i = 0; i < 20000; ++i) {
    double v;
    const std::uint64_t bits = random();
    // Any bit pattern is a valid input, so NaN, infinities and subnormals can turn up as well.
    std::memcpy(&v, &bits, sizeof v);
    // Odd rounds use everyday sizes instead, from 0 to 9999.999 in thousandths.
    if (i % 2) v = static_cast<double>(random() % 10000000) / 1000.0;
    const int d = static_cast<int>(random() % 4);
    ASSERT_EQ(pages::format::Fixed(v, d).view(), Printf("%.*f", d, v)) << v << " " << d;
  }
}

TEST(StopFormat, IntegerMatchesPrintf) {
  // The minimum has no positive counterpart in long long, so negating it before printing would
  // overflow.
  for (long long v : {0LL, 7LL, -7LL, 1234567890123LL, std::numeric_limits<long long>::min(),
                      std::numeric_limits<long long>::max()}) {
    EXPECT_EQ(pages::format::Integer(v).view(), Printf("%lld", v));
  }
}

TEST(StopFormat, DatesAndTimes) {
  // Days are not padded, hours and minutes take two digits, and years take at least four: 987
  // becomes 0987 while 12345 keeps its five digits.
  struct Case {
    common::Time t;
    std::string date, clock;
  } cases[] = {
      {common::FromCivil(2024, 3, 7, 7, 5), "Mar 7, 2024", "07:05"},
      {common::FromCivil(2024, 12, 31, 23, 59), "Dec 31, 2024", "23:59"},
      {common::FromCivil(987, 1, 10, 0, 0), "Jan 10, 0987", "00:00"},
      {common::FromCivil(12345, 6, 1, 12, 30), "Jun 1, 12345", "12:30"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pages::format::ShortDate(c.t).view(), c.date);
    EXPECT_EQ(pages::format::ClockTime(c.t).view(), c.clock);
  }
}

}  // namespace
