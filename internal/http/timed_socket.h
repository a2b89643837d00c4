// The connection socket of the HTTP engine. The engine bounds only the whole
// wait for the next request, idle time included; this socket adds the read
// limit: once a request has begun to arrive (on a new connection: from the
// start), it must arrive whole within the limit, or the connection closes.
// It also counts the connections that are open.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>

#include <restinio/all.hpp>

namespace http {

class TimedSocket : public asio::ip::tcp::socket {
  struct Deadline;

 public:
  // A handle on one connection that a worker may keep past its socket's life.
  class Connection {
   public:
    Connection() = default;
    // From now on every write fails, so the engine closes the connection
    // without sending anything more. Nothing when the handle is empty.
    void FailWrites() const;

   private:
    friend class TimedSocket;
    std::shared_ptr<Deadline> deadline_;
  };

  using asio::ip::tcp::socket::basic_stream_socket;
  TimedSocket(TimedSocket&&) noexcept = default;
  TimedSocket& operator=(TimedSocket&&) = default;
  ~TimedSocket();

  // For every connection of the process; set before serving. Zero: no limit.
  static void SetReadLimit(std::chrono::steady_clock::duration limit);
  // Connections whose socket is open and read from.
  static std::size_t OpenConnections();
  // Called by the request handler, which the engine runs from inside a read
  // or write completion of this connection: the request arrived whole.
  static void RequestRead();
  // The connection whose read or write completes on this thread (the request
  // handler runs inside one); empty elsewhere.
  static Connection CurrentConnection();

  template <typename Buffers, typename Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    auto executor = asio::get_associated_executor(handler, get_executor());
    StartRead(executor);
    asio::ip::tcp::socket::async_read_some(
        buffers, asio::bind_executor(executor, [this, h = std::forward<Handler>(handler)](
                                                   asio::error_code ec, std::size_t n) mutable {
          AfterRead(ec, n);
          Current scope(this);
          h(ec, n);
        }));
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
    asio::ip::tcp::socket::async_write_some(
        buffers, asio::bind_executor(executor, [this, h = std::forward<Handler>(handler)](
                                                   asio::error_code ec, std::size_t n) mutable {
          Current scope(this);
          h(ec, n);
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

  void StartRead(const asio::any_io_executor& executor);
  void AfterRead(asio::error_code& ec, std::size_t n);
  void Arm();
  void Disarm();
  bool WritesFail() const;

  std::shared_ptr<Deadline> deadline_;
};

}  // namespace http
