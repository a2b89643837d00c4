#include "internal/common/worker_pool.h"

#include <chrono>

namespace common {
namespace {

thread_local WorkerPool* currentPool = nullptr;
// Whether the job of this thread is on the long lane, and how deep in Blocked waits.
thread_local bool onLane = false;
thread_local int blockedDepth = 0;

// Spinning costs a core while it lasts; waking a sleeping thread costs two
// context switches and, on a virtual machine, a trip through the host.
constexpr auto kSpin = std::chrono::microseconds(50);
constexpr std::size_t kMaxSpinning = 2;

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

}  // namespace

WorkerPool::WorkerPool(std::size_t threads, std::function<void()> setUp, std::size_t running,
                       LongLaneLimits lane)
    : maxRunning_(running == 0 ? threads : running),
      maxLongRunning_(lane.running == 0 ? maxRunning_ : lane.running),
      maxLongJobs_(lane.jobs == 0 ? threads : lane.jobs),
      laneTurn_(lane.turn) {
  threads_.reserve(threads);
  for (std::size_t i = 0; i < threads; ++i) {
    threads_.emplace_back([this, setUp] {
      currentPool = this;
      if (setUp) setUp();
      Run();
    });
  }
}

WorkerPool::~WorkerPool() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  for (auto& t : threads_) t.join();
}

void WorkerPool::Post(std::function<void()> job) {
  bool wake = false;
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
    const std::size_t queued = queued_.fetch_add(1) + 1;
    // A spinning thread looks at the queue before it sleeps, and past the limit
    // of running jobs the next to finish takes this one: no wake-up for either.
    wake = sleeping_ > 0 && running_ < maxRunning_ && queued > spinning_.load();
  }
  if (wake) ready_.notify_one();
}

// Waits a little for a job without sleeping, if few others do already; true
// when it did, and then the caller leaves the count of spinning threads only
// once it holds the lock again (Post counts on it to look at the queue).
bool WorkerPool::SpinForWork() {
  if (spinning_.fetch_add(1) >= kMaxSpinning) {
    spinning_.fetch_sub(1);
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + kSpin;
  while (queued_.load(std::memory_order_relaxed) == 0) {
    for (int i = 0; i < 64; ++i) Relax();
    if (std::chrono::steady_clock::now() >= until) break;
  }
  return true;
}

void WorkerPool::Run() {
  std::unique_lock lock(mutex_);
  while (true) {
    if (Ready()) {
      std::function<void()> job = std::move(jobs_.front());
      jobs_.pop_front();
      queued_.fetch_sub(1);
      ++running_;
      lock.unlock();
      job();
      job = nullptr;
      lock.lock();
      --running_;
      continue;
    }
    if (stopping_ && jobs_.empty()) {
      ready_.notify_all();  // others may sleep behind the limit of running jobs
      return;
    }
    if (jobs_.empty()) {
      lock.unlock();
      const bool spun = SpinForWork();
      lock.lock();
      if (spun) spinning_.fetch_sub(1);
      if (Ready() || (stopping_ && jobs_.empty())) continue;
    }
    ++sleeping_;
    ready_.wait(lock);
    --sleeping_;
  }
}

void WorkerPool::LeaveComputing() {
  --running_;
  if (Ready() && sleeping_ > 0) ready_.notify_one();
}

void WorkerPool::TakeLaneSlot(std::unique_lock<std::mutex>& lock) {
  const std::uint64_t ticket = nextTicket_++;
  laneFreed_.wait(
      lock, [this, ticket] { return ticket == nextServed_ && longRunning_ < maxLongRunning_; });
  ++nextServed_;
  ++longRunning_;
  // The next in line may find another slot free.
  laneFreed_.notify_all();
}

void WorkerPool::LeaveLaneSlot() {
  --longRunning_;
  laneFreed_.notify_all();
}

WorkerPool::Load WorkerPool::CurrentLoad() const {
  std::lock_guard lock(mutex_);
  return Load{running_, longRunning_, longJobs_, std::size_t(nextTicket_ - nextServed_)};
}

WorkerPool::Blocked::Blocked() : pool_(blockedDepth++ == 0 ? currentPool : nullptr) {
  if (!pool_) return;
  std::lock_guard lock(pool_->mutex_);
  if (onLane) {
    pool_->LeaveLaneSlot();
  } else {
    pool_->LeaveComputing();
  }
}

WorkerPool::Blocked::~Blocked() {
  --blockedDepth;
  if (!pool_) return;
  std::unique_lock lock(pool_->mutex_);
  if (onLane) {
    pool_->TakeLaneSlot(lock);
  } else {
    ++pool_->running_;
  }
}

WorkerPool::LongLane::LongLane() : pool_(onLane ? nullptr : currentPool) {
  if (!pool_) return;
  std::lock_guard lock(pool_->mutex_);
  if (pool_->longJobs_ >= pool_->maxLongJobs_) {
    entered_ = false;
    pool_ = nullptr;
    return;
  }
  ++pool_->longJobs_;
}

void WorkerPool::LongLane::Yield() {
  if (!pool_ || !moved_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - turnStart_ < pool_->laneTurn_) return;
  std::unique_lock lock(pool_->mutex_);
  if (pool_->nextTicket_ == pool_->nextServed_) return;  // nobody waits
  pool_->LeaveLaneSlot();
  pool_->TakeLaneSlot(lock);
  turnStart_ = std::chrono::steady_clock::now();
}

void WorkerPool::LongLane::Move() {
  if (!pool_ || moved_) return;
  std::unique_lock lock(pool_->mutex_);
  pool_->LeaveComputing();
  pool_->TakeLaneSlot(lock);
  moved_ = true;
  onLane = true;
  turnStart_ = std::chrono::steady_clock::now();
}

WorkerPool::LongLane::~LongLane() {
  if (!pool_) return;
  std::lock_guard lock(pool_->mutex_);
  --pool_->longJobs_;
  if (moved_) {
    pool_->LeaveLaneSlot();
    ++pool_->running_;
    onLane = false;
  }
}

}  // namespace common
