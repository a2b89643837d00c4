// The connection pool: idle and open limits (callers wait for a free
// connection), the longest life and idle time of a connection. Expired
// connections are closed when the pool next touches them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/database/stmt_cache.h"

namespace SQLite {
class Database;
}

namespace database {

using PoolClock = std::chrono::steady_clock;

inline constexpr std::string_view kNoConnection = "no database connection came free in time";

struct Connection {
  Connection();
  ~Connection();
  std::unique_ptr<SQLite::Database> db;
  StatementCache statements;  // declared after db, so closed before it
  PoolClock::time_point created;
  PoolClock::time_point idleSince;
};

struct PoolLimits {
  std::int64_t maxIdle = 0;                 // 0 keeps no idle connection
  std::int64_t maxOpen = 0;                 // 0 for no limit
  std::chrono::nanoseconds maxLifetime{0};  // 0 for no limit
  std::chrono::nanoseconds maxIdleTime{0};  // 0 for no limit
};

struct PoolStats {
  std::int64_t open = 0;
  std::int64_t idle = 0;
  std::int64_t maxOpenSeen = 0;
  std::int64_t opened = 0;  // connections made since the start
};

class Pool;

// A borrowed connection; goes back to the pool when it ends.
class Lease {
 public:
  Lease() = default;
  Lease(Pool* pool, std::unique_ptr<Connection> conn) : pool_(pool), conn_(std::move(conn)) {}
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease();
  Connection& operator*() const { return *conn_; }
  Connection* operator->() const { return conn_.get(); }

 private:
  Pool* pool_ = nullptr;
  std::unique_ptr<Connection> conn_;
};

class Pool {
 public:
  using Opener = std::function<common::Result<std::unique_ptr<SQLite::Database>>()>;
  using Clock = std::function<PoolClock::time_point()>;

  Pool(Opener opener, PoolLimits limits, Clock clock = PoolClock::now);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // An idle connection or a new one; waits while the open limit is reached,
  // but not past `deadline` (then fails with kNoConnection).
  common::Result<Lease> Acquire(PoolClock::time_point deadline = PoolClock::time_point::max());
  // Closes the idle connections now and the borrowed ones on their return.
  common::Status Close();
  PoolStats Stats() const;

 private:
  friend class Lease;
  void Release(std::unique_ptr<Connection> conn);
  bool Expired(const Connection& conn, PoolClock::time_point now, bool idle) const;
  void DropExpiredIdle(PoolClock::time_point now);  // holds mu_

  Opener opener_;
  PoolLimits limits_;
  Clock clock_;
  mutable std::mutex mu_;
  std::condition_variable freed_;
  std::vector<std::unique_ptr<Connection>> idle_;
  std::int64_t open_ = 0;
  std::int64_t maxOpenSeen_ = 0;
  std::int64_t opened_ = 0;
  bool closed_ = false;
};

}  // namespace database
