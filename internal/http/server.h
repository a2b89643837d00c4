// The HTTP server: RESTinio parses, keeps connections alive, applies the
// timeouts and writes; every request runs on a bounded worker pool, never
// on an I/O thread, because handlers block on SQLite and bcrypt.
#pragma once

#include <cstddef>
#include <string>

#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/http/http.h"

namespace http {

// Open connections beyond this many are closed as soon as they are accepted
// (fewer when the process may not open that many files).
inline constexpr std::size_t kMaxOpenConnections = 10000;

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

// Request bodies above this size are refused by the engine itself (the
// connection is closed); URL-encoded forms have their own, lower limit.
inline constexpr std::size_t kMaxRequestBody = 32u << 20;
// The request line and each header field are limited to this size.
inline constexpr std::size_t kMaxHeaderBytes = 1u << 20;

// Serves `handler` until the server fails, then returns why; in practice
// only when the address cannot be bound ("listen tcp :8081: bind: address
// already in use").
common::Error ListenAndServe(const ServerOptions& options, HandlerFunc handler);

// Percent-decodes a request path; '+' stays as it is.
common::Result<std::string> PathUnescape(std::string_view path);

}  // namespace http
