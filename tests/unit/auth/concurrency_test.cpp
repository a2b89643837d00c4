// The session table under concurrent sign-ins, lookups, expiries and
// sign-outs; run under ThreadSanitizer by `make tsan`.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "internal/auth/session.h"

namespace auth {
namespace {

// A clock several threads read while one moves it.
class SharedClock final : public Clock {
 public:
  common::Time Now() const override { return wall_.Add(Elapsed()); }
  std::chrono::steady_clock::time_point Steady() const override {
    return std::chrono::steady_clock::time_point(std::chrono::hours(1000)) + Elapsed();
  }
  void Advance(std::chrono::nanoseconds d) { elapsed_ns_ += d.count(); }

 private:
  std::chrono::nanoseconds Elapsed() const { return std::chrono::nanoseconds(elapsed_ns_.load()); }
  common::Time wall_ = common::FromCivil(2024, 5, 1, 12, 0, 0);
  std::atomic<std::int64_t> elapsed_ns_{0};
};

TEST(SessionConcurrency, SignInsLookupsAndSignOutsFromManyThreads) {
  auto clock = std::make_shared<SharedClock>();
  SessionManager sessions(clock);
  constexpr int kThreads = 8;
  constexpr int kRounds = 200;
  std::atomic<int> lost{0};

  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t) {
    workers.emplace_back([&, t] {
      const auto user = static_cast<std::uint64_t>(t + 1);
      for (int i = 0; i < kRounds; ++i) {
        auto s = sessions.CreateSession(user, "user" + std::to_string(t));
        if (!s) {
          ++lost;
          continue;
        }
        auto found = sessions.GetSession(s->ID);
        // Nothing expires within a round: the clock moves an hour at most.
        if (!found || found->UserID != user) ++lost;
        if (i % 3 == 0) sessions.DeleteSession(s->ID);
        if (i % 50 == 0) sessions.DeleteUserSessions(user, s->ID);
        (void)sessions.Size();
      }
    });
  }
  // Expiry sweeps run while the others work.
  workers.emplace_back([&] {
    for (int i = 0; i < 50; ++i) {
      clock->Advance(std::chrono::minutes(1));
      std::this_thread::yield();
    }
  });
  for (auto& w : workers) w.join();
  EXPECT_EQ(lost.load(), 0);

  // Every session left expires together, and the next sign-in sweeps them.
  clock->Advance(kSessionLifetime + std::chrono::hours(2));
  auto last = sessions.CreateSession(99, "last");
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(sessions.Size(), 1u);
  EXPECT_NE(sessions.GetSession(last->ID), nullptr);
}

// Many threads sign one user in and out at once: the cap holds, and each
// thread's newest session is live when it is made.
TEST(SessionConcurrency, CapHoldsUnderConcurrentSignInsOfOneUser) {
  SessionManager sessions;
  std::atomic<int> lost{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < 100; ++i) {
        auto s = sessions.CreateSession(1, "shared");
        if (!s) {
          ++lost;
          continue;
        }
        if (i % 7 == t % 7) sessions.DeleteSession(s->ID);
        (void)sessions.GetSession(s->ID);
        (void)sessions.Size();
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(lost.load(), 0);
  EXPECT_LE(sessions.Size(), kMaxSessionsPerUser);
  sessions.CreateSession(2, "other");
  EXPECT_LE(sessions.Size(), kMaxSessionsPerUser + 1);
}

// Sign-ins read the stored password while it changes: whoever read an old
// one must not hold a session once the change has ended the user's sessions.
TEST(SessionConcurrency, NoSignInWithAnOldPasswordOutlivesTheChange) {
  SessionManager sessions;
  constexpr std::uint64_t kUser = 7;
  constexpr int kChanges = 40;
  std::atomic<int> password{0};  // the stored hash's version
  std::atomic<bool> done{false};
  std::mutex mu;
  std::vector<std::pair<std::shared_ptr<const Session>, int>> made;

  std::vector<std::thread> signIns;
  for (int t = 0; t < 8; ++t) {
    signIns.emplace_back([&] {
      while (!done) {
        const RevocationMark mark = sessions.TakeRevocationMark();
        const int read = password.load();
        std::this_thread::sleep_for(std::chrono::microseconds(50));  // the hash check
        if (auto s = sessions.CreateSession(kUser, "racer", mark)) {
          std::lock_guard lock(mu);
          made.emplace_back(std::move(s), read);
        }
      }
    });
  }
  for (int i = 0; i < kChanges; ++i) {
    std::this_thread::sleep_for(std::chrono::microseconds(300));
    ++password;                          // the new hash is stored,
    sessions.DeleteUserSessions(kUser);  // then the sessions end
  }
  done = true;
  for (auto& t : signIns) t.join();

  int survivors = 0;
  for (const auto& [s, read] : made) {
    if (read < kChanges && sessions.GetSession(s->ID)) ++survivors;
  }
  EXPECT_EQ(survivors, 0) << "of " << made.size() << " sessions";
}

}  // namespace
}  // namespace auth
