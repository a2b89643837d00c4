// The records of pumpwise-classic: users and fuel stops, no vehicles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/json_writer.h"
#include "internal/common/time.h"
#include "internal/models/models.h"

namespace classic {

using Id = std::uint64_t;

// Users are the shared record; this edition never fills its vehicles.
using User = models::User;
using models::UserRegistrationForm;

struct FuelStop {
  Id ID = 0;
  Id UserID = 0;
  common::Time Date;
  std::string StationName;
  std::string Location;
  std::string FuelType;
  double Liters = 0;
  double PricePerL = 0;
  double TotalPrice = 0;
  std::string Currency;
  std::int64_t Odometer = 0;
  double TripLength = 0;
  std::string Notes;
  common::Time CreatedAt;
  common::Time UpdatedAt;
};

struct FuelStopStats {
  std::int64_t TotalStops = 0;
  double TotalLiters = 0;
  double TotalSpent = 0;
  double AveragePrice = 0;
  double AverageConsumption = 0;
  std::optional<FuelStop> LastFillup;
};

// The fuel-stop form and the JSON body of a new stop; its keys match the
// JSON keys of FuelStop.
struct FuelStopForm {
  std::string Date;  // "YYYY-MM-DD"
  std::string StationName;
  std::string Location;
  std::string FuelType;
  double Liters = 0;
  double PricePerL = 0;
  double TotalPrice = 0;
  std::string Currency;
  std::int64_t Odometer = 0;
  double TripLength = 0;
  std::string Notes;

  // The date's parse error, or a new stop of `user_id` (empty currency: "EUR").
  common::Result<FuelStop> ToFuelStop(Id user_id) const;
};

void WriteJSON(common::JsonWriter& w, const FuelStop& stop);
void WriteJSON(common::JsonWriter& w, const FuelStopStats& stats);

}  // namespace classic
