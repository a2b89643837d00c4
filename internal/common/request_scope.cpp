/*
 * Keeps a per-thread stack of scopes linked through previous_, so scopes must be destroyed on
 * their own thread in reverse order.
 */
#include "internal/common/request_scope.h"

namespace common {
namespace {

thread_local RequestScope* current = nullptr;

}  // namespace

RequestScope::RequestScope(std::shared_ptr<const std::atomic<bool>> gone)
    : gone_(std::move(gone)), previous_(current) {
  current = this;
}

RequestScope::~RequestScope() {
  current = previous_;
}

RequestScope* RequestScope::Current() {
  return current;
}

}  // namespace common
