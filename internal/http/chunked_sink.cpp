#include "internal/http/chunked_sink.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>

namespace http {
namespace {

constexpr int kChunksInFlight = 2;
// A client that takes no chunk for this long is given up on, so it cannot
// hold a worker.
constexpr auto kStallLimit = std::chrono::seconds(30);

}  // namespace

// Chunks handed to the engine and not yet written. Shared with the engine's
// write callbacks, which may run after the sink is gone.
struct ChunkedSink::Flight {
  std::mutex mutex;
  std::condition_variable written;
  int pending = 0;
  bool failed = false;
};

ChunkedSink::ChunkedSink(std::function<ChunkedAnswer()> start)
    : start_(std::move(start)), flight_(std::make_shared<Flight>()) {}

bool ChunkedSink::Write(std::string_view data) {
  if (broken_) return false;
  buffer_.append(data);
  return buffer_.size() < kChunkBytes || Flush();
}

bool ChunkedSink::Flush() {
  if (broken_) return false;
  if (buffer_.empty()) return true;
  {
    std::unique_lock lock(flight_->mutex);
    const bool room = flight_->written.wait_for(lock, kStallLimit, [this] {
      return flight_->failed || flight_->pending < kChunksInFlight;
    });
    if (!room || flight_->failed) {
      broken_ = true;
      return false;
    }
    ++flight_->pending;
  }
  if (!answer_) answer_.emplace(start_());
  answer_->append_chunk(std::move(buffer_));
  buffer_ = std::string();
  answer_->flush([flight = flight_](const asio::error_code& ec) {
    {
      std::lock_guard lock(flight->mutex);
      --flight->pending;
      if (ec) flight->failed = true;
    }
    flight->written.notify_all();
  });
  return true;
}

void ChunkedSink::Finish() {
  if (!answer_) return;
  (void)Flush();
  answer_->done();
}

common::Status RunStream(const BodyStream& stream, BodySink& sink) {
  try {
    return stream(sink);
  } catch (const std::exception& e) {
    return common::Fail(e.what());
  } catch (...) {
    return common::Fail("unknown exception");
  }
}

}  // namespace http
