// Column indexes remembered per query: a reader that asks other columns, or
// the same ones in another order, still reads the right values.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include "internal/database/engine.h"

namespace database {
namespace {

TEST(ColumnCache, FollowsTheReaderWhenItsOrderChanges) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  SQLite::Statement q(db, "SELECT 1 AS a, 2 AS b, '2024-03-01 10:00:00+00:00' AS t "
                          "UNION ALL SELECT 3, 4, NULL");
  ColumnCache columns;
  ASSERT_TRUE(q.executeStep());
  Row first(q, &columns);
  EXPECT_EQ(first.Int("a"), 1);
  EXPECT_EQ(first.Int("b"), 2);
  EXPECT_EQ(first.Time("t"), common::FromCivil(2024, 3, 1, 10));

  ASSERT_TRUE(q.executeStep());
  columns.NextRow();
  Row second(q, &columns);
  EXPECT_EQ(second.Int("b"), 4);  // asked first this time
  EXPECT_EQ(second.Int("a"), 3);
  EXPECT_EQ(second.Time("t"), common::Time{});  // NULL reads as the zero time
}

}  // namespace
}  // namespace database
