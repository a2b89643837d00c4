// The scalar readers: durations, booleans, integers and dates, alone and as
// configuration values written as text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "internal/common/text.h"
#include "internal/common/time.h"
#include "internal/config/convert.h"
#include "internal/config/node.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  auto duration = common::ParseDuration(text);
  // What FormatDuration writes, ParseDuration reads back unchanged.
  if (duration) {
    auto again = common::ParseDuration(common::FormatDuration(*duration));
    if (!again || *again != *duration) std::abort();
  }
  (void)config::ParseBool(text);
  (void)config::ParseInt(text);
  auto date = common::ParseDate(text);
  if (date) (void)common::FormatRFC3339(*date);

  auto node = config::Node::Text(std::string(text));
  (void)config::LenientInt(node);
  (void)config::LenientDuration(node);
  (void)config::LenientBool(node);
  (void)config::ToInt(node);
  (void)config::ToDuration(node);
  (void)config::ToBool(node);
  (void)common::QueryUnescape(text);
  (void)common::TrimSpace(text);
  return 0;
}
