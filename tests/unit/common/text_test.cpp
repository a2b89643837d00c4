/*
 * Pins the exact text that the common helpers read and write: durations, floats, query strings,
 * trimmed and cut text, dates, errors and JSON. Many tests walk a table of input and wanted
 * result, and stream the input into the message so that a failing row can be told from its
 * neighbours. Parsers hand back a result that is tested as a bool before its value or error is
 * read. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "internal/common/error.h"
#include "internal/common/json_writer.h"
#include "internal/common/text.h"
#include "internal/common/time.h"

using namespace std::chrono_literals;

namespace common {
namespace {

// The parts add up and a leading sign covers the sum: "1h1m1s1ms1us1ns" is 3661 s plus 1,001,001
// ns. Zero alone needs no unit, and a fraction may lack digits on one side of the point. The bytes
// C2 B5 are the micro sign in UTF-8.
TEST(Duration, ParsesGoForms) {
  const struct {
    const char* text;
    std::int64_t nanos;
  } cases[] = {
      {"0", 0},
      {"+0", 0},
      {"300ms", 300'000'000},
      {"1h30m", 5'400'000'000'000},
      {"-1.5h", -5'400'000'000'000},
      {"1.5s", 1'500'000'000},
      {"10us", 10'000},
      {"10\xC2\xB5s", 10'000},
      {"7ns", 7},
      {".5s", 500'000'000},
      {"2.s", 2'000'000'000},
      {"1h1m1s1ms1us1ns", 3'661'001'001'001},
  };
  for (const auto& c : cases) {
    auto d = ParseDuration(c.text);
    ASSERT_TRUE(d) << c.text << ": " << d.error().Message();
    EXPECT_EQ(d->count(), c.nanos) << c.text;
  }
}

TEST(Duration, RefusesBrokenForms) {
  // The long row of nines exceeds what 64-bit nanoseconds can hold (about 292 years), and "1h-1m"
  // has a sign past the start.
  for (const char* text :
       {"", "abc", "30", "1x", ".s", "-", "1.5", "9999999999999999999h", "1h-1m"}) {
    EXPECT_FALSE(ParseDuration(text)) << text;
  }
  EXPECT_EQ(ParseDuration("30").error().Message(), "time: missing unit in duration \"30\"");
}

// Below a second the unit shrinks to fit (1500us gives 1.5ms). From a minute on, smaller units are
// written even when zero, hence 1h0m0s.
TEST(Duration, FormatsLikeGo) {
  EXPECT_EQ(FormatDuration(0ns), "0s");
  EXPECT_EQ(FormatDuration(200ms), "200ms");
  EXPECT_EQ(FormatDuration(1500us), "1.5ms");
  EXPECT_EQ(FormatDuration(1h), "1h0m0s");
  EXPECT_EQ(FormatDuration(30min), "30m0s");
  EXPECT_EQ(FormatDuration(-1500ms), "-1.5s");
  EXPECT_EQ(FormatDuration(90s), "1m30s");
  EXPECT_EQ(FormatDuration(42ns), "42ns");
}

// Plain digits run from 1e-6 up to but not including 1e21, and the exponent is not padded. Doubles
// near 4.4e18 lie 512 apart, so 17 digits identify the value and zeros fill the rest.
TEST(Float, JsonFormIsShortestWithGoExponentRule) {
  const struct {
    double v;
    const char* text;
  } cases[] = {{40.0, "40"},
               {0.1, "0.1"},
               {1.5, "1.5"},
               {-2.25, "-2.25"},
               {1e-6, "0.000001"},
               {1e-7, "1e-7"},
               {1e21, "1e+21"},
               {1e20, "100000000000000000000"},
               {0, "0"},
               {123.456, "123.456"},
               {1.23e-10, "1.23e-10"},
               {4444444444444444444.0, "4444444444444444700"},
               {-0.00123, "-0.00123"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloatJSON(c.v), c.text) << c.v;
}

TEST(Float, GFormUsesExponentFromAMillion) {
  EXPECT_EQ(FormatFloatG(1e6), "1e+06");
  EXPECT_EQ(FormatFloatG(123456), "123456");
  EXPECT_EQ(FormatFloatG(0.0001), "0.0001");
  // Unlike the JSON form, the exponent here has at least two digits.
  EXPECT_EQ(FormatFloatG(0.00001), "1e-05");
}

TEST(Query, EscapesAndUnescapes) {
  EXPECT_EQ(QueryEscape("Fuel stop added successfully"), "Fuel+stop+added+successfully");
  EXPECT_EQ(QueryEscape("a&b=c/d~e"), "a%26b%3Dc%2Fd~e");
  EXPECT_EQ(QueryUnescape("a+b%2Fc").value(), "a b/c");
  EXPECT_FALSE(QueryUnescape("%zz"));
  // An escape cut off by the end of the text is refused like one with bad digits.
  EXPECT_FALSE(QueryUnescape("abc%2"));
  EXPECT_EQ(QueryUnescape("%zz").error().Message(), "invalid URL escape \"%zz\"");
}

TEST(Text, TrimSpaceTakesUnicodeSpace) {
  EXPECT_EQ(TrimSpace("  a b \t\n"), "a b");
  // C2 A0 is the no-break space and E3 80 80 the ideographic space; a trim that looks at single
  // bytes would miss both.
  EXPECT_EQ(TrimSpace("\xC2\xA0x\xE3\x80\x80"), "x");
  EXPECT_EQ(TrimSpace(""), "");
}

TEST(Text, CutForLogKeepsWholeLettersAndSaysHowLong) {
  EXPECT_EQ(CutForLog("abc", 3), "abc");
  EXPECT_EQ(CutForLog("abcd", 3), "abc\u2026(4 bytes)");
  // The limit counts bytes and falls between the two bytes of the letter, so the cut moves back to
  // 2. The length reported is that of the whole input.
  EXPECT_EQ(CutForLog("ab\xC3\xA9z", 3), "ab\u2026(5 bytes)");  // not half of the é
  EXPECT_EQ(CutForLog(std::string(9437184, 'x'), 2), "xx\u2026(9437184 bytes)");
}

TEST(Time, Rfc3339TrimsFractionAndWritesOffset) {
  EXPECT_EQ(FormatRFC3339(Time{}), "0001-01-01T00:00:00Z");
  EXPECT_EQ(FormatRFC3339(FromCivil(2024, 3, 1)), "2024-03-01T00:00:00Z");
  // The last argument is the offset in seconds, and the clock fields are already local to it: 7200
  // gives +02:00 with the hour still 10.
  EXPECT_EQ(FormatRFC3339(FromCivil(2024, 3, 1, 10, 0, 0, 500'000'000, 7200)),
            "2024-03-01T10:00:00.5+02:00");
  EXPECT_EQ(FormatRFC3339(FromCivil(1969, 12, 31, 23, 59, 59, 0, -5 * 3600)),
            "1969-12-31T23:59:59-05:00");
}

TEST(Time, ParseDateIsStrict) {
  EXPECT_EQ(ParseDate("2024-02-29").value(), FromCivil(2024, 2, 29));
  for (const char* text : {"2024-3-1", "01.03.2024", "2024-02-30", "2023-02-29", "2024-13-01",
                           "2024-03-01 ", "", "2024-03-00"}) {
    EXPECT_FALSE(ParseDate(text)) << text;
  }
}

TEST(Time, FormatDateAndDayNumberUseTheOwnOffset) {
  struct Case {
    Time t;
    std::string date;
    // Days since 1970-01-01. Noon on 1969-12-31 is half a day before that, so the count must round
    // down to -1, not toward zero.
    std::int64_t day;
  };
  const Case cases[] = {
      {FromCivil(1970, 1, 1), "1970-01-01", 0},
      {FromCivil(2024, 2, 29, 23, 59), "2024-02-29", 19782},
      {FromCivil(2024, 3, 1, 1, 0, 0, 0, 7200), "2024-03-01", 19783},  // 23:00 UTC the day before
      {FromCivil(1969, 12, 31, 12), "1969-12-31", -1},
      {Time{}, "0001-01-01", -719162},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDate(c.t), c.date);
    EXPECT_EQ(DayNumber(c.t), c.day) << c.date;
    // ParseDate gives midnight at offset zero, so the time of day and offset of c.t are dropped
    // before comparing.
    EXPECT_EQ(ParseDate(c.date).value(),
              FromCivil(ToCivil(c.t).year, ToCivil(c.t).month, ToCivil(c.t).day));
  }
}

TEST(Text, EscapeControlMakesControlCharactersVisible) {
  // The row with a NUL passes its length, 7, since a string built from the bare literal would end
  // at the NUL.
  const std::pair<std::string, std::string> cases[] = {
      {"plain text, ümlauts and \\ stay", "plain text, ümlauts and \\ stay"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"\x1b[31mred\x7f\x01\x1f", "\\x1b[31mred\\x7f\\x01\\x1f"},
      {"", ""},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(EscapeControl(in), want) << want;
}

TEST(Error, WrapKeepsCause) {
  Error e = Error::Wrap("failed to get user", Error("no such table: users", 1));
  EXPECT_EQ(e.Message(), "failed to get user: no such table: users");
  // The code comes from the wrapped error; Wrap was given none of its own.
  EXPECT_EQ(e.Code(), 1);
  ASSERT_NE(e.Cause(), nullptr);
  EXPECT_EQ(e.Cause()->Text(), "no such table: users");
}

TEST(Json, WritesCompactHtmlSafeText) {
  JsonWriter w;
  w.BeginObject().Key("a").String("<b>&\"\n\x01").Key("n").Int(-3).Key("l").BeginArray();
  // E2 80 A8 is the line separator U+2028, written as an escape; the byte FF is not valid UTF-8
  // and becomes U+FFFD.
  w.Float(40.0).Bool(true).Null().EndArray().Key("s").String("\xE2\x80\xA8x\xFF").EndObject();
  auto out = std::move(w).Finish();
  ASSERT_TRUE(out);
  EXPECT_EQ(
      *out,
      R"({"a":"\u003cb\u003e\u0026\"\n\u0001","n":-3,"l":[40,true,null],"s":"\u2028x\ufffd"})");
}

TEST(Json, NonFiniteIsAnError) {
  JsonWriter w;
  // Float still returns the writer, so the chain runs on and the failure shows only at Finish.
  w.BeginArray().Float(std::numeric_limits<double>::quiet_NaN()).EndArray();
  EXPECT_FALSE(std::move(w).Finish());
}

}  // namespace
}  // namespace common
