#include "internal/auth/session.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "internal/common/log.h"

namespace auth {
namespace {

class RealClock final : public Clock {
 public:
  common::Time Now() const override { return common::Now(); }
  std::chrono::steady_clock::time_point Steady() const override {
    return std::chrono::steady_clock::now();
  }
};

}  // namespace

std::shared_ptr<Clock> SystemClock() {
  static const std::shared_ptr<Clock> clock = std::make_shared<RealClock>();
  return clock;
}

std::string generateSessionID() {
  unsigned char bytes[32];
  std::size_t filled = 0;
  while (filled < sizeof bytes) {
    // getrandom may be interrupted or deliver fewer bytes than asked, so each round continues at
    // `filled` until all 32 are there.
    const ssize_t n = getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      common::Fatalf("failed to generate session ID: {}", std::strerror(errno));
    }
    filled += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string id;
  id.reserve(64);
  for (unsigned char b : bytes) {
    id.push_back(kHex[b >> 4]);
    id.push_back(kHex[b & 0x0f]);
  }
  return id;
}

SessionManager::SessionManager(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

std::unique_ptr<SessionManager> NewSessionManager() {
  return std::make_unique<SessionManager>();
}

RevocationMark SessionManager::TakeRevocationMark() const {
  std::shared_lock lock(mutex_);
  return RevocationMark{revocations_};
}

std::shared_ptr<const Session> SessionManager::CreateSession(std::uint64_t userID,
                                                             std::string_view username) {
  // The shared lock of the mark is released before the call takes the exclusive one, as one thread
  // must not lock this mutex twice. A revocation between the two still yields nullptr.
  return CreateSession(userID, username, TakeRevocationMark());
}

std::shared_ptr<const Session> SessionManager::CreateSession(std::uint64_t userID,
                                                             std::string_view username,
                                                             RevocationMark mark) {
  std::unique_lock lock(mutex_);
  cleanupExpiredSessions();
  if (auto it = revokedAt_.find(userID); it != revokedAt_.end() && it->second > mark.epoch) {
    return nullptr;
  }
  auto session = std::make_shared<Session>();
  session->ID = generateSessionID();
  session->UserID = userID;
  session->Username = std::string(username);
  session->CreatedAt = clock_->Now();
  session->ExpiresAt = session->CreatedAt.Add(kSessionLifetime);
  session->SteadyExpiresAt = clock_->Steady() + kSessionLifetime;
  std::vector<std::shared_ptr<const Session>>& own = byUser_[userID];
  if (own.size() >= kMaxSessionsPerUser) {
    // Its entry in the expiry queue stays behind, as a signed-out one does.
    sessions_.erase(own.front()->ID);
    own.erase(own.begin());
  }
  own.push_back(session);
  sessions_[session->ID] = session;
  byExpiry_.push_back(session);
  return session;
}

std::shared_ptr<const Session> SessionManager::GetSession(std::string_view sessionID) const {
  std::shared_lock lock(mutex_);
  auto it = sessions_.find(sessionID);
  if (it == sessions_.end()) return nullptr;
  // Expired entries stay until the next sweep; only writers change the table.
  if (clock_->Steady() > it->second->SteadyExpiresAt) return nullptr;
  return it->second;
}

void SessionManager::DeleteSession(std::string_view sessionID) {
  std::unique_lock lock(mutex_);
  if (auto it = sessions_.find(sessionID); it != sessions_.end()) removeSession(it);
}

void SessionManager::DeleteUserSessions(std::uint64_t userID, std::string_view keepSessionID) {
  std::unique_lock lock(mutex_);
  revokedAt_[userID] = ++revocations_;
  auto own = byUser_.find(userID);
  if (own == byUser_.end()) return;
  std::vector<std::shared_ptr<const Session>> ended;
  std::swap(ended, own->second);
  for (auto& session : ended) {
    if (session->ID == keepSessionID) {
      own->second.push_back(std::move(session));
    } else {
      sessions_.erase(session->ID);
    }
  }
  if (own->second.empty()) byUser_.erase(own);
}

void SessionManager::removeSession(Table::iterator entry) {
  if (auto own = byUser_.find(entry->second->UserID); own != byUser_.end()) {
    std::erase(own->second, entry->second);
    if (own->second.empty()) byUser_.erase(own);
  }
  sessions_.erase(entry);  // last: its key views the session's ID
}

std::size_t SessionManager::Size() const {
  std::shared_lock lock(mutex_);
  return sessions_.size();
}

void SessionManager::cleanupExpiredSessions() {
  const auto now = clock_->Steady();
  while (!byExpiry_.empty() && now > byExpiry_.front()->SteadyExpiresAt) {
    // Nothing to do for one signed out or ended already.
    if (auto it = sessions_.find(byExpiry_.front()->ID); it != sessions_.end()) removeSession(it);
    byExpiry_.pop_front();
  }
  // Signed-out sessions leave their queue entries behind: drop them once they
  // are the majority, which keeps the cost amortised O(1) per change.
  if (byExpiry_.size() > 2 * sessions_.size() + 64) {
    std::erase_if(byExpiry_, [&](const auto& s) { return !sessions_.contains(s->ID); });
  }
}

}  // namespace auth
