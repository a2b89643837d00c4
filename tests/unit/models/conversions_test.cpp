/*
 * Converts filled-in forms to fuel stop, vehicle and user records and compares the fields one by
 * one. SampleForm supplies a valid stop form; tests alter a single field of it, so a failure
 * points to that field. Stop and user conversions return a result that can hold an error, while
 * the vehicle conversion returns the record directly.
 */
#include <gtest/gtest.h>

#include "internal/models/models.h"

namespace models {
namespace {

FuelStopForm SampleForm() {
  FuelStopForm f;
  f.Date = "2024-03-01";
  f.VehicleID = 7;
  f.StationName = "Shell";
  f.Location = "";
  f.FuelType = "Diesel";
  f.Liters = 40;
  f.PricePerL = 1.789;
  f.TotalPrice = 71.56;
  f.Currency = "usd";
  f.Odometer = 123456;
  f.TripLength = 650.5;
  f.Notes = "full tank";
  return f;
}

TEST(ToFuelStop, CopiesFieldsAndParsesTheDay) {
  // Taken before the conversion, so the CreatedAt check needs no fixed clock: the stamp may equal
  // this moment but not precede it.
  const common::Time before = common::Now();
  auto stop = SampleForm().ToFuelStop(42);
  ASSERT_TRUE(stop) << stop.error().Message();
  EXPECT_EQ(stop->ID, 0u);
  EXPECT_EQ(stop->UserID, 42u);
  EXPECT_EQ(stop->VehicleID, 7u);
  EXPECT_EQ(common::FormatRFC3339(stop->Date), "2024-03-01T00:00:00Z");
  EXPECT_EQ(stop->StationName, "Shell");
  EXPECT_EQ(stop->Location, "");  // the handlers fill it, not the conversion
  EXPECT_EQ(stop->FuelType, "Diesel");
  EXPECT_EQ(stop->Liters, 40);
  EXPECT_EQ(stop->PricePerL, 1.789);
  EXPECT_EQ(stop->TotalPrice, 71.56);
  EXPECT_EQ(stop->Currency, "usd");  // no case change
  EXPECT_EQ(stop->Odometer, 123456);
  EXPECT_EQ(stop->TripLength, 650.5);
  EXPECT_EQ(stop->Notes, "full tank");
  EXPECT_GE(stop->CreatedAt, before);
  EXPECT_GE(stop->UpdatedAt, stop->CreatedAt);
  EXPECT_TRUE(stop->Vehicle.CreatedAt.IsZero());
}

TEST(ToFuelStop, EmptyCurrencyBecomesEuro) {
  FuelStopForm f = SampleForm();
  f.Currency = "";
  EXPECT_EQ(f.ToFuelStop(1)->Currency, "EUR");
}

TEST(ToFuelStop, RefusesDatesOutsideTheDayForm) {
  // These break either the layout or the calendar: 2024-02-30 and month 13 don't exist, and 2023
  // has no 29 February.
  for (const char* date : {"2024-3-1", "01.03.2024", "2024-02-30", "", "2024-03-01T00:00:00Z",
                           "2023-02-29", "24-03-01", "2024-13-01"}) {
    FuelStopForm f = SampleForm();
    f.Date = date;
    auto stop = f.ToFuelStop(1);
    EXPECT_FALSE(stop) << date;
    if (!stop) {
      // The message must quote the refused text. For the empty date this holds trivially, as
      // searching for an empty string gives 0.
      EXPECT_NE(stop.error().Message().find(date), std::string::npos) << date;
    }
  }
  FuelStopForm leap = SampleForm();
  leap.Date = "2024-02-29";
  EXPECT_TRUE(leap.ToFuelStop(1));
}

TEST(ToVehicle, CopiesEveryFieldUnchecked) {
  // An empty name and a year of -3 pass unchanged, so callers get no validation here.
  VehicleForm f{"", "VW", "Golf", -3, "B-XY 1", "Super E5", "n", true};
  const Vehicle v = f.ToVehicle(9);
  EXPECT_EQ(v.ID, 0u);
  EXPECT_EQ(v.UserID, 9u);
  EXPECT_EQ(v.Name, "");
  EXPECT_EQ(v.Make, "VW");
  EXPECT_EQ(v.Model, "Golf");
  EXPECT_EQ(v.Year, -3);
  EXPECT_EQ(v.LicensePlate, "B-XY 1");
  EXPECT_EQ(v.FuelType, "Super E5");
  EXPECT_EQ(v.Notes, "n");
  EXPECT_TRUE(v.IsActive);
  EXPECT_FALSE(v.CreatedAt.IsZero());
}

TEST(ToUser, CopiesThePlainPasswordAndDefaultsTheCurrency) {
  // The fourth value differs from the password and the conversion still succeeds, so it doesn't
  // compare the two.
  UserRegistrationForm f{"anna", "anna@example.org", "secret123", "other", ""};
  auto u = f.ToUser();
  ASSERT_TRUE(u);
  EXPECT_EQ(u->Username, "anna");
  EXPECT_EQ(u->Email, "anna@example.org");
  EXPECT_EQ(u->Password, "secret123");
  EXPECT_EQ(u->PasswordHash, "");
  EXPECT_EQ(u->BaseCurrency, "EUR");
  EXPECT_FALSE(u->CreatedAt.IsZero());
  f.BaseCurrency = "CHF";
  EXPECT_EQ(f.ToUser()->BaseCurrency, "CHF");
}

}  // namespace
}  // namespace models
