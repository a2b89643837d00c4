/*
 * Checks when an answer is gzipped and that the page survives it. Accept-Encoding parsing and the
 * list of compressible types are tested alone first, then CompressIfAsked, which combines them and
 * rewrites the response in place. Compressed bodies are unpacked again and compared with a copy of
 * the page taken beforehand. The last test ties in the body pool, whose slot must be free once the
 * compressed body has replaced the pooled one.
 */
#include "internal/http/compress.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "internal/http/body_pool.h"
#include "tests/blackbox/blackbox.h"

namespace http {
namespace {

std::string Page(std::size_t bytes) {
  std::string page;
  // The row numbers keep the text from being one repeated string, while the markup still
  // compresses well. The loop overshoots and the resize cuts to the exact size, which the test
  // just below the size limit depends on.
  for (int i = 0; page.size() < bytes; ++i) page += "<tr><td>" + std::to_string(i) + "</td></tr>\n";
  page.resize(bytes);
  return page;
}

TEST(CompressTest, AcceptEncodingAsWeighed) {
  const std::pair<const char*, bool> cases[] = {
      {"gzip", true},
      {"GZIP", true},
      {"x-gzip", true},
      {"gzip, deflate, br", true},
      {"br;q=1.0, gzip;q=0.8", true},
      {" deflate ,\tgzip ; q=0.001", true},
      {"*", true},
      {"*;q=0.5", true},
      {"", false},
      {"identity", false},
      {"deflate, br", false},
      {"gzip;q=0", false},
      {"gzip; Q=0.000", false},
      {"gzip;q=0, *", false},  // named refusal beats the wildcard
      {"*;q=0", false},
      {"*;q=0, gzip", true},
      {"gzip;q=2", false},  // weights stop at 1
      {"gzip;q=1.5", false},
      {"gzip;q=abc", false},     // a weight that does not parse: as if absent
      {"gzip;q=0.1234", false},  // at most three decimals
      {"gzip;q=", false},
      {"gzipper, xgzip", false},
      {"gzip;level=9", true},
      {",,gzip,,", true},
  };
  for (const auto& [header, want] : cases) EXPECT_EQ(AcceptsGzip(header), want) << header;
}

TEST(CompressTest, TypesWorthCompressing) {
  // Case and parameters after the semicolon are ignored, but the type itself must match in full:
  // text/htmlx is refused although it begins with text/html.
  for (const char* type :
       {"text/html", "text/html; charset=utf-8", "application/json", "Text/CSS; charset=utf-8"}) {
    EXPECT_TRUE(CompressibleType(type)) << type;
  }
  for (const char* type :
       {"", "text/plain; charset=utf-8", "image/png", "application/javascript", "text/htmlx"}) {
    EXPECT_FALSE(CompressibleType(type)) << type;
  }
}

Response Answer(std::string type, std::string body) {
  Response w;
  w.SetHeader("Content-Type", std::move(type));
  w.body = std::move(body);
  return w;
}

Request Asking(std::vector<std::string> acceptEncoding, std::string method = "GET") {
  Request r;
  r.method = std::move(method);
  // Add keeps each value as a separate header field, where Set would leave only one.
  for (std::string& v : acceptEncoding) r.headers.Add("Accept-Encoding", std::move(v));
  return r;
}

TEST(CompressTest, CompressesWhatTheClientAsksFor) {
  const std::string page = Page(300000);
  Response w = Answer("text/html", page);
  CompressIfAsked(Asking({"deflate", "gzip"}), w);  // two fields count as one list
  EXPECT_EQ(w.Header("Content-Encoding"), "gzip");
  EXPECT_EQ(w.headers.Values("Vary"), std::vector<std::string>{"Accept-Encoding"});
  EXPECT_LT(w.body.size(), page.size() / 5);
  // A body that does not unpack becomes an empty string, which cannot equal the page, so the check
  // fails cleanly.
  EXPECT_EQ(blackbox::Gunzip(w.body).value_or(""), page);
}

TEST(CompressTest, LeavesAnswersAloneUnlessAsked) {
  const std::string page = Page(5000);
  struct Case {
    const char* what;
    Request request;
    Response answer;
    bool vary;
  };
  Response ranged = Answer("text/css", page);
  ranged.status = 206;
  Response encoded = Answer("application/json", page);
  encoded.SetHeader("Content-Encoding", "br");
  // Vary is expected wherever another Accept-Encoding would have changed the answer, even if this
  // one goes out plain. The small body, the image, the partial answer and the already encoded one
  // are never compressed, so they carry no Vary.
  Case cases[] = {
      {"no Accept-Encoding", Asking({}), Answer("text/html", page), true},
      {"q=0", Asking({"gzip;q=0"}), Answer("application/json", page), true},
      {"other codings", Asking({"br, deflate"}), Answer("text/css", page), true},
      {"small body", Asking({"gzip"}), Answer("text/html", Page(kMinCompressedBody - 1)), false},
      {"other type", Asking({"gzip"}), Answer("image/png", page), false},
      {"a range", Asking({"gzip"}), ranged, false},
      {"already encoded", Asking({"gzip"}), encoded, false},
  };
  for (Case& c : cases) {
    // Copied first, because CompressIfAsked changes c.answer itself.
    const std::string before = c.answer.body;
    const std::string encoding = c.answer.Header("Content-Encoding");
    CompressIfAsked(c.request, c.answer);
    EXPECT_EQ(c.answer.body, before) << c.what;
    EXPECT_EQ(c.answer.Header("Content-Encoding"), encoding) << c.what;
    EXPECT_EQ(c.answer.headers.Has("Vary"), c.vary) << c.what;
  }
}

TEST(CompressTest, PooledBodyGoesBackOnceCompressed) {
  BodyPool pool(1, std::chrono::milliseconds(10));
  Response w = Answer("text/html", Page(kLargeBody * 2));
  const std::string page = w.body;
  w.body_lease = pool.Take(w.body);
  EXPECT_EQ(pool.Free(), 0u);
  // HEAD is compressed like GET, so its headers match those of the GET answer.
  CompressIfAsked(Asking({"gzip"}, "HEAD"), w);
  EXPECT_EQ(pool.Free(), 1u);
  EXPECT_FALSE(w.body_lease);
  EXPECT_EQ(blackbox::Gunzip(w.body).value_or(""), page);
}

}  // namespace
}  // namespace http
