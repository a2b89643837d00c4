/*
 * Turns form records into user, vehicle and fuel stop records, and checks a password against a
 * user's hash. The conversions copy field by field and leave ID at 0. Finished records get both
 * times from the clock, and an empty currency becomes the default. Of the conversions, the fuel
 * stop's alone can fail, on its date.
 */
#include "internal/common/password.h"
#include "internal/models/models.h"

namespace models {
namespace {

constexpr std::string_view kDefaultCurrency = "EUR";

std::string OrDefaultCurrency(const std::string& code) {
  return code.empty() ? std::string(kDefaultCurrency) : code;
}

}  // namespace

common::Result<FuelStop> FuelStopForm::ToFuelStop(Id user_id) const {
  // The date is parsed first, so a bad one returns its error before any field is copied.
  auto day = common::ParseDate(Date);
  if (!day) return common::Fail(day.error());
  FuelStop stop = FieldsAsStop(user_id);
  stop.Date = *day;
  stop.CreatedAt = common::Now();
  stop.UpdatedAt = common::Now();
  return stop;
}

FuelStop FuelStopForm::FieldsAsStop(Id user_id) const {
  FuelStop stop;
  stop.UserID = user_id;
  stop.VehicleID = VehicleID;
  stop.StationName = StationName;
  stop.Location = Location;
  stop.FuelType = FuelType;
  stop.Liters = Liters;
  stop.PricePerL = PricePerL;
  stop.TotalPrice = TotalPrice;
  stop.Currency = OrDefaultCurrency(Currency);
  stop.Odometer = Odometer;
  stop.TripLength = TripLength;
  stop.Notes = Notes;
  return stop;
}

Vehicle VehicleForm::ToVehicle(Id user_id) const {
  Vehicle v;
  v.UserID = user_id;
  v.Name = Name;
  v.Make = Make;
  v.Model = Model;
  v.Year = Year;
  v.LicensePlate = LicensePlate;
  v.FuelType = FuelType;
  v.Notes = Notes;
  v.IsActive = IsActive;
  v.CreatedAt = common::Now();
  v.UpdatedAt = common::Now();
  return v;
}

common::Result<User> UserRegistrationForm::ToUser() const {
  User u;
  u.Username = Username;
  u.Email = Email;
  // The password is copied as typed and PasswordHash stays empty; ConfirmPassword is not compared
  // here.
  u.Password = Password;
  u.BaseCurrency = OrDefaultCurrency(BaseCurrency);
  u.CreatedAt = common::Now();
  u.UpdatedAt = common::Now();
  return u;
}

bool CheckPassword(const User* user, std::string_view password) {
  // The null test must come first, because the later tests read through the pointer.
  if (user == nullptr || password.empty() || user->PasswordHash.empty()) return false;
  return common::ComparePassword(user->PasswordHash, password);
}

}  // namespace models
