/*
 * Runs SQL for the rest of the database layer on a connection leased from the pool. Engine::Borrow
 * hands out a Session, whose Exec and Query both prepare, bind, step and reset a statement, then
 * report it to the SQL log. Writers of this process queue for one write turn before they touch the
 * file: a lone statement holds it for its own run, a transaction from Begin to Commit or Rollback.
 * SQLite's exceptions are caught here and come back as error results. In a dry run statements are
 * only logged, and neither the turn nor the file's lock is taken.
 */
#include "internal/database/engine.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <cmath>
#include <optional>

#include "internal/common/text.h"
#include "internal/common/worker_pool.h"
#include "internal/database/stored_values.h"
#include "internal/database/wait_budget.h"

namespace database {
namespace {

// Only SQLite's own exceptions carry a result code; another exception, such as one thrown by a row
// callback, keeps just its message.
common::Error SqlError(const std::exception& e) {
  if (auto* sql = dynamic_cast<const SQLite::Exception*>(&e)) {
    return common::Error(sql->what(), sql->getExtendedErrorCode());
  }
  return common::Error(e.what());
}

// SQLite numbers placeholders from 1, so the first argument goes to index 1. An Arg holding no
// value binds NULL.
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

// The secret flag is tested before the value is looked at, so a secret's text never enters the
// result. Text is cut before it is escaped, so the cut can't separate a backslash from the
// character it escapes.
std::string Literal(const Arg& a) {
  if (a.secret) return "\"[REDACTED]\"";
  if (auto* n = std::get_if<std::int64_t>(&a.value)) return std::to_string(*n);
  if (auto* d = std::get_if<double>(&a.value)) return common::FormatFloatJSON(*d);
  if (auto* s = std::get_if<std::string>(&a.value)) {
    std::string out = "\"";
    for (char ch : common::CutForLog(*s)) {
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

// A question mark inside quotes is text, not a placeholder: "a = '?' AND b = ?" with the argument
// 7 becomes "a = '?' AND b = 7". A doubled quote closes and reopens the quoted part, which leaves
// the state right. Placeholders beyond the last argument stay as they are.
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

// The n-th request of a row is compared with the n-th entry, first by pointer, then by name. If a
// reader asks for "id" and "name" on row one, row two finds both without a lookup. A request out
// of the recorded order is looked up and replaces the entry at that position, so the index stays
// right and only time is lost.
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
// NULL reads as a default Time; other values are parsed from the text form in which Arg stores
// times.
common::Time Row::Time(const char* column) const {
  SQLite::Column c = stmt_.getColumn(Index(column));
  if (c.isNull()) return common::Time{};
  return ParseStoredTime(std::string_view(c.getText(), std::size_t(c.getBytes())));
}

Engine::Engine(std::unique_ptr<Pool> pool, std::unique_ptr<SqlLog> log, EngineOptions options)
    : pool_(std::move(pool)), log_(std::move(log)), options_(options) {}
Engine::~Engine() = default;

common::Result<Session> Engine::Borrow() {
  BoundedWait wait;
  auto lease = pool_->Acquire(wait.Deadline());
  if (!lease) return common::Fail(lease.error());
  return Session(*this, std::move(*lease));
}

// Waiting too long gives SQLITE_BUSY, the code SQLite itself uses for a locked file, so a caller
// can treat both alike.
common::Result<WriteTurn::Hold> Engine::TakeWriteTurn() {
  constexpr std::string_view kGone = "not started: the request's connection has closed";
  if (RequestGone()) return common::Fail(std::string(kGone));
  WriteTurn::Hold turn;
  {
    BoundedWait wait;
    turn = writeTurn_.TakeUntil(wait.Deadline());
  }
  if (!turn) {
    return common::Fail("database is locked: this process's other writers held it too long",
                        SQLITE_BUSY);
  }
  // The client may have left while the request queued.
  if (RequestGone()) return common::Fail(std::string(kGone));
  return turn;
}

// The moved-from session must forget its transaction: its destructor would otherwise roll back
// through a lease it has given away.
Session::Session(Session&& other) noexcept
    : engine_(other.engine_),
      lease_(std::move(other.lease_)),
      inTx_(other.inTx_),
      spillOff_(other.spillOff_),
      writing_(std::move(other.writing_)),
      lastInsertId_(other.lastInsertId_) {
  other.inTx_ = false;
  other.spillOff_ = false;
}

Session::~Session() {
  if (inTx_) Rollback();
}

// Without the statement cache the statement belongs to the caller's `own`, which must outlive each
// use of the returned reference.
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
  // Asked first, so that the statement's text is expanded only for an entry the log will take.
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
  // A write on its own waits for the write lock and the disk: other
  // requests go on. One of a transaction waits only when the file is locked
  // (its pauses say so), as the commit does its writing.
  std::optional<common::WorkerPool::Blocked> waiting;
  // Declared before `own`, so it is destroyed after it: the turn passes on only once an uncached
  // statement is finalized.
  WriteTurn::Hold writing;
  // Inside a transaction the session already holds the turn from Begin, in `writing_`.
  if (!inTx_) {
    waiting.emplace();
    auto turn = engine_->TakeWriteTurn();
    if (!turn) {
      Trace(where, start, sql, args, -1, turn.error().Message(), false);
      return common::Fail(turn.error());
    }
    writing = std::move(*turn);
  }
  std::unique_ptr<SQLite::Statement> own;
  SQLite::Statement* stmt = nullptr;
  try {
    FileLockWait lockWait(*lease_->db, inTx_);
    stmt = &Prepare(sql, own);
    Bind(*stmt, args);
    const std::int64_t changes = stmt->exec();
    stmt->tryReset();
    // SQLite keeps this id per connection and an UPDATE or DELETE leaves it alone, so it means
    // something only straight after an insertion.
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

// An exception from `onRow` ends the query as a failure too, though rows already passed on stay
// delivered. With `first`, an empty result is still a success with 0 rows; only the log entry is
// marked as not found.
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
    FileLockWait lockWait(*lease_->db, true);
    stmt = &Prepare(sql, own);
    Bind(*stmt, args);
    // Lives for this one query, since the indexes belong to its result columns.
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

// The turn comes before the file's lock, so writers of this process don't compete for that lock.
// On failure the spill setting and the turn are both given back and no transaction is open.
common::Status Session::Begin(Pages pages) {
  if (!options().dryRun) {
    common::WorkerPool::Blocked waiting;
    auto turn = engine_->TakeWriteTurn();
    if (!turn) return common::Fail(turn.error());
    writing_ = std::move(*turn);
    try {
      FileLockWait lockWait(*lease_->db, false);
      // SQLite takes this setting only outside a transaction, when the
      // statement is prepared: run anew, not from the statement cache.
      if (pages == Pages::HeldToCommit) {
        // Set before the statement runs, so the handler below restores the setting even if this
        // very statement fails.
        spillOff_ = true;
        lease_->db->exec("PRAGMA cache_spill = OFF");
      }
      lease_->db->exec("BEGIN IMMEDIATE");
    } catch (const std::exception& e) {
      AllowSpill();
      writing_.Release();
      return common::Fail(SqlError(e));
    }
  }
  inTx_ = true;
  return {};
}

// Without an open transaction this succeeds and does nothing. A failed commit is rolled back here,
// which also gives up the turn, so trying again means starting over from Begin.
common::Status Session::Commit() {
  if (!inTx_) return {};
  if (!options().dryRun) {
    common::WorkerPool::Blocked waiting;
    try {
      FileLockWait lockWait(*lease_->db, false);
      lease_->db->exec("COMMIT");
    } catch (const std::exception& e) {
      Rollback();
      return common::Fail(SqlError(e));
    }
  }
  inTx_ = false;
  AllowSpill();
  writing_.Release();
  return {};
}

// The flag is cleared first, so a second call, or the destructor's, does nothing. Exceptions stop
// here because the destructor calls this.
void Session::Rollback() {
  if (!inTx_) return;
  inTx_ = false;
  if (options().dryRun) return;
  try {
    lease_->db->exec("ROLLBACK");
  } catch (const std::exception&) {
    // Nothing left to undo: SQLite already ended the transaction.
  }
  // Must follow the ROLLBACK, as the setting changes only outside a transaction, and precedes the
  // release so that the connection is restored before the next writer starts.
  AllowSpill();
  writing_.Release();
}

// The connection goes back to the pool, so a setting left off would carry over to its next
// borrower.
void Session::AllowSpill() {
  if (!spillOff_) return;
  spillOff_ = false;
  try {
    lease_->db->exec("PRAGMA cache_spill = ON");
  } catch (const std::exception&) {
    // Left off, this connection's later transactions keep their pages too.
  }
}

}  // namespace database
