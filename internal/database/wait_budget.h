// The time a request may wait for the database, in all: for a connection of
// the pool, this process's turn to write and the file's lock together. A
// request that used it up gets the error of the wait that ran out, so it is
// answered in time whatever holds the file. Outside a request (start-up,
// tests) each wait has the whole budget.
#pragma once

#include <chrono>

#include "internal/database/pool.h"

struct sqlite3;

namespace SQLite {
class Database;
}

namespace database {

inline constexpr std::chrono::milliseconds kWaitBudget{5000};

// What the calling request has left of kWaitBudget (never below zero).
PoolClock::duration WaitLeft();
// Adds a wait's length to what the calling request has used.
void ChargeWait(PoolClock::duration waited);
// True once the calling request's connection has closed: nobody will read
// its answer, so no write is started for it.
bool RequestGone();

// One wait of the calling request, from construction: it must end by
// Deadline(), and its length is charged when it ends.
class BoundedWait {
 public:
  BoundedWait() : start_(PoolClock::now()), deadline_(start_ + WaitLeft()) {}
  ~BoundedWait() { ChargeWait(PoolClock::now() - start_); }
  BoundedWait(const BoundedWait&) = delete;
  BoundedWait& operator=(const BoundedWait&) = delete;
  PoolClock::time_point Deadline() const { return deadline_; }

 private:
  PoolClock::time_point start_;
  PoolClock::time_point deadline_;
};

// While one statement runs on `db`: the file's lock is polled for within the
// calling request's wait budget and while its connection is open; the time
// slept is charged to the request (all of what was left when it gave up).
// Afterwards the connection waits the whole budget again, as opened.
class FileLockWait {
 public:
  // `markBlocked`: the pauses give the worker's place to other requests
  // (false when the caller has done so for the whole statement already).
  FileLockWait(SQLite::Database& db, bool markBlocked);
  ~FileLockWait();
  FileLockWait(const FileLockWait&) = delete;
  FileLockWait& operator=(const FileLockWait&) = delete;

 private:
  static int Retry(void* self, int attempt);
  bool Pause(int attempt);

  sqlite3* db_;
  bool markBlocked_;
  PoolClock::time_point deadline_;
  PoolClock::duration slept_{0};
  bool gaveUp_ = false;
};

}  // namespace database
