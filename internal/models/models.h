// The records of the system: stored users, vehicles and fuel stops, the
// statistics record, and the form records with their conversions. Every field
// starts at its zero value (0, empty, false, the zero time); the database
// supplies its own column defaults on insertion.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/json_writer.h"
#include "internal/common/time.h"

namespace models {

using Id = std::uint64_t;  // 0 means none; stored ids start at 1

struct FuelStop;
struct Vehicle;

struct User {
  Id ID = 0;
  std::string Username;
  std::string Email;
  std::string Password;      // plain password, only between a form and CreateUser
  std::string PasswordHash;  // bcrypt
  std::string BaseCurrency;
  std::vector<FuelStop> FuelStops;  // never loaded
  std::vector<Vehicle> Vehicles;    // never loaded
  common::Time CreatedAt;
  common::Time UpdatedAt;
};

struct Vehicle {
  Id ID = 0;
  Id UserID = 0;
  std::string Name;
  std::string Make;
  std::string Model;
  std::int64_t Year = 0;
  std::string LicensePlate;
  std::string FuelType;
  std::string Notes;
  bool IsActive = false;
  std::vector<FuelStop> FuelStops;  // never loaded
  common::Time CreatedAt;
  common::Time UpdatedAt;
};

struct FuelStop {
  Id ID = 0;
  Id UserID = 0;
  Id VehicleID = 0;
  models::Vehicle Vehicle;  // all zero values unless GetFuelStops filled it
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

struct FuelStopForm {
  std::string Date;  // "YYYY-MM-DD"
  Id VehicleID = 0;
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

  common::Result<FuelStop> ToFuelStop(Id user_id) const;
  // Every field but the date, as a stop of `user_id` (no date, no times set);
  // an empty currency becomes "EUR".
  FuelStop FieldsAsStop(Id user_id) const;
};

struct VehicleForm {
  std::string Name;
  std::string Make;
  std::string Model;
  std::int64_t Year = 0;
  std::string LicensePlate;
  std::string FuelType;
  std::string Notes;
  bool IsActive = false;

  Vehicle ToVehicle(Id user_id) const;
};

struct UserRegistrationForm {
  std::string Username;
  std::string Email;
  std::string Password;
  std::string ConfirmPassword;
  std::string BaseCurrency;

  common::Result<User> ToUser() const;  // the error is always none
};

// True exactly when `password` matches the user's bcrypt hash; false for an
// absent user, an empty password or hash, and a malformed hash.
bool CheckPassword(const User* user, std::string_view password);

// JSON forms, in field order; the records' hidden fields are never written.
void WriteJSON(common::JsonWriter& w, const User& user);
void WriteJSON(common::JsonWriter& w, const Vehicle& vehicle);
void WriteJSON(common::JsonWriter& w, const FuelStop& stop);
void WriteJSON(common::JsonWriter& w, const FuelStopStats& stats);

}  // namespace models
