/*
 * Checks the session table in one thread against a clock that the test moves by hand, so that
 * expiry can be hit to the nanosecond. The fixture's cases sign users in with CreateSession, move
 * time or end sessions, and read the outcome back through GetSession and Size. The two answer
 * different questions: GetSession gives null for an expired session, while Size counts the entries
 * still stored. Expired entries leave at the next sign-in, so a count taken after an expiry
 * depends on whether a sign-in came in between.
 */
#include "internal/auth/session.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "tests/unit/auth/manual_clock.h"

namespace auth {
namespace {

class SessionTest : public ::testing::Test {
 protected:
  // Must stay declared before sessions_, which is built from it: members are initialised in order
  // of declaration. The pointer is shared so that a test can move the clock the manager reads.
  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  SessionManager sessions_{clock_};
};

TEST_F(SessionTest, CreateFillsTheRecord) {
  auto s = sessions_.CreateSession(7, "alice");
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->UserID, 7u);
  EXPECT_EQ(s->Username, "alice");
  EXPECT_EQ(s->CreatedAt, common::FromCivil(2024, 5, 1, 12, 0, 0));
  // The lifetime is 24 hours: the clock has not moved since 12:00 on 1 May, so the session ends at
  // 12:00 on 2 May.
  EXPECT_EQ(s->ExpiresAt, common::FromCivil(2024, 5, 2, 12, 0, 0));
  EXPECT_EQ(sessions_.GetSession(s->ID), s);
}

// The end of the lifetime is inclusive. At 24 hours the session is still found; one nanosecond
// later it is not, though its entry stays stored until a sign-in sweeps it.
TEST_F(SessionTest, LiveAtExactlyExpiresAtAbsentJustAfter) {
  auto s = sessions_.CreateSession(1, "a");
  ASSERT_NE(s, nullptr);
  clock_->Advance(std::chrono::hours(24));
  EXPECT_NE(sessions_.GetSession(s->ID), nullptr);
  clock_->Advance(std::chrono::nanoseconds(1));
  EXPECT_EQ(sessions_.GetSession(s->ID), nullptr);
  EXPECT_EQ(sessions_.Size(), 1u) << "a lookup leaves the expired entry in place";
}

TEST_F(SessionTest, NextSignInSweepsExpiredEntries) {
  auto old = sessions_.CreateSession(1, "a");
  clock_->Advance(std::chrono::hours(12));
  auto younger = sessions_.CreateSession(2, "b");
  // The clock now stands at 24 h 1 s. The session made at 0 h is one second past its end, while
  // the one made at 12 h lives until 36 h.
  clock_->Advance(std::chrono::hours(12) + std::chrono::seconds(1));
  sessions_.CreateSession(3, "c");
  ASSERT_TRUE(old && younger);
  // The two are the younger session and the one just made; the sweep took the old one.
  EXPECT_EQ(sessions_.Size(), 2u);
  EXPECT_EQ(sessions_.GetSession(old->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(younger->ID), nullptr);
}

TEST_F(SessionTest, DeleteIsQuietAndSessionsAreIndependent) {
  auto first = sessions_.CreateSession(5, "e");
  auto second = sessions_.CreateSession(5, "e");
  ASSERT_TRUE(first && second);
  EXPECT_NE(first->ID, second->ID);
  sessions_.DeleteSession("unknown");
  sessions_.DeleteSession(first->ID);
  // Ending a session twice, like ending an unknown ID, does nothing and leaves the user's other
  // session alone.
  sessions_.DeleteSession(first->ID);
  EXPECT_EQ(sessions_.GetSession(first->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(second->ID), nullptr);
}

TEST_F(SessionTest, DeleteUserSessionsKeepsOnlyTheNamedOne) {
  auto a1 = sessions_.CreateSession(1, "a");
  auto a2 = sessions_.CreateSession(1, "a");
  auto a3 = sessions_.CreateSession(1, "a");
  auto b = sessions_.CreateSession(2, "b");
  ASSERT_TRUE(a1 && a2 && a3 && b);
  // The second argument names the one session of the user to spare. Without it, as in the later
  // call, all of that user's sessions end; user 2 is untouched by both calls.
  sessions_.DeleteUserSessions(1, a2->ID);
  EXPECT_EQ(sessions_.GetSession(a1->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(a2->ID), nullptr);
  EXPECT_EQ(sessions_.GetSession(a3->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(b->ID), nullptr);
  sessions_.DeleteUserSessions(1);
  EXPECT_EQ(sessions_.GetSession(a2->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(b->ID), nullptr);
}

// A mark is taken before the password is checked and handed to CreateSession afterwards. If the
// user's sessions were revoked in between, the sign-in gets null instead of a session.
TEST_F(SessionTest, ARevocationRefusesSignInsThatTookTheMarkBefore) {
  const RevocationMark before = sessions_.TakeRevocationMark();
  auto kept = sessions_.CreateSession(1, "a");
  ASSERT_NE(kept, nullptr);
  // The only session user 1 has is the one kept, so nothing ends here, yet the revocation still
  // counts against marks taken earlier.
  sessions_.DeleteUserSessions(1, kept->ID);
  EXPECT_EQ(sessions_.CreateSession(1, "a", before), nullptr) << "the mark moved";
  EXPECT_NE(sessions_.CreateSession(2, "b", before), nullptr) << "another user's did not";
  const RevocationMark after = sessions_.TakeRevocationMark();
  EXPECT_NE(sessions_.CreateSession(1, "a", after), nullptr);
  EXPECT_NE(sessions_.GetSession(kept->ID), nullptr);
  // User 2 is revoked after the second mark, user 1 before it. The same mark is therefore still
  // good for user 1 and stale for user 2.
  sessions_.DeleteUserSessions(2);
  EXPECT_NE(sessions_.CreateSession(1, "a", after), nullptr) << "only user 2 was revoked since";
  EXPECT_EQ(sessions_.CreateSession(2, "b", after), nullptr);
  // All three belong to user 1: the kept one and the two made with the later mark. User 2's only
  // session ended with the revocation.
  EXPECT_EQ(sessions_.Size(), 3u);
}

TEST_F(SessionTest, SweepFollowsExpiryAcrossSignOuts) {
  // Sign-outs leave queue entries behind; the sweep and its compaction must
  // neither lose a live session nor keep an expired one.
  // Ten users share them, each below the cap on sessions per user.
  std::vector<std::shared_ptr<const Session>> early;
  // Users 1 to 10 get 30 sessions each, well under the cap of 64, so no sign-in here ends another
  // session.
  for (int i = 0; i < 300; ++i) {
    early.push_back(sessions_.CreateSession(1 + i % 10, "a"));
    ASSERT_NE(early.back(), nullptr);
  }
  for (int i = 0; i < 300; ++i) {
    // Leaves 30 of the 300, those with i = 0, 10, 20 and so on, which all belong to user 1.
    if (i % 10 != 0) sessions_.DeleteSession(early[i]->ID);
  }
  clock_->Advance(std::chrono::hours(12));
  std::vector<std::shared_ptr<const Session>> late;
  for (int i = 0; i < 100; ++i) {
    late.push_back(sessions_.CreateSession(11 + i % 10, "b"));
    ASSERT_NE(late.back(), nullptr);
  }
  // 30 early sessions and 100 late ones; the late ones belong to users 11 to 20, ten each.
  EXPECT_EQ(sessions_.Size(), 130u);
  for (int i = 0; i < 300; i += 10) EXPECT_NE(sessions_.GetSession(early[i]->ID), nullptr);

  clock_->Advance(std::chrono::hours(12) + std::chrono::seconds(1));
  sessions_.CreateSession(3, "c");
  // At 24 h 1 s the 30 early sessions are swept, leaving the 100 late ones and the one just made.
  EXPECT_EQ(sessions_.Size(), 101u) << "the early ones went, the late ones stay";
  for (const auto& s : late) EXPECT_NE(sessions_.GetSession(s->ID), nullptr);
  clock_->Advance(std::chrono::hours(12));
  sessions_.CreateSession(4, "d");
  // At 36 h 1 s the late sessions, made at 12 h, are one second past their end. The sessions of
  // users 3 and 4 remain.
  EXPECT_EQ(sessions_.Size(), 2u);
}

TEST_F(SessionTest, ASignInPastTheCapEndsTheUsersOldestSession) {
  // Pins the cap itself, since the name sixtyFifth below is only right for 64.
  ASSERT_EQ(kMaxSessionsPerUser, 64u);
  auto other = sessions_.CreateSession(2, "b");
  std::vector<std::shared_ptr<const Session>> own;
  for (std::size_t i = 0; i < kMaxSessionsPerUser; ++i) {
    own.push_back(sessions_.CreateSession(1, "a"));
    ASSERT_NE(own.back(), nullptr);
    // Gives each session its own creation time, so that own[0] is plainly the oldest and own[1]
    // the next.
    clock_->Advance(std::chrono::seconds(1));
  }
  for (const auto& s : own) EXPECT_NE(sessions_.GetSession(s->ID), nullptr);

  auto sixtyFifth = sessions_.CreateSession(1, "a");
  ASSERT_TRUE(sixtyFifth && other);
  EXPECT_EQ(sessions_.GetSession(own[0]->ID), nullptr) << "the oldest ended";
  for (std::size_t i = 1; i < own.size(); ++i) {
    EXPECT_NE(sessions_.GetSession(own[i]->ID), nullptr) << i;
  }
  EXPECT_NE(sessions_.GetSession(sixtyFifth->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(other->ID), nullptr) << "another user's stays";
  // User 1 is back at 64 sessions, and user 2's single one makes 65.
  EXPECT_EQ(sessions_.Size(), kMaxSessionsPerUser + 1);

  // A signed-out session makes room: the next sign-in ends no other.
  sessions_.DeleteSession(own[5]->ID);
  // With own[5] gone the user holds 63, so this sign-in brings the count back to 64 without ending
  // own[1].
  auto next = sessions_.CreateSession(1, "a");
  ASSERT_NE(next, nullptr);
  EXPECT_NE(sessions_.GetSession(own[1]->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(next->ID), nullptr);
  // The oldest live one goes next, then the one after it.
  sessions_.CreateSession(1, "a");
  EXPECT_EQ(sessions_.GetSession(own[1]->ID), nullptr);
  EXPECT_NE(sessions_.GetSession(own[2]->ID), nullptr);
  EXPECT_EQ(sessions_.Size(), kMaxSessionsPerUser + 1);
}

TEST_F(SessionTest, CapCountsOnlyLiveSessions) {
  for (std::size_t i = 0; i < kMaxSessionsPerUser; ++i) sessions_.CreateSession(1, "a");
  clock_->Advance(std::chrono::hours(12));
  auto kept = sessions_.CreateSession(1, "a");  // ends the oldest of the first batch
  ASSERT_NE(kept, nullptr);
  clock_->Advance(std::chrono::hours(12) + std::chrono::seconds(1));
  // The first batch has expired: nothing of the user's live ones ends.
  std::vector<std::shared_ptr<const Session>> fresh;
  // Runs 63 times, which together with kept fills the cap exactly. Kept was made at 12 h and lives
  // until 36 h, so at 24 h 1 s it is the user's oldest live session.
  for (std::size_t i = 0; i + 1 < kMaxSessionsPerUser; ++i) {
    fresh.push_back(sessions_.CreateSession(1, "a"));
    ASSERT_NE(fresh.back(), nullptr);
  }
  EXPECT_NE(sessions_.GetSession(kept->ID), nullptr);
  for (const auto& s : fresh) EXPECT_NE(sessions_.GetSession(s->ID), nullptr);
  EXPECT_EQ(sessions_.Size(), kMaxSessionsPerUser);
  // After a revocation that keeps one, the user starts from one again.
  sessions_.DeleteUserSessions(1, kept->ID);
  EXPECT_EQ(sessions_.Size(), 1u);
  // Another 63 sign-ins beside kept reach 64 again and must end nothing; the one after them is
  // over the cap and ends kept, the oldest.
  for (std::size_t i = 0; i + 1 < kMaxSessionsPerUser; ++i) sessions_.CreateSession(1, "a");
  EXPECT_NE(sessions_.GetSession(kept->ID), nullptr);
  sessions_.CreateSession(1, "a");
  EXPECT_EQ(sessions_.GetSession(kept->ID), nullptr);
}

TEST(SessionIDTest, SixtyFourLowerCaseHexAndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    const std::string id = generateSessionID();
    ASSERT_EQ(id.size(), 64u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
    // The set drops duplicates, so it reaches 200 entries only if no ID came up twice.
    seen.insert(id);
  }
  EXPECT_EQ(seen.size(), 200u);
}

}  // namespace
}  // namespace auth
