// Follows the requests of one connection through the bytes as they arrive,
// with the same HTTP parser as the engine, so that a body too large for its
// route is refused before the engine buffers it: from its Content-Length as
// soon as the head is complete, or once a chunked body grows past the limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <http_parser.h>

namespace http {

// The largest body a request may carry, from its method and raw target.
using BodyLimitFor = std::function<std::size_t(std::string_view method, std::string_view target)>;

class RequestFraming {
 public:
  enum class Verdict {
    kGoOn,      // nothing to say about these bytes
    kTooLarge,  // the current request's body is larger than its route takes
    kLost,      // the bytes are no request the parser knows: the engine refuses them itself
  };

  explicit RequestFraming(BodyLimitFor limit);
  RequestFraming(const RequestFraming&) = delete;
  RequestFraming& operator=(const RequestFraming&) = delete;

  // Reads the next bytes of the connection. Once the verdict is not kGoOn it
  // stays so and nothing more is read.
  Verdict Feed(std::string_view bytes);

  // True between the first byte of a request and the end of its body.
  bool InRequest() const { return in_request_; }
  // Requests that arrived whole in the bytes of the last Feed.
  std::size_t CompletedInLastFeed() const { return completed_; }
  // Body bytes (of any request) in the bytes of the last Feed.
  std::uint64_t BodyBytesInLastFeed() const { return body_in_feed_; }
  // Body bytes of the current request read so far.
  std::uint64_t BodyRead() const { return body_read_; }
  // Body bytes of a refused request that are still due (announced by its
  // Content-Length and not yet read); zero for a chunked body.
  std::uint64_t BodyStillDue() const { return still_due_; }

 private:
  static int OnMessageBegin(http_parser* p);
  static int OnUrl(http_parser* p, const char* at, std::size_t n);
  static int OnHeadersComplete(http_parser* p);
  static int OnBody(http_parser* p, const char* at, std::size_t n);
  static int OnMessageComplete(http_parser* p);
  int Refuse();

  BodyLimitFor limit_;
  http_parser parser_{};
  http_parser_settings settings_{};
  Verdict verdict_ = Verdict::kGoOn;
  bool in_request_ = false;
  std::string target_;  // its start: enough for any route's path
  std::size_t target_bytes_ = 0;
  std::size_t body_limit_ = 0;
  std::uint64_t body_read_ = 0;
  std::uint64_t still_due_ = 0;
  std::size_t completed_ = 0;
  std::uint64_t body_in_feed_ = 0;
};

}  // namespace http
