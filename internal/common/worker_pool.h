// A fixed set of threads taking jobs in arrival order.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

// The lane of a pool's long jobs (answers that stream for seconds): at most
// `running` of them compute at once, at most `jobs` are in it, waiting ones
// included (zero: the pool's own `running` and all its threads). A job keeps
// its lane slot for at least `turn` before it gives way to a waiting one.
struct LongLaneLimits {
  std::size_t running = 0;
  std::size_t jobs = 0;
  std::chrono::steady_clock::duration turn = std::chrono::milliseconds(20);
};

class WorkerPool {
 public:
  // `setUp`, when given, runs first on each thread (its priority, say). At
  // most `running` jobs run at once outside a Blocked wait and the long lane
  // (0: as many as threads), so threads beyond it serve only while others wait.
  explicit WorkerPool(std::size_t threads, std::function<void()> setUp = {},
                      std::size_t running = 0, LongLaneLimits lane = {});
  ~WorkerPool();  // finishes queued jobs, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job);

  // Marks a wait of the calling job (a lock, another pool, the disk): while
  // it lasts, the job holds no slot. A job on the long lane waits for a lane
  // slot again when the wait ends; any other takes its computing slot back at
  // once. Does nothing on a thread of no pool, or inside another Blocked.
  class Blocked {
   public:
    Blocked();
    ~Blocked();
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

   private:
    WorkerPool* pool_;
  };

  // A place of the calling job in the long lane, so that long jobs cannot
  // hold the computing slots of short ones. Entered() is false, and nothing
  // changed, when the lane already holds its most jobs. Until Move the job
  // keeps its computing slot; on a thread of no pool, or inside another
  // LongLane, this does nothing and counts as entered.
  class LongLane {
   public:
    LongLane();
    ~LongLane();
    LongLane(const LongLane&) = delete;
    LongLane& operator=(const LongLane&) = delete;
    bool Entered() const { return entered_; }
    // Leaves the computing slot for a lane slot, waiting for one while
    // holding no slot. Once only.
    void Move();
    // Between two steps of a moved job: when other jobs wait for a lane
    // slot and this one has had its turn, gives the slot to the longest
    // waiting and waits in line for the next, so every long job keeps moving.
    void Yield();

   private:
    WorkerPool* pool_;
    bool entered_ = true;
    bool moved_ = false;
    std::chrono::steady_clock::time_point turnStart_;
  };

  // What the jobs hold at this moment.
  struct Load {
    std::size_t computing = 0;     // computing slots taken
    std::size_t long_running = 0;  // lane slots taken
    std::size_t long_jobs = 0;     // jobs in the lane, waiting ones included
    std::size_t long_waiting = 0;  // jobs waiting in line for a lane slot
  };
  Load CurrentLoad() const;

 private:
  void Run();
  bool Ready() const { return !jobs_.empty() && running_ < maxRunning_; }
  bool SpinForWork();
  // With the lock held: leaves a computing slot, waking a sleeper for a job it frees.
  void LeaveComputing();
  // With the lock held: waits for a lane slot, in order of arrival, and takes it.
  void TakeLaneSlot(std::unique_lock<std::mutex>& lock);
  // With the lock held: gives a lane slot back.
  void LeaveLaneSlot();

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable laneFreed_;
  std::deque<std::function<void()>> jobs_;
  std::size_t maxRunning_;
  std::size_t maxLongRunning_;
  std::size_t maxLongJobs_;
  std::chrono::steady_clock::duration laneTurn_;
  std::size_t running_ = 0;
  std::size_t longRunning_ = 0;
  std::size_t longJobs_ = 0;
  // Lane slots go by ticket: the waiter holding `nextServed_` is first in line.
  std::uint64_t nextTicket_ = 0;
  std::uint64_t nextServed_ = 0;
  std::size_t sleeping_ = 0;
  std::atomic<std::size_t> queued_ = 0;
  std::atomic<std::size_t> spinning_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace common
