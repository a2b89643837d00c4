// The one wait budget of a request: a pooled connection, this process's turn
// to write and the file's lock all end their waits with what the request has
// left, a used-up budget fails only where a wait would be needed, and no
// write starts for a request whose connection has closed.
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/request_scope.h"
#include "internal/database/engine.h"
#include "internal/database/wait_budget.h"
#include "internal/database/write_turn.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using std::chrono::milliseconds;

// A request on this thread with `left` of its budget left.
struct RequestLeft {
  // Books the whole budget less `left` as already waited. With 30 ms left, the scope starts at
  // kWaitBudget - 30 ms and is used up after 30 ms of further waiting. `gone` starts the request
  // with its connection already closed.
  explicit RequestLeft(PoolClock::duration left, bool gone = false)
      : flag(std::make_shared<std::atomic<bool>>(gone)), scope(flag) {
    scope.AddWaited(PoolClock::duration(kWaitBudget) - left);
  }
  // Declared before the scope, which is built from it. Being shared, it can also be set from
  // another thread while the request runs.
  std::shared_ptr<std::atomic<bool>> flag;
  common::RequestScope scope;
};

// Eight threads take the turn 200 times each. Raising the counter to more than 1 means that two
// held it at once, which must not happen in any of the 1600 rounds. The long deadline keeps a slow
// machine from failing the takes.
TEST(ConcurrencyWriteTurn, OneHolderAtATimeAndAWaitEndsAtItsDeadline) {
  WriteTurn turn;
  std::atomic<int> holders{0}, overlaps{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i) {
        WriteTurn::Hold hold = turn.TakeUntil(PoolClock::now() + std::chrono::seconds(30));
        ASSERT_TRUE(hold);
        if (++holders > 1) ++overlaps;
        --holders;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(overlaps.load(), 0);

  // A deadline of now still gets a free turn, since no wait is needed. While it is held, a second
  // taker gives up after 20 ms, and after the release it is free again at once.
  WriteTurn::Hold held = turn.TakeUntil(PoolClock::now());
  ASSERT_TRUE(held);
  EXPECT_FALSE(turn.TakeUntil(PoolClock::now() + milliseconds(20)));
  held.Release();
  EXPECT_TRUE(turn.TakeUntil(PoolClock::now()));
}

struct ConcurrencyBudget : Fixture {
  models::Vehicle Car() {
    models::Vehicle v;
    v.UserID = user;
    v.Name = "Car";
    v.FuelType = "Diesel";
    return v;
  }
  std::int64_t Vehicles() { return Count(path, "SELECT count(*) FROM vehicles"); }
  // Runs while the fixture is constructed, after its Fixture base, so the user exists before a
  // test body starts.
  models::Id user = AddUser("ann");
};

TEST_F(ConcurrencyBudget, AWriteGivesUpWithWhatTheRequestHasLeft) {
  for (const bool lockedOutside : {false, true}) {
    SCOPED_TRACE(lockedOutside ? "the file locked by another process" : "another writer's turn");
    // Just one of the two blockers is created per round. Both are declared inside the loop, so the
    // lock or the turn is given up before the next round.
    std::optional<Session> writer;
    std::optional<SQLite::Database> outside;
    if (lockedOutside) {
      outside.emplace(path, SQLite::OPEN_READWRITE);
      outside->exec("BEGIN EXCLUSIVE");
    } else {
      // Within this process the write is held up by an open write transaction on another session
      // instead of an outside lock on the file.
      writer.emplace(*db->engine().Borrow());
      ASSERT_TRUE(writer->Begin());
    }
    // Created after the blocker, so that the blocker's own work is not charged to this request.
    RequestLeft request(milliseconds(30));
    models::Vehicle v = Car();
    auto made = db->CreateVehicle(v);
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().Message().find("database is locked"), std::string::npos)
        << made.error().Message();
    // Extended codes carry the primary code in the low byte, so the mask accepts any kind of
    // SQLITE_BUSY.
    EXPECT_EQ(made.error().Code() & 0xff, SQLITE_BUSY);
    EXPECT_GE(request.scope.Waited(), kWaitBudget);
  }
  EXPECT_EQ(Vehicles(), 0);
}

TEST_F(ConcurrencyBudget, AFreeConnectionIsWaitedForWithinTheBudget) {
  Config one = TestConfig(dir.File("one.db"));
  // With a pool of one, the session borrowed below leaves no connection for the read.
  one.MaxOpenConns = one.MaxIdleConns = 1;
  auto small = MustOpen(one);
  auto held = small->engine().Borrow();
  ASSERT_TRUE(held);
  RequestLeft request(milliseconds(30));
  auto read = small->GetVehicles(1);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().Message().find(kNoConnection), std::string::npos);
  EXPECT_GE(request.scope.Waited(), kWaitBudget);
}

TEST_F(ConcurrencyBudget, AUsedUpBudgetFailsOnlyWhereAWaitIsNeeded) {
  // Nothing is left, yet the write and the read below succeed, because the connection, the turn
  // and the file are free.
  RequestLeft request(PoolClock::duration::zero());
  models::Vehicle v = Car();
  ASSERT_TRUE(db->CreateVehicle(v));
  ASSERT_TRUE(db->GetVehicles(user));

  SQLite::Database outside(path, SQLite::OPEN_READWRITE);
  // With the file held exclusively even a read would have to wait, and for that the budget has
  // nothing left.
  outside.exec("BEGIN EXCLUSIVE");
  const auto before = request.scope.Waited();
  EXPECT_FALSE(db->GetVehicles(user));
  EXPECT_FALSE(db->GetVehicles(user));
  // The file's lock was tried, not waited for.
  EXPECT_LT(request.scope.Waited() - before, milliseconds(500));
}

TEST_F(ConcurrencyBudget, AHolderThatLetsGoInTimeLetsTheWriteThrough) {
  auto writer = db->engine().Borrow();
  ASSERT_TRUE(writer && writer->Begin());
  // Uses the borrowed session by reference, so the thread is joined before the session goes out of
  // scope and before the result is checked.
  std::thread release([&] {
    std::this_thread::sleep_for(milliseconds(50));
    writer->Rollback();
  });
  RequestLeft request(kWaitBudget);
  models::Vehicle v = Car();
  const auto made = db->CreateVehicle(v);
  release.join();
  EXPECT_TRUE(made) << made.error().Message();
  EXPECT_EQ(Vehicles(), 1);
}

TEST_F(ConcurrencyBudget, NoWriteStartsForARequestWhoseConnectionClosed) {
  // The full budget is left, so the refusals can come only from the closed connection.
  RequestLeft request(kWaitBudget, true);
  models::Vehicle v = Car();
  EXPECT_FALSE(db->CreateVehicle(v));
  EXPECT_FALSE(db->CreateVehicleChecked(v));
  EXPECT_FALSE(db->ClearUserData(user));
  EXPECT_TRUE(db->GetVehicles(user));  // reads still run
  EXPECT_EQ(Vehicles(), 0);
  // The refused clearing left the user in place.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM users"), 1);
}

TEST_F(ConcurrencyBudget, AWaitForTheFileEndsWhenTheConnectionCloses) {
  SQLite::Database outside(path, SQLite::OPEN_READWRITE);
  outside.exec("BEGIN EXCLUSIVE");
  RequestLeft request(kWaitBudget);
  // The thread holds its own share of the flag, and setting it stands for the client leaving in
  // the middle of the wait.
  std::thread leave([flag = request.flag] {
    std::this_thread::sleep_for(milliseconds(50));
    flag->store(true);
  });
  models::Vehicle v = Car();
  EXPECT_FALSE(db->CreateVehicle(v));
  leave.join();
  // Less than the budget was used, so the wait ended because of the flag and not by running out.
  EXPECT_LT(request.scope.Waited(), kWaitBudget);
  // Lets go of the exclusive lock first; the count below has to read the same file.
  outside.exec("ROLLBACK");
  EXPECT_EQ(Vehicles(), 0);
}

}  // namespace
}  // namespace database::testing
