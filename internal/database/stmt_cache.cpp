#include "internal/database/stmt_cache.h"

#include <SQLiteCpp/SQLiteCpp.h>

namespace database {

StatementCache::StatementCache() = default;
StatementCache::~StatementCache() = default;

SQLite::Statement& StatementCache::Get(SQLite::Database& db, const std::string& sql) {
  auto it = statements_.find(sql);
  if (it == statements_.end()) {
    auto stmt = std::make_unique<SQLite::Statement>(db, sql);
    it = statements_.emplace(sql, std::move(stmt)).first;
    return *it->second;
  }
  // The last run's error, if any, was reported then; only the state matters now.
  it->second->tryReset();
  it->second->clearBindings();
  return *it->second;
}

}  // namespace database
