// Prepared statements kept per connection and reused by their SQL text.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace database {

class StatementCache {
 public:
  StatementCache();
  ~StatementCache();
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // The cached statement for `sql`, reset with its bindings cleared; prepared
  // on first use. Throws SQLite::Exception when the text does not prepare.
  SQLite::Statement& Get(SQLite::Database& db, const std::string& sql);
  size_t size() const { return statements_.size(); }

 private:
  std::unordered_map<std::string, std::unique_ptr<SQLite::Statement>> statements_;
};

}  // namespace database
