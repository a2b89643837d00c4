// Time texts read back from the database (both programs share the reader); a
// time that reads is written again and must read back the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "internal/database/stored_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto t = database::ParseStoredTime(text);
  auto again = database::ParseStoredTime(database::FormatStoredTime(t));
  if (!(again == t)) std::abort();
  return 0;
}
