// The JSON body of a new fuel stop in pumpwise-classic; a body that decodes
// is converted into a stop as the handler does.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "classic/handler.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto form = classic::decodeFuelStopForm(text);
  if (form) (void)form->ToFuelStop(1);
  return 0;
}
