// The HTTP server: RESTinio parses, keeps connections alive, applies the
// timeouts and writes; every request runs on a bounded worker pool, never
// on an I/O thread, because handlers block on SQLite and bcrypt.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/http/http.h"

namespace http {

// At this many open connections (fewer when the process may not open that
// many files), a new one closes the connection that has been idle longest,
// or is itself closed as soon as it is accepted when none is idle.
inline constexpr std::size_t kMaxOpenConnections = 10000;
// Connections open at once from one client address (IPv6: one /64 network);
// past it, a new one from there is closed as soon as it is accepted.
inline constexpr std::size_t kMaxConnectionsPerAddress = 1000;

// Request bodies larger than their route takes are answered 413 "Request
// Entity Too Large" and the connection closed, before the body is read:
// from Content-Length, or as soon as a chunked body grows past the limit.
// A route without a limit of its own takes this much.
inline constexpr std::size_t kMaxBodyBytes = 2u << 20;
// Bodies being read or handled hold at most this many bytes in all; past it,
// a request whose body has grown beyond kSmallBodyBytes is answered 503
// "Service Unavailable" and the connection closed. Smaller bodies always
// pass, so forms go on while large uploads wait their turn.
inline constexpr std::size_t kMaxBufferedBodyBytes = 256u << 20;
inline constexpr std::size_t kSmallBodyBytes = 64u << 10;
struct BodyLimit {
  std::string method;  // "POST"
  std::string path;    // the whole decoded path, "/import/csv"
  std::size_t bytes;
};
// The limit for a request with this method and raw target.
std::size_t BodyLimitOf(const std::vector<BodyLimit>& limits, std::string_view method,
                        std::string_view target);

struct ServerOptions {
  std::string address = ":8081";  // "host:port"; an empty host means all interfaces
  // Zero means no limit. A request must arrive whole within the read timeout
  // of its first byte (a new connection: of its start); a kept-alive
  // connection closes when no whole request came within the idle timeout
  // (the read timeout when zero); an answer must go out within the write
  // timeout.
  common::Duration read_timeout{0};
  common::Duration write_timeout{0};
  common::Duration idle_timeout{0};
  std::size_t max_connections = kMaxOpenConnections;
  std::size_t max_connections_per_address = kMaxConnectionsPerAddress;
  // Routes that take more (or less) than kMaxBodyBytes.
  std::vector<BodyLimit> body_limits;
  std::size_t max_buffered_body_bytes = kMaxBufferedBodyBytes;
};

// The one place that sizes the thread pools, from the number of cores.
struct PoolSizes {
  std::size_t io_threads = 1;
  std::size_t workers = 1;
  std::size_t running = 1;       // workers computing at once; the others wait (see WorkerPool)
  std::size_t long_running = 1;  // long answers computing at once, beside `running`
  std::size_t long_answers = 1;  // long answers under way; one more is answered 503
};
PoolSizes DefaultPoolSizes();

// The request line and each header field are limited to this size.
inline constexpr std::size_t kMaxHeaderBytes = 1u << 20;

// Serves `handler` until the server fails, then returns why; in practice
// only when the address cannot be bound ("listen tcp :8081: bind: address
// already in use").
common::Error ListenAndServe(const ServerOptions& options, HandlerFunc handler);

// Percent-decodes a request path; '+' stays as it is.
common::Result<std::string> PathUnescape(std::string_view path);

}  // namespace http
