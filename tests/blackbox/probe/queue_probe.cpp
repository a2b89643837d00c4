// A server on the program's own HTTP engine and worker pool with routes that
// show what the queue does: /block holds a worker until SIGUSR1, /count
// counts the requests that ran, /hits tells the counts, /split sets a header
// value that would split the answer, /stream?bytes=N streams N bytes and,
// with fail=1, then fails (html=1: as HTML; html=untyped: a page that
// names no type, after a doctype line; lines=1: numbered lines rather
// than x's; piece=K: in writes of K bytes, else 1000; long=1: marked as a
// long answer; wait=1: waits for SIGUSR1 before it ends).
// Usage: queue_probe PORT (or PROBE_PORT from the environment);
// PROBE_MAX_CONNECTIONS and PROBE_MAX_PER_ADDRESS lower the caps on open
// connections, PROBE_BODY_BUDGET the bytes that bodies may hold at once.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "internal/common/log.h"
#include "internal/http/router.h"
#include "internal/http/server.h"

namespace {

std::atomic<bool> released{false};
std::atomic<int> gets{0};
std::atomic<int> posts{0};

void Release(int) {
  released = true;
}

// Bytes [from, from + length) of a body of x's, or of numbered lines
// ("000000000\n", "000000001\n", ...), so a body whose parts came out of
// order or twice differs; made piece by piece, so a long one is never whole.
std::string Slice(bool lines, std::size_t from, std::size_t length) {
  if (!lines) return std::string(length, 'x');
  constexpr std::size_t kLine = 10;
  std::string text;
  for (std::size_t n = from / kLine; text.size() < from % kLine + length; ++n) {
    text += fmt::format("{:09}\n", n);
  }
  return text.substr(from % kLine, length);
}

}  // namespace

int main(int argc, char** argv) {
  const char* port = argc > 1 ? argv[1] : std::getenv("PROBE_PORT");
  if (!port) common::Fatal("usage: queue_probe PORT");
  std::signal(SIGUSR1, Release);

  http::Router router;
  router.Handle("/block", {"GET"}, [](http::Response& w, http::Request&) {
    std::printf("blocked\n");
    std::fflush(stdout);
    while (!released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    w.Write("released\n");
  });
  router.Handle("/count", {"GET", "POST"}, [](http::Response& w, http::Request& r) {
    (r.method == "GET" ? gets : posts)++;
    w.Write("counted\n");
  });
  router.Handle("/split", {"GET"}, [](http::Response& w, http::Request&) {
    w.SetHeader("Location", "/x\r\nSet-Cookie: session_id=evil");
    w.status = 302;
  });
  router.Handle("/hits", {"GET"}, [](http::Response& w, http::Request&) {
    w.Write(fmt::format("get={} post={}\n", gets.load(), posts.load()));
  });

  router.Handle("/stream", {"GET"}, [](http::Response& w, http::Request& r) {
    const std::size_t bytes = std::stoul("0" + r.QueryValue("bytes"));
    const bool fail = r.QueryValue("fail") == "1";
    const bool lines = r.QueryValue("lines") == "1";
    const std::size_t piece = std::stoul("0" + r.QueryValue("piece"));
    const std::size_t size = piece > 0 ? piece : 1000;
    const bool wait = r.QueryValue("wait") == "1";
    const std::string html = r.QueryValue("html");
    const bool untyped = html == "untyped";
    if (!untyped) w.SetHeader("Content-Type", html == "1" ? "text/html" : "text/plain");
    w.stream_is_long = r.QueryValue("long") == "1";
    w.stream = [bytes, fail, size, lines, wait, untyped](http::BodySink& out) -> common::Status {
      if (untyped && !out.Write("<!DOCTYPE html>\n")) return {};
      for (std::size_t sent = 0; sent < bytes; sent += size) {
        if (!out.Write(Slice(lines, sent, std::min(size, bytes - sent)))) break;
      }
      while (wait && !released) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (fail) return common::Fail("probe failure");
      return {};
    };
  });

  // The workers that compute at once: /block does not mark its wait.
  std::printf("workers %zu long answers %zu\n", http::DefaultPoolSizes().running,
              http::DefaultPoolSizes().long_answers);
  std::fflush(stdout);
  http::ServerOptions options;
  options.address = std::string("127.0.0.1:") + port;
  // A small cap on open connections, so a test can reach it.
  if (const char* cap = std::getenv("PROBE_MAX_CONNECTIONS")) {
    options.max_connections = std::strtoul(cap, nullptr, 10);
  }
  if (const char* budget = std::getenv("PROBE_BODY_BUDGET")) {
    options.max_buffered_body_bytes = std::strtoul(budget, nullptr, 10);
  }
  if (const char* cap = std::getenv("PROBE_MAX_PER_ADDRESS")) {
    options.max_connections_per_address = std::strtoul(cap, nullptr, 10);
  }
  common::Fatal(http::ListenAndServe(options, [&router](http::Response& w, http::Request& r) {
                  router.ServeHTTP(w, r);
                }).Message());
}
