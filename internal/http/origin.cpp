#include "internal/http/origin.h"

#include <charconv>
#include <optional>
#include <string>
#include <string_view>

#include "internal/common/text.h"

namespace http {
namespace {

bool SafeMethod(std::string_view m) {
  return m == "GET" || m == "HEAD" || m == "OPTIONS" || m == "TRACE";
}

struct Authority {
  std::string host;  // lower case; an IPv6 address keeps its brackets
  unsigned port = 0;
  bool operator==(const Authority&) const = default;
};

// "host[:port]" as in Host and Origin; a missing port is `defaultPort`.
std::optional<Authority> ParseAuthority(std::string_view text, unsigned defaultPort) {
  const std::size_t bracket = text.rfind(']');
  const std::size_t colon = text.rfind(':');
  const bool hasPort =
      colon != std::string_view::npos && (bracket == std::string_view::npos || colon > bracket);
  std::string_view host = hasPort ? text.substr(0, colon) : text;
  if (host.empty() || host.find_first_of("/?#@ \t") != std::string_view::npos) return std::nullopt;
  Authority a{common::ToLower(host), defaultPort};
  if (hasPort) {
    const std::string_view digits = text.substr(colon + 1);
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), a.port);
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() ||
        a.port > 65535) {
      return std::nullopt;
    }
  }
  return a;
}

// The server speaks plain HTTP, but behind a proxy that ends TLS the page's
// origin is https: both schemes count, each with its own default port.
bool SameOrigin(std::string_view origin, std::string_view host) {
  const std::string lowered = common::ToLower(origin);
  unsigned defaultPort = 0;
  std::string_view rest = lowered;
  if (rest.starts_with("http://")) {
    defaultPort = 80;
    rest.remove_prefix(7);
  } else if (rest.starts_with("https://")) {
    defaultPort = 443;
    rest.remove_prefix(8);
  } else {
    return false;  // "null", file:, other schemes
  }
  auto from = ParseAuthority(rest, defaultPort);
  auto own = ParseAuthority(host, defaultPort);
  return from && own && *from == *own;
}

}  // namespace

bool CrossOriginWrite(const Request& r) {
  if (SafeMethod(r.method)) return false;
  if (r.headers.Has("Sec-Fetch-Site")) {
    const std::string site = r.headers.Get("Sec-Fetch-Site");
    return site != "same-origin" && site != "none";
  }
  if (!r.headers.Has("Origin")) return false;
  return !SameOrigin(r.headers.Get("Origin"), r.headers.Get("Host"));
}

}  // namespace http
