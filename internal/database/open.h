// Opening a database with a given table set; NewDB passes the tables of
// pumpwise, another program may pass its own.
#pragma once

#include <memory>
#include <vector>

#include "internal/common/error.h"
#include "internal/database/config.h"
#include "internal/database/database.h"
#include "internal/database/schema.h"

namespace database {

common::Result<std::unique_ptr<Engine>> OpenEngine(const Config& config,
                                                   const std::vector<TableDef>& tables);

}  // namespace database
