// A second look at the database file of a running server, for checks that
// the pages cannot show (rows left in a table) and for setting up rows or
// faults directly.
#pragma once

#include <cstdint>
#include <string>

#include <SQLiteCpp/SQLiteCpp.h>

#include "tests/blackbox/blackbox.h"

namespace blackbox {

// The server's database, "fuel_stops.db" in its working directory.
inline SQLite::Database OpenDatabase(const Server& server) {
  SQLite::Database db(server.Dir() + "/fuel_stops.db", SQLite::OPEN_READWRITE);
  db.setBusyTimeout(5000);
  return db;
}

// The first column of the first row of `sql` as an integer (-1 without a row).
template <typename... Args>
std::int64_t QueryInt(SQLite::Database& db, const std::string& sql, const Args&... args) {
  SQLite::Statement q(db, sql);
  int index = 1;
  (q.bind(index++, args), ...);
  return q.executeStep() ? q.getColumn(0).getInt64() : -1;
}

template <typename... Args>
std::string QueryText(SQLite::Database& db, const std::string& sql, const Args&... args) {
  SQLite::Statement q(db, sql);
  int index = 1;
  (q.bind(index++, args), ...);
  return q.executeStep() ? q.getColumn(0).getString() : "<no row>";
}

}  // namespace blackbox
