// The framing follower of a connection: bytes fed in pieces whose sizes come
// from the first input byte, against a table of body limits.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/http/request_framing.h"
#include "internal/http/server.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = std::size_t(data[0] % 64) + 1;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  static const std::vector<http::BodyLimit> limits = {{"POST", "/import/csv", 64}};
  http::RequestFraming framing([](std::string_view method, std::string_view target) {
    return http::BodyLimitOf(limits, method, target) / 1024;
  });
  while (!text.empty()) {
    const auto verdict = framing.Feed(text.substr(0, piece));
    text.remove_prefix(std::min(piece, text.size()));
    if (verdict != http::RequestFraming::Verdict::kGoOn) {
      if (framing.Feed(text) != verdict) __builtin_trap();  // a verdict stays
      break;
    }
  }
  return 0;
}
