#include "internal/http/timed_socket.h"

#include <cstdint>

namespace http {
namespace {

std::atomic<std::chrono::steady_clock::duration::rep> readLimit{0};
std::atomic<std::size_t> openConnections{0};
thread_local TimedSocket* current = nullptr;

}  // namespace

// Shared with the timer's handler, which may run after the socket is gone.
// Everything but `socket` is touched only on the connection's strand.
struct TimedSocket::Deadline {
  Deadline(asio::any_io_executor s, asio::ip::tcp::socket* owner)
      : strand(std::move(s)), timer(strand), socket(owner) {}

  asio::any_io_executor strand;
  asio::steady_timer timer;
  bool armed = false;
  bool expired = false;
  std::uint64_t generation = 0;  // an old timer that fires late is ignored
  std::atomic<bool> writesFail{false};
  std::mutex mutex;  // guards `socket` against the destructor
  asio::ip::tcp::socket* socket;
};

TimedSocket::~TimedSocket() {
  if (!deadline_) return;
  {
    std::lock_guard lock(deadline_->mutex);
    deadline_->socket = nullptr;
  }
  deadline_->timer.cancel();
  openConnections.fetch_sub(1);
}

void TimedSocket::SetReadLimit(std::chrono::steady_clock::duration limit) {
  readLimit.store(limit.count());
}

std::size_t TimedSocket::OpenConnections() {
  return openConnections.load();
}

void TimedSocket::RequestRead() {
  if (current != nullptr) current->Disarm();
}

TimedSocket::Connection TimedSocket::CurrentConnection() {
  Connection c;
  if (current != nullptr) c.deadline_ = current->deadline_;
  return c;
}

void TimedSocket::Connection::FailWrites() const {
  if (deadline_) deadline_->writesFail.store(true);
}

bool TimedSocket::WritesFail() const {
  return deadline_ && deadline_->writesFail.load();
}

TimedSocket::Current::Current(TimedSocket* socket) : previous_(current) {
  current = socket;
}

TimedSocket::Current::~Current() {
  current = previous_;
}

void TimedSocket::StartRead(const asio::any_io_executor& executor) {
  if (deadline_) return;
  // The first read of a new connection: its first request is due from now.
  deadline_ = std::make_shared<Deadline>(executor, this);
  openConnections.fetch_add(1);
  Arm();
}

void TimedSocket::AfterRead(asio::error_code& ec, std::size_t n) {
  if (deadline_->expired && ec == asio::error::operation_aborted) {
    // Cancelled by the deadline: an error, so the engine closes.
    ec = asio::error::timed_out;
  } else if (!ec && n > 0 && !deadline_->armed) {
    Arm();  // the first bytes of the next request
  }
}

void TimedSocket::Arm() {
  const auto limit = std::chrono::steady_clock::duration(readLimit.load());
  if (limit.count() <= 0) return;
  Deadline& d = *deadline_;
  d.armed = true;
  const std::uint64_t generation = ++d.generation;
  d.timer.expires_after(limit);
  d.timer.async_wait(
      asio::bind_executor(d.strand, [deadline = deadline_, generation](const asio::error_code& ec) {
        if (ec || !deadline->armed || generation != deadline->generation) return;
        std::lock_guard lock(deadline->mutex);
        if (deadline->socket == nullptr) return;
        deadline->expired = true;
        asio::error_code ignored;
        deadline->socket->cancel(ignored);
      }));
}

void TimedSocket::Disarm() {
  if (!deadline_ || !deadline_->armed) return;
  deadline_->armed = false;
  ++deadline_->generation;
  deadline_->timer.cancel();
}

}  // namespace http
