#include "internal/handlers/fuel_stop_form.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "internal/common/text.h"
#include "internal/common/time.h"
#include "internal/currency/currency.h"
#include "internal/handlers/handler.h"

namespace handlers {
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

// Optional sign, digits with an optional point (at least one digit), an
// optional exponent; nothing else.
bool IsDecimalNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

std::string Trimmed(Request& r, std::string_view key) {
  return std::string(common::TrimSpace(r.FormValue(key)));
}

std::string ConsumptionText(const char* format, double consumption) {
  char buf[128];
  std::snprintf(buf, sizeof buf, format, consumption);
  return buf;
}

}  // namespace

double parseFloat(std::string_view text) {
  if (!IsDecimalNumber(text)) return 0;
  const std::string s(text);
  const double v = std::strtod(s.c_str(), nullptr);
  // Overflow comes back infinite; underflow rounds towards zero, as it should.
  return std::isfinite(v) ? v : 0;
}

std::int64_t parseInt(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.remove_prefix(1);
  }
  if (!AllDigits(digits)) return 0;
  // Read with the sign so that the smallest value still fits.
  const std::string s = (negative ? "-" : "") + std::string(digits);
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;
  return v;
}

std::uint64_t parseUint(std::string_view text) {
  if (!AllDigits(text)) return 0;
  std::uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return v;
}

std::optional<std::uint64_t> parsePathID(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) digits.remove_prefix(1);
  if (!AllDigits(digits)) return std::nullopt;
  const std::int64_t v = parseInt(text);
  // parseInt gives 0 for an overflow; a real 0 is all zeros.
  if (v == 0 && digits.find_first_not_of('0') != std::string_view::npos) return std::nullopt;
  return static_cast<std::uint64_t>(v);
}

models::FuelStopForm readFuelStopForm(Request& r) {
  models::FuelStopForm f;
  f.Date = Trimmed(r, "date");
  f.VehicleID = parseUint(r.FormValue("vehicle_id"));
  f.StationName = Trimmed(r, "station_name");
  f.Location = Trimmed(r, "location");
  f.FuelType = r.FormValue("fuel_type");
  f.Liters = parseFloat(r.FormValue("amount"));
  f.PricePerL = parseFloat(r.FormValue("price_per_liter"));
  f.TotalPrice = parseFloat(r.FormValue("total_cost"));
  f.Currency = r.FormValue("currency");
  f.Odometer = parseInt(r.FormValue("odometer"));
  f.TripLength = parseFloat(r.FormValue("trip_length"));
  f.Notes = r.FormValue("notes");
  return f;
}

common::Status Handler::validateFuelStopForm(const models::FuelStopForm& form) const {
  if (form.Date.empty()) return common::Fail("Date is required");
  if (!common::ParseDate(form.Date)) return common::Fail("Invalid date format");
  if (form.VehicleID == 0) return common::Fail("Vehicle is required");
  if (form.StationName.empty() && form.Location.empty()) {
    return common::Fail("Station name or location is required");
  }
  if (form.FuelType.empty()) return common::Fail("Fuel type is required");
  if (!(form.Liters > 0)) return common::Fail("Amount must be greater than 0");
  if (!(form.PricePerL > 0)) return common::Fail("Price per liter must be greater than 0");
  if (!(form.TotalPrice > 0)) return common::Fail("Total price must be greater than 0");
  if (!form.Currency.empty() && !currency::IsValidCurrency(form.Currency)) {
    return common::Fail("Invalid currency");
  }
  if (form.Odometer < 0) return common::Fail("Odometer reading cannot be negative");
  if (form.TripLength < 0) return common::Fail("Trip length cannot be negative");
  if (form.TripLength > 2000) return common::Fail("Trip length cannot exceed 2000 km");
  if (form.TripLength > 0) {
    const double consumption = form.Liters / form.TripLength * 100;
    if (consumption > 50) {
      return common::Fail(ConsumptionText(
          "Fuel consumption %.1f L/100km seems unrealistic. Please check trip length and amount",
          consumption));
    }
    if (consumption < 1) {
      return common::Fail(ConsumptionText(
          "Fuel consumption %.1f L/100km seems too low. Please check trip length and amount",
          consumption));
    }
  }
  return {};
}

}  // namespace handlers
