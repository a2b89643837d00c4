// The checks of a new fuel stop, the paging figures, the statistics summary
// and the JSON writers.
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "internal/handlers/api.h"

namespace handlers {
namespace {

// Calls the request check, the paging helpers, the statistics summary and the JSON writers
// directly, with no server or database behind them. Each rule case takes the passing request built
// here, changes it through a function held in the case, and compares the first message reported
// with the one expected. Because only the first broken rule is reported, some cases break several
// at once to pin the order of the checks. The paging tests run tables of inputs and results, and
// the writer tests compare whole bodies byte for byte, including field order and the closing
// newline.
APIFuelStopRequest ValidRequest() {
  APIFuelStopRequest r;
  r.VehicleID = 1;
  r.Date = "2024-03-01";
  r.StationName = "Shell";
  r.FuelType = "Diesel";
  r.Liters = 40;
  r.PricePerL = 1.5;
  r.TotalPrice = 60;
  return r;
}

struct RuleCase {
  // Becomes part of the test's name, so it must be unique in the list and hold only characters
  // that GoogleTest accepts there, which rules out spaces and dashes.
  std::string name;
  // Runs on a fresh passing request, so a case lists just what differs from it.
  std::function<void(APIFuelStopRequest&)> change;
  std::string message;  // "" when the request passes
};
// Test logs name the case, not its bytes.
void PrintTo(const RuleCase& c, std::ostream* os) {
  *os << c.name;
}

// GoogleTest makes one test out of each RuleCase, so a failing case does not hide the ones after
// it.
class Rules : public testing::TestWithParam<RuleCase> {};

TEST_P(Rules, FirstBrokenRule) {
  APIFuelStopRequest req = ValidRequest();
  GetParam().change(req);
  auto status = validateAPIFuelStopRequest(req);
  if (GetParam().message.empty()) {
    EXPECT_TRUE(status) << status.error().Message();
  } else {
    // The assertion ends the test if the request passed, so the next line reads an error only when
    // there is one.
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().Message(), GetParam().message);
  }
}

// Cases that sit exactly on a limit are paired with cases just past it, for example 500 and 501
// bytes of notes. Moving a limit therefore means changing both cases and the message that quotes
// the number.
INSTANTIATE_TEST_SUITE_P(
    Cases, Rules,
    testing::Values(
        RuleCase{"Valid", [](APIFuelStopRequest&) {}, ""},
        RuleCase{"OnlyVehicleGivenNeedsDate",
                 [](APIFuelStopRequest& r) {
                   // The id is kept aside because the next assignment resets the whole request.
                   // With the vehicle present and all else blank, the date is the next rule to
                   // fail.
                   const auto id = r.VehicleID;
                   r = APIFuelStopRequest{};
                   r.VehicleID = id;
                 },
                 "date is required"},
        RuleCase{"NothingAtAll", [](APIFuelStopRequest& r) { r = APIFuelStopRequest{}; },
                 "vehicle_id is required"},
        RuleCase{"NoStationNoLocation", [](APIFuelStopRequest& r) { r.StationName.clear(); },
                 "station_name or location is required"},
        RuleCase{"LocationAloneIsEnough",
                 [](APIFuelStopRequest& r) {
                   // The station and the location stand in for each other. The case above clears
                   // the station alone and fails, while this one passes because a location is
                   // given.
                   r.StationName.clear();
                   r.Location = "Main St";
                 },
                 ""},
        RuleCase{"NoFuelType", [](APIFuelStopRequest& r) { r.FuelType.clear(); },
                 "fuel_type is required"},
        RuleCase{"ZeroLiters", [](APIFuelStopRequest& r) { r.Liters = 0; },
                 "liters must be greater than 0"},
        RuleCase{"NegativePrice", [](APIFuelStopRequest& r) { r.PricePerL = -1; },
                 "price_per_l must be greater than 0"},
        RuleCase{"ZeroTotal", [](APIFuelStopRequest& r) { r.TotalPrice = 0; },
                 "total_price must be greater than 0"},
        RuleCase{"NegativeOdometer", [](APIFuelStopRequest& r) { r.Odometer = -1; },
                 "odometer cannot be negative"},
        RuleCase{"NegativeTrip", [](APIFuelStopRequest& r) { r.TripLength = -0.5; },
                 "trip_length cannot be negative"},
        RuleCase{"Notes500BytesPass", [](APIFuelStopRequest& r) { r.Notes.assign(500, 'x'); }, ""},
        RuleCase{"Notes501Bytes", [](APIFuelStopRequest& r) { r.Notes.assign(501, 'x'); },
                 "notes cannot be longer than 500 characters"},
        RuleCase{"NotesCountBytesNotLetters",
                 [](APIFuelStopRequest& r) {
                   // A count of letters would give 251 and pass, so the expected message appears
                   // only if the check counts bytes.
                   r.Notes.clear();
                   for (int i = 0; i < 251; ++i) r.Notes += "\xC3\xA9";  // 251 letters, 502 bytes
                 },
                 "notes cannot be longer than 500 characters"},
        RuleCase{"OrderLitersBeforeOdometer",
                 [](APIFuelStopRequest& r) {
                   // Three rules are broken together: no liters, a negative odometer and 600 bytes
                   // of notes. The liters message must win, which fixes that check ahead of the
                   // other two.
                   r.Liters = 0;
                   r.Odometer = -1;
                   r.Notes.assign(600, 'x');
                 },
                 "liters must be greater than 0"},
        RuleCase{"BadDateIsNotARule", [](APIFuelStopRequest& r) { r.Date = "2024/03/01"; }, ""},
        RuleCase{"BoundsPass",
                 [](APIFuelStopRequest& r) {
                   // The upper bounds are inclusive. The total is also not compared with liters
                   // times price: 10000 times 10000 is 100000000, yet a total of 10000000 passes.
                   r.Liters = 10000;
                   r.PricePerL = 10000;
                   r.TotalPrice = 10000000;
                   r.Odometer = 100000000;
                   r.TripLength = 100000;
                 },
                 ""},
        RuleCase{"LitersPastBound", [](APIFuelStopRequest& r) { r.Liters = 1.7e308; },
                 "liters cannot exceed 10000"},
        RuleCase{"PricePastBound", [](APIFuelStopRequest& r) { r.PricePerL = 10000.01; },
                 "price_per_l cannot exceed 10000"},
        RuleCase{"TotalPastBound", [](APIFuelStopRequest& r) { r.TotalPrice = 1e308; },
                 "total_price cannot exceed 10000000"},
        RuleCase{"OdometerPastBound", [](APIFuelStopRequest& r) { r.Odometer = 100000001; },
                 "odometer cannot exceed 100000000"},
        RuleCase{"TripPastBound", [](APIFuelStopRequest& r) { r.TripLength = 100000.5; },
                 "trip_length cannot exceed 100000"},
        RuleCase{"TextsAtTheirBoundPass",
                 [](APIFuelStopRequest& r) {
                   // 255 bytes is the longest text accepted in each of these four fields; the
                   // cases below go past it one field at a time.
                   r.StationName.assign(255, 's');
                   r.Location.assign(255, 'l');
                   r.FuelType.assign(255, 'f');
                   r.Currency.assign(255, 'c');
                 },
                 ""},
        RuleCase{"StationNamePastBound",
                 [](APIFuelStopRequest& r) { r.StationName.assign(256, 's'); },
                 "station_name cannot be longer than 255 characters"},
        RuleCase{"LocationPastBoundInTwoByteLetters",
                 [](APIFuelStopRequest& r) {
                   // 128 letters of two bytes make 256 bytes, one past the bound, although the
                   // letter count is far below 255.
                   r.Location.clear();
                   for (int i = 0; i < 128; ++i) r.Location += "\xC3\xA9";  // 256 bytes
                 },
                 "location cannot be longer than 255 characters"},
        RuleCase{"FuelTypePastBound", [](APIFuelStopRequest& r) { r.FuelType.assign(256, 'f'); },
                 "fuel_type cannot be longer than 255 characters"},
        RuleCase{"CurrencyPastBound",
                 [](APIFuelStopRequest& r) { r.Currency.assign(1 << 20, 'c'); },
                 "currency cannot be longer than 255 characters"},
        RuleCase{"NotesBeforeBounds",
                 [](APIFuelStopRequest& r) {
                   // Both the liters bound and the notes length are broken here. The notes message
                   // is expected, so the length of the notes is checked before the upper bounds of
                   // the numbers.
                   r.Liters = 1e6;
                   r.Notes.assign(501, 'x');
                 },
                 "notes cannot be longer than 500 characters"}),
    [](const testing::TestParamInfo<RuleCase>& info) { return info.param.name; });

TEST(LimitAndOffset, FallBackUnlessValid) {
  // A limit counts only as a whole number from 1 to 1000; anything else gives 50. So 1001 falls
  // back to 50 and is not lowered to 1000. A leading plus sign and leading zeros are accepted,
  // while a leading space, trailing letters, a fraction or a number too large for 64 bits is
  // refused.
  const std::pair<std::string, std::int64_t> limits[] = {
      {"", 50},     {"0", 50},
      {"1001", 50}, {"abc", 50},
      {"-5", 50},   {"1000", 1000},
      {"1", 1},     {"+20", 20},
      {"007", 7},   {"5x", 50},
      {" 5", 50},   {"+-5", 50},
      {"1.5", 50},  {"99999999999999999999", 50}};
  for (const auto& [text, want] : limits) EXPECT_EQ(ParseLimit(text), want) << text;
  // Offsets fall back to 0 and have no upper bound besides the integer type. The largest 64-bit
  // value is kept, and one more becomes 0 instead of sticking at the maximum.
  const std::pair<std::string, std::int64_t> offsets[] = {
      {"", 0},
      {"-5", 0},
      {"x", 0},
      {"0", 0},
      {"100", 100},
      {"+3", 3},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"9223372036854775808", 0}};
  for (const auto& [text, want] : offsets) EXPECT_EQ(ParseOffset(text), want) << text;
}

struct PageCase {
  std::size_t total;
  std::int64_t limit, offset;
  // A half-open range of item positions: end is one past the last item shown, and begin equals end
  // when the page is empty.
  std::size_t begin, end;
  bool hasMore;
  // The current page follows from the offset alone and may exceed the number of pages.
  std::int64_t currentPage, totalPages;
};

TEST(Paging, Figures) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // With 120 items, limit 50 and offset 200, both ends stop at 120, the current page is 200 / 50 +
  // 1 = 5, and the page count is 120 / 50 rounded up, 3. An offset need not be a multiple of the
  // limit: 60 gives page 2. The rows with kMax guard against overflow: at limit 1, adding one to
  // the page would pass the largest value, so the page stays at kMax.
  const PageCase cases[] = {
      {120, 50, 100, 100, 120, false, 3, 3},
      {120, 50, 0, 0, 50, true, 1, 3},
      {120, 50, 50, 50, 100, true, 2, 3},
      {120, 50, 200, 120, 120, false, 5, 3},
      {120, 50, 120, 120, 120, false, 3, 3},
      {0, 50, 0, 0, 0, false, 1, 0},
      {100, 50, 50, 50, 100, false, 2, 2},
      {101, 50, 60, 60, 101, false, 2, 3},
      {10, 1000, 3, 3, 10, false, 1, 1},
      {10, 1, kMax, 10, 10, false, kMax, 10},
      {10, 1000, kMax, 10, 10, false, kMax / 1000 + 1, 1},
  };
  for (const PageCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << c.total << " items, limit " << c.limit << ", offset " << c.offset);
    const PageWindow page = ComputePage(c.total, c.limit, c.offset);
    EXPECT_EQ(page.begin, c.begin);
    EXPECT_EQ(page.end, c.end);
    EXPECT_EQ(page.hasMore, c.hasMore);
    EXPECT_EQ(page.currentPage, c.currentPage);
    EXPECT_EQ(page.totalPages, c.totalPages);
  }
}

TEST(StatsSummary, WithAndWithoutStops) {
  models::FuelStopStats stats;
  stats.TotalStops = 3;
  stats.TotalSpent = 519.6;
  stats.AverageConsumption = 6.25;
  const StatsSummary s = calculateStatsSummary(stats);
  EXPECT_EQ(s.CostPerKm, 0);
  EXPECT_EQ(s.FuelEfficiency, 6.25);
  // These comparisons are exact, so the order of the divisions matters: first by 12, about 43.3,
  // then by 4.33, about 10. Rearranging the arithmetic could change the last bits and fail the
  // test.
  EXPECT_EQ(s.MonthlyAverage, 519.6 / 12);
  EXPECT_EQ(s.WeeklyAverage, 519.6 / 12 / 4.33);
  EXPECT_EQ(s.MostUsedStation, "N/A");
  EXPECT_EQ(s.PreferredFuel, "N/A");

  // With no stops the two names are empty strings, whereas the three stops above give "N/A".
  const StatsSummary none = calculateStatsSummary(models::FuelStopStats{});
  EXPECT_EQ(none.MonthlyAverage, 0);
  EXPECT_EQ(none.WeeklyAverage, 0);
  EXPECT_EQ(none.MostUsedStation, "");
  EXPECT_EQ(none.PreferredFuel, "");
}

TEST(Writers, ErrorBody) {
  Response w;
  // The caller gives just the message and the code; the "error" text in the body is the standard
  // phrase for that status.
  writeJSONError(w, "Vehicle not found", 404);
  EXPECT_EQ(w.status, 404);
  EXPECT_EQ(w.Header("Content-Type"), "application/json");
  EXPECT_EQ(w.body, "{\"error\":\"Not Found\",\"message\":\"Vehicle not found\",\"code\":404}\n");
}

TEST(Writers, EmptyStatsBody) {
  Response w;
  // Left at its defaults to show that zero figures are still written out and a missing last
  // fill-up becomes null.
  StatsResponse stats;
  writeJSONResponse(w, stats, 200);
  EXPECT_EQ(w.body,
            "{\"basic\":{\"total_stops\":0,\"total_liters\":0,\"total_spent\":0,"
            "\"average_price\":0,\"average_consumption\":0,\"last_fillup\":null},"
            "\"summary\":{\"cost_per_km\":0,\"fuel_efficiency\":0,\"monthly_average\":0,"
            "\"weekly_average\":0,\"most_used_station\":\"\",\"preferred_fuel\":\"\"}}\n");
}

TEST(Writers, EmptyListBody) {
  Response w;
  FuelStopListResponse list;
  list.Limit = 50;
  // In order: current page, total pages, items per page. An empty list must appear as [] and not
  // as null, and has zero pages while the current page is still 1.
  list.Pagination = {1, 0, 50};
  writeJSONResponse(w, list, 200);
  EXPECT_EQ(w.body,
            "{\"data\":[],\"total\":0,\"limit\":50,\"offset\":0,\"has_more\":false,"
            "\"pagination\":{\"current_page\":1,\"total_pages\":0,\"per_page\":50}}\n");
}

TEST(Writers, EncodingFailureIsACleanPlain500) {
  Response w;
  // Set beforehand so that the test shows the failure path replacing a content type already in
  // place.
  w.SetHeader("Content-Type", "text/html");
  StatsResponse stats;
  stats.Basic.TotalStops = 1;
  // JSON has no way to write infinity, so encoding this value has to fail.
  stats.Basic.TotalSpent = std::numeric_limits<double>::infinity();
  writeJSONResponse(w, stats, 200);
  EXPECT_EQ(w.status, 500);
  EXPECT_EQ(w.Header("Content-Type"), "text/plain; charset=utf-8");
  // Comparing the whole body also proves that no half-written JSON comes before the error text.
  EXPECT_EQ(w.body, "Internal server error\n");
}

}  // namespace
}  // namespace handlers
