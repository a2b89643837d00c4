// The process-wide line logger: standard error, each line prefixed with the
// local "2006/01/02 15:04:05 ". Lines from many threads never interleave.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace common {

void Log(std::string_view line);
[[noreturn]] void Fatal(std::string_view line);  // logs, then exits with status 1

template <typename... Args>
void Logf(fmt::format_string<Args...> format, Args&&... args) {
  Log(fmt::format(format, std::forward<Args>(args)...));
}

template <typename... Args>
[[noreturn]] void Fatalf(fmt::format_string<Args...> format, Args&&... args) {
  Fatal(fmt::format(format, std::forward<Args>(args)...));
}

}  // namespace common
