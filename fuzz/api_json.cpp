// The JSON body of a new fuel stop in the API; a body that decodes goes
// through the API's rules.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "internal/handlers/api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto req = handlers::DecodeAPIFuelStopRequest(text);
  if (req) (void)handlers::validateAPIFuelStopRequest(*req);
  (void)handlers::ParseLimit(text);
  (void)handlers::ParseOffset(text);
  return 0;
}
