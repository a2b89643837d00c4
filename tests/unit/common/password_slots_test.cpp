#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "internal/common/password.h"

namespace {

// More callers than hashing slots: each one still gets its hash, and every
// slot comes back, so a second wave is served too.
TEST(PasswordSlots, MoreConcurrentHashesThanSlotsAllFinish) {
  const unsigned callers = 2 * std::max(2u, std::thread::hardware_concurrency());
  for (int wave = 0; wave < 2; ++wave) {
    std::atomic<unsigned> good{0};
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < callers; ++i) {
      threads.emplace_back([&good, i] {
        const std::string password = "password-" + std::to_string(i);
        auto hash = common::HashPassword(password);
        if (hash && common::ComparePassword(*hash, password)) ++good;
      });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(good.load(), callers) << "wave " << wave;
  }
}

}  // namespace
