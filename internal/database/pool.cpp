/*
 * Lends connections out as leases and takes them back when a lease ends. One mutex guards the idle
 * list, the counters and the closed flag. The open count covers idle and lent connections and
 * those still being opened; whatever lowers it also signals waiting callers, who then look at the
 * state again.
 */
#include "internal/database/pool.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <algorithm>

namespace database {

// Defined here because the header only declares SQLite::Database, and destroying the pointer to it
// needs the full type.
Connection::Connection() = default;
Connection::~Connection() = default;

Lease& Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // The connection held so far goes back to its own pool before pool_ is overwritten.
    if (conn_) pool_->Release(std::move(conn_));
    pool_ = other.pool_;
    conn_ = std::move(other.conn_);
  }
  return *this;
}

Lease::~Lease() {
  if (conn_) pool_->Release(std::move(conn_));
}

Pool::Pool(Opener opener, PoolLimits limits, Clock clock)
    : opener_(std::move(opener)), limits_(limits), clock_(std::move(clock)) {}

Pool::~Pool() {
  (void)Close();
}

// The idle time counts only for connections in the idle list; on a lent one idleSince is out of
// date.
bool Pool::Expired(const Connection& conn, PoolClock::time_point now, bool idle) const {
  if (limits_.maxLifetime.count() > 0 && now - conn.created >= limits_.maxLifetime) return true;
  return idle && limits_.maxIdleTime.count() > 0 && now - conn.idleSince >= limits_.maxIdleTime;
}

void Pool::DropExpiredIdle(PoolClock::time_point now) {
  const auto before = idle_.size();
  std::erase_if(idle_,
                [&](const std::unique_ptr<Connection>& c) { return Expired(*c, now, true); });
  open_ -= static_cast<std::int64_t>(before - idle_.size());
  if (before != idle_.size()) freed_.notify_all();
}

common::Result<Lease> Pool::Acquire(PoolClock::time_point deadline) {
  std::unique_lock lock(mu_);
  for (;;) {
    if (closed_) return common::Fail("sql: database is closed");
    DropExpiredIdle(clock_());
    if (!idle_.empty()) {
      // Takes the one returned last, so those less needed stay at the front and can reach their
      // idle limit.
      std::unique_ptr<Connection> conn = std::move(idle_.back());
      idle_.pop_back();
      return Lease(this, std::move(conn));
    }
    if (limits_.maxOpen <= 0 || open_ < limits_.maxOpen) break;
    if (deadline == PoolClock::time_point::max()) {
      freed_.wait(lock);
      continue;
    }
    // Uses the real clock, not clock_, as the wait below does too.
    if (PoolClock::now() >= deadline) return common::Fail(std::string(kNoConnection));
    freed_.wait_until(lock, deadline);  // the state is looked at once more after it
  }
  // The place is counted before the lock is released, so callers arriving during the slow open
  // can't exceed the limit. A failed open gives it back and wakes a waiter.
  ++open_;
  ++opened_;
  maxOpenSeen_ = std::max(maxOpenSeen_, open_);
  lock.unlock();

  auto db = opener_();
  if (!db) {
    lock.lock();
    --open_;
    freed_.notify_one();
    return common::Fail(db.error());
  }
  auto conn = std::make_unique<Connection>();
  conn->db = std::move(*db);
  conn->created = conn->idleSince = clock_();
  return Lease(this, std::move(conn));
}

void Pool::Release(std::unique_ptr<Connection> conn) {
  const PoolClock::time_point now = clock_();
  std::unique_lock lock(mu_);
  const bool keep = !closed_ && !Expired(*conn, now, false) &&
                    static_cast<std::int64_t>(idle_.size()) < limits_.maxIdle;
  if (keep) {
    conn->idleSince = now;
    idle_.push_back(std::move(conn));
  } else {
    // Only a dropped connection lowers the count; a kept one is still open.
    --open_;
  }
  freed_.notify_one();
  lock.unlock();
  conn.reset();  // closes a dropped connection outside the lock
}

common::Status Pool::Close() {
  std::vector<std::unique_ptr<Connection>> closing;
  {
    std::lock_guard lock(mu_);
    closed_ = true;
    open_ -= static_cast<std::int64_t>(idle_.size());
    // Swapped out so that the connections close after the lock is released. Lent ones stay counted
    // until Release sees closed_ and drops them.
    closing.swap(idle_);
  }
  freed_.notify_all();
  closing.clear();
  return {};
}

PoolStats Pool::Stats() const {
  std::lock_guard lock(mu_);
  return PoolStats{open_, static_cast<std::int64_t>(idle_.size()), maxOpenSeen_, opened_};
}

}  // namespace database
