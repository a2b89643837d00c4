/*
 * Pins the JSON text of the model types: key order, number format, escaping and the keys that are
 * left out. A record goes through the Json helper, and the result is compared whole or searched
 * for a part. The helper turns an encoding failure into a string starting with "ERROR: ", so
 * output and failures are tested the same way. SampleStop and kZeroVehicle are shared between
 * tests, so a change to either shifts several expected texts.
 */
#include <gtest/gtest.h>

#include <limits>

#include "internal/models/models.h"

namespace models {
namespace {

template <typename T>
std::string Json(const T& value) {
  common::JsonWriter w;
  WriteJSON(w, value);
  // Finish is called on an rvalue and so has to come after the last write.
  auto out = std::move(w).Finish();
  return out ? *out : "ERROR: " + out.error().Message();
}

constexpr const char* kZeroVehicle =
    R"({"id":0,"user_id":0,"name":"","make":"","model":"","year":0,"license_plate":"",)"
    R"("fuel_type":"","notes":"","is_active":false,"created_at":"0001-01-01T00:00:00Z",)"
    R"("updated_at":"0001-01-01T00:00:00Z"})";

FuelStop SampleStop() {
  FuelStop s;
  s.ID = 3;
  s.UserID = 1;
  s.VehicleID = 2;
  s.Date = common::FromCivil(2024, 3, 1);
  s.StationName = "Aral <A&B>";
  s.Location = "Berlin";
  s.FuelType = "Diesel";
  s.Liters = 40.0;
  s.PricePerL = 1.789;
  s.TotalPrice = 71.56;
  s.Currency = "EUR";
  s.Odometer = 120000;
  // Small enough for exponent form: it is written as 1e-7, with no padding zero in the exponent.
  s.TripLength = 0.0000001;
  s.Notes = "";
  // Half a second and an offset of 7200 seconds, expected as 10:00:00.5+02:00: the hour is local
  // and the fraction drops its trailing zeros.
  s.CreatedAt = common::FromCivil(2024, 3, 1, 10, 0, 0, 500'000'000, 7200);
  s.UpdatedAt = common::FromCivil(2024, 3, 1, 8, 0, 0);
  return s;
}

TEST(Json, FuelStopInFieldOrderWithZeroVehicle) {
  EXPECT_EQ(Json(SampleStop()),
            std::string(R"({"id":3,"user_id":1,"vehicle_id":2,"vehicle":)") + kZeroVehicle +
                R"(,"date":"2024-03-01T00:00:00Z","station_name":"Aral \u003cA\u0026B\u003e",)"
                R"("location":"Berlin","fuel_type":"Diesel","liters":40,"price_per_l":1.789,)"
                R"("total_price":71.56,"currency":"EUR","odometer":120000,"trip_length":1e-7,)"
                R"("notes":"","created_at":"2024-03-01T10:00:00.5+02:00",)"
                R"("updated_at":"2024-03-01T08:00:00Z"})");
}

TEST(Json, UserHidesPasswordsAndLeavesOutEmptyLists) {
  User u;
  u.ID = 5;
  u.Username = "anna";
  u.Email = "a@example.org";
  u.Password = "plain-secret";
  u.PasswordHash = "$2b$10$hash";
  u.BaseCurrency = "EUR";
  const std::string zero =
      R"(,"created_at":"0001-01-01T00:00:00Z","updated_at":"0001-01-01T00:00:00Z"})";
  EXPECT_EQ(Json(u),
            R"({"id":5,"username":"anna","email":"a@example.org","base_currency":"EUR")" + zero);
  u.Vehicles.push_back(Vehicle{});
  const std::string with_list = Json(u);
  EXPECT_NE(with_list.find(std::string(R"("vehicles":[)") + kZeroVehicle + "]"), std::string::npos);
  EXPECT_EQ(with_list.find("fuel_stops"), std::string::npos);
  // This word and the next occur in the values set above, so a leak under whatever key would be
  // found.
  EXPECT_EQ(with_list.find("secret"), std::string::npos);
  EXPECT_EQ(with_list.find("hash"), std::string::npos);
}

TEST(Json, VehicleListsItsStopsOnlyWhenThereAreSome) {
  Vehicle v;
  v.IsActive = true;
  v.Year = 2019;
  EXPECT_EQ(Json(v).find("fuel_stops"), std::string::npos);
  v.FuelStops.push_back(SampleStop());
  const std::string out = Json(v);
  // The list stands right after is_active, ahead of the two timestamps.
  EXPECT_NE(out.find(R"("is_active":true,"fuel_stops":[{"id":3,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("year":2019)"), std::string::npos);
}

TEST(Json, StatsWithAndWithoutLastFillup) {
  FuelStopStats stats;
  stats.TotalStops = 2;
  stats.TotalLiters = 80.5;
  stats.TotalSpent = 1e21;
  stats.AveragePrice = 1.7;
  stats.AverageConsumption = 0;
  EXPECT_EQ(Json(stats),
            R"({"total_stops":2,"total_liters":80.5,"total_spent":1e+21,"average_price":1.7,)"
            R"("average_consumption":0,"last_fillup":null})");
  stats.LastFillup = SampleStop();
  EXPECT_NE(Json(stats).find(R"("last_fillup":{"id":3,"user_id":1,"vehicle_id":2,"vehicle":{)"),
            std::string::npos);
}

TEST(Json, NonFiniteFloatIsAnEncodingError) {
  FuelStop s = SampleStop();
  // JSON has no notation for NaN, so the writer has to report an error.
  s.Liters = std::numeric_limits<double>::quiet_NaN();
  // With position 0, rfind can match only at the start, which makes this a starts-with test.
  EXPECT_EQ(Json(s).rfind("ERROR: ", 0), 0u);
}

}  // namespace
}  // namespace models
