#include <gtest/gtest.h>
#include <sched.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>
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

// The scheduling policy of one thread of this process, from /proc.
int PolicyOf(const std::string& task) {
  std::ifstream in("/proc/self/task/" + task + "/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // from field 3, the state
  std::string field;
  for (int i = 3; i <= 41 && fields >> field; ++i) {
  }
  return std::stoi(field);
}

// Sign-ins give way to other requests: the hashing runs on threads of the idle
// scheduling class, the caller's own policy stays as it was.
TEST(PasswordSlots, HashingRunsAtALowerPriority) {
  const std::string self = std::to_string(gettid());
  const int before = PolicyOf(self);
  ASSERT_NE(before, SCHED_IDLE);
  ASSERT_TRUE(common::HashPassword("password"));
  int lowered = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    if (PolicyOf(task.path().filename()) == SCHED_IDLE) ++lowered;
  }
  EXPECT_EQ(lowered, int(std::max(1u, std::thread::hardware_concurrency() / 2)));
  EXPECT_EQ(PolicyOf(self), before);
}

}  // namespace
