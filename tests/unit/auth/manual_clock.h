// A session clock that moves only when told to, for tests and benchmarks.
#pragma once

#include <chrono>

#include "internal/auth/session.h"

namespace auth {

class ManualClock final : public Clock {
 public:
  common::Time Now() const override { return wall_.Add(elapsed_); }
  std::chrono::steady_clock::time_point Steady() const override {
    return std::chrono::steady_clock::time_point(std::chrono::hours(1000)) + elapsed_;
  }
  void Advance(std::chrono::nanoseconds d) { elapsed_ += d; }

 private:
  common::Time wall_ = common::FromCivil(2024, 5, 1, 12, 0, 0);
  std::chrono::nanoseconds elapsed_{0};
};

}  // namespace auth
