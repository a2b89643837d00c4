/*
 * Drives the connection pool with many threads, a hand-moved clock and openers that count or fail,
 * to pin down its limits. Acquire hands out a lease, and the connection goes back when the lease
 * is destroyed or overwritten, so the block scopes in these tests decide when a return happens.
 * Stats then shows how many connections are open or idle. The last test repeats the limit check
 * through the whole database layer on a real file.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "internal/database/engine.h"
#include "internal/database/pool.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

// Time moves only when a test changes `now`. The function from fn captures this object by address,
// so the clock must outlive the pool that uses it and is declared before it.
struct FakeClock {
  PoolClock::time_point now{};
  Pool::Clock fn() {
    return [this] { return now; };
  }
};

Pool::Opener MemoryOpener(std::atomic<int>* opened = nullptr) {
  return [opened]() -> common::Result<std::unique_ptr<SQLite::Database>> {
    if (opened) ++*opened;
    return std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE);
  };
}

TEST(Pool, OpenLimitHoldsUnderManyThreads) {
  Pool pool(MemoryOpener(), PoolLimits{2, 3, {}, {}});
  std::atomic<int> inUse{0}, most{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        auto lease = pool.Acquire();
        ASSERT_TRUE(lease);
        const int now = ++inUse;
        int seen = most.load();
        // Raises `most` to `now` unless another thread has stored a higher peak. A failed exchange
        // reloads `seen`, so the comparison runs again on the current value.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {
        }
        std::this_thread::yield();
        --inUse;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_LE(most.load(), 3);
  EXPECT_LE(pool.Stats().maxOpenSeen, 3);
  EXPECT_LE(pool.Stats().idle, 2);
  EXPECT_EQ(pool.Stats().open, pool.Stats().idle);
}

TEST(Pool, IdleConnectionsAreReusedUpToTheIdleLimit) {
  std::atomic<int> opened{0};
  // An open limit of 0 means no limit: two leases can be held at once, though just one connection
  // is kept afterwards.
  Pool pool(MemoryOpener(&opened), PoolLimits{1, 0, {}, {}});
  {
    auto a = pool.Acquire();
    auto b = pool.Acquire();
    ASSERT_TRUE(a && b);
  }
  EXPECT_EQ(opened.load(), 2);
  EXPECT_EQ(pool.Stats().idle, 1);  // the second return was closed
  { auto c = pool.Acquire(); }
  EXPECT_EQ(opened.load(), 2);
}

TEST(Pool, LifetimeAndIdleTimeRetireConnections) {
  FakeClock clock;
  std::atomic<int> opened{0};
  Pool pool(MemoryOpener(&opened),
            PoolLimits{5, 0, std::chrono::hours(1), std::chrono::minutes(30)}, clock.fn());
  { auto a = pool.Acquire(); }
  clock.now += std::chrono::minutes(29);
  { auto a = pool.Acquire(); }  // reused
  EXPECT_EQ(opened.load(), 1);
  // Returned at minute 29 and asked for again at minute 60: 31 minutes idle is over the limit of
  // 30.
  clock.now += std::chrono::minutes(31);  // idle too long
  { auto a = pool.Acquire(); }
  EXPECT_EQ(opened.load(), 2);
  clock.now += std::chrono::minutes(20);
  {
    auto a = pool.Acquire();
    // Opened at minute 60 and returned at minute 130, the connection is 70 minutes old against a
    // life of 60, so it is closed on return instead of kept.
    clock.now += std::chrono::minutes(50);  // past its life while borrowed
  }
  EXPECT_EQ(pool.Stats().idle, 0);
  EXPECT_EQ(pool.Stats().open, 0);
}

TEST(Pool, WaitersProceedWhenAConnectionReturns) {
  Pool pool(MemoryOpener(), PoolLimits{1, 1, {}, {}});
  auto held = pool.Acquire();
  ASSERT_TRUE(held);
  std::atomic<bool> got{false};
  std::thread waiter([&] {
    auto lease = pool.Acquire();
    got = static_cast<bool>(lease);
  });
  // Has to come before the join: the single connection is out, so the waiter cannot finish until
  // it is returned.
  held = Lease();  // give it back
  waiter.join();
  EXPECT_TRUE(got.load());
}

TEST(Pool, AWaitForAConnectionEndsAtItsDeadline) {
  Pool pool(MemoryOpener(), PoolLimits{1, 1, {}, {}});
  auto held = pool.Acquire();
  ASSERT_TRUE(held);
  auto late = pool.Acquire(PoolClock::now() + std::chrono::milliseconds(20));
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().Message(), kNoConnection);
  EXPECT_FALSE(pool.Acquire(PoolClock::now()));  // a deadline passed already: no wait at all

  std::thread giveBack([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    held = Lease();
  });
  auto inTime = pool.Acquire(PoolClock::now() + std::chrono::seconds(30));
  giveBack.join();
  EXPECT_TRUE(inTime);
  EXPECT_EQ(pool.Stats().open, 1);
}

TEST(Pool, FailedOpenFreesItsSlot) {
  int calls = 0;
  Pool pool(
      [&]() -> common::Result<std::unique_ptr<SQLite::Database>> {
        // With room for one connection, a failed open that still counted would leave the next
        // Acquire waiting with nobody to return one.
        if (++calls == 1) return common::Fail("cannot open");
        return std::make_unique<SQLite::Database>(":memory:", SQLite::OPEN_READWRITE);
      },
      PoolLimits{1, 1, {}, {}});
  auto first = pool.Acquire();
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error().Message(), "cannot open");
  EXPECT_TRUE(pool.Acquire());
}

TEST(Pool, DatabaseConnectionsUnderThreads) {
  TempDir dir;
  Config c = TestConfig(dir.File("pool.db"));
  c.MaxOpenConns = 2;
  c.MaxIdleConns = 1;
  auto db = MustOpen(c);
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        models::Vehicle v;
        v.UserID = static_cast<models::Id>(t + 1);
        v.Name = "car";
        if (!db->CreateVehicle(v) || !db->GetVehicles(v.UserID)) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  const PoolStats stats = db->engine().pool().Stats();
  EXPECT_LE(stats.maxOpenSeen, 2);
  EXPECT_LE(stats.idle, 1);
  // Eight threads store ten vehicles each.
  EXPECT_EQ(Count(c.DatabasePath, "SELECT count(*) FROM vehicles"), 80);
}

}  // namespace
}  // namespace database::testing
