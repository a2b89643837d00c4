// The process-wide line logger: standard error, each line prefixed with the
// local "2006/01/02 15:04:05 ". Lines from many threads never interleave.
#pragma once

#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace common {

// Control characters in `line` are escaped (EscapeControl), so no value in it
// can start a line of its own.
void Log(std::string_view line);
// An entry of several lines whose line breaks are the caller's own (a listing
// whose values the caller escaped); every other control character is escaped.
void LogLines(std::string_view text);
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
