#include "internal/common/password.h"

#include <crypt.h>
#include <sys/random.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

#include "internal/common/worker_pool.h"

namespace common {
namespace {

constexpr int kCost = 10;
constexpr size_t kMaxPasswordBytes = 72;  // bcrypt reads no further
constexpr size_t kSaltBytes = 16;
// Matches no password anyone knows; only its cost matters.
constexpr std::string_view kDummyHash =
    "$2b$10$IdcNCCIp6PsOCB/oFWyzMeT1sye0rp8HWINZUvVT9DJ69qkDQ7wHu";

Status RandomBytes(char* out, size_t n) {
  size_t got = 0;
  while (got < n) {
    const ssize_t r = getrandom(out + got, n - got, 0);
    if (r < 0) {
      if (errno == EINTR) continue;
      return Fail(std::string("getrandom: ") + std::strerror(errno));
    }
    got += static_cast<size_t>(r);
  }
  return {};
}

// crypt_rn with a zeroed work area; nullptr or a text starting with '*' means failure.
std::string CryptNow(const std::string& phrase, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  std::memset(data.get(), 0, sizeof(crypt_data));
  const char* out = crypt_rn(phrase.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') return {};
  return out;
}

// Puts the calling thread in the idle scheduling class: it runs on what the
// other threads leave, and any of them waking takes its core at once (a nice
// level only lowers its share, and a waking request still waits for its slice).
// Failing to only keeps the same share.
void LowerPriority() {
  sched_param param{};
  (void)pthread_setschedparam(pthread_self(), SCHED_IDLE, &param);
}

// Threads of their own hash, half the cores of them at a lower priority: a
// burst of sign-ins queues here and takes the CPU that other requests leave,
// instead of starving them. Never destroyed, so no thread outlives its queue.
std::string Crypt(const std::string& phrase, const std::string& setting) {
  static WorkerPool* const hashers =
      new WorkerPool(std::max(1u, std::thread::hardware_concurrency() / 2), LowerPriority);
  auto task = std::make_shared<std::packaged_task<std::string()>>(
      [&] { return CryptNow(phrase, setting); });
  std::future<std::string> done = task->get_future();
  hashers->Post([task] { (*task)(); });
  WorkerPool::Blocked waiting;
  return done.get();
}

bool ConstantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return diff == 0;
}

bool IsBcrypt(std::string_view hash) {
  return hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
}

}  // namespace

Result<std::string> HashPassword(std::string_view password) {
  if (password.size() > kMaxPasswordBytes) {
    return Fail("bcrypt: password length exceeds 72 bytes");
  }
  if (password.find('\0') != std::string_view::npos) {
    return Fail("bcrypt: password contains a NUL byte");
  }
  char random[kSaltBytes];
  if (auto ok = RandomBytes(random, sizeof random); !ok) return Fail(ok.error());
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  if (crypt_gensalt_rn("$2b$", kCost, random, sizeof random, setting, sizeof setting) == nullptr) {
    return Fail(std::string("bcrypt: cannot make a salt: ") + std::strerror(errno));
  }
  std::string hash = Crypt(std::string(password), setting);
  if (hash.empty()) return Fail("bcrypt: hashing failed");
  return hash;
}

bool ComparePassword(std::string_view hash, std::string_view password) {
  if (!IsBcrypt(hash) || password.find('\0') != std::string_view::npos) return false;
  if (hash.find('\0') != std::string_view::npos) return false;
  const std::string computed = Crypt(std::string(password), std::string(hash));
  if (computed.empty()) return false;
  return ConstantTimeEqual(computed, hash);
}

void SpendPasswordCheck(std::string_view password) {
  (void)ComparePassword(kDummyHash, password);
}

}  // namespace common
