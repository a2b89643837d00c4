/*
 * Checks the parts a server is built from without opening a socket: path unescaping, content type
 * detection, the worker pool and the default pool sizes. The first two are plain tables of input
 * and result. The pool tests put the pool in an inner block, because its destructor finishes the
 * queued jobs and the counters are final only after that.
 */
#include "internal/http/server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "internal/common/worker_pool.h"
#include "internal/http/static_files.h"

namespace http {
namespace {

TEST(PathUnescapeTest, Cases) {
  // A plus sign stays a plus sign in a path, unlike in a form. Escaped dots and slashes are
  // decoded too, so the result may contain ".." or "//", and path cleaning has to come after this
  // step.
  const std::vector<std::pair<std::string, std::string>> ok = {
      {"/a%20b", "/a b"}, {"/%2e%2E/x", "/../x"},
      {"/a+b", "/a+b"},   {"/caf%C3%A9", "/caf\xC3\xA9"},
      {"/%2F", "//"},     {"", ""},
  };
  for (const auto& [in, want] : ok) {
    auto got = PathUnescape(in);
    ASSERT_TRUE(got) << in;
    EXPECT_EQ(*got, want) << in;
  }
  for (const auto& [in, message] :
       std::vector<std::pair<std::string, std::string>>{{"/%zz", "invalid URL escape \"%zz\""},
                                                        {"/a%", "invalid URL escape \"%\""},
                                                        {"/a%4", "invalid URL escape \"%4\""}}) {
    auto got = PathUnescape(in);
    ASSERT_FALSE(got) << in;
    EXPECT_EQ(got.error().Message(), message);
  }
}

TEST(DetectContentTypeTest, Cases) {
  // Leading white space is skipped before looking for a tag. "<divx>" is plain text because the
  // tag name must end right after "div". The last entry gives its length, since its first byte is
  // zero.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"<!DOCTYPE html><p>", "text/html; charset=utf-8"},
      {"\n <div class=x>", "text/html; charset=utf-8"},
      {"<divx>", "text/plain; charset=utf-8"},
      {"<?xml version=\"1.0\"?>", "text/xml; charset=utf-8"},
      {"%PDF-1.7", "application/pdf"},
      {"\x89PNG\x0D\x0A\x1A\x0A....", "image/png"},
      {"GIF89a", "image/gif"},
      {"just words", "text/plain; charset=utf-8"},
      {std::string("\x00\x01\x02", 3), "application/octet-stream"},
  };
  for (const auto& [data, want] : cases) EXPECT_EQ(DetectContentType(data), want) << data;
}

TEST(WorkerPoolTest, RunsEveryJobBeforeItEnds) {
  std::atomic<int> done{0};
  {
    common::WorkerPool pool(3);
    for (int i = 0; i < 100; ++i) pool.Post([&done] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 100);
}

TEST(WorkerPoolTest, RunsAtMostTheGivenNumberAtOnce) {
  std::atomic<int> now{0};
  std::atomic<int> most{0};
  {
    // Four threads but a limit of two, so the limit and not the thread count has to hold the jobs
    // back.
    common::WorkerPool pool(4, {}, 2);
    for (int i = 0; i < 40; ++i) {
      pool.Post([&] {
        const int n = now.fetch_add(1) + 1;
        // Raises most to n unless another job has stored a higher value. A failed exchange reloads
        // m, and the loop then compares again.
        for (int m = most.load(); n > m && !most.compare_exchange_weak(m, n);) {
        }
        // Keeps each job busy long enough for two to overlap; otherwise the peak might stay at 1.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        now.fetch_sub(1);
      });
    }
  }
  EXPECT_EQ(most.load(), 2);
}

// A job waiting in a Blocked section leaves its place to the next one.
TEST(WorkerPoolTest, BlockedWaitLetsTheNextJobRun) {
  std::promise<void> secondRan;
  std::future<void> seen = secondRan.get_future();
  std::atomic<bool> firstSawIt{false};
  {
    // With a limit of one, the second job could not start while the first one waits for it, unless
    // Blocked gives the place away.
    common::WorkerPool pool(2, {}, 1);
    pool.Post([&] {
      common::WorkerPool::Blocked waiting;
      // The time limit turns a deadlock into a failed check: the wait ends, firstSawIt stays false
      // and the pool can still shut down.
      firstSawIt = seen.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    });
    pool.Post([&] { secondRan.set_value(); });
  }
  EXPECT_TRUE(firstSawIt.load());
}

TEST(PoolSizesTest, AtLeastOneThreadEach) {
  const PoolSizes sizes = DefaultPoolSizes();
  EXPECT_GE(sizes.io_threads, 1u);
  EXPECT_GE(sizes.workers, sizes.io_threads);
}

}  // namespace
}  // namespace http
