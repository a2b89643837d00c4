// The escapes of the views: escaped text has no markup characters left, and a
// checked URL is either the input or the inert one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/views/components/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string escaped = components::EscapeHTML(text);
  if (escaped.find_first_of("<>\"'") != std::string::npos) std::abort();
  std::string url = components::CheckURL(text);
  if (url != text && url != components::kInertURL) std::abort();
  return 0;
}
