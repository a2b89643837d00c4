// Header values the server reads: Range, the HTTP dates of the conditional
// requests, Accept-Encoding and Content-Type for compression.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/http/compress.h"
#include "internal/http/respond.h"
#include "internal/http/serve_content.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  for (std::int64_t body : {0, 1, 100, 1 << 20}) {
    auto ranges = http::ParseRange(text, body);
    if (ranges) {
      for (const auto& range : *ranges) {
        if (range.start < 0 || range.length < 0 || range.start + range.length > body) {
          __builtin_trap();
        }
      }
    }
  }
  auto when = http::ParseHTTPDate(text);
  if (when) (void)http::FormatHTTPDate(*when);
  (void)http::AcceptsGzip(text);
  (void)http::CompressibleType(text);
  return 0;
}
