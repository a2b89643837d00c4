/*
 * Checks how the classic application turns a JSON body into a fuel stop form and the form into a
 * record, along with its table definitions and the arithmetic and formatting functions its
 * dashboard template calls. Decoding and conversion are separate steps: the decoder refuses wrong
 * JSON types, while the date is only judged when the form is converted.
 */
#include <gtest/gtest.h>

#include "classic/handler.h"
#include "classic/records.h"
#include "classic/store.h"

namespace {

TEST(ToFuelStop, DateMustBeFourTwoTwoDigits) {
  // Besides wrong shapes, the list holds a well-formed date that does not exist, 30 February, so
  // matching the digits alone is not enough.
  for (const char* bad :
       {"", "2024-02-30", "2024-3-01", "2024-03-1", "01.03.2024", "2024-03-01T00"}) {
    classic::FuelStopForm f;
    f.Date = bad;
    EXPECT_FALSE(f.ToFuelStop(1)) << bad;
  }
  classic::FuelStopForm f;
  f.Date = "2024-02-29";
  // Text is carried over as typed, with no upper-casing or trimming; only an empty currency is
  // replaced, by EUR.
  f.Currency = "sek";
  f.StationName = " spaced ";
  auto s = f.ToFuelStop(7);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->UserID, 7u);
  EXPECT_EQ(s->Date, common::FromCivil(2024, 2, 29));
  EXPECT_EQ(s->Currency, "sek");
  EXPECT_EQ(s->StationName, " spaced ");
  f.Currency = "";
  EXPECT_EQ(f.ToFuelStop(7)->Currency, "EUR");
}

TEST(DecodeFuelStopForm, KeysAnyCaseUnknownIgnoredNullsEmpty) {
  // The stray brace after the object is deliberate: decoding ends with the first complete value,
  // and what follows is not an error.
  auto f = classic::decodeFuelStopForm(
      R"({"Date":"2024-03-01","STATION_NAME":"A","liters":null,"odometer":12,"vehicle_id":"x","price_per_l":1.5} {)");
  ASSERT_TRUE(f) << f.error().Message();
  EXPECT_EQ(f->Date, "2024-03-01");
  EXPECT_EQ(f->StationName, "A");
  EXPECT_EQ(f->Liters, 0);
  EXPECT_EQ(f->Odometer, 12);
  EXPECT_EQ(f->PricePerL, 1.5);
  // A bare null is accepted as a form, unlike an empty body or an array.
  EXPECT_TRUE(classic::decodeFuelStopForm("null"));
}

TEST(DecodeFuelStopForm, WrongTypesAndNonFiniteRefused) {
  // The long odometer value is one above the largest signed 64-bit integer, and 1e400 is beyond
  // the range of a double.
  for (const char* bad : {"", "[]", "\"x\"", R"({"liters":"1"})", R"({"odometer":1.5})",
                          R"({"odometer":9223372036854775808})", R"({"liters":1e400})",
                          R"({"notes":5})", R"({"date":true})", "{\"date\":"}) {
    EXPECT_FALSE(classic::decodeFuelStopForm(bad)) << bad;
  }
}

// As pumpwise's decoder: no byte-order mark, no deep nesting even where the
// value is skipped.
TEST(DecodeFuelStopForm, ByteOrderMarkAndDeepNestingRefused) {
  // The outer object counts as a level too, so 63 brackets make 64 levels, the deepest accepted,
  // and 64 brackets make 65.
  const auto nested = [](int depth) {
    return R"({"date":"2024-03-01","skip":)" + std::string(depth, '[') + std::string(depth, ']') +
           "}";
  };
  EXPECT_FALSE(classic::decodeFuelStopForm("\xEF\xBB\xBF{}"));
  EXPECT_FALSE(classic::decodeFuelStopForm(nested(200000)));
  EXPECT_FALSE(classic::decodeFuelStopForm(nested(64)));
  auto within = classic::decodeFuelStopForm(nested(63));
  ASSERT_TRUE(within) << within.error().Message();
  EXPECT_EQ(within->Date, "2024-03-01");
}

TEST(ClassicTables, UsersAndFuelStopsWithoutVehicles) {
  const auto& tables = classic::ClassicTables();
  ASSERT_EQ(tables.size(), 2u);
  EXPECT_EQ(tables[0].name, "users");
  EXPECT_EQ(tables[0].columns.size(), database::UsersTable().columns.size());
  const auto& stops = tables[1];
  EXPECT_EQ(stops.name, "fuel_stops");
  EXPECT_EQ(stops.column("vehicle_id"), nullptr);
  EXPECT_EQ(stops.columns.size(), 15u);
  ASSERT_EQ(stops.foreignKeys.size(), 1u);
  EXPECT_EQ(stops.foreignKeys[0].refTable, "users");
  ASSERT_EQ(stops.indexes.size(), 1u);
  EXPECT_EQ(stops.indexes[0].column, "user_id");
}

TEST(DashboardFuncs, Arithmetic) {
  const auto funcs = classic::DashboardFuncs();
  auto call = [&](const char* name, double a, double b) {
    return funcs.at(name)({tmpl::Value(a), tmpl::Value(b)})->AsFloat();
  };
  EXPECT_EQ(call("div", 10, 4), 2.5);
  EXPECT_EQ(call("div", 10, 0), 0);
  // Negative zero compares equal to zero, so it takes the same path and gives 0 instead of an
  // infinity.
  EXPECT_EQ(call("div", 10, -0.0), 0);
  EXPECT_EQ(call("mul", 3, 4), 12);
  EXPECT_EQ(call("add", 3, 4), 7);
  EXPECT_EQ(call("sub", 3, 4), -1);
  EXPECT_EQ(funcs.at("FormatPricePerL")({tmpl::Value(1.8), tmpl::Value("EUR")})->AsString(),
            "€1.800");
  EXPECT_EQ(funcs.at("GetCurrencySymbol")({tmpl::Value("xyz")})->AsString(), "xyz");
  // A text operand gives an error result, not a number.
  EXPECT_FALSE(funcs.at("div")({tmpl::Value("a"), tmpl::Value(1.0)}));
  EXPECT_EQ(funcs.size(), 7u);
}

}  // namespace
