/*
 * Feeds raw HTTP/1.1 bytes to RequestFraming and checks its verdict, how many requests the last
 * piece completed and how much of a refused body is still to come. The framing keeps its place
 * between calls, so pieces must be fed in order to one object. It asks a limit function for the
 * body size allowed to a method and target; the tests pass a small stand-alone one. The last test
 * checks BodyLimitOf, which finds such a limit in a table of routes.
 */
#include "internal/http/request_framing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "internal/http/server.h"

namespace http {
namespace {

using Verdict = RequestFraming::Verdict;

// POST /big takes 100 bytes, every other request 10.
std::size_t Limit(std::string_view method, std::string_view target) {
  // The target still carries its query here, so a prefix is compared: "/big?q=1" gets 100 as
  // "/big" does.
  return method == "POST" && target.starts_with("/big") ? 100 : 10;
}

// The announced length is independent of the body given, so a request can promise more than it
// sends: 50 announced with "12345" leaves 45 due.
std::string Post(std::string_view target, std::size_t length, std::string_view body = "") {
  return "POST " + std::string(target) +
         " HTTP/1.1\r\nHost: x\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n" +
         std::string(body);
}

std::string Chunked(std::string_view target, const std::vector<std::size_t>& chunks, bool end) {
  std::string out =
      "POST " + std::string(target) + " HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (std::size_t n : chunks) {
    char size[32];
    // Chunk sizes are written in hexadecimal, so a chunk of 40 bytes is announced as "28".
    std::snprintf(size, sizeof size, "%zx\r\n", n);
    out += size + std::string(n, 'c') + "\r\n";
  }
  // Without the zero chunk the body stays open, and more chunks can follow in a later piece.
  if (end) out += "0\r\n\r\n";
  return out;
}

TEST(RequestFramingTest, Cases) {
  struct Case {
    std::string name;
    std::vector<std::string> pieces;  // fed one after the other
    Verdict verdict;
    bool in_request;
    std::size_t completed;  // in the last piece
    std::uint64_t still_due;
  };
  const std::string get = "GET /dashboard?x=1 HTTP/1.1\r\nHost: x\r\n\r\n";
  // Limits are inclusive: 10 bytes to /login pass and 11 are refused from the head alone. In the
  // case across reads, 60 and 40 bytes reach the limit of 100 exactly, and the next chunk's one
  // byte breaks it. A chunked body announces no total, so nothing is counted as still due.
  const std::vector<Case> cases = {
      {"announced past the limit", {Post("/login", 11)}, Verdict::kTooLarge, true, 0, 11},
      {"announced past it, part of the body with the head",
       {Post("/login", 50, "12345")},
       Verdict::kTooLarge,
       true,
       0,
       45},
      {"at the limit", {Post("/login", 10, "0123456789")}, Verdict::kGoOn, false, 1, 0},
      {"a route's own limit",
       {Post("/big?q=1", 100, std::string(100, 'b'))},
       Verdict::kGoOn,
       false,
       1,
       0},
      {"a route's own limit after a long query",
       {Post("/big?q=" + std::string(20000, 'q'), 100, std::string(100, 'b'))},
       Verdict::kGoOn,
       false,
       1,
       0},
      {"past a route's own limit", {Post("/big", 101)}, Verdict::kTooLarge, true, 0, 101},
      {"the limit is the method's too",
       {"GET /big HTTP/1.1\r\nContent-Length: 11\r\n\r\n"},
       Verdict::kTooLarge,
       true,
       0,
       11},
      {"chunked within", {Chunked("/login", {4, 6}, true)}, Verdict::kGoOn, false, 1, 0},
      {"chunked past it", {Chunked("/login", {4, 6, 1}, false)}, Verdict::kTooLarge, true, 0, 0},
      {"chunked past it across reads",
       {Chunked("/big", {60}, false), std::string("28\r\n") + std::string(40, 'c'), "\r\n1\r\nx"},
       Verdict::kTooLarge,
       true,
       0,
       0},
      {"a head in pieces", {"GET /login HTTP/1.1\r\nHo", "st: x\r\n"}, Verdict::kGoOn, true, 0, 0},
      {"two requests in one read", {get + get}, Verdict::kGoOn, false, 2, 0},
      {"a whole one and the start of the next", {get + "GET /"}, Verdict::kGoOn, true, 1, 0},
      {"no request at all", {"\x01\x02 nonsense\r\n\r\n"}, Verdict::kLost, true, 0, 0},
  };
  for (const Case& c : cases) {
    RequestFraming framing(&Limit);
    Verdict verdict = Verdict::kGoOn;
    // Just the verdict and count after the last piece are compared; a request completed by an
    // earlier piece would not show.
    for (const std::string& piece : c.pieces) verdict = framing.Feed(piece);
    EXPECT_EQ(verdict, c.verdict) << c.name;
    if (c.verdict != Verdict::kLost) {
      EXPECT_EQ(framing.InRequest(), c.in_request) << c.name;
    }
    EXPECT_EQ(framing.CompletedInLastFeed(), c.completed) << c.name;
    if (c.verdict == Verdict::kTooLarge) {
      EXPECT_EQ(framing.BodyStillDue(), c.still_due) << c.name;
    }
  }
}

TEST(RequestFramingTest, ByteByByteAgreesWithWhole) {
  const std::string bytes = Post("/login", 5, "abcde") + Post("/login", 20);
  RequestFraming framing(&Limit);
  Verdict verdict = Verdict::kGoOn;
  std::size_t completed = 0;
  for (char c : bytes) {
    verdict = framing.Feed(std::string_view(&c, 1));
    // The count starts again with each Feed, so it has to be summed over the bytes. The first
    // request adds 1; the second is refused when its head ends, with all 20 bytes due.
    completed += framing.CompletedInLastFeed();
  }
  EXPECT_EQ(verdict, Verdict::kTooLarge);
  EXPECT_EQ(completed, 1u);
  EXPECT_EQ(framing.BodyStillDue(), 20u);
  // Once refused, nothing more is read.
  EXPECT_EQ(framing.Feed("more"), Verdict::kTooLarge);
}

TEST(BodyLimitOfTest, ExactPathAndMethodAfterDecoding) {
  // The query is cut off and the path decoded before comparing, so "%63sv" matches "csv". A
  // trailing slash, another method or an escape that can't be decoded falls back to kMaxBodyBytes.
  const std::vector<BodyLimit> limits = {{"POST", "/import/csv", 5000}};
  const struct {
    const char* method;
    const char* target;
    std::size_t want;
  } cases[] = {
      {"POST", "/import/csv", 5000},           {"POST", "/import/csv?x=1", 5000},
      {"POST", "/import/%63sv", 5000},         {"GET", "/import/csv", kMaxBodyBytes},
      {"POST", "/import/csv/", kMaxBodyBytes}, {"POST", "/import/%zz", kMaxBodyBytes},
      {"POST", "/login", kMaxBodyBytes},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BodyLimitOf(limits, c.method, c.target), c.want) << c.method << " " << c.target;
  }
}

}  // namespace
}  // namespace http
