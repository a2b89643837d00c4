// Sign-in sessions (module auth), kept in memory only: a restart signs
// everybody out. The session check in front of the pages is middleware.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/time.h"

namespace auth {

inline constexpr std::string_view kSessionCookieName = "session_id";
inline constexpr std::chrono::hours kSessionLifetime{24};
// Live sessions one user may hold; a sign-in past it ends the oldest.
inline constexpr std::size_t kMaxSessionsPerUser = 64;

// One sign-in; never changed after creation.
struct Session {
  std::string ID;  // 64 lower-case hexadecimal characters
  std::uint64_t UserID = 0;
  std::string Username;  // the name given at sign-in
  common::Time CreatedAt;
  common::Time ExpiresAt;  // CreatedAt + 24 h; the cookie's expiry
  // Expiry on the steady clock, which wall-clock changes do not move.
  std::chrono::steady_clock::time_point SteadyExpiresAt;
};

// Where sessions read the time; tests put their own clock in.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual common::Time Now() const = 0;
  virtual std::chrono::steady_clock::time_point Steady() const = 0;
};
std::shared_ptr<Clock> SystemClock();

// Taken by a sign-in before it reads the password hash: a session is made
// against it only if the user's sessions were not revoked in between.
struct RevocationMark {
  std::uint64_t epoch = 0;
};

class SessionManager {
 public:
  explicit SessionManager(std::shared_ptr<Clock> clock = SystemClock());

  RevocationMark TakeRevocationMark() const;
  // Sweeps expired sessions, then stores and returns a new one, ending the
  // user's oldest session when the user already holds kMaxSessionsPerUser;
  // nullptr when the user's sessions were revoked after `mark` was taken.
  std::shared_ptr<const Session> CreateSession(std::uint64_t userID, std::string_view username,
                                               RevocationMark mark);
  // For a user whose sessions nothing can have revoked yet (just registered).
  std::shared_ptr<const Session> CreateSession(std::uint64_t userID, std::string_view username);
  // The live session with this id, or nullptr when unknown or expired. A
  // lookup at exactly ExpiresAt still finds it.
  std::shared_ptr<const Session> GetSession(std::string_view sessionID) const;
  // Unknown ids are no error.
  void DeleteSession(std::string_view sessionID);
  // Revokes: moves the user's mark, so that no sign-in in progress creates a
  // session, and ends every session of `userID` except `keepSessionID` ("" keeps none).
  void DeleteUserSessions(std::uint64_t userID, std::string_view keepSessionID = "");

  // Entries in the table, expired ones included.
  std::size_t Size() const;

 private:
  // The caller holds the exclusive lock for each of these.
  void cleanupExpiredSessions();
  using Table = std::unordered_map<std::string_view, std::shared_ptr<const Session>>;
  void removeSession(Table::iterator entry);

  std::shared_ptr<Clock> clock_;
  // Keyed by a view of the session's own ID, which the entry keeps alive.
  Table sessions_;
  // Every session in creation order, which is expiry order (one lifetime for
  // all): the sweep pops expired ones off the front. Deleted ones stay here
  // until they expire or come to outnumber the live ones.
  std::deque<std::shared_ptr<const Session>> byExpiry_;
  // Each user's sessions in the table, oldest first: at most kMaxSessionsPerUser.
  std::unordered_map<std::uint64_t, std::vector<std::shared_ptr<const Session>>> byUser_;
  std::uint64_t revocations_ = 0;  // the epoch: moves at every revocation
  std::unordered_map<std::uint64_t, std::uint64_t> revokedAt_;  // user id to epoch
  mutable std::shared_mutex mutex_;
};

std::unique_ptr<SessionManager> NewSessionManager();

// 32 bytes from getrandom as 64 lower-case hex digits; stops the process if
// the random source fails.
std::string generateSessionID();

// The value of the first "session_id" cookie of the request, or an error when
// there is none. Works with any request type offering Cookie(name).
template <typename Request>
common::Result<std::string> GetSessionCookie(const Request& r) {
  if (auto value = r.Cookie(kSessionCookieName)) return *value;
  return common::Fail("http: named cookie not present");
}

}  // namespace auth
