#include "internal/currency/price_format.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "internal/currency/currency.h"

namespace currency {
namespace {

struct Pattern {
  int decimals;
  bool symbol_after;  // "12.50 kr" rather than "€12.50"
};

bool OneOf(std::string_view code, std::initializer_list<std::string_view> codes) {
  for (auto c : codes) {
    if (code == c) return true;
  }
  return false;
}

Pattern PatternFor(std::string_view currencyCode, bool per_liter) {
  // Every code with a pattern of its own is in the table, so the table's
  // upper-casing (the same one that finds the symbol) decides.
  const auto found = GetCurrency(currencyCode);
  const std::string code = found ? found->Code : std::string();
  if (OneOf(code, {"JPY", "KRW"})) return {0, false};
  if (code == "HUF") return {0, true};
  if (OneOf(code, {"CZK", "RUB"})) return {2, true};
  if (OneOf(code, {"DKK", "NOK", "PLN", "SEK", "TRY"})) return {per_liter ? 3 : 2, true};
  return {per_liter ? 3 : 2, false};
}

// printf's fixed notation rounds the exact binary value (0.5 -> "0", 1.5 -> "2").
std::string Fixed(double amount, int decimals) {
  std::array<char, 512> buf{};
  const int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals, amount);
  if (n < 0) return {};
  if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), n);
  std::string big(static_cast<size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), "%.*f", decimals, amount);
  big.resize(static_cast<size_t>(n));
  return big;
}

std::string Format(double amount, std::string_view currencyCode, bool per_liter) {
  const Pattern p = PatternFor(currencyCode, per_liter);
  const std::string symbol = GetCurrencySymbol(currencyCode);
  // A figure that is not finite (a quotient of stored extremes) was never a price.
  const std::string number = Fixed(std::isfinite(amount) ? amount : 0, p.decimals);
  return p.symbol_after ? number + " " + symbol : symbol + number;
}

}  // namespace

std::string GetCurrencySymbol(std::string_view code) {
  if (auto c = GetCurrency(code)) return c->Symbol;
  return std::string(code);
}

std::string FormatPrice(double amount, std::string_view currencyCode) {
  return Format(amount, currencyCode, false);
}

std::string FormatPricePerLiter(double amount, std::string_view currencyCode) {
  return Format(amount, currencyCode, true);
}

}  // namespace currency
