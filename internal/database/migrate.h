// Schema migration from table descriptions: creates missing tables (in the
// order given) with their indexes, adds missing columns and indexes, and
// rebuilds a table whose column definitions or foreign keys differ, copying
// every row. Nothing is dropped; a rebuild that cannot keep every row fails.
#pragma once

#include <vector>

#include "internal/common/error.h"
#include "internal/database/schema.h"

namespace SQLite {
class Database;
}

namespace database {

common::Status Migrate(SQLite::Database& db, const std::vector<TableDef>& tables,
                       bool withForeignKeys);

}  // namespace database
