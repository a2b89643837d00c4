// Schema migration from table descriptions: creates missing tables (in the
// order given) with their indexes, adds missing columns and indexes, and
// rebuilds a table whose column definitions or foreign keys differ, copying
// every row. Nothing is dropped; a rebuild that cannot keep every row fails.
#pragma once

#include <vector>

#include "internal/common/error.h"
#include "internal/database/engine.h"
#include "internal/database/schema.h"

namespace database {

// Runs every statement through `s`, so the SQL log shows them by its level.
common::Status Migrate(Session& s, const std::vector<TableDef>& tables, bool withForeignKeys);

}  // namespace database
