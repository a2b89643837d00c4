// URL-encoded forms: the query parser alone, then a whole POST body through
// Request::ParseForm and the value lookups handlers use.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/http/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  http::Values values;
  (void)http::ParseQuery(text, values);

  // The first line is the query string, the rest the body.
  auto nl = text.find('\n');
  http::Request r;
  r.method = "POST";
  r.headers.Set("Content-Type", "application/x-www-form-urlencoded");
  r.raw_query = std::string(nl == std::string_view::npos ? "" : text.substr(0, nl));
  r.body = std::string(nl == std::string_view::npos ? text : text.substr(nl + 1));
  (void)r.ParseForm();
  (void)r.FormValue("station_name");
  (void)r.FormValue("");
  (void)r.QueryValue("error");
  for (const auto& [key, value] : values) (void)r.FormValue(key);
  return 0;
}
