/*
 * Feeds sets of five stop numbers to CheckStopBounds and compares the error text, then checks
 * which form field lands in which slot of StopNumbers. Names, table rows and numbers share one
 * order, so the position of the bad value in a row decides the name in the message. The limits are
 * inclusive: 10000 passes and 10000.001 does not.
 */
#include "internal/models/bounds.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "internal/models/models.h"

namespace models {
namespace {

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
    // Success is mapped to the empty string, so one comparison covers both outcomes.
    EXPECT_EQ(got ? "" : got.error().Message(), c.want) << c.want;
  }
}

TEST(StopBounds, NumbersOfAnyStopRecord) {
  FuelStopForm form;
  // Five different values, so two swapped fields would fail.
  form.Liters = 1;
  form.PricePerL = 2;
  form.TotalPrice = 3;
  form.Odometer = 4;
  form.TripLength = 5;
  const StopNumbers n = StopNumbers::Of(form);
  EXPECT_EQ(n.liters, 1);
  EXPECT_EQ(n.pricePerL, 2);
  EXPECT_EQ(n.totalPrice, 3);
  EXPECT_EQ(n.odometer, 4);
  EXPECT_EQ(n.tripLength, 5);
}

}  // namespace
}  // namespace models
