#include "internal/common/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace common {
namespace {

// Bounds every wait of a test, so a fault fails it rather than hanging.
constexpr auto kPatience = std::chrono::seconds(30);

// Opens once; waiting returns whether it opened within the patience.
class Gate {
 public:
  void Open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, kPatience, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// Waits until the pool's load is as given (the jobs get there on their own).
bool Reaches(const WorkerPool& pool, std::size_t computing, std::size_t longRunning,
             std::size_t longJobs, std::size_t longWaiting) {
  const auto until = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < until) {
    const WorkerPool::Load load = pool.CurrentLoad();
    if (load.computing == computing && load.long_running == longRunning &&
        load.long_jobs == longJobs && load.long_waiting == longWaiting) {
      return true;
    }
    std::this_thread::yield();
  }
  return false;
}

TEST(WorkerPoolTest, RunsEveryJobBeforeItEnds) {
  std::atomic<int> done{0};
  {
    WorkerPool pool(3);
    for (int i = 0; i < 100; ++i) pool.Post([&done] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 100);
}

TEST(WorkerPoolTest, RunsAtMostTheGivenNumberAtOnce) {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  {
    WorkerPool pool(4, {}, 2);
    for (int i = 0; i < 40; ++i) {
      pool.Post([&] {
        const int n = now.fetch_add(1) + 1;
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now.fetch_sub(1);
      });
    }
  }
  EXPECT_EQ(most.load(), 2);
}

// A job waiting in a Blocked section leaves its place to the next one.
TEST(WorkerPoolTest, BlockedWaitLetsTheNextJobRun) {
  std::promise<void> secondRan;
  std::future<void> seen = secondRan.get_future();
  std::atomic<bool> firstSawIt{false};
  {
    WorkerPool pool(2, {}, 1);
    pool.Post([&] {
      WorkerPool::Blocked waiting;
      firstSawIt = seen.wait_for(kPatience) == std::future_status::ready;
    });
    pool.Post([&] { secondRan.set_value(); });
  }
  EXPECT_TRUE(firstSawIt.load());
}

// Jobs on the long lane hold no computing slot; the lane runs at most its
// slots and takes at most its jobs, waiting ones included.
TEST(WorkerPoolTest, LongLaneKeepsItsOwnSlots) {
  Gate firstOnLane, releaseFirst, secondOnLane, releaseSecond;
  std::atomic<bool> thirdEntered{true};
  std::atomic<int> shortAtOnce{0};
  Gate bothShort;
  std::atomic<bool> shortRanTogether{true};
  {
    WorkerPool pool(6, {}, 2, {1, 2});
    pool.Post([&] {
      WorkerPool::LongLane lane;
      lane.Move();
      firstOnLane.Open();
      releaseFirst.Wait();
    });
    ASSERT_TRUE(firstOnLane.Wait());
    pool.Post([&] {
      WorkerPool::LongLane lane;
      lane.Move();  // waits: the lane's one slot is the first job's
      secondOnLane.Open();
      releaseSecond.Wait();
    });
    ASSERT_TRUE(Reaches(pool, 0, 1, 2, 1));
    pool.Post([&] {
      WorkerPool::LongLane lane;
      thirdEntered = lane.Entered();
    });
    // Both computing slots are free for short jobs, which meet each other.
    for (int i = 0; i < 2; ++i) {
      pool.Post([&] {
        if (shortAtOnce.fetch_add(1) + 1 == 2) bothShort.Open();
        if (!bothShort.Wait()) shortRanTogether = false;
      });
    }
    EXPECT_TRUE(bothShort.Wait());
    ASSERT_TRUE(Reaches(pool, 0, 1, 2, 1));
    releaseFirst.Open();
    EXPECT_TRUE(secondOnLane.Wait());
    EXPECT_TRUE(Reaches(pool, 0, 1, 1, 0));
    releaseSecond.Open();
    EXPECT_TRUE(Reaches(pool, 0, 0, 0, 0));
  }
  EXPECT_FALSE(thirdEntered.load());
  EXPECT_TRUE(shortRanTogether.load());
}

// A long job's wait frees its lane slot, and the job waits for one again
// before it goes on.
TEST(WorkerPoolTest, BlockedWaitOnTheLaneFreesTheLaneSlot) {
  Gate secondOnLane, releaseSecond, firstDone;
  std::vector<std::string> order;
  std::mutex orderMutex;
  const auto record = [&](const char* what) {
    std::lock_guard lock(orderMutex);
    order.emplace_back(what);
  };
  {
    WorkerPool pool(4, {}, 2, {1, 4});
    pool.Post([&] {
      WorkerPool::LongLane lane;
      lane.Move();
      {
        WorkerPool::Blocked waiting;
        pool.Post([&] {
          WorkerPool::LongLane lane;
          lane.Move();
          record("second on lane");
          secondOnLane.Open();
          releaseSecond.Wait();
          record("second leaves");
        });
        secondOnLane.Wait();
        releaseSecond.Open();
      }
      record("first goes on");
      firstDone.Open();
    });
    // The pool stays up for the job that the first one posts.
    EXPECT_TRUE(firstDone.Wait());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"second on lane", "second leaves", "first goes on"}));
}

// A long job that yields (its turn over at once) lets the one waiting in
// line go first, then goes on.
TEST(WorkerPoolTest, LongJobsTakeTurnsOnTheLane) {
  std::vector<std::string> order;
  std::mutex orderMutex;
  const auto record = [&](const char* what) {
    std::lock_guard lock(orderMutex);
    order.emplace_back(what);
  };
  std::atomic<bool> secondWaited{false};
  Gate firstDone;
  {
    WorkerPool pool(4, {}, 2, {1, 4, {}});
    pool.Post([&] {
      WorkerPool::LongLane lane;
      lane.Move();
      lane.Yield();  // nobody waits: goes on at once
      record("first, step 1");
      pool.Post([&] {
        WorkerPool::LongLane lane;
        lane.Move();
        record("second");
      });
      secondWaited = Reaches(pool, 0, 1, 2, 1);
      lane.Yield();
      record("first, step 2");
      firstDone.Open();
    });
    // The pool stays up for the job that the first one posts.
    EXPECT_TRUE(firstDone.Wait());
  }
  EXPECT_TRUE(secondWaited.load());
  EXPECT_EQ(order, (std::vector<std::string>{"first, step 1", "second", "first, step 2"}));
}

TEST(WorkerPoolTest, OutsideAPoolTheLaneIsAlwaysEntered) {
  WorkerPool::LongLane lane;
  EXPECT_TRUE(lane.Entered());
  lane.Move();
  lane.Yield();
  WorkerPool::Blocked waiting;
}

}  // namespace
}  // namespace common
