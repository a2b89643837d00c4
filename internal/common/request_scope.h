// The request that the calling thread is serving, for the layers below the
// web layer: how long the request has waited for shared resources so far
// (they bound its waits by that) and whether anyone still waits for its
// answer. The web layer sets one per request; elsewhere there is none.
#pragma once

#include <atomic>
#include <memory>

#include "internal/common/time.h"

namespace common {

class RequestScope {
 public:
  // `gone` turns true once the request's connection has closed (its client
  // left, or it was answered by a timeout); none: never.
  explicit RequestScope(std::shared_ptr<const std::atomic<bool>> gone);
  ~RequestScope();  // the thread's previous scope is current again
  RequestScope(const RequestScope&) = delete;
  RequestScope& operator=(const RequestScope&) = delete;

  // The scope of the calling thread; nullptr outside a request.
  static RequestScope* Current();

  bool Gone() const { return gone_ && gone_->load(std::memory_order_relaxed); }
  // Time spent waiting so far; each bounded wait adds what it took.
  Duration Waited() const { return waited_; }
  void AddWaited(Duration d) { waited_ += d; }

 private:
  std::shared_ptr<const std::atomic<bool>> gone_;
  Duration waited_{0};
  RequestScope* previous_;
};

}  // namespace common
