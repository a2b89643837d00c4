// The decoder of a new fuel stop's body: what it reads, what it refuses.
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "internal/handlers/api.h"

namespace handlers {
namespace {

struct ReadCase {
  // This becomes part of the test's name, so it may hold only letters, digits and underscores and
  // must be unique within the suite.
  std::string name;
  std::string body;
  // Runs only once decoding has succeeded, so it can compare fields without looking at an error
  // first.
  std::function<void(const APIFuelStopRequest&)> check;
};
// Test logs name the case, not its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class DecodeReads : public testing::TestWithParam<ReadCase> {};

TEST_P(DecodeReads, Body) {
  auto req = DecodeAPIFuelStopRequest(GetParam().body);
  // Stops the test on a refusal, because the next line reads the decoded value.
  ASSERT_TRUE(req) << req.error().Message();
  GetParam().check(*req);
}

// The adjacent literals join into one JSON object that sets all twelve fields checked by the
// EveryField case.
const char kFullBody[] =
    R"({"vehicle_id":7,"date":"2024-03-01","station_name":"Shell","location":"Main St",)"
    R"("fuel_type":"Diesel","liters":40.5,"price_per_l":1.799,"total_price":72.86,)"
    R"("currency":"USD","odometer":120345,"trip_length":612.3,"notes":"full tank"})";

INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeReads,
    testing::Values(
        ReadCase{"EveryField", kFullBody,
                 [](const APIFuelStopRequest& r) {
                   EXPECT_EQ(r.VehicleID, 7u);
                   EXPECT_EQ(r.Date, "2024-03-01");
                   EXPECT_EQ(r.StationName, "Shell");
                   EXPECT_EQ(r.Location, "Main St");
                   EXPECT_EQ(r.FuelType, "Diesel");
                   EXPECT_EQ(r.Liters, 40.5);
                   // The comparison is exact, so the decoder must round a decimal to the same
                   // double as the compiler does for this literal.
                   EXPECT_EQ(r.PricePerL, 1.799);
                   EXPECT_EQ(r.TotalPrice, 72.86);
                   EXPECT_EQ(r.Currency, "USD");
                   EXPECT_EQ(r.Odometer, 120345);
                   EXPECT_EQ(r.TripLength, 612.3);
                   EXPECT_EQ(r.Notes, "full tank");
                 }},
        ReadCase{"KeysWithoutRegardToCase",
                 R"({"VEHICLE_ID":3,"Station_Name":"A","fUEL_tYPE":"E10","Liters":2})",
                 [](const APIFuelStopRequest& r) {
                   EXPECT_EQ(r.VehicleID, 3u);
                   EXPECT_EQ(r.StationName, "A");
                   EXPECT_EQ(r.FuelType, "E10");
                   EXPECT_EQ(r.Liters, 2);
                 }},
        ReadCase{"LongSFoldsToS", "{\"\xC5\xBFtation_name\":\"x\"}",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.StationName, "x"); }},
        ReadCase{"EscapedKey", R"({"\u0073tation_name":"x"})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.StationName, "x"); }},
        ReadCase{"UnknownKeysOfAnyShapeSkipped",
                 R"({"extra":{"liters":"x","a":[1,{"b":null},true]},"list":[[]],"vehicle_id":2})",
                 [](const APIFuelStopRequest& r) {
                   EXPECT_EQ(r.VehicleID, 2u);
                   // The nested object also has a liters key, with a string in it. It must neither
                   // set this field nor raise a type error, since only keys of the outer object
                   // count.
                   EXPECT_EQ(r.Liters, 0);
                 }},
        ReadCase{"NestingUpToTheLimitSkipped",
                 R"({"x":)" + std::string(63, '[') + std::string(63, ']') + R"(,"vehicle_id":3})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.VehicleID, 3u); }},
        ReadCase{"NullLeavesZero", R"({"liters":null,"date":null,"vehicle_id":null})",
                 [](const APIFuelStopRequest& r) {
                   // Null is accepted for a number, a string and an id, and leaves the field as it
                   // was. That is zero or empty here, but in the next case an earlier 5 survives a
                   // later null.
                   EXPECT_EQ(r.Liters, 0);
                   EXPECT_EQ(r.Date, "");
                   EXPECT_EQ(r.VehicleID, 0u);
                 }},
        ReadCase{"NullAfterValueKeepsIt", R"({"liters":5,"LITERS":null})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.Liters, 5); }},
        ReadCase{"LaterKeyWins", R"({"date":"a","DATE":"b"})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.Date, "b"); }},
        ReadCase{"TopLevelNullIsAllZero", "null",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.VehicleID, 0u); }},
        ReadCase{"EmptyObject", " \r\n\t{}",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.Date, ""); }},
        ReadCase{"OnlyFirstValueRead", R"({"vehicle_id":1} {"vehicle_id":2} not json at all)",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.VehicleID, 1u); }},
        ReadCase{"IntegerIntoFloat", R"({"liters":10,"trip_length":-3})",
                 [](const APIFuelStopRequest& r) {
                   // A number without a fraction is fine for a floating-point field. The negative
                   // trip length is read as it stands, because the decoder looks at types and
                   // ranges of representation, and validateAPIFuelStopRequest refuses the sign
                   // later.
                   EXPECT_EQ(r.Liters, 10);
                   EXPECT_EQ(r.TripLength, -3);
                 }},
        ReadCase{"NegativeZeroFloatKeepsSign", R"({"trip_length":-0})",
                 [](const APIFuelStopRequest& r) { EXPECT_TRUE(std::signbit(r.TripLength)); }},
        ReadCase{"UnderflowIsZero", R"({"liters":1e-999})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.Liters, 0); }},
        ReadCase{"ExponentFloat", R"({"total_price":1.5E2})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.TotalPrice, 150); }},
        ReadCase{"NegativeOdometerReadForTheRules", R"({"odometer":-5})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.Odometer, -5); }},
        ReadCase{"OdometerNegativeZero", R"({"odometer":-0})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.Odometer, 0); }},
        ReadCase{"LargestIds",
                 R"({"vehicle_id":18446744073709551615,"odometer":-9223372036854775808})",
                 [](const APIFuelStopRequest& r) {
                   // These are the largest unsigned and the smallest signed 64-bit values. A
                   // double has too few bits to hold the first exactly, so ids must be read as
                   // integers. The value one above each type's maximum is among the refused bodies
                   // below.
                   EXPECT_EQ(r.VehicleID, std::numeric_limits<std::uint64_t>::max());
                   EXPECT_EQ(r.Odometer, std::numeric_limits<std::int64_t>::min());
                 }},
        ReadCase{"StringEscapes", R"({"notes":"a\u0026b \"q\" \n \u00e9"})",
                 [](const APIFuelStopRequest& r) { EXPECT_EQ(r.Notes, "a&b \"q\" \n \xC3\xA9"); }}),
    [](const testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// These cases ask for a refusal with some message, and leave its wording open.
struct RefuseCase {
  std::string name;
  // Some bodies hold raw bytes that JSON text may not contain, such as 0x01 or a lone 0xFF inside
  // a string. They must be refused, not replaced or passed on.
  std::string body;
};
// Test logs name the case, not its bytes.
void PrintTo(const RefuseCase& c, std::ostream* os) { *os << c.name; }

// A second fixture is needed because a parameterized fixture has one parameter type.
class DecodeRefuses : public testing::TestWithParam<RefuseCase> {};

TEST_P(DecodeRefuses, Body) {
  auto req = DecodeAPIFuelStopRequest(GetParam().body);
  EXPECT_FALSE(req) << GetParam().body;
  // EXPECT_FALSE does not end the test, so the error is read only when there is one.
  if (!req) {
    EXPECT_FALSE(req.error().Message().empty());
  }
}

// Integer fields refuse a fraction or an exponent even when the value is whole, as in 1.0 and 1e2.
// The unsigned vehicle_id also refuses -0, which odometer takes as 0. A float too large for a
// double is an error, while one too small is read as zero. One bad field fails the whole body,
// even after good ones. With 64 arrays inside the object the depth is 65, one past the limit, and
// the case with 200000 arrays must end in an error, not in an exhausted stack, although its key is
// unknown.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeRefuses,
    testing::Values(
        RefuseCase{"Empty", ""}, RefuseCase{"OnlySpace", "  \n"},
        RefuseCase{"NotJSON", "vehicle_id=1"}, RefuseCase{"Unclosed", R"({"vehicle_id":1)"},
        RefuseCase{"TrailingComma", R"({"vehicle_id":1,})"},
        RefuseCase{"SingleQuotes", "{'vehicle_id':1}"}, RefuseCase{"Comment", "{/* x */}"},
        RefuseCase{"ByteOrderMark", "\xEF\xBB\xBF{}"}, RefuseCase{"TopLevelArray", "[]"},
        RefuseCase{"TopLevelString", R"("x")"}, RefuseCase{"TopLevelNumber", "42"},
        RefuseCase{"TopLevelBool", "true"}, RefuseCase{"VehicleIdString", R"({"vehicle_id":"1"})"},
        RefuseCase{"VehicleIdFraction", R"({"vehicle_id":1.5})"},
        RefuseCase{"VehicleIdWholeFraction", R"({"vehicle_id":1.0})"},
        RefuseCase{"VehicleIdExponent", R"({"vehicle_id":1e2})"},
        RefuseCase{"VehicleIdNegative", R"({"vehicle_id":-1})"},
        RefuseCase{"VehicleIdNegativeZero", R"({"vehicle_id":-0})"},
        RefuseCase{"VehicleIdTooLarge", R"({"vehicle_id":18446744073709551616})"},
        RefuseCase{"OdometerFraction", R"({"odometer":1.5})"},
        RefuseCase{"OdometerTooLarge", R"({"odometer":9223372036854775808})"},
        RefuseCase{"OdometerString", R"({"odometer":"5"})"},
        RefuseCase{"LitersString", R"({"liters":"5"})"},
        RefuseCase{"LitersOverflow", R"({"liters":1e999})"},
        RefuseCase{"PriceNegativeOverflow", R"({"price_per_l":-1e999})"},
        RefuseCase{"LitersNaNWord", R"({"liters":NaN})"},
        RefuseCase{"LitersBool", R"({"liters":true})"},
        RefuseCase{"LitersArray", R"({"liters":[1]})"},
        RefuseCase{"LitersObject", R"({"liters":{}})"},
        RefuseCase{"DateNumber", R"({"date":20240301})"},
        RefuseCase{"CaseFoldedKeyStillTyped", R"({"NOTES":5})"},
        RefuseCase{"BadEscape", R"({"notes":"\x"})"},
        RefuseCase{"RawControlCharacter", "{\"notes\":\"a\x01\"}"},
        RefuseCase{"InvalidUTF8", "{\"notes\":\"\xFF\"}"},
        RefuseCase{"TypeErrorAfterGoodFields", R"({"vehicle_id":1,"trip_length":"far"})"},
        RefuseCase{"DeepNestingUnderSkippedKey",
                   R"({"x":)" + std::string(200000, '[') + std::string(200000, ']') + "}"},
        RefuseCase{"NestingOneLevelPastTheLimit",
                   R"({"x":)" + std::string(64, '[') + std::string(64, ']') + "}"}),
    [](const testing::TestParamInfo<RefuseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace handlers
