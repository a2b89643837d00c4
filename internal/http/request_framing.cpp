#include "internal/http/request_framing.h"

#include <algorithm>
#include <climits>

#include "internal/http/server.h"

namespace http {
namespace {

RequestFraming& Of(http_parser* p) {
  return *static_cast<RequestFraming*>(p->data);
}

// Longer than any route's path, even percent-encoded: a target cut here
// still names its route, or none.
constexpr std::size_t kKeptTargetBytes = 4096;

}  // namespace

RequestFraming::RequestFraming(BodyLimitFor limit) : limit_(std::move(limit)) {
  http_parser_init(&parser_, HTTP_REQUEST);
  parser_.data = this;
  http_parser_settings_init(&settings_);
  settings_.on_message_begin = &OnMessageBegin;
  settings_.on_url = &OnUrl;
  settings_.on_headers_complete = &OnHeadersComplete;
  settings_.on_body = &OnBody;
  settings_.on_message_complete = &OnMessageComplete;
}

RequestFraming::Verdict RequestFraming::Feed(std::string_view bytes) {
  completed_ = 0;
  body_in_feed_ = 0;
  if (verdict_ != Verdict::kGoOn || bytes.empty()) return verdict_;
  const std::size_t read = http_parser_execute(&parser_, &settings_, bytes.data(), bytes.size());
  if (verdict_ == Verdict::kTooLarge) {
    // The parser stops on the head's last byte; what follows it is body.
    const std::size_t after = bytes.size() - std::min(read + 1, bytes.size());
    still_due_ -= std::min<std::uint64_t>(still_due_, after);
  }
  if (verdict_ != Verdict::kGoOn) return verdict_;
  // An upgrade hands the connection over to another protocol, which is no
  // longer ours to follow; the engine refuses it as it refuses a bad request.
  if (HTTP_PARSER_ERRNO(&parser_) != HPE_OK || parser_.upgrade || read != bytes.size()) {
    verdict_ = Verdict::kLost;
  }
  return verdict_;
}

int RequestFraming::OnMessageBegin(http_parser* p) {
  RequestFraming& f = Of(p);
  f.in_request_ = true;
  f.target_.clear();
  f.target_bytes_ = 0;
  f.body_read_ = 0;
  return 0;
}

int RequestFraming::OnUrl(http_parser* p, const char* at, std::size_t n) {
  RequestFraming& f = Of(p);
  // The engine refuses a longer target; only the path matters here.
  f.target_bytes_ += n;
  if (f.target_bytes_ > kMaxHeaderBytes) return 1;
  if (f.target_.size() < kKeptTargetBytes) {
    f.target_.append(at, std::min(n, kKeptTargetBytes - f.target_.size()));
  }
  return 0;
}

int RequestFraming::OnHeadersComplete(http_parser* p) {
  RequestFraming& f = Of(p);
  f.body_limit_ = f.limit_(http_method_str(http_method(p->method)), f.target_);
  const bool chunked = (p->flags & F_CHUNKED) != 0;
  if (!chunked && p->content_length != ULLONG_MAX && p->content_length > f.body_limit_) {
    f.still_due_ = p->content_length;
    return f.Refuse();
  }
  return 0;
}

int RequestFraming::OnBody(http_parser* p, const char*, std::size_t n) {
  RequestFraming& f = Of(p);
  f.body_read_ += n;
  f.body_in_feed_ += n;
  return f.body_read_ > f.body_limit_ ? f.Refuse() : 0;
}

int RequestFraming::OnMessageComplete(http_parser* p) {
  RequestFraming& f = Of(p);
  f.in_request_ = false;
  ++f.completed_;
  return 0;
}

int RequestFraming::Refuse() {
  verdict_ = Verdict::kTooLarge;
  http_parser_pause(&parser_, 1);
  return 0;
}

}  // namespace http
