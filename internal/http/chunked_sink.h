// A streamed body on its way to the engine. A body that fits in what the
// sink holds is kept whole and sent the usual way, with its length; a longer
// one goes out in chunks, at most a few of them waiting to be written, so
// memory stays flat however long the body and however slow the client.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <restinio/all.hpp>

#include "internal/common/worker_pool.h"
#include "internal/http/body_pool.h"
#include "internal/http/gzip_stream.h"
#include "internal/http/http.h"
#include "internal/http/timed_socket.h"

namespace http {

using ChunkedAnswer = restinio::response_builder_t<restinio::chunked_output_t>;

// Bodies up to this size are held and sent whole: a thousand-row page with
// its length and the faster whole-buffer compression.
inline constexpr std::size_t kHoldBytes = 4u << 20;
// The size of one chunk of a longer body, before compression.
inline constexpr std::size_t kChunkBytes = 64u << 10;

class ChunkedSink final : public BodySink {
 public:
  // A body of up to `hold` bytes is held whole. Once it is longer, `gzip`
  // tells from its first bytes whether the chunks carry one gzip member, and
  // `start` makes the answer, headers set, when the first chunk is due.
  // `connection` (may be empty) lets a failed answer end visibly incomplete.
  ChunkedSink(std::function<ChunkedAnswer()> start, std::function<bool(std::string_view)> gzip,
              TimedSocket::Connection connection = {}, std::size_t hold = kHoldBytes);
  bool Write(std::string_view data) override;

  bool Started() const { return answer_.has_value(); }
  // Too many long answers were under way to start this one: nothing was sent.
  bool Refused() const { return refused_; }
  // Sends what is buffered and completes a started answer.
  void Finish();
  // Sends what is buffered, then closes the connection without the end of
  // the chunked body, so the client sees the answer cut short.
  void Cut();
  // The whole body of an answer that never started, and the pool slot that
  // holds its buffer (may be empty).
  std::string& Held() { return buffer_; }
  std::shared_ptr<BodyLease> HeldLease() { return std::move(lease_); }

  struct Flight;

 private:
  bool Start(std::string_view firstBytes);
  bool Flush(bool last);
  bool WaitForRoom(int most);

  std::function<ChunkedAnswer()> start_;
  TimedSocket::Connection connection_;
  std::function<bool(std::string_view)> gzipWanted_;
  std::size_t hold_;
  std::optional<GzipStream> gzip_;
  std::optional<common::WorkerPool::LongLane> lane_;
  std::optional<ChunkedAnswer> answer_;
  std::string buffer_;
  std::shared_ptr<BodyLease> lease_;
  std::shared_ptr<Flight> flight_;
  bool broken_ = false;
  bool refused_ = false;
};

// Runs `stream` into `sink`; an exception becomes its failure.
common::Status RunStream(const BodyStream& stream, BodySink& sink);

}  // namespace http
