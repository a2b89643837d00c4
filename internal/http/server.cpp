#include "internal/http/server.h"

#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>

#include <restinio/all.hpp>

#include "internal/common/log.h"
#include "internal/common/request_scope.h"
#include "internal/common/text.h"
#include "internal/common/worker_pool.h"
#include "internal/http/body_pool.h"
#include "internal/http/chunked_sink.h"
#include "internal/http/compress.h"
#include "internal/http/connection_limit.h"
#include "internal/http/respond.h"
#include "internal/http/static_files.h"
#include "internal/http/timed_socket.h"

namespace http {
namespace {

using Flag = std::shared_ptr<std::atomic<bool>>;

// Marks the requests of a connection as cancelled once the connection closes.
class CancelRegistry {
 public:
  void state_changed(const restinio::connection_state::notice_t& notice) noexcept {
    if (!restinio::holds_alternative<restinio::connection_state::closed_t>(notice.cause())) {
      return;
    }
    std::lock_guard lock(mutex_);
    auto it = flags_.find(notice.connection_id());
    if (it == flags_.end()) return;
    for (const Flag& f : it->second) f->store(true);
    flags_.erase(it);
  }

  void Add(restinio::connection_id_t id, const Flag& flag) {
    std::lock_guard lock(mutex_);
    flags_[id].push_back(flag);
  }

  void Remove(restinio::connection_id_t id, const Flag& flag) {
    std::lock_guard lock(mutex_);
    auto it = flags_.find(id);
    if (it == flags_.end()) return;
    std::erase(it->second, flag);
    if (it->second.empty()) flags_.erase(it);
  }

 private:
  std::mutex mutex_;
  std::unordered_map<restinio::connection_id_t, std::vector<Flag>> flags_;
};

// Tells the cancellations and the connection caps of connections starting
// and ending.
class ConnectionWatch {
 public:
  ConnectionWatch(std::shared_ptr<CancelRegistry> registry, std::shared_ptr<ConnectionLimit> limit)
      : registry_(std::move(registry)), limit_(std::move(limit)) {}
  void state_changed(const restinio::connection_state::notice_t& notice) noexcept {
    registry_->state_changed(notice);
    limit_->state_changed(notice);
  }

 private:
  std::shared_ptr<CancelRegistry> registry_;
  std::shared_ptr<ConnectionLimit> limit_;
};

struct Traits : public restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t,
                                          restinio::details::autodetect_request_handler_type,
                                          restinio::default_strand_t, TimedSocket> {
  using connection_state_listener_t = ConnectionWatch;
  using ip_blocker_t = ConnectionLimit;
};

// Far enough away to mean "no limit" without overflowing the timer arithmetic.
constexpr std::chrono::steady_clock::duration kNoLimit = std::chrono::hours(24 * 365);

std::chrono::steady_clock::duration Limit(common::Duration d) {
  return d.count() > 0 ? std::chrono::duration_cast<std::chrono::steady_clock::duration>(d)
                       : kNoLimit;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

Request ToRequest(const restinio::request_t& req, const Flag& cancelled) {
  Request r;
  r.method = req.header().method().c_str();
  r.raw_query = std::string(req.header().query());
  req.header().for_each_field(
      [&r](const restinio::http_header_field_t& f) { r.headers.Add(f.name(), f.value()); });
  // The engine is done with the body: it moves over instead of being copied
  // (the request object is ours alone by now and was never made const).
  r.body = std::move(const_cast<std::string&>(req.body()));
  const auto& ep = req.remote_endpoint();
  r.remote_addr = ep.address().is_v6() ? fmt::format("[{}]:{}", ep.address().to_string(), ep.port())
                                       : fmt::format("{}:{}", ep.address().to_string(), ep.port());
  r.cancelled = cancelled;
  return r;
}

// A pooled body: its buffer goes back to the pool once the engine is done
// with it, whether it was sent or the connection closed first.
struct PooledBody {
  std::string text;
  std::shared_ptr<BodyLease> lease;
  PooledBody(std::string t, std::shared_ptr<BodyLease> l)
      : text(std::move(t)), lease(std::move(l)) {}
  PooledBody(const PooledBody&) = delete;
  PooledBody& operator=(const PooledBody&) = delete;
  ~PooledBody() { lease->GiveBack(std::move(text)); }
  const char* data() const { return text.data(); }
  std::size_t size() const { return text.size(); }
};

bool BodyAllowed(const Request& r, int status) {
  return r.method != "HEAD" && status >= 200 && status != 204 && status != 304;
}

restinio::http_status_line_t StatusLine(int status) {
  std::string reason(StatusText(status));
  return restinio::http_status_line_t(restinio::http_status_code_t(std::uint16_t(status)),
                                      reason.empty() ? "Status" : reason);
}

// The handler's header fields; the engine writes Date, Connection and the
// body's framing itself.
template <typename Answer>
void AppendHeaders(Answer& res, Response& w) {
  res.append_header_date_field();
  if (common::ToLower(w.Header("Connection")) == "close") res.connection_close();
  w.headers.Del("Connection");
  w.headers.Del("Content-Length");
  for (const auto& f : w.headers) res.append_header(f.name, f.value);
}

// Runs a streamed body. True when it went out chunked (compressed as a whole
// body would be); otherwise `w` holds the whole body, or an error answer
// when the stream failed or could not start before sending.
bool SendStream(const restinio::request_handle_t& req, const Request& r, Response& w,
                const TimedSocket::Connection& connection) {
  bool compressible = false;
  bool gzip = false;
  ChunkedSink sink(
      [&req, &w, &compressible, &gzip] {
        if (compressible) w.AddHeader("Vary", "Accept-Encoding");
        if (gzip) w.SetHeader("Content-Encoding", "gzip");
        AddPageHeaders(w);  // typed by now, from the first bytes at the latest
        auto res = req->create_response<restinio::chunked_output_t>(StatusLine(w.status));
        AppendHeaders(res, w);
        return res;
      },
      [&r, &w, &compressible, &gzip](std::string_view firstBytes) {
        // Untyped, it is typed by its first bytes, as a whole body is.
        if (!w.headers.Has("Content-Type")) {
          w.SetHeader("Content-Type", DetectContentType(firstBytes));
        }
        compressible = MayCompress(w);
        gzip = compressible && RequestAcceptsGzip(r);
        return gzip;
      },
      connection, w.stream_is_long ? kChunkBytes : kHoldBytes);
  const common::Status status = RunStream(w.stream, sink);
  w.stream = nullptr;
  if (sink.Started()) {
    if (status) {
      sink.Finish();
    } else {
      // Too late for an error answer: the connection closes before the end
      // of the body, so the client sees it cut short.
      common::Logf("http: streamed body cut short: {}", status.error().Message());
      sink.Cut();
    }
    // A long answer leaves freed pages that the allocator would keep.
    malloc_trim(0);
    return true;
  }
  if (sink.Refused()) {
    common::Logf("http: too many long answers under way; {} asked again later", r.remote_addr);
    w = Response{};
    Error(w, "503 Service Unavailable", 503);
    w.SetHeader("Retry-After", "10");
    return false;
  }
  if (!status) {
    common::Logf("http: streamed body failed: {}", status.error().Message());
    w = Response{};
    Error(w, "500 Internal Server Error", 500);
    return false;
  }
  w.body = std::move(sink.Held());
  w.body_lease = sink.HeldLease();
  return false;
}

using AnswerDue = std::shared_ptr<TimedSocket::AnswerDue>;

void Send(const restinio::request_handle_t& req, const Request& r, Response& w,
          const TimedSocket::Connection& connection, const AnswerDue& due) {
  // The one place where header fields reach the wire: none may end a line.
  if (auto fields = CheckHeaderFields(w.headers); !fields) {
    common::Logf("http: answer to {} refused: {}", r.remote_addr, fields.error().Message());
    w = Response{};
    Error(w, "500 Internal Server Error", 500);
  }
  if (w.stream && BodyAllowed(r, w.status) && SendStream(req, r, w, connection)) return;
  // A file body is opened now, so a failure can still become an answer.
  std::optional<restinio::sendfile_t> file;
  if (w.file && BodyAllowed(r, w.status)) {
    try {
      file.emplace(restinio::sendfile(w.file->path));
      file->offset_and_size(restinio::file_offset_t(w.file->offset),
                            restinio::file_size_t(w.file->length));
    } catch (const std::exception& e) {
      common::Logf("http: cannot send {}: {}", w.file->path, e.what());
      file.reset();
      w = Response{};
      Error(w, "500 Internal Server Error", 500);
    }
  }
  if (w.body.size() > 0 && !w.headers.Has("Content-Type")) {
    w.SetHeader("Content-Type", DetectContentType(w.body));
  }
  AddPageHeaders(w);
  CompressIfAsked(r, w);
  // The engine writes Content-Length itself: take a handler's value (a HEAD
  // answer keeps the length of the body it does not send) or the body size.
  std::size_t length = w.body.size();
  if (std::string cl = w.Header("Content-Length"); !cl.empty()) {
    std::from_chars(cl.data(), cl.data() + cl.size(), length);
  }
  if (w.status == 304 || w.status == 204) length = 0;

  auto res = req->create_response<restinio::user_controlled_output_t>(StatusLine(w.status));
  AppendHeaders(res, w);
  res.set_content_length(length);
  if (file) {
    res.append_body(std::move(*file));
  } else if (BodyAllowed(r, w.status) && !w.body.empty() && w.body_lease) {
    res.append_body(std::make_shared<PooledBody>(std::move(w.body), std::move(w.body_lease)));
  } else if (BodyAllowed(r, w.status) && !w.body.empty()) {
    res.append_body(std::move(w.body));
  }
  // The connection owes nothing once this is written.
  res.done([due](const asio::error_code&) {
    if (due) due->Written();
  });
}

// A read whose client left while it waited in the queue has no one to answer
// and changes nothing: it is dropped. Other requests still reach their
// handler (the layers below see the closed connection in the request's scope).
bool Abandoned(const restinio::request_t& req, const Flag& cancelled) {
  const auto method = req.header().method();
  return cancelled->load() &&
         (method == restinio::http_method_get() || method == restinio::http_method_head());
}

void Serve(const restinio::request_handle_t& req, const HandlerFunc& handler,
           CancelRegistry& registry, const Flag& cancelled,
           const TimedSocket::Connection& connection, const AnswerDue& due) {
  if (Abandoned(*req, cancelled)) {
    registry.Remove(req->connection_id(), cancelled);
    return;
  }
  const common::RequestScope scope(cancelled);
  Request r = ToRequest(*req, cancelled);
  Response w;
  auto path = PathUnescape(req->header().path());
  try {
    if (!path) {
      Error(w, "400 Bad Request", 400);
      w.SetHeader("Connection", "close");
    } else {
      r.path = std::move(*path);
      handler(w, r);
    }
  } catch (const std::exception& e) {
    common::Logf("http: panic serving {}: {}", r.remote_addr, e.what());
    w = Response{};
    Error(w, "Internal Server Error", 500);
  } catch (...) {
    common::Logf("http: panic serving {}: unknown exception", r.remote_addr);
    w = Response{};
    Error(w, "Internal Server Error", 500);
  }
  registry.Remove(req->connection_id(), cancelled);
  Send(req, r, w, connection, due);
}

// "host:port" into an address to bind and a port.
common::Result<std::pair<asio::ip::address, std::uint16_t>> Resolve(const std::string& address) {
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) {
    return common::Fail(
        fmt::format("listen tcp {}: address {}: missing port in address", address, address));
  }
  std::string host = address.substr(0, colon);
  const std::string portText = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned port = 0;
  auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  if (ec != std::errc() || end != portText.data() + portText.size() || port > 65535) {
    return common::Fail(fmt::format("listen tcp: lookup tcp/{}: unknown port", portText));
  }
  if (host.empty()) {
    // All interfaces: both IP versions when the system has IPv6.
    const int probe = ::socket(AF_INET6, SOCK_STREAM, 0);
    if (probe >= 0) {
      ::close(probe);
      return std::pair{asio::ip::address(asio::ip::address_v6::any()), std::uint16_t(port)};
    }
    return std::pair{asio::ip::address(asio::ip::address_v4::any()), std::uint16_t(port)};
  }
  asio::error_code err;
  auto ip = asio::ip::make_address(host, err);
  if (!err) return std::pair{ip, std::uint16_t(port)};
  asio::io_context io;
  asio::ip::tcp::resolver resolver(io);
  auto results = resolver.resolve(host, portText, err);
  if (err || results.empty()) {
    return common::Fail(fmt::format("listen tcp: lookup {}: no such host", host));
  }
  // Prefer IPv4, as loopback names usually mean 127.0.0.1.
  for (const auto& entry : results) {
    if (entry.endpoint().address().is_v4()) {
      return std::pair{entry.endpoint().address(), std::uint16_t(port)};
    }
  }
  return std::pair{results.begin()->endpoint().address(), std::uint16_t(port)};
}

std::string ListenError(const std::string& address, std::string what) {
  // Asio says "bind: Address already in use"; keep the usual lower-case form.
  if (auto colon = what.find(": "); colon != std::string::npos && colon + 2 < what.size()) {
    what[colon + 2] = char(std::tolower(static_cast<unsigned char>(what[colon + 2])));
  }
  return fmt::format("listen tcp {}: {}", address, what);
}

// The largest body any route takes: the engine's own limit.
std::size_t LargestBodyLimit(const std::vector<BodyLimit>& limits) {
  std::size_t largest = kMaxBodyBytes;
  for (const BodyLimit& l : limits) largest = std::max(largest, l.bytes);
  return largest;
}

}  // namespace

std::size_t BodyLimitOf(const std::vector<BodyLimit>& limits, std::string_view method,
                        std::string_view target) {
  auto path = PathUnescape(target.substr(0, target.find_first_of("?#")));
  if (!path) return kMaxBodyBytes;
  for (const BodyLimit& l : limits) {
    if (l.method == method && l.path == *path) return l.bytes;
  }
  return kMaxBodyBytes;
}

PoolSizes DefaultPoolSizes() {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  PoolSizes sizes;
  // The engine's threads only parse and write; a few keep up with the workers.
  sizes.io_threads = std::clamp<std::size_t>(cores / 4, 1, 4);
  // Computing workers for half the cores: the engine's threads and the
  // kernel's network work need the rest, and with a worker per core small
  // answers waited seconds at 256 connections. The other workers stand by
  // for requests that wait on a sign-in's hash, the write lock or a body
  // buffer, so those never hold the others up.
  sizes.running = std::max<std::size_t>(2, cores / 2);
  sizes.workers = std::clamp<std::size_t>(cores * 4, 8, 128);
  // Long answers (streams past their first chunk) compute on a few slots of
  // their own, so they cannot slow the short ones; at most half the workers
  // stay in them, waiting ones included, so they cannot take every thread.
  sizes.long_running = std::max<std::size_t>(1, sizes.running / 2);
  sizes.long_answers = std::max<std::size_t>(1, sizes.workers / 2);
  return sizes;
}

common::Result<std::string> PathUnescape(std::string_view path) {
  std::string out;
  out.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] != '%') {
      out += path[i];
      continue;
    }
    const int hi = i + 1 < path.size() ? HexValue(path[i + 1]) : -1;
    const int lo = i + 2 < path.size() ? HexValue(path[i + 2]) : -1;
    if (hi < 0 || lo < 0) {
      return common::Fail(fmt::format("invalid URL escape \"{}\"",
                                      path.substr(i, std::min<std::size_t>(3, path.size() - i))));
    }
    out += char(hi * 16 + lo);
    i += 2;
  }
  return out;
}

common::Error ListenAndServe(const ServerOptions& options, HandlerFunc handler) {
  auto endpoint = Resolve(options.address);
  if (!endpoint) return endpoint.error();

  const PoolSizes sizes = DefaultPoolSizes();
  // An allocator arena per worker keeps each one's high-water mark resident
  // (a thousand-row request is about 2 MiB); eight shared arenas keep the
  // peak near what is in use at once for little lock waiting.
  mallopt(M_ARENA_MAX, 8);
  common::WorkerPool workers(sizes.workers, {}, sizes.running,
                             {sizes.long_running, sizes.long_answers});
  auto registry = std::make_shared<CancelRegistry>();
  auto connectionLimit = std::make_shared<ConnectionLimit>(FitToFileLimit(options.max_connections),
                                                           options.max_connections_per_address);

  // The engine's own limit covers the wait for the next request; the socket
  // adds the read limit from its first byte (on a new connection: from the start).
  const auto idle = options.idle_timeout.count() > 0 ? options.idle_timeout : options.read_timeout;
  TimedSocket::SetReadLimit(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(options.read_timeout));
  TimedSocket::SetBodyBudget(options.max_buffered_body_bytes);
  TimedSocket::SetBodyLimit(
      [table = options.body_limits](std::string_view method, std::string_view target) {
        return BodyLimitOf(table, method, target);
      });
  restinio::incoming_http_msg_limits_t limits;
  // The socket refuses what a route cannot take before the engine sees it.
  limits.max_body_size(LargestBodyLimit(options.body_limits));
  // The usual cap on the request head; the engine's own default is none.
  limits.max_url_size(kMaxHeaderBytes);
  limits.max_field_name_size(kMaxHeaderBytes);
  limits.max_field_value_size(kMaxHeaderBytes);
  limits.max_field_count(10000);

  asio::io_context io;
  restinio::http_server_t<Traits> server{
      restinio::external_io_context(io),
      restinio::server_settings_t<Traits>{}
          .address(endpoint->first)
          .port(endpoint->second)
          .protocol(endpoint->first.is_v6() ? asio::ip::tcp::v6() : asio::ip::tcp::v4())
          .acceptor_options_setter(
              [allInterfaces = endpoint->first.is_v6() && endpoint->first.is_unspecified()](
                  restinio::acceptor_options_t& acceptor) {
                acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
                // The IPv6 wildcard takes IPv4 clients too, whatever the system's
                // default (net.ipv6.bindv6only) says.
                if (allInterfaces) acceptor.set_option(asio::ip::v6_only(false));
              })
          .read_next_http_message_timelimit(Limit(idle))
          .write_http_response_timelimit(Limit(options.write_timeout))
          .handle_request_timeout(Limit(options.write_timeout))
          .incoming_http_msg_limits(limits)
          // Reading on while a request is handled lets the engine see a
          // client leave; answers still go out in request order.
          .max_pipelined_requests(2)
          .connection_state_listener(std::make_shared<ConnectionWatch>(registry, connectionLimit))
          .ip_blocker(connectionLimit)
          // The tail of a large answer must not wait for the client's
          // delayed acknowledgement (up to 40 ms on Linux).
          .socket_options_setter([](restinio::socket_options_t& socket) {
            socket.set_option(asio::ip::tcp::no_delay(true));
          })
          .request_handler([&workers, &handler, registry](restinio::request_handle_t req) {
            // Still inside the engine's read: the request's read limit ends
            // here, and the connection owes an answer until `due` is let go.
            AnswerDue due = TimedSocket::RequestRead();
            // Registered before the request queues, so a client that leaves
            // while it waits is seen.
            Flag cancelled = std::make_shared<std::atomic<bool>>(false);
            registry->Add(req->connection_id(), cancelled);
            // The worker may have to end a streamed answer by closing.
            workers.Post([req = std::move(req), &handler, registry, cancelled,
                          connection = TimedSocket::CurrentConnection(),
                          due] { Serve(req, handler, *registry, cancelled, connection, due); });
            return restinio::request_accepted();
          })};

  std::string failure;
  server.open_async([] {},
                    [&](std::exception_ptr ex) {
                      try {
                        std::rethrow_exception(ex);
                      } catch (const std::exception& e) {
                        failure = ListenError(options.address, e.what());
                      } catch (...) {
                        failure = ListenError(options.address, "unknown error");
                      }
                      io.stop();
                    });
  std::vector<std::thread> threads;
  for (std::size_t i = 1; i < sizes.io_threads; ++i) threads.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& t : threads) t.join();
  return common::Error(failure.empty() ? "http: Server closed" : failure);
}

}  // namespace http
