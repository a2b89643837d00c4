// A fixed set of threads taking jobs in arrival order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace common {

class WorkerPool {
 public:
  // `setUp`, when given, runs first on each thread (its priority, say). At
  // most `running` jobs run at once outside a Blocked wait (0: as many as
  // threads), so threads beyond it serve only while others wait.
  explicit WorkerPool(std::size_t threads, std::function<void()> setUp = {},
                      std::size_t running = 0);
  ~WorkerPool();  // finishes queued jobs, then joins
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void Post(std::function<void()> job);

  // Marks a wait of the calling job (a lock, another pool, the disk): while
  // it lasts, the job does not count against `running`. Does nothing on a
  // thread of no pool.
  class Blocked {
   public:
    Blocked();
    ~Blocked();
    Blocked(const Blocked&) = delete;
    Blocked& operator=(const Blocked&) = delete;

   private:
    WorkerPool* pool_;
  };

 private:
  void Run();
  bool Ready() const { return !jobs_.empty() && running_ < maxRunning_; }
  bool SpinForWork();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::size_t maxRunning_;
  std::size_t running_ = 0;
  std::size_t sleeping_ = 0;
  std::atomic<std::size_t> queued_ = 0;
  std::atomic<std::size_t> spinning_ = 0;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace common
