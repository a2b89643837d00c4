/*
 * Checks how amounts are turned into price texts, for totals and for prices per litre, and which
 * symbol a code gets. Each table pairs an amount and a code with the exact text expected. The code
 * decides the symbol, its side and the number of decimals; an unknown code is put in front as
 * typed.
 */
#include "internal/currency/price_format.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

struct Case {
  double amount;
  const char* code;
  const char* want;
};

// Ties go to the even neighbour: 0.5 yen gives 0, 1.5 and 2.5 both give 2. A minus sign follows
// the symbol, as in $-3.46.
TEST(FormatPrice, Table) {
  const Case cases[] = {
      {12.5, "EUR", "€12.50"},
      {12.5, "eur", "€12.50"},
      {1234.5, "SEK", "1234.50 kr"},
      {1500, "JPY", "¥1500"},
      {9999.6, "HUF", "10000 Ft"},
      {12.5, "CHF", "CHF12.50"},
      {12.5, "XYZ", "XYZ12.50"},
      {12.5, "abc", "abc12.50"},
      {0.5, "JPY", "¥0"},
      {1.5, "JPY", "¥2"},
      {2.5, "KRW", "₩2"},
      {0.5, "HUF", "0 Ft"},
      {-3.456, "USD", "$-3.46"},
      {12.5, "CZK", "12.50 Kč"},
      {12.5, "rub", "12.50 ₽"},
      {1234567.891, "GBP", "£1234567.89"},
      {12.5, "", "12.50"},
      {12.5, "EURO", "EURO12.50"},
      {7, "NOK", "7.00 kr"},
      {7, "TRY", "7.00 ₺"},
      // Unicode upper case: long s and dotless i become S and I, symbol and pattern alike.
      {1234.5, "\u017fek", "1234.50 kr"},
      {12.5, "\u0131ls", "₪12.50"},
      // Not finite: never a price, shown as 0.
      {std::numeric_limits<double>::infinity(), "EUR", "€0.00"},
      {-std::numeric_limits<double>::infinity(), "SEK", "0.00 kr"},
      {std::numeric_limits<double>::quiet_NaN(), "JPY", "¥0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(currency::FormatPrice(c.amount, c.code), c.want) << c.amount << " " << c.code;
  }
}

// Most codes here get three decimals, but CZK and RUB get two and JPY, KRW and HUF none. 80.125 is
// exact in binary, so it is a true tie and becomes 80.12.
TEST(FormatPricePerLiter, Table) {
  const Case cases[] = {
      {1.8, "EUR", "€1.800"},       {15.42, "SEK", "15.420 kr"}, {34.567, "CZK", "34.57 Kč"},
      {1.8, "", "1.800"},           {1.8, "usd", "$1.800"},      {5.5, "dkk", "5.500 kr"},
      {5.5, "PLN", "5.500 zł"},     {5.5, "NOK", "5.500 kr"},    {5.5, "TRY", "5.500 ₺"},
      {80.125, "RUB", "80.12 ₽"}, {170.5, "JPY", "¥170"},      {1.5, "KRW", "₩2"},
      {450.5, "HUF", "450 Ft"},     {1.8, "xyz", "xyz1.800"},    {1.8, "\u017fek", "1.800 kr"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(currency::FormatPricePerLiter(c.amount, c.code), c.want) << c.amount << " " << c.code;
  }
}

// An unknown code comes back unchanged, with its case and blanks kept.
TEST(GetCurrencySymbol, TableOrCodeAsGiven) {
  EXPECT_EQ(currency::GetCurrencySymbol("EUR"), "€");
  EXPECT_EQ(currency::GetCurrencySymbol("jpy"), "¥");
  EXPECT_EQ(currency::GetCurrencySymbol("cny"), "¥");
  EXPECT_EQ(currency::GetCurrencySymbol("abc"), "abc");
  EXPECT_EQ(currency::GetCurrencySymbol(" EUR"), " EUR");
  EXPECT_EQ(currency::GetCurrencySymbol(""), "");
}

}  // namespace
