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
#include "internal/models/bounds.h"

namespace handlers {
namespace {

std::string Trimmed(Request& r, std::string_view key) {
  return std::string(common::TrimSpace(r.FormValue(key)));
}

const models::StopNumberNames kFormNumberNames{"Amount", "Price per liter", "Total price",
                                               "Odometer reading", "Trip length"};
const models::StopTextNames kFormTextNames{"Station name", "Location", "Fuel type", "Currency",
                                           "Notes"};

std::string ConsumptionText(const char* format, double consumption) {
  char buf[128];
  // snprintf stays within the buffer: a text too long for it is cut to 127 characters.
  std::snprintf(buf, sizeof buf, format, consumption);
  return buf;
}

}  // namespace

// Date, station and location are trimmed, so a station name of blanks counts as empty in the check
// below. Fuel type, currency and notes are taken as posted.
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

common::Status checkFuelStopForm(const models::FuelStopForm& form, StopRules rules) {
  const bool page = rules == StopRules::Form;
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
  if (page && !form.Currency.empty() && !currency::IsValidCurrency(form.Currency)) {
    return common::Fail("Invalid currency");
  }
  if (form.Odometer < 0) return common::Fail("Odometer reading cannot be negative");
  if (form.TripLength < 0) return common::Fail("Trip length cannot be negative");
  if (page && form.TripLength > 2000) return common::Fail("Trip length cannot exceed 2000 km");
  if (auto s = models::CheckStopBounds(models::StopNumbers::Of(form), kFormNumberNames); !s) {
    return s;
  }
  if (auto s = models::CheckStopTexts(form, kFormTextNames, models::kMaxStopNotesBytes); !s) {
    return s;
  }
  if (page && form.TripLength > 0) {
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

common::Status Handler::validateFuelStopForm(const models::FuelStopForm& form) const {
  return checkFuelStopForm(form, StopRules::Form);
}

}  // namespace handlers
