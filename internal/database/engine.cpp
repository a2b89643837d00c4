#include "internal/database/engine.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <cmath>

#include "internal/common/text.h"
#include "internal/common/worker_pool.h"
#include "internal/database/stored_values.h"

namespace database {
namespace {

common::Error SqlError(const std::exception& e) {
  if (auto* sql = dynamic_cast<const SQLite::Exception*>(&e)) {
    return common::Error(sql->what(), sql->getExtendedErrorCode());
  }
  return common::Error(e.what());
}

void Bind(SQLite::Statement& stmt, const std::vector<Arg>& args) {
  int i = 1;
  for (const Arg& a : args) {
    if (auto* n = std::get_if<std::int64_t>(&a.value)) {
      stmt.bind(i, *n);
    } else if (auto* d = std::get_if<double>(&a.value)) {
      stmt.bind(i, *d);
    } else if (auto* s = std::get_if<std::string>(&a.value)) {
      stmt.bind(i, *s);
    } else {
      stmt.bind(i);
    }
    ++i;
  }
}

std::string Literal(const Arg& a) {
  if (a.secret) return "\"[REDACTED]\"";
  if (auto* n = std::get_if<std::int64_t>(&a.value)) return std::to_string(*n);
  if (auto* d = std::get_if<double>(&a.value)) return common::FormatFloatJSON(*d);
  if (auto* s = std::get_if<std::string>(&a.value)) {
    std::string out = "\"";
    for (char ch : common::CutForLog(*s, kMaxLoggedValueBytes)) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    return out + "\"";
  }
  return "NULL";
}

}  // namespace

Arg::Arg(const common::Time& t) : value(FormatStoredTime(t)) {}

Arg Secret(std::string v) {
  Arg a(std::move(v));
  a.secret = true;
  return a;
}

std::string ExpandStatement(const std::string& sql, const std::vector<Arg>& args) {
  std::string out;
  size_t next = 0;
  char quote = 0;
  for (char ch : sql) {
    if (quote) {
      if (ch == quote) quote = 0;
    } else if (ch == '\'' || ch == '"' || ch == '`') {
      quote = ch;
    } else if (ch == '?' && next < args.size()) {
      out += Literal(args[next++]);
      continue;
    }
    out += ch;
  }
  return out;
}

int ColumnCache::Index(SQLite::Statement& stmt, const char* column) {
  if (next_ < entries_.size()) {
    const Entry& e = entries_[next_];
    if (e.asked == column || e.name == column) return entries_[next_++].index;
  }
  const int index = stmt.getColumnIndex(column);
  if (next_ < entries_.size()) {
    entries_[next_] = {column, column, index};
  } else {
    entries_.push_back({column, column, index});
  }
  ++next_;
  return index;
}

int Row::Index(const char* column) const {
  return columns_ ? columns_->Index(stmt_, column) : stmt_.getColumnIndex(column);
}

std::int64_t Row::Int(const char* column) const {
  return stmt_.getColumn(Index(column)).getInt64();
}
models::Id Row::Id(const char* column) const {
  return static_cast<models::Id>(Int(column));
}
double Row::Float(const char* column) const {
  // A value that is not finite (from a file written before the bounds, or a
  // sum past the largest double) counts as not recorded.
  const double v = stmt_.getColumn(Index(column)).getDouble();
  return std::isfinite(v) ? v : 0;
}
std::string Row::Text(const char* column) const {
  return stmt_.getColumn(Index(column)).getString();
}
bool Row::Bool(const char* column) const {
  return Int(column) != 0;
}
common::Time Row::Time(const char* column) const {
  SQLite::Column c = stmt_.getColumn(Index(column));
  if (c.isNull()) return common::Time{};
  return ParseStoredTime(std::string_view(c.getText(), std::size_t(c.getBytes())));
}

Engine::Engine(std::unique_ptr<Pool> pool, std::unique_ptr<SqlLog> log, EngineOptions options)
    : pool_(std::move(pool)), log_(std::move(log)), options_(options) {}
Engine::~Engine() = default;

common::Result<Session> Engine::Borrow() {
  auto lease = pool_->Acquire();
  if (!lease) return common::Fail(lease.error());
  return Session(*this, std::move(*lease));
}

Session::Session(Session&& other) noexcept
    : engine_(other.engine_),
      lease_(std::move(other.lease_)),
      inTx_(other.inTx_),
      writing_(std::move(other.writing_)),
      lastInsertId_(other.lastInsertId_) {
  other.inTx_ = false;
}

Session::~Session() {
  if (inTx_) Rollback();
}

SQLite::Statement& Session::Prepare(const std::string& sql,
                                    std::unique_ptr<SQLite::Statement>& own) {
  if (options().prepareStmt) return lease_->statements.Get(*lease_->db, sql);
  own = std::make_unique<SQLite::Statement>(*lease_->db, sql);
  return *own;
}

void Session::Trace(const std::source_location& where, PoolClock::time_point start,
                    const std::string& sql, const std::vector<Arg>& args, std::int64_t rows,
                    const std::string& error, bool notFound) {
  SqlLog& log = engine_->log();
  const common::Duration elapsed = PoolClock::now() - start;
  if (!log.Wants(elapsed, !error.empty(), notFound)) return;
  log.Trace(where, elapsed, ExpandStatement(sql, args), rows, error, notFound);
}

common::Result<std::int64_t> Session::Exec(const std::string& sql, const std::vector<Arg>& args,
                                           std::source_location where) {
  const auto start = PoolClock::now();
  if (options().dryRun) {
    Trace(where, start, sql, args, 0, "", false);
    return 0;
  }
  // A write waits for the write lock and the disk: other requests go on.
  common::WorkerPool::Blocked waiting;
  std::unique_lock<std::mutex> writing;
  if (!inTx_) writing = std::unique_lock(engine_->writeMutex());
  std::unique_ptr<SQLite::Statement> own;
  SQLite::Statement* stmt = nullptr;
  try {
    stmt = &Prepare(sql, own);
    Bind(*stmt, args);
    const std::int64_t changes = stmt->exec();
    stmt->tryReset();
    lastInsertId_ = lease_->db->getLastInsertRowid();
    Trace(where, start, sql, args, changes, "", false);
    return changes;
  } catch (const std::exception& e) {
    if (stmt) stmt->tryReset();
    common::Error err = SqlError(e);
    Trace(where, start, sql, args, -1, err.Message(), false);
    return common::Fail(std::move(err));
  }
}

common::Result<std::int64_t> Session::Query(const std::string& sql, const std::vector<Arg>& args,
                                            const RowFn& onRow, bool first,
                                            std::source_location where) {
  const auto start = PoolClock::now();
  if (options().dryRun) {
    Trace(where, start, sql, args, 0, "", first);
    return 0;
  }
  std::unique_ptr<SQLite::Statement> own;
  SQLite::Statement* stmt = nullptr;
  std::int64_t rows = 0;
  try {
    stmt = &Prepare(sql, own);
    Bind(*stmt, args);
    ColumnCache columns;
    while (stmt->executeStep()) {
      columns.NextRow();
      onRow(Row(*stmt, &columns));
      ++rows;
      if (first) break;
    }
    stmt->tryReset();  // ends the read so the connection holds no lock
    Trace(where, start, sql, args, rows, "", first && rows == 0);
    return rows;
  } catch (const std::exception& e) {
    if (stmt) stmt->tryReset();
    common::Error err = SqlError(e);
    Trace(where, start, sql, args, -1, err.Message(), false);
    return common::Fail(std::move(err));
  }
}

std::int64_t Session::LastInsertId() const {
  return lastInsertId_;
}

common::Status Session::Begin() {
  if (!options().dryRun) {
    common::WorkerPool::Blocked waiting;
    writing_ = std::unique_lock(engine_->writeMutex());
    try {
      lease_->db->exec("BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
      writing_ = {};
      return common::Fail(SqlError(e));
    }
  }
  inTx_ = true;
  return {};
}

common::Status Session::Commit() {
  if (!inTx_) return {};
  if (!options().dryRun) {
    common::WorkerPool::Blocked waiting;
    try {
      lease_->db->exec("COMMIT");
    } catch (const std::exception& e) {
      Rollback();
      return common::Fail(SqlError(e));
    }
  }
  inTx_ = false;
  writing_ = {};
  return {};
}

void Session::Rollback() {
  if (!inTx_) return;
  inTx_ = false;
  if (options().dryRun) return;
  try {
    lease_->db->exec("ROLLBACK");
  } catch (const std::exception&) {
    // Nothing left to undo: SQLite already ended the transaction.
  }
  writing_ = {};
}

}  // namespace database
