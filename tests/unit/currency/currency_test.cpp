/*
 * Checks the currency table: lookup by code in any letter case, the name and symbol of some rows,
 * and the list of supported currencies. Lookup and validity check are tested side by side.
 */
#include "internal/currency/currency.h"

#include <gtest/gtest.h>

namespace currency {
namespace {

TEST(Currency, LookupCases) {
  struct Case {
    std::string_view code;
    std::string_view want;  // empty: not found
  };
  // Blanks are not trimmed and the length must fit. The long s literal is split because its hex
  // escape would otherwise take the following e as a digit.
  const Case cases[] = {
      {"EUR", "EUR"},
      {"eur", "EUR"},
      {"Eur", "EUR"},
      {"ils", "ILS"},
      {"", ""},
      {" EUR", ""},
      {"EUR ", ""},
      {"XAU", ""},
      {"EU", ""},
      {"EURO", ""},
      {"\xC3\xA9ur", ""},
      // Unicode upper case maps dotless i and long s into ASCII.
      {"\xC4\xB1ls", "ILS"},
      {"\xC5\xBF"
       "ek",
       "SEK"},
      {"\xC4", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.code));
    const auto got = GetCurrency(c.code);
    // Both functions must agree: a code is valid exactly when the lookup finds it.
    EXPECT_EQ(got.has_value(), !c.want.empty());
    EXPECT_EQ(IsValidCurrency(c.code), !c.want.empty());
    if (got) {
      EXPECT_EQ(got->Code, c.want);
    }
  }
}

TEST(Currency, RowsCarryNameAndSymbol) {
  const auto jpy = GetCurrency("jpy");
  ASSERT_TRUE(jpy);
  EXPECT_EQ(jpy->Name, "Japanese Yen");
  EXPECT_EQ(jpy->Symbol, "\u00A5");
  EXPECT_EQ(GetCurrency("CNY")->Symbol, "\u00A5");
  EXPECT_EQ(GetCurrency("PLN")->Symbol, "z\u0142");
  EXPECT_EQ(GetCurrency("HKD")->Symbol, "HK$");
}

// Changing and shortening the first list must not show in the second. The size is asserted first
// because list[12] relies on it.
TEST(Currency, SupportedListIsAFreshCopy) {
  auto list = SupportedCurrencies();
  ASSERT_EQ(list.size(), 25u);
  EXPECT_EQ(list.front().Code, "EUR");
  EXPECT_EQ(list.back().Code, "ILS");
  EXPECT_EQ(list[12].Code, "JPY");
  list[0].Code = "XXX";
  list.pop_back();
  const auto again = SupportedCurrencies();
  ASSERT_EQ(again.size(), 25u);
  EXPECT_EQ(again.front().Code, "EUR");
  EXPECT_EQ(again.back().Code, "ILS");
  for (const auto& c : again) {
    EXPECT_EQ(c.Code.size(), 3u);
    EXPECT_TRUE(IsValidCurrency(c.Code));
  }
}

}  // namespace
}  // namespace currency
