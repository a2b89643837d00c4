// Profile saves and password changes of one account that overlap: each
// stores only its own columns, so neither brings back what the other replaced.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/blackbox/blackbox.h"
#include "tests/blackbox/database_file.h"

namespace {

using Form = std::vector<std::pair<std::string, std::string>>;

// Each of these threads posts the profile again and again during one password change; kRounds such
// changes follow each other.
constexpr int kProfilePosters = 16;
constexpr int kRounds = 8;
constexpr const char* kName = "racer";

struct Profile {
  std::string email;
  std::string currency;
};

// Neighbouring rounds differ in both fields, so a profile left over from the round before is
// noticed: round 1 gives racer1 and CHF, round 2 racer2 and GBP, round 3 racer3 and USD.
Profile ProfileOfRound(int round) {
  static const char* const kCurrencies[] = {"USD", "CHF", "GBP"};
  return {"racer" + std::to_string(round) + "@example.com", kCurrencies[round % 3]};
}

Form ProfileForm(const Profile& p) {
  return {{"username", kName}, {"email", p.email}, {"base_currency", p.currency}};
}

Form PasswordForm(const std::string& current, const std::string& next) {
  return {{"current_password", current}, {"new_password", next}, {"confirm_password", next}};
}

// Round 0 is the password of the registration; round n changes password n - 1 into password n.
std::string PasswordOfRound(int round) {
  return "password-" + std::to_string(round);
}

// GoogleTest builds a new fixture for each test, so every test has a server of its own and can
// register the same user name.
class AccountWritesTest : public ::testing::Test {
 protected:
  blackbox::Server server_ = blackbox::Server::Start();

  // Reads the row straight from the database, past the server. The column name is pasted into the
  // SQL and has to be a plain literal; the user name is bound.
  std::string Stored(const std::string& column) {
    auto db = blackbox::OpenDatabase(server_);
    return blackbox::QueryText(db, "SELECT " + column + " FROM users WHERE username = ?",
                               std::string(kName));
  }

  // A client of the session `cookie`.
  blackbox::Client SessionClient(const std::string& cookie) {
    // Takes over an existing session by its cookie, without a sign-in of its own. That way several
    // threads can act in one session, each through its own client.
    blackbox::Client c(server_.Port());
    c.Cookies()["session_id"] = cookie;
    return c;
  }

  // Password changes from old to new, one per round, each while the same
  // session saves the profile from many threads.
  void ChangePasswordsUnderProfileSaves(blackbox::Client& owner) {
    // Read before the threads start; from then on `owner` is used by the main thread alone.
    const std::string cookie = owner.Cookie("session_id");
    for (int round = 1; round <= kRounds; ++round) {
      SCOPED_TRACE(round);
      const Profile profile = ProfileOfRound(round);
      // Taken before the posters start, as the value that must not be found again once they have
      // all finished.
      const std::string hashBefore = Stored("password_hash");
      // The threads hold these three by reference, so they have to be joined before the round
      // ends.
      std::atomic<bool> done{false};
      std::atomic<int> answered{0};
      std::atomic<int> refused{0};
      std::vector<std::thread> posters;
      for (int t = 0; t < kProfilePosters; ++t) {
        posters.emplace_back([&] {
          blackbox::Client c = SessionClient(cookie);
          for (bool last = false; !last;) {
            // Read before the post, so each poster sends one more whole save after it sees the
            // flag. Those saves begin after the password change was answered, when a save that
            // wrote back an old hash would undo it.
            last = done.load();
            const auto res = c.PostForm("/settings/profile", ProfileForm(profile));
            // Failures are counted here and checked by the main thread after the join.
            if (res.Header("Location") != "/settings?success=Profile+updated+successfully") {
              ++refused;
            }
            ++answered;
          }
        });
      }
      // Waits for the first answered save, at most 2000 times 5 ms or about 10 seconds, so the
      // password change starts while saves are under way.
      for (int i = 0; i < 2000 && answered == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      const auto res = owner.PostForm(
          "/settings/password", PasswordForm(PasswordOfRound(round - 1), PasswordOfRound(round)));
      done = true;
      // The join stands before the first ASSERT: an early return with running threads in the
      // vector would end the whole process.
      for (auto& t : posters) t.join();
      EXPECT_EQ(refused, 0);
      ASSERT_EQ(res.Header("Location"), "/settings?success=Password+changed+successfully");
      // Read after the last save, so it shows the lasting state and not one between two writes.
      ASSERT_NE(Stored("password_hash"), hashBefore) << "the old password came back";
      // All posters of a round send the same profile, so the expected values do not depend on
      // which save came last.
      EXPECT_EQ(Stored("email"), profile.email);
      EXPECT_EQ(Stored("base_currency"), profile.currency);
    }
  }
};

TEST_F(AccountWritesTest, ProfileSavesNeverBringBackAnOldPassword) {
  blackbox::Client owner(server_.Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(owner, kName, "racer@example.com", PasswordOfRound(0)));
  ChangePasswordsUnderProfileSaves(owner);
  // An ASSERT in the helper returns from the helper alone; without this check the test would go on
  // with passwords that were never set.
  if (HasFatalFailure()) return;

  blackbox::Client fresh(server_.Port());
  // A sign-in that succeeds is answered with a 303 redirect, a refused one with status 200.
  EXPECT_EQ(blackbox::SignIn(fresh, kName, PasswordOfRound(kRounds)).status, 303);
  for (int round = 0; round < kRounds; ++round) {
    blackbox::Client stale(server_.Port());
    EXPECT_EQ(blackbox::SignIn(stale, kName, PasswordOfRound(round)).status, 200) << round;
  }
  EXPECT_EQ(owner.Get("/settings").status, 200) << "the changer stays signed in";
}

TEST_F(AccountWritesTest, PasswordChangeKeepsAProfileSavedDuringIt) {
  blackbox::Client owner(server_.Port());
  ASSERT_TRUE(blackbox::RegisterAndSignIn(owner, kName, "racer@example.com", PasswordOfRound(0)));
  // Shares the session of `owner` but is a client of its own, because `owner` is busy in the other
  // thread at the same time.
  blackbox::Client profileSession = SessionClient(owner.Cookie("session_id"));
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const Profile profile = ProfileOfRound(round);
    std::thread changer([&] {
      const auto res = owner.PostForm(
          "/settings/password", PasswordForm(PasswordOfRound(round - 1), PasswordOfRound(round)));
      EXPECT_EQ(res.Header("Location"), "/settings?success=Password+changed+successfully");
    });
    // Lands while the change checks the old password and hashes the new one.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    const auto saved = profileSession.PostForm("/settings/profile", ProfileForm(profile));
    // Both requests are over after this, so the stored values below are final for the round.
    changer.join();
    EXPECT_EQ(saved.Header("Location"), "/settings?success=Profile+updated+successfully");
    EXPECT_EQ(Stored("email"), profile.email);
    EXPECT_EQ(Stored("base_currency"), profile.currency);
  }
  blackbox::Client fresh(server_.Port());
  // The password change has to last as well: the third one must still open a new session.
  EXPECT_EQ(blackbox::SignIn(fresh, kName, PasswordOfRound(3)).status, 303);
}

// Both check the same current password; the one stored second would rest on
// a password that no longer holds, so it is refused and ends no session.
TEST_F(AccountWritesTest, OfTwoPasswordChangesAtOnceOneWins) {
  blackbox::Client registrar(server_.Port());
  ASSERT_TRUE(
      blackbox::RegisterAndSignIn(registrar, kName, "racer@example.com", PasswordOfRound(0)));
  // Grows by one suffix a round, for example "password-0", then "password-0-b", then
  // "password-0-b-a", depending on who wins.
  std::string current = PasswordOfRound(0);
  for (int round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    const std::string next[2] = {current + "-a", current + "-b"};
    std::vector<blackbox::Client> clients;
    for (int i = 0; i < 2; ++i) {
      // Both clients are in place before a thread starts, as a growing vector would move clients
      // that a thread already uses.
      clients.emplace_back(server_.Port());
      ASSERT_EQ(blackbox::SignIn(clients[i], kName, current).status, 303);
    }
    std::string outcome[2];
    std::vector<std::thread> changers;
    for (int i = 0; i < 2; ++i) {
      // `i` is captured by value because the loop goes on changing it; each thread writes just its
      // own element of `outcome`.
      changers.emplace_back([&, i] {
        outcome[i] = clients[i]
                         .PostForm("/settings/password", PasswordForm(current, next[i]))
                         .Header("Location");
      });
    }
    for (auto& t : changers) t.join();
    // If neither change succeeded, the winner falls to 1 and the first check below fails; if both
    // did, the second one fails.
    const int winner = outcome[0] == "/settings?success=Password+changed+successfully" ? 0 : 1;
    EXPECT_EQ(outcome[winner], "/settings?success=Password+changed+successfully");
    EXPECT_EQ(outcome[1 - winner], "/settings?error=Current+password+is+incorrect");
    EXPECT_EQ(clients[winner].Get("/settings").status, 200) << "the winner stays signed in";
    blackbox::Client loser(server_.Port());
    // The refused password must not have been stored, not even for a moment after the winner's.
    EXPECT_EQ(blackbox::SignIn(loser, kName, next[1 - winner]).status, 200);
    blackbox::Client fresh(server_.Port());
    ASSERT_EQ(blackbox::SignIn(fresh, kName, next[winner]).status, 303);
    // The next round starts from the password that holds now, whichever client set it.
    current = next[winner];
  }
}

}  // namespace
