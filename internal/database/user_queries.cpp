// Users: registration with a bcrypt hash, lookups, changes and removal.
#include "internal/common/password.h"
#include "internal/database/database.h"
#include "internal/database/queries.h"
#include "internal/database/records.h"

namespace database {
namespace {

constexpr std::string_view kUserNotFound = "user not found";

// The condition becomes part of the SQL text, so it has to be a fixed string with one placeholder;
// the value travels separately in `arg`. A missing user is a success with an empty optional, which
// callers have to tell apart from an error.
common::Result<std::optional<models::User>> FindUser(Engine& engine, const std::string& condition,
                                                     const Arg& arg, std::string_view prefix) {
  auto s = BorrowFor(engine, prefix);
  if (!s) return common::Fail(s.error());
  std::optional<models::User> found;
  auto read = s->Query(
      SelectFrom(UsersTable(), s->options()) + "WHERE " + condition +
          " ORDER BY `users`.`id` LIMIT 1",
      {arg}, [&](const Row& r) { found = ReadUser(r); }, true);
  if (!read) return common::Wrap(prefix, read.error());
  return found;
}

// One statement of an account removal; `deleted` receives the row count.
common::Status DeleteStep(Session& s, const char* sql, models::Id id, std::string_view prefix,
                          std::int64_t* deleted = nullptr) {
  // Deleting no rows is a success here; a caller that needs to know passes `deleted`.
  auto done = s.Exec(sql, {id});
  if (!done) return common::Wrap(prefix, done.error());
  if (deleted) *deleted = *done;
  return {};
}

// The user's stops, then vehicles, so no remaining stop points at a deleted vehicle.
common::Status DeleteOwnedRows(Session& s, models::Id id) {
  // Opens no transaction itself. The caller has to have begun one, or a failure on the vehicles
  // would leave the stops already deleted.
  if (auto st = DeleteStep(s, "DELETE FROM `fuel_stops` WHERE user_id = ?", id,
                           "failed to delete fuel stops");
      !st) {
    return st;
  }
  return DeleteStep(s, "DELETE FROM `vehicles` WHERE user_id = ?", id, "failed to delete vehicles");
}

// One account write of `sql` (its values bound in order); the number of rows it changed.
common::Result<std::int64_t> WriteUser(Engine& engine, const std::string& sql,
                                       const std::vector<Arg>& args) {
  constexpr std::string_view kPrefix = "failed to update user";
  auto s = BorrowFor(engine, kPrefix);
  if (!s) return common::Fail(s.error());
  auto changed = s->Exec(sql, args);
  if (!changed) return common::Wrap(kPrefix, changed.error());
  return *changed;
}

}  // namespace

common::Status DB::CreateUser(models::User& user) {
  // Hashing comes before a session is borrowed, so the deliberately slow bcrypt work does not hold
  // one.
  auto hash = common::HashPassword(user.Password);
  if (!hash) return common::Wrap("failed to hash password", hash.error());
  user.PasswordHash = std::move(*hash);
  // The plain password is gone from here on, even when the insertion fails, so a caller that tries
  // again has to set it anew.
  user.Password.clear();
  user.CreatedAt = user.UpdatedAt = common::Now();

  constexpr std::string_view kPrefix = "failed to create user";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  auto done = s->Exec(InsertInto(UsersTable()), UserArgs(user));
  if (!done) return common::Wrap(kPrefix, done.error());
  // SQLite keeps the last row id per connection, so it is read from the session that ran the
  // insertion.
  user.ID = static_cast<models::Id>(s->LastInsertId());
  return {};
}

common::Result<std::optional<models::User>> DB::GetUserByUsername(const std::string& username) {
  return FindUser(*engine_, "username = ?", username, "failed to get user by username");
}

common::Result<std::optional<models::User>> DB::GetUserByID(models::Id id) {
  return FindUser(*engine_, "`users`.`id` = ?", id, "failed to get user by ID");
}

common::Status DB::UpdateUserProfile(models::User& user) {
  user.UpdatedAt = common::Now();
  auto changed = WriteUser(
      *engine_,
      "UPDATE `users` SET `username`=?,`email`=?,`base_currency`=?,`updated_at`=? WHERE id = ?",
      {user.Username, user.Email, user.BaseCurrency, user.UpdatedAt, user.ID});
  if (!changed) return common::Fail(changed.error());
  if (*changed == 0) return common::Fail(std::string(kUserNotFound));
  return {};
}

common::Result<bool> DB::UpdateUserPassword(models::User& user, const std::string& verifiedHash) {
  user.UpdatedAt = common::Now();
  auto changed = WriteUser(
      *engine_,
      "UPDATE `users` SET `password_hash`=?,`updated_at`=? WHERE id = ? AND password_hash = ?",
      {Secret(user.PasswordHash), user.UpdatedAt, user.ID, Secret(verifiedHash)});
  if (!changed) return common::Fail(changed.error());
  if (*changed > 0) return true;
  // Row ids are never reused: a row there now was there, with another hash.
  auto exists = UserExists(user.ID);
  if (!exists) return common::Wrap("failed to update user", exists.error());
  if (!*exists) return common::Fail(std::string(kUserNotFound));
  return false;
}

common::Status DB::DeleteUser(models::Id id) {
  constexpr std::string_view kPrefix = "failed to delete user";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  // All three deletions or none.
  if (auto begun = s->Begin(); !begun) return common::Wrap(kPrefix, begun.error());
  // The user's row goes last, after the rows that refer to it. For an unknown id the first two
  // deletions succeed with nothing removed, and only the count of the third reveals the missing
  // user.
  if (auto st = DeleteOwnedRows(*s, id); !st) return st;
  std::int64_t users = 0;
  if (auto st = DeleteStep(*s, "DELETE FROM `users` WHERE id = ?", id, kPrefix, &users); !st) {
    return st;
  }
  if (users == 0) return common::Fail(std::string(kUserNotFound));  // rolls back
  if (auto committed = s->Commit(); !committed) return common::Wrap(kPrefix, committed.error());
  return {};
}

// Empties the account but keeps the user's row. Whether the user exists is not checked: an unknown
// id deletes nothing and succeeds.
common::Status DB::ClearUserData(models::Id id) {
  constexpr std::string_view kPrefix = "failed to clear data";
  auto s = BorrowFor(*engine_, kPrefix);
  if (!s) return common::Fail(s.error());
  if (auto begun = s->Begin(); !begun) return common::Wrap(kPrefix, begun.error());
  if (auto st = DeleteOwnedRows(*s, id); !st) return st;  // rolls back
  if (auto committed = s->Commit(); !committed) return common::Wrap(kPrefix, committed.error());
  return {};
}

// Takes the caller's session so that the check can run inside an open transaction, as ValidateIn
// and CreateVehicleChecked need it.
common::Result<bool> UserExistsIn(Session& s, models::Id id) {
  std::int64_t count = 0;
  // The count is read back under the expression's own text, so both spellings of "count(*)" have
  // to match.
  auto read = s.Query("SELECT count(*) FROM `users` WHERE id = ?", {id},
                      [&](const Row& r) { count = r.Int("count(*)"); });
  if (!read) return common::Wrap("failed to check user existence", read.error());
  return count > 0;
}

common::Result<bool> DB::UserExists(models::Id id) {
  auto s = BorrowFor(*engine_, "failed to check user existence");
  if (!s) return common::Fail(s.error());
  return UserExistsIn(*s, id);
}

}  // namespace database
