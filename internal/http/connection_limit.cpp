/*
 * Admits or refuses new connections by two limits, one per client key and one for the total. The
 * per-client counts are kept here by state_changed and read by inspect under the same mutex, while
 * the total comes from TimedSocket. FitToFileLimit works apart from the class and fits a wanted
 * number of connections to the process's file limit.
 */
#include "internal/http/connection_limit.h"

#include <sys/resource.h>

#include <algorithm>
#include <exception>

#include "internal/http/timed_socket.h"

namespace http {
namespace {

// Descriptors kept for the database, static files, the listener and logs.
constexpr rlim_t kOwnFiles = 64;

}  // namespace

restinio::ip_blocker::inspection_result_t ConnectionLimit::inspect(
    const restinio::ip_blocker::incoming_info_t& incoming) noexcept {
  using restinio::ip_blocker::inspection_result_t;
  {
    std::lock_guard lock(mutex_);
    auto it = open_from_.find(ClientKey(incoming.remote_endpoint().address()));
    if (it != open_from_.end() && it->second >= max_per_address_) return inspection_result_t::deny;
  }
  if (TimedSocket::OpenConnections() < max_) return inspection_result_t::allow;
  // One over the cap until the idle one has closed: the file limit keeps room.
  return TimedSocket::CloseOldestIdle() ? inspection_result_t::allow : inspection_result_t::deny;
}

void ConnectionLimit::state_changed(const restinio::connection_state::notice_t& notice) noexcept {
  namespace state = restinio::connection_state;
  try {
    std::lock_guard lock(mutex_);
    if (restinio::holds_alternative<state::accepted_t>(notice.cause())) {
      std::string key = ClientKey(notice.remote_endpoint().address());
      ++open_from_[key];
      // The key is stored under the connection's id, so that closing lowers the same count that
      // accepting raised.
      client_of_.emplace(notice.connection_id(), std::move(key));
    } else if (restinio::holds_alternative<state::closed_t>(notice.cause())) {
      auto it = client_of_.find(notice.connection_id());
      if (it == client_of_.end()) return;
      auto count = open_from_.find(it->second);
      // Entries that reach zero are erased, so the map does not grow with every client ever seen.
      if (count != open_from_.end() && --count->second == 0) open_from_.erase(count);
      client_of_.erase(it);
    }
  } catch (const std::exception&) {
    // Out of memory for the count: this connection is not counted.
  }
}

std::string ClientKey(const asio::ip::address& address) {
  if (address.is_v4()) return address.to_string();
  const asio::ip::address_v6 v6 = address.to_v6();
  // An IPv4 client seen through an IPv6 socket gets the same key as over plain IPv4.
  if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
  asio::ip::address_v6::bytes_type bytes = v6.to_bytes();
  // Clearing the last 8 of 16 bytes leaves the /64 prefix, so addresses that differ only in the
  // lower half share one count.
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

std::size_t FitToFileLimit(std::size_t connections) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return connections;
  const rlim_t wanted = rlim_t(connections) + kOwnFiles;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    // If raising fails, the old limit stays in `files` and the result is worked out from it.
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted) return connections;
  // With 1000 connections wanted and a hard limit of 512, the soft limit becomes 512 and 512 - 64
  // = 448 is returned. At 64 files or fewer the answer is 1, which also keeps the unsigned
  // subtraction from wrapping.
  return files.rlim_cur > kOwnFiles ? std::size_t(files.rlim_cur - kOwnFiles) : 1;
}

}  // namespace http
