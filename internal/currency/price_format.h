// Money and price-per-litre texts for the dashboard of pumpwise-classic,
// built from the symbols of the currency table. Nothing is converted.
#pragma once

#include <string>
#include <string_view>

namespace currency {

// The table's symbol for `code` (any letter case), else `code` exactly as given.
std::string GetCurrencySymbol(std::string_view code);

// "€12.50", "1234.50 kr", "¥1500", "10000 Ft"; unknown codes as "XYZ12.50".
// An amount that is not finite shows as 0.
std::string FormatPrice(double amount, std::string_view currencyCode);

// "€1.800", "15.420 kr", "34.57 Kč": three decimals where prices per litre
// are usually quoted that way.
std::string FormatPricePerLiter(double amount, std::string_view currencyCode);

}  // namespace currency
