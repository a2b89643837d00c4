// Large response bodies are written into a few reused buffers. Their number
// bounds the memory that big answers hold between rendering and the last
// byte sent, and reuse spares the allocator a grown, copied and freed
// buffer per answer.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace http {

class BodyPool;

// The right to hold one large body. Giving the buffer back returns it to the
// pool; dropping the lease without it only frees the slot.
class BodyLease {
 public:
  BodyLease(const BodyLease&) = delete;
  BodyLease& operator=(const BodyLease&) = delete;
  ~BodyLease();
  void GiveBack(std::string buffer);

 private:
  friend class BodyPool;
  explicit BodyLease(BodyPool* pool) : pool_(pool) {}
  BodyPool* pool_;  // null when the lease was taken past a full pool
};

class BodyPool {
 public:
  // `slots` bodies at once; a request that waits longer than `patience` goes
  // on without a slot, so clients that stop reading cannot stall the rest.
  BodyPool(std::size_t slots, std::chrono::milliseconds patience);

  // The process-wide pool, sized from the number of cores.
  static BodyPool& Shared();

  // Waits for a slot and moves `body` into a reused buffer (keeping its text).
  std::shared_ptr<BodyLease> Take(std::string& body);

  std::size_t Free() const;

  // A buffer that grew beyond this is dropped instead of kept.
  static constexpr std::size_t kMaxKeptCapacity = 16u << 20;

 private:
  friend class BodyLease;
  void Return(std::string* buffer);

  mutable std::mutex mutex_;
  std::condition_variable freed_;
  std::size_t free_;
  std::chrono::milliseconds patience_;
  std::vector<std::string> buffers_;
};

// Bodies past this size take a pool slot.
inline constexpr std::size_t kLargeBody = 64u << 10;

}  // namespace http
