/*
 * Checks the limits on a fuel stop's numbers and texts, at the bound and just past it, along with
 * the error messages. CheckStopBounds takes five numbers and the names to use for them, while
 * CheckTextBounds takes a list of name, text and bound. Both report the first value out of bounds,
 * so the order of the fields decides the message. CheckStopTexts applies the text check to a whole
 * form.
 */
#include "internal/models/bounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "internal/models/models.h"

namespace models {
namespace {

// One letter for each number, in the order of StopNumbers, so a message shows which field was
// named.
constexpr StopNumberNames kNames{"L", "P", "T", "O", "K"};

TEST(StopBounds, FirstNumberOutOfBoundsNamed) {
  const struct {
    StopNumbers numbers;
    std::string want;  // empty: within bounds
  } cases[] = {
      {{10000, 10000, 10000000, 100000000, 100000}, ""},
      {{-10000, -10000, -10000000, -100000000, -100000}, ""},
      {{10000.001, 0, 0, 0, 0}, "L cannot exceed 10000"},
      {{0, 1e308, 0, 0, 0}, "P cannot exceed 10000"},
      {{0, 0, 10000000.5, 0, 0}, "T cannot exceed 10000000"},
      {{0, 0, 0, std::numeric_limits<std::int64_t>::max(), 0}, "O cannot exceed 100000000"},
      {{0, 0, 0, std::numeric_limits<std::int64_t>::min(), 0}, "O cannot be below -100000000"},
      {{0, 0, 0, 0, 100001}, "K cannot exceed 100000"},
      {{-1e308, 0, 0, 0, 0}, "L cannot be below -10000"},
      {{1e9, 1e9, 0, 0, 0}, "L cannot exceed 10000"},  // the first one speaks
  };
  for (const auto& c : cases) {
    const auto got = CheckStopBounds(c.numbers, kNames);
    // error() may be read only when the check failed, so success is turned into an empty text
    // first.
    EXPECT_EQ(got ? "" : got.error().Message(), c.want) << c.want;
  }
}

TEST(StopBounds, NumbersOfAnyStopRecord) {
  FuelStopForm form;
  form.Liters = 1;
  form.PricePerL = 2;
  form.TotalPrice = 3;
  form.Odometer = 4;
  form.TripLength = 5;
  // Five different values, so two fields swapped in the copy would show.
  const StopNumbers n = StopNumbers::Of(form);
  EXPECT_EQ(n.liters, 1);
  EXPECT_EQ(n.pricePerL, 2);
  EXPECT_EQ(n.totalPrice, 3);
  EXPECT_EQ(n.odometer, 4);
  EXPECT_EQ(n.tripLength, 5);
}

// A text of `bytes` bytes, of two-byte letters when `wide` (an odd count
// starts with one ASCII letter).
std::string Text(std::size_t bytes, bool wide) {
  if (!wide) return std::string(bytes, 'x');
  // 255 bytes come out as one "x" and 127 two-byte letters, 256 bytes as 128 letters; the total is
  // exact either way.
  std::string out(bytes % 2, 'x');
  while (out.size() < bytes) out += "\xC3\xA9";
  return out;
}

TEST(TextBounds, AtTheBoundPassesOneByteMoreFailsCountedInBytes) {
  for (const std::size_t bound : {kMaxLineBytes, kMaxStopNotesBytes, kMaxPlateBytes}) {
    for (const bool wide : {false, true}) {
      // In the wide texts there are about half as many letters as bytes, so a check that counted
      // letters would let the longer one through.
      const std::string at = Text(bound, wide), past = Text(bound + 1, wide);
      EXPECT_TRUE(CheckTextBounds({{"Field", at, bound}})) << bound << wide;
      const auto got = CheckTextBounds({{"Field", past, bound}});
      ASSERT_FALSE(got) << bound << wide;
      EXPECT_EQ(got.error().Message(),
                "Field cannot be longer than " + std::to_string(bound) + " characters");
    }
  }
  // 128 letters of two bytes are 256 bytes: past the bound of one-line texts.
  EXPECT_FALSE(CheckTextBounds({{"Field", Text(256, true)}}));
  // An empty text passes: the check sets no minimum.
  EXPECT_TRUE(CheckTextBounds({{"Field", ""}}));
}

TEST(TextBounds, FirstTextPastItsBoundNamedAndStopTextsUnderTheirNames) {
  const std::string longLine(kMaxLineBytes + 1, 'x');
  // "A" is within the bound left at its default, and "C" is too long as well but comes after "B",
  // so it isn't mentioned.
  const auto got = CheckTextBounds({{"A", "short"}, {"B", longLine}, {"C", longLine}});
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().Message(), "B cannot be longer than 255 characters");

  FuelStopForm form;
  // Pointers to members let one loop fill each field in turn. The notes have a bound of their own,
  // handed to CheckStopTexts by the caller.
  const struct {
    std::string FuelStopForm::*field;
    std::size_t bound;
    std::string name;
  } fields[] = {{&FuelStopForm::StationName, kMaxLineBytes, "station_name"},
                {&FuelStopForm::Location, kMaxLineBytes, "location"},
                {&FuelStopForm::FuelType, kMaxLineBytes, "fuel_type"},
                {&FuelStopForm::Currency, kMaxLineBytes, "currency"},
                {&FuelStopForm::Notes, kMaxApiNotesBytes, "notes"}};
  for (const auto& f : fields) {
    form.*f.field = std::string(f.bound, 'x');
    EXPECT_TRUE(CheckStopTexts(form, kStopJsonTextNames, kMaxApiNotesBytes)) << f.name;
    // One byte more on a text that just passed, so the failure can come from nothing else.
    form.*f.field += "x";
    const auto past = CheckStopTexts(form, kStopJsonTextNames, kMaxApiNotesBytes);
    ASSERT_FALSE(past) << f.name;
    EXPECT_EQ(past.error().Message(),
              f.name + " cannot be longer than " + std::to_string(f.bound) + " characters");
    // The field is emptied again; otherwise it would still be too long in the next round and be
    // named in place of the field under test.
    form.*f.field = "";
  }
}

}  // namespace
}  // namespace models
