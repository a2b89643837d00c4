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

// The held body sent as the first chunk: its pool slot is free once the
// engine is done with it, and its buffer is freed rather than kept, so a long
// answer leaves no large buffer behind.
struct HeldChunk {
  std::string text;
  std::shared_ptr<BodyLease> lease;
  const char* data() const { return text.data(); }
  std::size_t size() const { return text.size(); }
};

}  // namespace

// Chunks handed to the engine and not yet written. Shared with the engine's
// write callbacks, which may run after the sink is gone.
struct ChunkedSink::Flight {
  std::mutex mutex;
  std::condition_variable written;
  int pending = 0;
  bool failed = false;
};

ChunkedSink::ChunkedSink(std::function<ChunkedAnswer()> start,
                         std::function<bool(std::string_view)> gzip,
                         TimedSocket::Connection connection, std::size_t hold)
    : start_(std::move(start)),
      connection_(std::move(connection)),
      gzipWanted_(std::move(gzip)),
      hold_(hold),
      flight_(std::make_shared<Flight>()) {}

bool ChunkedSink::Write(std::string_view data) {
  if (broken_) return false;
  if (!answer_ && !lane_) {
    if (buffer_.size() + data.size() <= hold_) {
      // A body that grows large is held in a pooled buffer, as whole pages are.
      if (!lease_ && buffer_.size() + data.size() > kLargeBody) {
        lease_ = BodyPool::Shared().Take(buffer_);
      }
      buffer_.append(data);
      return true;
    }
    // Too long to hold: what is held goes first, never grown past the hold.
    if (!Start(buffer_.empty() ? data : std::string_view(buffer_))) return false;
  }
  buffer_.append(data);
  return buffer_.size() < kChunkBytes || Flush(false);
}

// The body is long: it goes out in chunks, and once the first is on its way
// the job leaves the computing slots for the lane of long answers.
bool ChunkedSink::Start(std::string_view firstBytes) {
  lane_.emplace();
  if (!lane_->Entered()) {
    lane_.reset();
    refused_ = broken_ = true;
    return false;
  }
  if (gzipWanted_(firstBytes)) gzip_.emplace();
  const bool sent = Flush(false);
  if (sent) lane_->Move();
  return sent;
}

bool ChunkedSink::Flush(bool last) {
  if (broken_) return false;
  if (buffer_.empty() && !last) return true;
  std::string chunk;
  if (gzip_) {
    gzip_->Compress(buffer_, last, chunk);
    if (lease_) {
      lease_.reset();
      buffer_ = std::string();
    }
    buffer_.clear();
  } else {
    chunk = std::move(buffer_);
    buffer_ = std::string();
  }
  if (chunk.empty()) return true;
  if (!WaitForRoom(kChunksInFlight)) {
    broken_ = true;
    return false;
  }
  {
    std::lock_guard lock(flight_->mutex);
    ++flight_->pending;
  }
  if (!answer_) answer_.emplace(start_());
  if (lease_) {
    answer_->append_chunk(std::make_shared<HeldChunk>(std::move(chunk), std::move(lease_)));
  } else {
    answer_->append_chunk(std::move(chunk));
  }
  answer_->flush([flight = flight_](const asio::error_code& ec) {
    {
      std::lock_guard lock(flight->mutex);
      --flight->pending;
      if (ec) flight->failed = true;
    }
    flight->written.notify_all();
  });
  // Long answers take turns on their lane, a chunk at a time.
  if (lane_) lane_->Yield();
  return true;
}

// True once fewer than `most` chunks wait to be written; false when the
// client is gone or took none for the stall limit. The wait holds no slot.
bool ChunkedSink::WaitForRoom(int most) {
  const auto room = [this, most] { return flight_->failed || flight_->pending < most; };
  {
    std::lock_guard lock(flight_->mutex);
    if (room()) return !flight_->failed;
  }
  common::WorkerPool::Blocked waiting;
  std::unique_lock lock(flight_->mutex);
  return flight_->written.wait_for(lock, kStallLimit, room) && !flight_->failed;
}

void ChunkedSink::Finish() {
  if (!answer_) return;
  (void)Flush(true);
  answer_->done();
}

void ChunkedSink::Cut() {
  if (!answer_) return;
  // What was made before the failure goes out; then the writes fail from the
  // end of the body on, which the engine answers by closing.
  (void)Flush(false);
  (void)WaitForRoom(1);
  connection_.FailWrites();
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
