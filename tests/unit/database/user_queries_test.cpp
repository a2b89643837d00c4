/*
 * Exercises the account queries: creating, finding, updating and deleting users. Calls go through
 * the database object of the fixture, while Cell and Count read the file with plain SQL, so a test
 * sees what was stored and not just what the call reported. Profile and password are written by
 * separate calls, and several tests check that neither overwrites the other's columns. Triggers
 * installed over a second connection force failures, to check error texts and that a failed
 * deletion leaves the rows in place.
 */
#include <gtest/gtest.h>

#include "internal/common/password.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using Users = Fixture;

// The e-mail is derived from the name, so users with different names do not collide on either
// unique column. The password is plain text here; CreateUser turns it into the hash.
models::User NewUser(const std::string& name, std::string password = "secret123") {
  models::User u;
  u.Username = name;
  u.Email = name + "@example.com";
  u.Password = std::move(password);
  u.BaseCurrency = "EUR";
  return u;
}

// CreateUser also changes the object passed in: it sets the id, the hash and the times, and
// empties the plain password so that it does not linger in the caller's copy.
TEST_F(Users, CreateHashesClearsAndStores) {
  models::User u = NewUser("ann");
  ASSERT_TRUE(db->CreateUser(u));
  EXPECT_EQ(u.ID, 1u);
  EXPECT_TRUE(u.Password.empty());
  EXPECT_TRUE(common::ComparePassword(u.PasswordHash, "secret123"));
  // A search limited to position 0 is a prefix test; the prefix is that of a bcrypt hash with cost
  // 10.
  EXPECT_EQ(u.PasswordHash.rfind("$2b$10$", 0), 0u);
  EXPECT_EQ(u.CreatedAt, u.UpdatedAt);
  auto read = db->GetUserByID(u.ID);
  // Two checks: the first is whether the query succeeded, the second whether a row was found.
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->PasswordHash, u.PasswordHash);
  EXPECT_EQ((*read)->Email, "ann@example.com");
}

// bcrypt takes at most 72 bytes of a password. 72 are accepted and 73 refused, rather than cut off
// silently, which would let different long passwords match.
TEST_F(Users, PasswordLengthLimitOfTheHasher) {
  models::User ok = NewUser("ann", std::string(72, 'p'));
  ASSERT_TRUE(db->CreateUser(ok));
  models::User tooLong = NewUser("bob", std::string(73, 'p'));
  auto refused = db->CreateUser(tooLong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().Message().rfind("failed to hash password: ", 0), 0u);
  // The explicit length of 11 keeps the NUL byte and what follows it; without it the string would
  // end after "abc" and the case would test an ordinary short password.
  models::User nul = NewUser("cid", std::string("abc\0defghij", 11));
  auto withNul = db->CreateUser(nul);
  ASSERT_FALSE(withNul);
  EXPECT_EQ(withNul.error().Message().rfind("failed to hash password: ", 0), 0u);
  // Both refusals happened without leaving a row behind.
  EXPECT_EQ(Count(path, "SELECT count(*) FROM users"), 1);
}

TEST_F(Users, DuplicateNameOrEmailNamesTheConstraint) {
  models::User a = NewUser("ann");
  ASSERT_TRUE(db->CreateUser(a));
  models::User sameName = NewUser("ann");
  // A different e-mail leaves the name as the one colliding column, so the message can name just
  // that; the second half does the reverse.
  sameName.Email = "other@example.com";
  auto dup = db->CreateUser(sameName);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(),
            "failed to create user: UNIQUE constraint failed: users.username");
  // This is the extended result code; its low byte, 2067 & 0xff = 19, is the general
  // SQLITE_CONSTRAINT.
  EXPECT_EQ(dup.error().Code(), 2067);  // SQLITE_CONSTRAINT_UNIQUE
  models::User sameMail = NewUser("bob");
  sameMail.Email = a.Email;
  auto dupMail = db->CreateUser(sameMail);
  ASSERT_FALSE(dupMail);
  EXPECT_EQ(dupMail.error().Message(),
            "failed to create user: UNIQUE constraint failed: users.email");
}

TEST_F(Users, LookupByNameIsExact) {
  const models::Id ann = AddUser("Ann");
  auto found = db->GetUserByUsername("Ann");
  ASSERT_TRUE(found && *found);
  EXPECT_EQ((*found)->ID, ann);
  // Other case, a trailing space and the empty name must not match. A miss is a success holding no
  // user, so callers have to test both levels.
  for (const char* other : {"ann", "ANN", "Ann ", ""}) {
    auto none = db->GetUserByUsername(other);
    ASSERT_TRUE(none);
    EXPECT_FALSE(*none) << other;
  }
  auto missing = db->GetUserByID(999);
  ASSERT_TRUE(missing);
  EXPECT_FALSE(*missing);
  auto exists = db->UserExists(ann);
  ASSERT_TRUE(exists);
  EXPECT_TRUE(*exists);
  exists = db->UserExists(999);
  ASSERT_TRUE(exists);
  EXPECT_FALSE(*exists);
}

TEST_F(Users, ProfileUpdateWritesOnlyTheProfileColumns) {
  AddUser("ann");
  const std::string hash = Cell(path, "SELECT password_hash FROM users");
  auto loaded = db->GetUserByID(1);
  ASSERT_TRUE(loaded && *loaded);
  models::User u = **loaded;
  u.Username = "anna";
  u.Email = "anna@example.com";
  u.BaseCurrency = "CHF";
  // The hash in the object must be ignored by a profile save, which the comparison with the stored
  // hash below confirms.
  u.PasswordHash = "not written";
  // Zeroed so that a non-zero value afterwards can come only from the call, which sets the update
  // time in the caller's object.
  u.UpdatedAt = common::Time{};
  ASSERT_TRUE(db->UpdateUserProfile(u));
  EXPECT_FALSE(u.UpdatedAt.IsZero());
  EXPECT_EQ(Cell(path, "SELECT username || ' ' || email || ' ' || base_currency FROM users"),
            "anna anna@example.com CHF");
  EXPECT_EQ(Cell(path, "SELECT password_hash FROM users"), hash);

  models::User ghost = u;
  // Here an unknown id is an error, unlike in the lookups, where it is an empty result.
  ghost.ID = 999;
  auto missing = db->UpdateUserProfile(ghost);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "user not found");

  AddUser("bob");
  models::User clash = u;
  clash.Username = "bob";
  auto dup = db->UpdateUserProfile(clash);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(),
            "failed to update user: UNIQUE constraint failed: users.username");
  // Starts again from u, so the clashing name of the previous attempt does not hide the e-mail
  // clash.
  clash = u;
  clash.Email = "bob@example.com";
  dup = db->UpdateUserProfile(clash);
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().Message(), "failed to update user: UNIQUE constraint failed: users.email");
}

// The two account writes of the settings interleaved both ways: a profile
// save holding a row read before a password change, and a password change
// whose row was read before a profile save or another password change.
TEST_F(Users, AccountWritesKeepEachOthersColumns) {
  const models::Id id = AddUser("ann");
  auto loaded = db->GetUserByID(id);
  ASSERT_TRUE(loaded && *loaded);
  const models::User before = **loaded;

  models::User password = before;
  password.PasswordHash = "hash-2";
  // The second argument is the hash the caller checked the old password against. The new one is
  // stored while that hash is still in the row, and the returned bool tells whether it was.
  auto changed = db->UpdateUserPassword(password, before.PasswordHash);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  // This copy still carries the old hash; a save that wrote it would bring the old password back.
  models::User profile = before;  // read before the change
  profile.Email = "ann@new.example.com";
  ASSERT_TRUE(db->UpdateUserProfile(profile));
  EXPECT_EQ(Cell(path, "SELECT password_hash || ' ' || email FROM users"),
            "hash-2 ann@new.example.com");

  // Read for a change, then a profile save, then the change's store.
  models::User slow = **db->GetUserByID(id);
  profile.BaseCurrency = "USD";
  ASSERT_TRUE(db->UpdateUserProfile(profile));
  // Kept before the field is overwritten, because the call needs the old hash for its comparison
  // and the new one to store.
  const std::string verified = slow.PasswordHash;
  slow.PasswordHash = "hash-3";
  changed = db->UpdateUserPassword(slow, verified);
  ASSERT_TRUE(changed);
  EXPECT_TRUE(*changed);
  // The slow copy was read before the currency became USD, so USD surviving shows that the
  // password change leaves the profile columns alone.
  EXPECT_EQ(Cell(path, "SELECT password_hash || ' ' || email || ' ' || base_currency FROM users"),
            "hash-3 ann@new.example.com USD");

  // A change checked against a hash that is no longer stored changes nothing.
  const std::string stored = Cell(path, "SELECT password_hash || ' ' || updated_at FROM users");
  models::User stale = before;
  stale.PasswordHash = "hash-old";
  // The row holds hash-3 by now, so the first hash no longer matches: the call succeeds with
  // false, and the update time stays as it was.
  changed = db->UpdateUserPassword(stale, before.PasswordHash);
  ASSERT_TRUE(changed);
  EXPECT_FALSE(*changed);
  EXPECT_EQ(Cell(path, "SELECT password_hash || ' ' || updated_at FROM users"), stored);

  // A user who does not exist is an error, which keeps it apart from the false of an outdated
  // hash.
  models::User ghost = stale;
  ghost.ID = 999;
  auto missing = db->UpdateUserPassword(ghost, before.PasswordHash);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(), "user not found");
}

TEST_F(Users, FailedAccountWritesAreWrapped) {
  const models::Id id = AddUser("ann");
  models::User u = **db->GetUserByID(id);
  {
    // The inner block closes this second connection before the calls under test. The trigger's own
    // text, 'locked', is what must appear after the prefix.
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    raw.exec(
        "CREATE TRIGGER refuse BEFORE UPDATE ON users BEGIN SELECT RAISE(ABORT, 'locked'); END");
  }
  auto profile = db->UpdateUserProfile(u);
  ASSERT_FALSE(profile);
  EXPECT_EQ(profile.error().Message(), "failed to update user: locked");
  const std::string verified = u.PasswordHash;
  u.PasswordHash = "hash-2";
  auto password = db->UpdateUserPassword(u, verified);
  ASSERT_FALSE(password);
  EXPECT_EQ(password.error().Message(), "failed to update user: locked");
}

TEST_F(Users, DeleteRemovesStopsVehiclesAndUserTogether) {
  const models::Id ann = AddUser("ann");
  const models::Id bob = AddUser("bob");
  // Both users get a vehicle and a stop, so the counts of 1 below prove that the deletion took
  // ann's rows and left bob's.
  AddStop(Stop(ann, AddVehicle(ann, "Golf")));
  AddStop(Stop(bob, AddVehicle(bob, "Polo")));
  ASSERT_TRUE(db->DeleteUser(ann));
  EXPECT_EQ(Count(path, "SELECT count(*) FROM users"), 1);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles"), 1);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops"), 1);

  auto again = db->DeleteUser(ann);
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().Message(), "user not found");
}

// The trigger refuses the deletion of the user row, so whatever the call removed before that must
// be rolled back with it.
TEST_F(Users, FailedDeletionDeletesNothing) {
  const models::Id ann = AddUser("ann");
  AddStop(Stop(ann, AddVehicle(ann, "Golf")));
  {
    SQLite::Database raw(path, SQLite::OPEN_READWRITE);
    raw.exec(
        "CREATE TRIGGER refuse BEFORE DELETE ON users BEGIN SELECT RAISE(ABORT, 'locked'); "
        "END");
  }
  auto failed = db->DeleteUser(ann);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "failed to delete user: locked");
  EXPECT_EQ(Count(path, "SELECT count(*) FROM vehicles"), 1);
  EXPECT_EQ(Count(path, "SELECT count(*) FROM fuel_stops"), 1);
}

}  // namespace
}  // namespace database::testing
