/*
 * Allows or denies each accepted connection by comparing the open count from TimedSocket with a
 * fixed cap, and works out a cap that the process's descriptor limit can carry.
 */
#include "internal/http/connection_limit.h"

#include <sys/resource.h>

#include <algorithm>

#include "internal/http/timed_socket.h"

namespace http {
namespace {

// Descriptors kept for the database, static files, the listener and logs.
constexpr rlim_t kOwnFiles = 64;

}  // namespace

restinio::ip_blocker::inspection_result_t ConnectionLimit::inspect(
    const restinio::ip_blocker::incoming_info_t&) const noexcept {
  return TimedSocket::OpenConnections() < max_ ? restinio::ip_blocker::inspection_result_t::allow
                                               : restinio::ip_blocker::inspection_result_t::deny;
}

std::size_t FitToFileLimit(std::size_t connections) {
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return connections;
  const rlim_t wanted = rlim_t(connections) + kOwnFiles;
  if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < wanted) {
    rlimit raised = files;
    raised.rlim_cur = files.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, files.rlim_max);
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
  }
  if (files.rlim_cur == RLIM_INFINITY || files.rlim_cur >= wanted) return connections;
  // With a limit stuck at 512, 448 connections fit beside the 64 reserved descriptors; at 64 or
  // below the answer is 1, since the unsigned subtraction would give 0 or wrap.
  return files.rlim_cur > kOwnFiles ? std::size_t(files.rlim_cur - kOwnFiles) : 1;
}

}  // namespace http
