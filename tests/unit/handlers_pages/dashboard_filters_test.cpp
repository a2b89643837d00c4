// Reading the dashboard's filters from the query string and applying them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/common/time.h"
#include "internal/handlers/dashboard_filters.h"

namespace handlers {
namespace {

// The query is stored as it would stand in the address, still encoded, so the code under test does
// the decoding.
Request WithQuery(std::string query) {
  Request r;
  r.method = "GET";
  r.path = "/dashboard";
  r.raw_query = std::move(query);
  return r;
}

models::FuelStop Stop(std::uint64_t vehicle, std::string fuel, common::Time date) {
  models::FuelStop s;
  s.VehicleID = vehicle;
  s.FuelType = std::move(fuel);
  s.Date = date;
  return s;
}

TEST(ReadDashboardFilters, KeepsWhatCanBeReadAndDropsTheRest) {
  struct Case {
    std::string query;
    std::uint64_t vehicle;
    std::string fuel, from, to, period;
  };
  // A value that cannot be used empties its own field and leaves the others alone: vehicle_id=abc
  // still keeps LPG and the end date. 2024-02-30 is no calendar day, 2024-2-1 lacks its zeros,
  // 4294967296 is one past 32 bits, and fuel names and periods are case-sensitive. Of a repeated
  // key the first value wins.
  const Case cases[] = {
      {"", 0, "", "", "", ""},
      {"vehicle_id=3&fuel_type=Super+E5&date_from=2024-01-01&date_to=2024-02-29&period=90", 3,
       "Super E5", "2024-01-01", "2024-02-29", "90"},
      {"vehicle_id=-1&fuel_type=Kerosene&date_from=2024-02-30&date_to=2024-2-1&period=7", 0, "", "",
       "", ""},
      {"vehicle_id=4294967296&fuel_type=diesel&date_from=%20&period=ALL", 0, "", "", "", ""},
      {"vehicle_id=abc&fuel_type=LPG&date_to=2023-12-31&period=all", 0, "LPG", "", "2023-12-31",
       "all"},
      {"vehicle_id=7&vehicle_id=8", 7, "", "", "", ""},
  };
  for (const Case& c : cases) {
    const pages::DashboardFilters f = readDashboardFilters(WithQuery(c.query));
    EXPECT_EQ(f.vehicleID, c.vehicle) << c.query;
    EXPECT_EQ(f.fuelType, c.fuel) << c.query;
    EXPECT_EQ(f.dateFrom, c.from) << c.query;
    EXPECT_EQ(f.dateTo, c.to) << c.query;
    EXPECT_EQ(f.period, c.period) << c.query;
  }
  // The period only affects counting, so on its own it does not narrow the list.
  EXPECT_FALSE(readDashboardFilters(WithQuery("period=30")).NarrowsStops());
  EXPECT_TRUE(readDashboardFilters(WithQuery("date_to=2024-01-01")).NarrowsStops());
}

TEST(FilterStops, EveryFilterMustMatchAndDatesAreInclusive) {
  const std::vector<models::FuelStop> stops = {
      Stop(1, "Diesel", common::FromCivil(2024, 3, 1, 23, 59)),
      Stop(2, "LPG", common::FromCivil(2024, 2, 1)),
      Stop(1, "Diesel", common::FromCivil(2024, 1, 31)),
      // Its own offset decides the day: 2024-02-01 01:00 at +02:00.
      Stop(1, "LPG", common::FromCivil(2024, 2, 1, 1, 0, 0, 0, 7200)),
  };
  struct Case {
    std::uint64_t vehicle;
    std::string fuel, from, to;
    std::vector<std::size_t> want;
  };
  // A vehicle of 0 and empty strings switch a filter off; want holds indexes into stops, in their
  // original order. The last stop is 2024-01-31 23:00 in UTC, yet it passes a start date of
  // 2024-02-01 because its local day counts. The 23:59 stop shows that the end date covers its
  // whole day, and a reversed range matches nothing.
  const Case cases[] = {
      {0, "", "", "", {0, 1, 2, 3}},
      {1, "", "", "", {0, 2, 3}},
      {99, "", "", "", {}},
      {0, "LPG", "", "", {1, 3}},
      {1, "LPG", "", "", {3}},
      {0, "", "2024-02-01", "", {0, 1, 3}},
      {0, "", "", "2024-02-01", {1, 2, 3}},
      {0, "", "2024-02-01", "2024-02-01", {1, 3}},
      {0, "", "2024-03-01", "2024-03-01", {0}},
      {0, "", "2024-03-02", "2024-01-01", {}},
  };
  for (const Case& c : cases) {
    pages::DashboardFilters filters;
    filters.vehicleID = c.vehicle;
    filters.fuelType = c.fuel;
    filters.dateFrom = c.from;
    filters.dateTo = c.to;
    const std::vector<models::FuelStop> got = filterStops(stops, filters);
    // Fatal, so that the loop below cannot index past the end of c.want.
    ASSERT_EQ(got.size(), c.want.size()) << c.vehicle << c.fuel << c.from << c.to;
    for (std::size_t i = 0; i < got.size(); ++i) {
      // The four dates all differ, so the date alone identifies the stop.
      EXPECT_EQ(got[i].Date, stops[c.want[i]].Date);
    }
  }
}

// Today is day one: 30 days back from 31 May start on 2 May, and 90 days start on 3 March (31 in
// May, 30 in April, 29 in March). Whole days count, so the midnight stop of 2 May is in although
// now is 18:00.
TEST(CountInPeriod, LastDaysIncludeTodayAndLaterDates) {
  const common::Time now = common::FromCivil(2024, 5, 31, 18, 0);
  const std::vector<models::FuelStop> stops = {
      Stop(1, "Diesel", common::FromCivil(2024, 6, 2)),   // later than today
      Stop(1, "Diesel", common::FromCivil(2024, 5, 31)),  // today
      Stop(1, "Diesel", common::FromCivil(2024, 5, 2)),   // the 30th day back
      Stop(1, "Diesel", common::FromCivil(2024, 5, 1)),   // the 31st
      Stop(1, "Diesel", common::FromCivil(2024, 3, 3)),   // the 90th
      Stop(1, "Diesel", common::FromCivil(2024, 3, 2)),   // the 91st
  };
  EXPECT_EQ(countInPeriod(stops, "30", now), 3);
  EXPECT_EQ(countInPeriod(stops, "90", now), 5);
  EXPECT_EQ(countInPeriod(stops, "all", now), 6);
  // An empty period counts everything, just like "all".
  EXPECT_EQ(countInPeriod(stops, "", now), 6);
  EXPECT_EQ(countInPeriod({}, "30", now), 0);
}

}  // namespace
}  // namespace handlers
