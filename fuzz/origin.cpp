// Origin and Host as a browser or an attacker sends them: the input is split
// at its first newline into the two values.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "internal/http/origin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t nl = text.find('\n');
  const std::string origin(text.substr(0, nl));
  const std::string host(nl == std::string_view::npos ? "" : text.substr(nl + 1));
  http::Request r;
  r.method = "POST";
  r.headers.Add("Host", host);
  r.headers.Add("Origin", origin);
  const bool cross = http::CrossOriginWrite(r);
  if (http::CrossOriginWrite(r) != cross) __builtin_trap();
  // A safe method is never refused, nor a request that names no origin.
  r.method = "GET";
  if (http::CrossOriginWrite(r)) __builtin_trap();
  http::Request plain;
  plain.method = "POST";
  plain.headers.Add("Host", host);
  if (http::CrossOriginWrite(plain)) __builtin_trap();
  return 0;
}
