// This process's turn to write to the database file: one holder at a time.
// A timed mutex would do, but ThreadSanitizer cannot follow its timed lock,
// so the turn is a flag under a plain mutex with a condition to wait on.
#pragma once

#include <condition_variable>
#include <mutex>

#include "internal/database/pool.h"

namespace database {

class WriteTurn {
 public:
  // The turn while it lives (none when empty); moves, never copies.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept : turn_(other.turn_) { other.turn_ = nullptr; }
    Hold& operator=(Hold&& other) noexcept;
    ~Hold() { Release(); }
    explicit operator bool() const { return turn_ != nullptr; }
    void Release();

   private:
    friend class WriteTurn;
    explicit Hold(WriteTurn* turn) : turn_(turn) {}
    WriteTurn* turn_ = nullptr;
  };

  // Waits for the turn until `deadline`; an empty Hold when it did not come.
  Hold TakeUntil(PoolClock::time_point deadline);

 private:
  void Give();

  std::mutex mu_;
  std::condition_variable freed_;
  bool taken_ = false;
};

}  // namespace database
