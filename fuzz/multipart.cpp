// Multipart form bodies: the first line is the boundary, the rest the body.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/http/multipart.h"

// Wraps the input in a POST request, parses it and, if that succeeds, looks up one part by name.
// "B\n--B" gives boundary "B" and body "--B"; without a newline the boundary is empty and the
// whole input is the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto nl = text.find('\n');
  http::Request r;
  r.method = "POST";
  r.headers.Set("Content-Type",
                "multipart/form-data; boundary=" +
                    std::string(nl == std::string_view::npos ? "" : text.substr(0, nl)));
  r.body = std::string(nl == std::string_view::npos ? text : text.substr(nl + 1));
  auto parts = http::ParseMultipartForm(r);
  if (parts) (void)http::FindFormPart(*parts, "csv_file");
  return 0;
}
