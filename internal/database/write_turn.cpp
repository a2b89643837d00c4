/*
 * Passes one flag between threads: TakeUntil sets it under the mutex and returns a Hold, whose
 * Release clears it through Give and wakes one waiter.
 */
#include "internal/database/write_turn.h"

namespace database {

WriteTurn::Hold& WriteTurn::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    // A turn already held here must go back first; overwriting turn_ would leave it taken for
    // good.
    Release();
    turn_ = other.turn_;
    other.turn_ = nullptr;
  }
  return *this;
}

void WriteTurn::Hold::Release() {
  if (turn_) turn_->Give();
  turn_ = nullptr;
}

WriteTurn::Hold WriteTurn::TakeUntil(PoolClock::time_point deadline) {
  std::unique_lock lock(mu_);
  if (!freed_.wait_until(lock, deadline, [this] { return !taken_; })) return Hold();
  taken_ = true;
  return Hold(this);
}

void WriteTurn::Give() {
  {
    std::lock_guard lock(mu_);
    taken_ = false;
  }
  freed_.notify_one();
}

}  // namespace database
