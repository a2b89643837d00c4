#include "internal/http/timed_socket.h"

#include <sys/socket.h>

#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "internal/http/server.h"

namespace http {
namespace {

std::atomic<std::chrono::steady_clock::duration::rep> readLimit{0};
std::atomic<std::size_t> openConnections{0};
thread_local TimedSocket* current = nullptr;
BodyLimitFor bodyLimit;  // set before serving, then only read

// Of a refused body, at most this much is read and dropped after the answer
// so that a client still sending it gets to read the answer; then the
// connection closes.
constexpr std::uint64_t kDrainBytes = 32u << 20;

std::atomic<std::uint64_t> bodyBudget{~std::uint64_t(0)};
std::atomic<std::uint64_t> bodiesHeld{0};  // by all connections

// The plain-text refusal, 413 or 503, after which the connection closes.
std::string RefusalAnswer(int status) {
  const std::string_view reason =
      status == 413 ? "Request Entity Too Large" : "Service Unavailable";
  const std::string body = fmt::format("{} {}\n", status, reason);
  return fmt::format(
      "HTTP/1.1 {} {}\r\nDate: {}\r\n"
      "Content-Type: text/plain; charset=utf-8\r\nX-Content-Type-Options: nosniff\r\n"
      "{}Content-Length: {}\r\nConnection: close\r\n\r\n{}",
      status, reason, restinio::make_date_field_value(std::chrono::system_clock::now()),
      status == 503 ? "Retry-After: 5\r\n" : "", body.size(), body);
}

}  // namespace

// Shared with the timer's handler, which may run after the socket is gone.
// Everything but `socket` and the idle-list fields is touched only on the
// connection's strand.
struct TimedSocket::State {
  State(asio::any_io_executor s, asio::ip::tcp::socket* owner)
      : strand(std::move(s)), timer(strand), socket(owner) {}

  asio::any_io_executor strand;
  asio::steady_timer timer;
  bool armed = false;
  bool expired = false;          // cancelled by us: read limit or room for another
  std::uint64_t generation = 0;  // an old timer that fires late is ignored
  std::atomic<bool> writesFail{false};
  std::mutex mutex;  // guards `socket` against the destructor
  asio::ip::tcp::socket* socket;

  std::unique_ptr<RequestFraming> framing;
  bool reading = false;     // a read is pending
  std::size_t owed = 0;     // requests read whose answer is not yet handed over
  std::size_t writing = 0;  // writes (and waits to write) pending
  bool refused = false;     // a refusal went out: what comes is read and dropped
  std::uint64_t drain_left = 0;
  std::uint64_t held = 0;  // body bytes read and not yet handed to a request

  bool settled_idle = false;  // what the idle list was last told

  // Guarded by the idle list's mutex.
  bool listed = false;
  std::list<std::shared_ptr<State>>::iterator where;

  bool Idle() const {
    if (expired || !reading || writing > 0) return false;
    return refused || (owed == 0 && !(framing && framing->InRequest()));
  }
  bool Quiet() const { return owed == 0 && writing == 0; }
};

namespace {

// Idle connections, longest waiting first.
std::mutex idleMutex;
std::list<std::shared_ptr<TimedSocket::State>> idleList;

void Unlist(TimedSocket::State& s) {
  if (!s.listed) return;
  idleList.erase(s.where);
  s.listed = false;
}

// Brings the idle list up to date with the connection's state (on its strand).
void Settle(const std::shared_ptr<TimedSocket::State>& s) {
  const bool idle = s->Idle();
  if (idle == s->settled_idle) return;
  s->settled_idle = idle;
  std::lock_guard lock(idleMutex);
  if (idle == s->listed) return;
  if (idle) {
    s->where = idleList.insert(idleList.end(), s);
    s->listed = true;
  } else {
    Unlist(*s);
  }
}

// Ends the connection's pending read with an error, so the engine closes it.
void CancelRead(TimedSocket::State& s) {
  std::lock_guard lock(s.mutex);
  if (s.socket == nullptr) return;
  s.expired = true;
  asio::error_code ignored;
  s.socket->cancel(ignored);
}

}  // namespace

// Takes over the body bytes the connection holds: they go with the request.
TimedSocket::AnswerDue::AnswerDue(std::shared_ptr<State> state)
    : state_(std::move(state)), held_(std::exchange(state_->held, 0)) {}

void TimedSocket::AnswerDue::Written() {
  if (std::exchange(written_, true)) return;
  --state_->owed;
  Settle(state_);
}

TimedSocket::AnswerDue::~AnswerDue() {
  bodiesHeld.fetch_sub(held_);
  if (written_) return;
  // Posted after the engine got the answer, so on the strand it runs after
  // the engine has begun to write it.
  const asio::any_io_executor strand = state_->strand;
  asio::post(strand, [s = std::move(state_)] {
    --s->owed;
    Settle(s);
  });
}

TimedSocket::~TimedSocket() {
  if (!state_) return;
  {
    std::lock_guard lock(state_->mutex);
    state_->socket = nullptr;
  }
  {
    std::lock_guard lock(idleMutex);
    Unlist(*state_);
  }
  state_->timer.cancel();
  bodiesHeld.fetch_sub(state_->held);
  openConnections.fetch_sub(1);
}

void TimedSocket::SetReadLimit(std::chrono::steady_clock::duration limit) {
  readLimit.store(limit.count());
}

void TimedSocket::SetBodyLimit(BodyLimitFor limit) {
  bodyLimit = std::move(limit);
}

void TimedSocket::SetBodyBudget(std::size_t bytes) {
  bodyBudget.store(bytes);
}

std::size_t TimedSocket::OpenConnections() {
  return openConnections.load();
}

bool TimedSocket::CloseOldestIdle() {
  std::shared_ptr<State> oldest;
  {
    std::lock_guard lock(idleMutex);
    if (idleList.empty()) return false;
    oldest = idleList.front();
    Unlist(*oldest);
  }
  asio::post(oldest->strand, [oldest] {
    // It may have woken meanwhile; then it is left alone.
    if (oldest->Idle()) CancelRead(*oldest);
  });
  return true;
}

std::shared_ptr<TimedSocket::AnswerDue> TimedSocket::RequestRead() {
  if (current == nullptr) return nullptr;
  current->Disarm();
  ++current->state_->owed;
  Settle(current->state_);
  return std::make_shared<AnswerDue>(current->state_);
}

TimedSocket::Connection TimedSocket::CurrentConnection() {
  Connection c;
  if (current != nullptr) c.state_ = current->state_;
  return c;
}

void TimedSocket::Connection::FailWrites() const {
  if (state_) state_->writesFail.store(true);
}

bool TimedSocket::WritesFail() const {
  return state_ && state_->writesFail.load();
}

TimedSocket::Current::Current(TimedSocket* socket) : previous_(current) {
  current = socket;
}

TimedSocket::Current::~Current() {
  current = previous_;
}

void TimedSocket::StartRead(const asio::any_io_executor& executor) {
  if (state_) return;
  // The first read of a new connection: its first request is due from now.
  state_ = std::make_shared<State>(executor, this);
  if (bodyLimit) state_->framing = std::make_unique<RequestFraming>(bodyLimit);
  openConnections.fetch_add(1);
  Arm();
}

void TimedSocket::BeginRead() {
  state_->reading = true;
  Settle(state_);
}

TimedSocket::Next TimedSocket::AfterRead(asio::error_code& ec, std::size_t& n,
                                         std::string_view bytes) {
  State& s = *state_;
  s.reading = false;
  Settle(state_);
  if (s.expired && ec == asio::error::operation_aborted) {
    // Cancelled by us (read limit, or room for another): an error, so the
    // engine closes.
    ec = asio::error::timed_out;
  }
  if (s.refused) {
    // Dropping the rest of a refused body; the engine waits for its read.
    if (!ec && n > 0 && n < s.drain_left) {
      s.drain_left -= n;
      return Next::kDrainMore;
    }
    if (!ec) ec = asio::error::connection_aborted;
    n = 0;
    return Next::kHandOver;
  }
  if (ec || n == 0) return Next::kHandOver;
  if (!s.armed) Arm();  // the first bytes of the next request
  if (!s.framing) return Next::kHandOver;
  if (s.framing->Feed(bytes) == RequestFraming::Verdict::kTooLarge) return Refuse(413, ec, n);
  const std::uint64_t body = s.framing->BodyBytesInLastFeed();
  s.held += body;
  if (bodiesHeld.fetch_add(body) + body > bodyBudget.load() && s.framing->InRequest() &&
      s.framing->BodyRead() > kSmallBodyBytes) {
    return Refuse(503, ec, n);
  }
  return Next::kHandOver;
}

// The request now read has a body too large for its route (413) or for the
// bodies' budget (503). The engine has seen none of this read, and nothing
// of that request but part of its head and body.
TimedSocket::Next TimedSocket::Refuse(int status, asio::error_code& ec, std::size_t& n) {
  State& s = *state_;
  s.refused = true;
  // The engine's copy goes with the connection; this one is never handed over.
  bodiesHeld.fetch_sub(std::exchange(s.held, 0));
  n = 0;
  ec = asio::error::connection_aborted;
  // An answer still owed, or a request that came whole in this read, would
  // be answered out of turn: such a (pipelining) client is only closed.
  if (!s.Quiet() || s.framing->CompletedInLastFeed() > 0) return Next::kHandOver;
  const std::string answer = RefusalAnswer(status);
  // A few hundred bytes into an idle socket's empty send buffer.
  (void)::send(native_handle(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(native_handle(), SHUT_WR);
  const std::uint64_t due = s.framing->BodyStillDue();
  s.drain_left = due > 0 ? std::min(due, kDrainBytes) : kDrainBytes;
  Disarm();
  Arm();  // the read limit bounds the dropping too
  ec = {};
  return Next::kDrainMore;
}

void TimedSocket::BeginWrite() {
  if (!state_) return;
  ++state_->writing;
  Settle(state_);
}

void TimedSocket::EndWrite() {
  if (!state_) return;
  --state_->writing;
  Settle(state_);
}

void TimedSocket::Arm() {
  const auto limit = std::chrono::steady_clock::duration(readLimit.load());
  if (limit.count() <= 0) return;
  State& d = *state_;
  d.armed = true;
  const std::uint64_t generation = ++d.generation;
  d.timer.expires_after(limit);
  d.timer.async_wait(
      asio::bind_executor(d.strand, [state = state_, generation](const asio::error_code& ec) {
        if (ec || !state->armed || generation != state->generation) return;
        CancelRead(*state);
      }));
}

void TimedSocket::Disarm() {
  if (!state_ || !state_->armed) return;
  state_->armed = false;
  ++state_->generation;
  state_->timer.cancel();
}

}  // namespace http
