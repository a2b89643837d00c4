/*
 * Checks that a fuel stop written as CSV is read back as the same form values. Exported writes the
 * header and one row, and ReadBack passes that text to a StopCsvReader, whose Start must take the
 * header before Next can give rows. The tests fix the exact bytes written, the guard put on cells
 * that a spreadsheet would run as formulas, and how columns are found and bad input is reported.
 */
#include "internal/handlers/stop_csv.h"

#include <gtest/gtest.h>

#include <string>

namespace handlers {
namespace {

// The station name holds a comma and quotes and the notes hold a line break, so both cells need
// CSV quoting.
models::FuelStop Sample() {
  models::FuelStop s;
  s.Date = common::FromCivil(2024, 3, 9);
  s.StationName = "Aral, \"Nord\"";
  s.Location = "Berlin";
  s.FuelType = "Diesel";
  s.Liters = 40.123;
  s.PricePerL = 1.789;
  s.TotalPrice = 71.78;
  s.Currency = "EUR";
  s.Odometer = 123456;
  s.TripLength = 612.5;
  s.Notes = "line one\nline two";
  return s;
}

std::string Exported(const models::FuelStop& stop, std::string_view vehicle) {
  std::string out;
  AppendStopCsvHeader(out);
  AppendStopCsv(out, stop, vehicle);
  return out;
}

// Next gives a result around an optional: a false result is an error, and an empty optional is the
// end of the rows. Either one records a failure and returns an empty row, so the caller's
// comparisons can go on.
StopCsvRow ReadBack(const std::string& text) {
  StopCsvReader reader(text);
  EXPECT_TRUE(reader.Start());
  auto row = reader.Next();
  EXPECT_TRUE(row && *row) << (row ? "end" : row.error().Message());
  return row && *row ? **row : StopCsvRow{};
}

TEST(StopCsvTest, HeaderAndRowInColumnOrder) {
  // Quotes inside a cell are doubled. Rows end in CR LF, while the line break inside the notes
  // stays a bare LF.
  EXPECT_EQ(Exported(Sample(), "Golf"),
            "date,vehicle,station_name,location,fuel_type,liters,price_per_liter,total_price,"
            "currency,odometer,trip_length,notes\r\n"
            "2024-03-09,Golf,\"Aral, \"\"Nord\"\"\",Berlin,Diesel,40.123,1.789,71.78,EUR,123456,"
            "612.5,\"line one\nline two\"\r\n");
}

TEST(StopCsvTest, RowReadsBackAsTheFormWouldHavePostedIt) {
  const StopCsvRow row = ReadBack(Exported(Sample(), "Golf"));
  EXPECT_EQ(row.vehicleName, "Golf");
  // The text carries the vehicle's name but no id, and the form's id must still not be zero.
  EXPECT_NE(row.form.VehicleID, 0u);
  EXPECT_EQ(row.form.Date, "2024-03-09");
  EXPECT_EQ(row.form.StationName, "Aral, \"Nord\"");
  EXPECT_EQ(row.form.Liters, 40.123);
  EXPECT_EQ(row.form.PricePerL, 1.789);
  EXPECT_EQ(row.form.TotalPrice, 71.78);
  EXPECT_EQ(row.form.Odometer, 123456);
  EXPECT_EQ(row.form.TripLength, 612.5);
  EXPECT_EQ(row.form.Notes, "line one\nline two");
}

TEST(StopCsvTest, FormulaCellsAreGuardedAndComeBackUnchanged) {
  // A cell that starts with one of the formula characters gets an apostrophe in front. So does one
  // with apostrophes before such a character: '=x becomes ''=x, since otherwise the reader would
  // take the user's own apostrophe for the guard and return =x. 'plain needs no guard and keeps
  // its apostrophe both ways.
  const struct {
    std::string text;
    std::string cell;
  } cases[] = {
      {"=SUM(A1)", "'=SUM(A1)"}, {"+1", "'+1"},       {"-2", "'-2"},   {"@x", "'@x"},
      {"\tx", "'\tx"},           {"\rx", "\"'\rx\""}, {"'=x", "''=x"}, {"''@", "'''@"},
      {"'plain", "'plain"},      {"a=b", "a=b"},      {"", ""},
  };
  for (const auto& c : cases) {
    models::FuelStop stop = Sample();
    stop.Notes = c.text;
    const std::string text = Exported(stop, "Golf");
    // Notes is the last column, so the cell is what stands between the last separator and the
    // row's end.
    EXPECT_TRUE(text.ends_with("," + c.cell + "\r\n")) << text;
    EXPECT_EQ(ReadBack(text).form.Notes, c.text);
  }
  models::FuelStop stop = Sample();
  EXPECT_NE(Exported(stop, "=cmd").find(",'=cmd,"), std::string::npos);
  EXPECT_EQ(ReadBack(Exported(stop, "=cmd")).vehicleName, "=cmd");
}

TEST(StopCsvTest, HeaderColumnsGoByNameAndRowsMustMatchItsWidth) {
  // The unknown column extra is ignored, and bare LF line ends are accepted.
  StopCsvReader reordered(
      "notes,trip_length,odometer,currency,total_price,price_per_liter,liters,fuel_type,"
      "location,station_name,vehicle,date,extra\n"
      "n,0,5,EUR,10,1,10,P,L,S,Golf,2024-01-02,x\nshort\n");
  ASSERT_TRUE(reordered.Start());
  auto row = reordered.Next();
  ASSERT_TRUE(row && *row);
  EXPECT_EQ((*row)->form.Date, "2024-01-02");
  EXPECT_EQ((*row)->form.Notes, "n");
  auto bad = reordered.Next();
  ASSERT_FALSE(bad);
  // The header counts as row 1, so the second data row is row 3.
  EXPECT_EQ(bad.error().Message(), "Row 3: 1 fields where the header has 13");

  const struct {
    std::string text;
    std::string error;
  } refused[] = {
      {"", "The file is empty"},
      {"date,vehicle\n", "Row 1: column station_name is missing"},
      {"\"date", "Row 1: quoted field without its closing quote"},
  };
  for (const auto& c : refused) {
    StopCsvReader reader(c.text);
    auto started = reader.Start();
    ASSERT_FALSE(started) << c.text;
    EXPECT_EQ(started.error().Message(), c.error);
  }
}

}  // namespace
}  // namespace handlers
