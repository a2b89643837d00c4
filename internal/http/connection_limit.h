// The caps on open connections, so idle sockets cannot use up the process's
// file descriptors and one client cannot hold them all: past the cap of its
// address, a new connection is closed as soon as it is accepted; at the
// total cap, the connection idle longest makes room for it (or, when none is
// idle, it is closed at once).
#pragma once

#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <unordered_map>

#include <restinio/all.hpp>

namespace http {

class ConnectionLimit {
 public:
  ConnectionLimit(std::size_t max, std::size_t max_per_address)
      : max_(max), max_per_address_(max_per_address) {}
  // Called by the engine for each accepted connection.
  restinio::ip_blocker::inspection_result_t inspect(
      const restinio::ip_blocker::incoming_info_t& incoming) noexcept;
  // Told of every connection that the engine starts and ends.
  void state_changed(const restinio::connection_state::notice_t& notice) noexcept;

 private:
  std::size_t max_;
  std::size_t max_per_address_;
  std::mutex mutex_;
  std::unordered_map<restinio::connection_id_t, std::string> client_of_;
  std::map<std::string, std::size_t, std::less<>> open_from_;
};

// The key under which a client's connections are counted: the address, one
// /64 network for IPv6 (which a single client usually has whole).
std::string ClientKey(const asio::ip::address& address);

// Raises the soft limit on open files as far as `connections` need (within
// the hard limit) and returns how many connections fit beside the files the
// program opens itself.
std::size_t FitToFileLimit(std::size_t connections);

}  // namespace http
