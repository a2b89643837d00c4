/*
 * Pins down how values look in the database file and how they are read back. Times are formatted
 * to text and parsed from several accepted forms, with the zero time as the answer to unusable
 * text. The fixture tests then inspect raw cells through a second path to the file, showing that
 * whole floats become integers, booleans become 0 or 1, and rows written by other programs still
 * load.
 */
#include <gtest/gtest.h>

#include "internal/common/time.h"
#include "internal/database/stored_values.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

TEST(StoredTime, Format) {
  // The civil fields are local to the offset given in seconds, and the text keeps that offset:
  // 7200 is +02:00 and -19800 is -05:30. Trailing zeros of the fraction are dropped, so 500000000
  // ns becomes .5 and a whole second has no fraction.
  EXPECT_EQ(FormatStoredTime(common::FromCivil(2024, 3, 1)), "2024-03-01 00:00:00+00:00");
  EXPECT_EQ(FormatStoredTime(common::FromCivil(2024, 5, 1, 14, 3, 22, 123456789, 7200)),
            "2024-05-01 14:03:22.123456789+02:00");
  EXPECT_EQ(
      FormatStoredTime(common::FromCivil(2024, 5, 1, 14, 3, 22, 500000000, -(5 * 3600 + 1800))),
      "2024-05-01 14:03:22.5-05:30");
  EXPECT_EQ(FormatStoredTime(common::Time{}), "0001-01-01 00:00:00+00:00");
}

// The offset is checked separately because comparing two times compares the instant only:
// 14:30:45+02:00 equals 12:30:45 UTC.
struct ReadCase {
  const char* text;
  common::Time want;
  std::int32_t offset;
};

TEST(StoredTime, EveryStoredFormReadsBack) {
  const common::Time noon = common::FromCivil(2024, 3, 1, 12, 30, 45);
  const common::Time frac = common::FromCivil(2024, 3, 1, 12, 30, 45, 120000000);
  // The separator may be a space or T, and seconds, fraction and offset may be missing; a missing
  // offset means UTC. Twelve fraction digits come back as the nine that nanoseconds can hold.
  const ReadCase cases[] = {
      {"2024-03-01 12:30:45+00:00", noon, 0},
      {"2024-03-01 14:30:45+02:00", noon, 7200},
      {"2024-03-01 14:30:45.12+02:00", frac, 7200},
      {"2024-03-01T14:30:45.12+02:00", frac, 7200},
      {"2024-03-01 12:30:45.12", frac, 0},
      {"2024-03-01T12:30:45.12", frac, 0},
      {"2024-03-01T12:30:45Z", noon, 0},
      {"2024-03-01 12:30:45", noon, 0},
      {"2024-03-01 12:30", common::FromCivil(2024, 3, 1, 12, 30), 0},
      {"2024-03-01T12:30", common::FromCivil(2024, 3, 1, 12, 30), 0},
      {"2024-03-01", common::FromCivil(2024, 3, 1), 0},
      {"2024-03-01Z", common::FromCivil(2024, 3, 1), 0},
      {"2024-03-01 12:30:45.123456789123+00:00",
       common::FromCivil(2024, 3, 1, 12, 30, 45, 123456789), 0},
  };
  for (const ReadCase& c : cases) {
    const common::Time got = ParseStoredTime(c.text);
    EXPECT_EQ(got, c.want) << c.text;
    EXPECT_EQ(got.offset, c.offset) << c.text;
  }
}

TEST(StoredTime, AnythingElseIsTheZeroTime) {
  // The rejected forms include near misses: a day that February lacks, hour 25, a space before the
  // offset, an hour without minutes, and a dot with no digits after it.
  for (const char* text : {"", "2024-3-1", "01.03.2024", "2024-02-30", "2024-03-01 25:00",
                           "2024-03-01 12:30:45 +02:00", "2024-03-01 12", "2024-03-01ZZ",
                           "yesterday", "2024-03-01 12:30:45."}) {
    EXPECT_TRUE(ParseStoredTime(text).IsZero()) << text;
  }
}

TEST_F(Fixture, WholeFloatsAreStoredAsIntegersAndReadBackAsFloats) {
  const models::Id user = AddUser("ann");
  const models::Id vehicle = AddVehicle(user, "Golf");
  models::FuelStop s = Stop(user, vehicle);
  s.Liters = 40.0;
  s.PricePerL = 1.659;
  const models::Id id = AddStop(s);
  // typeof shows the storage class of the cell. The reader must therefore accept an integer where
  // the model has a double.
  EXPECT_EQ(Cell(path, "SELECT typeof(liters) || ' ' || liters FROM fuel_stops"), "integer 40");
  EXPECT_EQ(Cell(path, "SELECT typeof(price_per_l) FROM fuel_stops"), "real");
  auto read = db->GetFuelStopByID(id, user);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->Liters, 40.0);
  EXPECT_EQ((*read)->PricePerL, 1.659);
  EXPECT_EQ(Cell(path, "SELECT date FROM fuel_stops"), "2024-03-01 00:00:00+00:00");
  EXPECT_EQ((*read)->Date, common::FromCivil(2024, 3, 1));
  EXPECT_EQ(Cell(path, "SELECT typeof(is_active) || is_active FROM vehicles"), "integer1");
}

TEST_F(Fixture, TimesWrittenByOthersReadBack) {
  const models::Id user = AddUser("ann");
  const models::Id vehicle = AddVehicle(user, "Golf");
  {
    // A separate connection writes text that the application would not produce. The block closes
    // it before the row is read again.
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    raw.exec("UPDATE vehicles SET created_at = '2024-05-01T14:03:22.5Z', updated_at = 'junk'");
  }
  auto v = db->GetVehicleByID(vehicle, user);
  ASSERT_TRUE(v && *v);
  EXPECT_EQ((*v)->CreatedAt, common::FromCivil(2024, 5, 1, 14, 3, 22, 500000000));
  // Unusable text in one time column gives the zero time and leaves the rest of the row readable.
  EXPECT_TRUE((*v)->UpdatedAt.IsZero());
}

}  // namespace
}  // namespace database::testing
