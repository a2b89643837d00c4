/*
 * Checks the CSV writer and reader against each other and against fixed text. Records go through
 * AppendCsvRecord and come back through CsvReader, one per call of Next, which gives true for a
 * record, false at the end and an error for broken quoting.
 */
#include "internal/common/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace common {
namespace {

using Record = std::vector<std::string>;

// Stops on an error as well as at the end, so a bad input fails the test without looping.
std::vector<Record> ReadAll(std::string_view text) {
  CsvReader reader(text);
  std::vector<Record> out;
  Record fields;
  while (true) {
    auto more = reader.Next(fields);
    EXPECT_TRUE(more) << more.error().Message();
    if (!more || !*more) return out;
    out.push_back(fields);
  }
}

TEST(CsvTest, WritesQuotingOnlyWhatNeedsIt) {
  std::string out;
  AppendCsvRecord(out, {"plain", "a,b", "say \"hi\"", "two\nlines", "cr\r", ""});
  EXPECT_EQ(out, "plain,\"a,b\",\"say \"\"hi\"\"\",\"two\nlines\",\"cr\r\",\r\n");
}

TEST(CsvTest, ReadsWhatItWritesAndCommonVariants) {
  // The record of one empty field must come back as a record, not vanish as a blank line.
  const std::vector<Record> records = {
      {"plain", "a,b", "say \"hi\"", "two\r\nlines", ""}, {""}, {"é", "\"", ",,"}};
  std::string text;
  for (const Record& r : records) AppendCsvRecord(text, r);
  EXPECT_EQ(ReadAll(text), records);

  const struct {
    std::string text;
    std::vector<Record> want;
  } cases[] = {
      {"a,b\nc,d", {{"a", "b"}, {"c", "d"}}},  // bare LF, no final line end
      {"\xEF\xBB\xBFx,y\r\n", {{"x", "y"}}},   // byte-order mark skipped
      {"a,\r\n,b\r\n", {{"a", ""}, {"", "b"}}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadAll(c.text), c.want) << c.text;
}

TEST(CsvTest, RefusesBrokenQuotingWithItsRecord) {
  // Records are counted from 1, so the open quote after "ok" is reported in record 2.
  const struct {
    std::string text;
    std::size_t record;
    std::string error;
  } cases[] = {
      {"ok\n\"open", 2, "quoted field without its closing quote"},
      {"a\"b", 1, "quote inside an unquoted field"},
      {"\"a\"b", 1, "text after a closing quote"},
      {"a\rb", 1, "carriage return outside quotes"},
  };
  for (const auto& c : cases) {
    CsvReader reader(c.text);
    Record fields;
    Result<bool> more = true;
    while (more && *more) more = reader.Next(fields);
    // This asks whether the result holds an error; a plain false, the normal end of input, would
    // fail here.
    ASSERT_FALSE(more) << c.text;
    EXPECT_EQ(more.error().Message(), c.error) << c.text;
    EXPECT_EQ(reader.Record(), c.record) << c.text;
  }
}

}  // namespace
}  // namespace common
