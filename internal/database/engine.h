// Running statements: a borrowed connection (Session) binds values, runs the
// statement through the statement cache or dry, times it for the SQL log and
// turns SQLite's exceptions into errors carrying the extended result code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/database/pool.h"
#include "internal/database/sql_log.h"
#include "internal/database/write_turn.h"
#include "internal/models/models.h"

namespace SQLite {
class Statement;
}

namespace database {

// One bound value. A secret one shows as a placeholder in the SQL log.
struct Arg {
  std::variant<std::monostate, std::int64_t, double, std::string> value;
  bool secret = false;

  Arg(int v) : value(std::int64_t{v}) {}
  Arg(std::int64_t v) : value(v) {}
  Arg(std::uint64_t v) : value(static_cast<std::int64_t>(v)) {}
  Arg(bool v) : value(std::int64_t{v ? 1 : 0}) {}
  Arg(double v) : value(v) {}
  Arg(std::string v) : value(std::move(v)) {}
  Arg(const char* v) : value(std::string(v)) {}
  Arg(const common::Time& t);
};
Arg Secret(std::string v);

// Column indexes of one query, by the order in which a row's reader asks for
// them: every row is read alike, so each name is looked up once, not per row.
// Names are string literals: a pointer seen before stands for the same name.
class ColumnCache {
 public:
  int Index(SQLite::Statement& stmt, const char* column);
  void NextRow() { next_ = 0; }

 private:
  struct Entry {
    const char* asked;  // the caller's pointer: the same literal on every row
    std::string name;
    int index;
  };
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
};

// The current row of a query, read by column name.
class Row {
 public:
  explicit Row(SQLite::Statement& stmt, ColumnCache* columns = nullptr)
      : stmt_(stmt), columns_(columns) {}
  std::int64_t Int(const char* column) const;
  models::Id Id(const char* column) const;
  double Float(const char* column) const;  // integer storage too; non-finite reads as 0
  std::string Text(const char* column) const;
  bool Bool(const char* column) const;
  common::Time Time(const char* column) const;

 private:
  int Index(const char* column) const;
  SQLite::Statement& stmt_;
  ColumnCache* columns_;
};

struct EngineOptions {
  bool prepareStmt = true;
  bool dryRun = false;
  bool queryFields = false;
};

class Session;

class Engine {
 public:
  Engine(std::unique_ptr<Pool> pool, std::unique_ptr<SqlLog> log, EngineOptions options);
  ~Engine();

  common::Result<Session> Borrow();
  Pool& pool() { return *pool_; }
  SqlLog& log() { return *log_; }
  const EngineOptions& options() const { return options_; }
  // This process's turn to write, held by the returned lock. SQLite lets one
  // connection write at a time and makes the others poll for the file lock,
  // which can starve one of them under load: writers of this process queue
  // here instead, within the calling request's wait budget. Refused, without
  // waiting, for a request whose connection has closed.
  common::Result<WriteTurn::Hold> TakeWriteTurn();

 private:
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<SqlLog> log_;
  EngineOptions options_;
  WriteTurn writeTurn_;
};

class Session {
 public:
  using RowFn = std::function<void(const Row&)>;

  Session(Engine& engine, Lease lease) : engine_(&engine), lease_(std::move(lease)) {}
  Session(Session&& other) noexcept;
  Session& operator=(Session&&) = delete;
  ~Session();  // rolls back a transaction left open

  // Runs a statement; the result is the number of rows it changed.
  common::Result<std::int64_t> Exec(const std::string& sql, const std::vector<Arg>& args,
                                    std::source_location where = std::source_location::current());
  // Calls `onRow` for each row (only the first with `first`); the result is
  // the number of rows read. `first` marks a lookup whose empty result the
  // SQL log may report as "record not found".
  common::Result<std::int64_t> Query(const std::string& sql, const std::vector<Arg>& args,
                                     const RowFn& onRow, bool first = false,
                                     std::source_location where = std::source_location::current());
  std::int64_t LastInsertId() const;

  // Where a transaction's changed pages wait for its commit. Spilled to the
  // file early, they take the file's exclusive lock there and then, and every
  // reader waits for the rest of the transaction; held in this connection's
  // cache, they cost memory until the commit (for a large transaction of
  // bounded size: an import).
  enum class Pages { MaySpill, HeldToCommit };

  // BEGIN IMMEDIATE: the file's write lock from the start, and the engine's
  // write turn until Commit or Rollback. A statement run outside a
  // transaction holds the turn while it runs. Every wait (the turn, the
  // file's lock) ends within the request's budget (wait_budget.h).
  common::Status Begin(Pages pages = Pages::MaySpill);
  common::Status Commit();
  void Rollback();

  const EngineOptions& options() const { return engine_->options(); }

 private:
  SQLite::Statement& Prepare(const std::string& sql, std::unique_ptr<SQLite::Statement>& own);
  void Trace(const std::source_location& where, PoolClock::time_point start, const std::string& sql,
             const std::vector<Arg>& args, std::int64_t rows, const std::string& error,
             bool notFound);
  void AllowSpill();  // ends Pages::HeldToCommit once the transaction is over

  Engine* engine_;
  Lease lease_;
  bool inTx_ = false;
  bool spillOff_ = false;
  WriteTurn::Hold writing_;
  std::int64_t lastInsertId_ = 0;
};

// The statement with its values in place of the placeholders, for the log;
// secrets (password hashes) as "[REDACTED]", long texts cut (CutForLog).
std::string ExpandStatement(const std::string& sql, const std::vector<Arg>& args);

}  // namespace database
