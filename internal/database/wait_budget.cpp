#include "internal/database/wait_budget.h"

#include <algorithm>

#include "internal/common/request_scope.h"

namespace database {

PoolClock::duration WaitLeft() {
  const common::RequestScope* scope = common::RequestScope::Current();
  if (!scope) return kWaitBudget;
  const auto waited = std::chrono::duration_cast<PoolClock::duration>(scope->Waited());
  return std::max(PoolClock::duration::zero(), PoolClock::duration(kWaitBudget) - waited);
}

void ChargeWait(PoolClock::duration waited) {
  if (common::RequestScope* scope = common::RequestScope::Current()) scope->AddWaited(waited);
}

bool RequestGone() {
  const common::RequestScope* scope = common::RequestScope::Current();
  return scope && scope->Gone();
}

}  // namespace database
