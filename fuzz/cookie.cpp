// Cookie headers as a browser (or anyone) may send them: each line is one
// Cookie field; the session cookie is looked up as the session check does.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/auth/session.h"
#include "internal/http/http.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  http::Request r;
  r.method = "GET";
  r.path = "/dashboard";
  std::size_t start = 0;
  while (start <= text.size()) {
    auto nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    r.headers.Add("Cookie", std::string(text.substr(start, nl - start)));
    start = nl + 1;
  }
  (void)r.Cookie("session_id");
  (void)r.Cookie("");
  (void)auth::GetSessionCookie(r);
  return 0;
}
