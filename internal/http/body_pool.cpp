/*
 * Limits how many large bodies are held at once and recycles their buffers. Take claims a slot,
 * moves the text into a kept buffer and hands out a lease; the lease returns the slot once,
 * through GiveBack with the buffer or through its destructor without. The slot count and the spare
 * buffers are shared under mutex_.
 */
#include "internal/http/body_pool.h"

#include <algorithm>
#include <thread>

#include "internal/common/worker_pool.h"

namespace http {

BodyLease::~BodyLease() {
  if (pool_) pool_->Return(nullptr);
}

void BodyLease::GiveBack(std::string buffer) {
  if (!pool_) return;
  BodyPool* pool = pool_;
  // Cleared so that the destructor does not return the same slot again.
  pool_ = nullptr;
  pool->Return(&buffer);
}

BodyPool::BodyPool(std::size_t slots, std::chrono::milliseconds patience)
    : free_(slots), patience_(patience) {}

BodyPool& BodyPool::Shared() {
  // Enough big answers in flight to keep the sending side busy, few enough
  // that a thousand-row page in each stays within a few tens of MiB.
  static BodyPool* const pool =
      new BodyPool(std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 4, 8),
                   std::chrono::seconds(1));
  return *pool;
}

std::shared_ptr<BodyLease> BodyPool::Take(std::string& body) {
  std::unique_lock lock(mutex_);
  if (free_ == 0) {
    common::WorkerPool::Blocked waiting;
    if (!freed_.wait_for(lock, patience_, [this] { return free_ > 0; })) {
      // Patience ran out: no slot was taken, `body` stays as it is, and the null lease returns
      // nothing later.
      return std::shared_ptr<BodyLease>(new BodyLease(nullptr));
    }
  }
  --free_;
  std::string buffer;
  if (!buffers_.empty()) {
    buffer = std::move(buffers_.back());
    buffers_.pop_back();
  }
  // The copy of a large text runs unlocked, so other requests need not wait for it.
  lock.unlock();
  buffer.assign(body);
  body = std::move(buffer);
  return std::shared_ptr<BodyLease>(new BodyLease(this));
}

std::size_t BodyPool::Free() const {
  std::lock_guard lock(mutex_);
  return free_;
}

void BodyPool::Return(std::string* buffer) {
  // Declared outside the locked block so that an oversized buffer is freed after the mutex is
  // released.
  std::string dropped;
  {
    std::lock_guard lock(mutex_);
    ++free_;
    if (buffer && buffer->capacity() <= kMaxKeptCapacity) {
      buffer->clear();
      buffers_.push_back(std::move(*buffer));
    } else if (buffer) {
      dropped = std::move(*buffer);
    }
  }
  freed_.notify_one();
}

}  // namespace http
