/*
 * Holds a constant table of currencies and answers lookups by code. A lookup first turns the code
 * into upper case, giving up early on bytes that no table code could match, and then scans the
 * rows in order. Callers receive copies with strings of their own, so nothing they change reaches
 * the table.
 */
#include "internal/currency/currency.h"

#include <array>

namespace currency {
namespace {

struct Row {
  std::string_view code, name, symbol;
};

// The row order is the order SupportedCurrencies returns. The size must equal the number of rows:
// too many rows do not compile, while too few leave blank rows at the end, and an empty code would
// then match one of them.
constexpr std::array<Row, 25> kTable{{
    {"EUR", "Euro", "€"},
    {"USD", "US Dollar", "$"},
    {"GBP", "British Pound", "£"},
    {"CHF", "Swiss Franc", "CHF"},
    {"SEK", "Swedish Krona", "kr"},
    {"NOK", "Norwegian Krone", "kr"},
    {"DKK", "Danish Krone", "kr"},
    {"PLN", "Polish Zloty", "zł"},
    {"CZK", "Czech Koruna", "Kč"},
    {"HUF", "Hungarian Forint", "Ft"},
    {"CAD", "Canadian Dollar", "C$"},
    {"AUD", "Australian Dollar", "A$"},
    {"JPY", "Japanese Yen", "¥"},
    {"CNY", "Chinese Yuan", "¥"},
    {"RUB", "Russian Ruble", "₽"},
    {"BRL", "Brazilian Real", "R$"},
    {"MXN", "Mexican Peso", "$"},
    {"INR", "Indian Rupee", "₹"},
    {"KRW", "South Korean Won", "₩"},
    {"SGD", "Singapore Dollar", "S$"},
    {"HKD", "Hong Kong Dollar", "HK$"},
    {"NZD", "New Zealand Dollar", "NZ$"},
    {"ZAR", "South African Rand", "R"},
    {"TRY", "Turkish Lira", "₺"},
    {"ILS", "Israeli Shekel", "₪"},
}};

Currency ToCurrency(const Row& r) {
  return Currency{std::string(r.code), std::string(r.name), std::string(r.symbol)};
}

// Upper case as Unicode maps it, as far as the result can still be a table code:
// besides a-z only U+0131 (dotless i) and U+017F (long s) map into ASCII. Any
// other non-ASCII byte means no code can match.
std::optional<std::string> UpperForLookup(std::string_view code) {
  std::string out;
  out.reserve(code.size());
  for (std::size_t i = 0; i < code.size(); ++i) {
    const auto c = static_cast<unsigned char>(code[i]);
    if (c < 0x80) {
      out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c));
      continue;
    }
    // The non-ASCII letters accepted here take two bytes in UTF-8, so a lone byte at the end
    // cannot be one.
    if (i + 1 >= code.size()) return std::nullopt;
    const auto d = static_cast<unsigned char>(code[i + 1]);
    // These byte pairs are U+0131 and U+017F in UTF-8: "ıls" becomes ILS and "uſd" becomes USD.
    if (c == 0xC4 && d == 0xB1) {
      out.push_back('I');
    } else if (c == 0xC5 && d == 0xBF) {
      out.push_back('S');
    } else {
      return std::nullopt;
    }
    // Steps over the second byte of the pair; the loop's own step covers the first.
    ++i;
  }
  return out;
}

}  // namespace

std::vector<Currency> SupportedCurrencies() {
  std::vector<Currency> out;
  out.reserve(kTable.size());
  for (const Row& r : kTable) out.push_back(ToCurrency(r));
  return out;
}

std::optional<Currency> GetCurrency(std::string_view code) {
  const std::optional<std::string> upper = UpperForLookup(code);
  if (!upper) return std::nullopt;
  for (const Row& r : kTable) {
    // The whole code must match. Spaces are not trimmed, so "EUR " finds nothing.
    if (r.code == *upper) return ToCurrency(r);
  }
  return std::nullopt;
}

bool IsValidCurrency(std::string_view code) {
  return GetCurrency(code).has_value();
}

}  // namespace currency
