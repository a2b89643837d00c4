// The connection socket of the HTTP engine. It sees every byte read and
// every write, and adds what the engine lacks:
// - the read limit: the engine bounds only the whole wait for the next
//   request, idle time included; once a request has begun to arrive (on a
//   new connection: from the start), it must arrive whole within the limit,
//   or the connection closes;
// - body limits: it follows the requests' framing, and a body larger than
//   its route takes is answered 413 before the engine reads (and buffers) it,
//   and one that would take the bodies held in all past their budget 503;
// - the idle list: connections waiting for a next request with nothing owed,
//   longest waiting first, so that the oldest can make room for a new one;
// - the count of open connections.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>

#include <restinio/all.hpp>

#include "internal/http/request_framing.h"

namespace http {

class TimedSocket : public asio::ip::tcp::socket {
 public:
  // The per-connection state; defined in the source file.
  struct State;

  // A handle on one connection that a worker may keep past its socket's life.
  class Connection {
   public:
    Connection() = default;
    // From now on every write fails, so the engine closes the connection
    // without sending anything more. Nothing when the handle is empty.
    void FailWrites() const;

   private:
    friend class TimedSocket;
    std::shared_ptr<State> state_;
  };

  using asio::ip::tcp::socket::basic_stream_socket;
  TimedSocket(TimedSocket&&) noexcept = default;
  TimedSocket& operator=(TimedSocket&&) = default;
  ~TimedSocket();

  // For every connection of the process; set before serving. Zero: no limit.
  static void SetReadLimit(std::chrono::steady_clock::duration limit);
  // For every connection of the process; set before serving. Unset: no
  // body is refused here.
  static void SetBodyLimit(BodyLimitFor limit);
  // Bytes that the bodies of all connections may hold at once; set before
  // serving.
  static void SetBodyBudget(std::size_t bytes);
  // Connections whose socket is open and read from.
  static std::size_t OpenConnections();
  // Closes the connection that has waited longest with nothing owed and no
  // request begun; false when there is none.
  static bool CloseOldestIdle();

  // Held for a request from its arrival until its answer has been written
  // (or, for a streamed answer, handed to the engine): while one is held, the
  // connection is not idle and no refusal is written ahead of that answer.
  class AnswerDue;
  // Called by the request handler, which the engine runs from inside a read
  // or write completion of this connection: the request arrived whole.
  static std::shared_ptr<AnswerDue> RequestRead();
  // The connection whose read or write completes on this thread (the request
  // handler runs inside one); empty elsewhere.
  static Connection CurrentConnection();

  template <typename Buffers, typename Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    auto executor = asio::get_associated_executor(handler, get_executor());
    StartRead(executor);
    Read(buffers, executor, std::forward<Handler>(handler));
  }

  template <typename Buffers, typename Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    // An answer goes out: the request before it has been read.
    Disarm();
    auto executor = asio::get_associated_executor(handler, get_executor());
    if (WritesFail()) {
      asio::post(executor, [h = std::forward<Handler>(handler)]() mutable {
        h(asio::error::connection_aborted, std::size_t{0});
      });
      return;
    }
    BeginWrite();
    asio::ip::tcp::socket::async_write_some(
        buffers, asio::bind_executor(executor, [this, h = std::forward<Handler>(handler)](
                                                   asio::error_code ec, std::size_t n) mutable {
          EndWrite();
          Current scope(this);
          h(ec, n);
        }));
  }

  // The engine waits with this for a file's bytes to fit the socket: part
  // of writing an answer too.
  template <typename Handler>
  void async_wait(wait_type what, Handler&& handler) {
    BeginWrite();
    auto executor = asio::get_associated_executor(handler, get_executor());
    asio::ip::tcp::socket::async_wait(
        what, asio::bind_executor(executor, [this, h = std::forward<Handler>(handler)](
                                                asio::error_code ec) mutable {
          EndWrite();
          Current scope(this);
          h(ec);
        }));
  }

 private:
  // Marks this socket as the one whose completion runs on this thread.
  class Current {
   public:
    explicit Current(TimedSocket* socket);
    ~Current();
    Current(const Current&) = delete;
    Current& operator=(const Current&) = delete;

   private:
    TimedSocket* previous_;
  };

  // What a read completion does next.
  enum class Next { kHandOver, kDrainMore };

  template <typename Buffers, typename Executor, typename Handler>
  void Read(const Buffers& buffers, const Executor& executor, Handler&& handler) {
    BeginRead();
    asio::ip::tcp::socket::async_read_some(
        buffers,
        asio::bind_executor(executor, [this, buffers, executor, h = std::forward<Handler>(handler)](
                                          asio::error_code ec, std::size_t n) mutable {
          std::string_view bytes;
          if (n > 0) {
            // The engine reads into one buffer.
            const asio::mutable_buffer first = *asio::buffer_sequence_begin(buffers);
            bytes =
                std::string_view(static_cast<const char*>(first.data()), std::min(n, first.size()));
          }
          if (AfterRead(ec, n, bytes) == Next::kDrainMore) {
            Read(buffers, executor, std::move(h));
            return;
          }
          Current scope(this);
          h(ec, n);
        }));
  }

  void StartRead(const asio::any_io_executor& executor);
  void BeginRead();
  Next AfterRead(asio::error_code& ec, std::size_t& n, std::string_view bytes);
  Next Refuse(int status, asio::error_code& ec, std::size_t& n);
  void BeginWrite();
  void EndWrite();
  void Arm();
  void Disarm();
  bool WritesFail() const;

  std::shared_ptr<State> state_;
};

class TimedSocket::AnswerDue {
 public:
  explicit AnswerDue(std::shared_ptr<State> state);
  ~AnswerDue();
  AnswerDue(const AnswerDue&) = delete;
  AnswerDue& operator=(const AnswerDue&) = delete;
  // On the connection's strand, once the engine has written the answer.
  // Without it, the answer counts as given when the last holder lets go.
  void Written();

 private:
  std::shared_ptr<State> state_;
  std::uint64_t held_;
  bool written_ = false;
};

}  // namespace http
