// The cap on open connections, so idle sockets cannot use up the process's
// file descriptors: past it, a new connection is closed as soon as it is
// accepted.
#pragma once

#include <cstddef>

#include <restinio/all.hpp>

namespace http {

class ConnectionLimit {
 public:
  explicit ConnectionLimit(std::size_t max) : max_(max) {}
  // Called by the engine for each accepted connection.
  restinio::ip_blocker::inspection_result_t inspect(
      const restinio::ip_blocker::incoming_info_t& incoming) const noexcept;

 private:
  std::size_t max_;
};

// Raises the soft limit on open files as far as `connections` need (within
// the hard limit) and returns how many connections fit beside the files the
// program opens itself.
std::size_t FitToFileLimit(std::size_t connections);

}  // namespace http
