/*
 * Bounds how long a statement waits for SQLite's file lock. The constructor turns what the request
 * has left into a deadline and installs Retry as the connection's busy handler; SQLite calls it
 * whenever the lock is held, and Pause sleeps or gives up. The destructor then charges the time to
 * the current RequestScope, so the request's next wait starts with less.
 */
#include "internal/database/wait_budget.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <thread>

#include "internal/common/request_scope.h"
#include "internal/common/worker_pool.h"

namespace database {

PoolClock::duration WaitLeft() {
  const common::RequestScope* scope = common::RequestScope::Current();
  if (!scope) return kWaitBudget;
  const auto waited = std::chrono::duration_cast<PoolClock::duration>(scope->Waited());
  // With 1200 ms already waited, 3800 ms remain; an overspent budget gives zero, never a negative
  // length.
  return std::max(PoolClock::duration::zero(), PoolClock::duration(kWaitBudget) - waited);
}

void ChargeWait(PoolClock::duration waited) {
  if (common::RequestScope* scope = common::RequestScope::Current()) scope->AddWaited(waited);
}

bool RequestGone() {
  const common::RequestScope* scope = common::RequestScope::Current();
  return scope && scope->Gone();
}

FileLockWait::FileLockWait(SQLite::Database& db, bool markBlocked)
    : db_(db.getHandle()), markBlocked_(markBlocked), deadline_(PoolClock::now() + WaitLeft()) {
  // SQLite keeps this raw pointer, which is why the object is neither copied nor moved.
  sqlite3_busy_handler(db_, &FileLockWait::Retry, this);
}

FileLockWait::~FileLockWait() {
  // Replaces the handler, so the connection keeps no pointer to this object once it is gone.
  sqlite3_busy_timeout(db_, static_cast<int>(kWaitBudget.count()));
  // Must run after giving up has been recorded: charging WaitLeft() brings the remaining budget to
  // zero.
  ChargeWait(gaveUp_ ? WaitLeft() : slept_);
}

int FileLockWait::Retry(void* self, int attempt) {
  return static_cast<FileLockWait*>(self)->Pause(attempt) ? 1 : 0;
}

bool FileLockWait::Pause(int attempt) {
  using std::chrono::milliseconds;
  // Short pauses: a lock that another process frees is taken before that
  // process can take it again.
  static constexpr milliseconds kPauses[] = {milliseconds(1), milliseconds(2), milliseconds(5),
                                             milliseconds(10)};
  // Nobody waits for the answer of a request whose connection closed: its
  // statement fails, and a write of it stores nothing.
  if (RequestGone()) return false;
  const auto now = PoolClock::now();
  if (now >= deadline_) {
    gaveUp_ = true;
    return false;
  }
  // Attempts 0, 1 and 2 pause 1, 2 and 5 ms, later ones 10 ms, each cut short at the deadline.
  const auto pause = std::min<PoolClock::duration>(kPauses[std::min(attempt, 3)], deadline_ - now);
  {
    std::optional<common::WorkerPool::Blocked> waiting;
    if (markBlocked_) waiting.emplace();
    std::this_thread::sleep_for(pause);
  }
  // Measured rather than taken from `pause`, since a sleep can last longer than asked.
  slept_ += PoolClock::now() - now;
  return true;
}

}  // namespace database
