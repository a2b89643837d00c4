// The fixed table of the 25 currencies that the forms offer and accept. Nothing
// is converted: there are no exchange rates.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace currency {

struct Currency {
  std::string Code;    // ISO 4217, three capital letters
  std::string Name;    // English name
  std::string Symbol;  // UTF-8; not unique ("kr", "$", "¥")
};

// A fresh copy of all 25 rows in display order (EUR first, ILS last).
std::vector<Currency> SupportedCurrencies();

// The row whose code equals `code` in upper case (Unicode mapping), else none.
std::optional<Currency> GetCurrency(std::string_view code);

bool IsValidCurrency(std::string_view code);

}  // namespace currency
