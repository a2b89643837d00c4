/*
 * Checks three helpers that need no running server: PathUnescape, DetectContentType and
 * DefaultPoolSizes. The first two are run over tables of input and expected result, the last is
 * held to the relations its sizes must keep.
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
  // Unlike in a form, "+" stays as it is in a path. Decoding does not clean the path: "%2e%2E"
  // becomes ".." and "%2F" a real slash, so checks on a path have to come after this step.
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
  // A tag name has to end to count, so "<divx>" is plain text while "<div " after white space is
  // HTML. The binary sample is given its length because it starts with a zero byte.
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

TEST(PoolSizesTest, AtLeastOneThreadEach) {
  const PoolSizes sizes = DefaultPoolSizes();
  EXPECT_GE(sizes.io_threads, 1u);
  EXPECT_GE(sizes.workers, sizes.io_threads);
  EXPECT_GE(sizes.long_running, 1u);
  // Long answers can never take every worker.
  EXPECT_LT(sizes.long_answers, sizes.workers);
}

}  // namespace
}  // namespace http
