// Text forms shared by every module, written and read as Go's standard
// library writes and reads them: durations, floats, form encoding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/common/error.h"
#include "internal/common/time.h"

namespace common {

// "300ms", "1h30m", "-1.5h", "0"; units ns, us, µs, ms, s, m, h.
Result<Duration> ParseDuration(std::string_view text);
// "1h30m0s", "200ms", "0s".
std::string FormatDuration(Duration d);

// The shortest text that reads back to `v`, exponent only below 1e-6 or from
// 1e21 up ("40", "0.1", "1e-7"). Only finite values.
std::string FormatFloatJSON(double v);
// The shortest text with Go's %v rule: exponent below 1e-4 or from 1e6 up ("1e+06").
std::string FormatFloatG(double v);

// Form encoding of one value: unreserved bytes kept, space as '+', others %XX.
std::string QueryEscape(std::string_view text);
// The reverse; a broken %-escape is an error ("invalid URL escape \"%zz\"").
Result<std::string> QueryUnescape(std::string_view text);

// Leading and trailing white space removed (Unicode white space, as Go's strings.TrimSpace).
std::string_view TrimSpace(std::string_view text);
std::string ToLower(std::string_view text);  // ASCII only
std::string ToUpper(std::string_view text);  // ASCII only

// The C0 control characters and DEL (0x00-0x1F, 0x7F).
inline bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7f;
}
// Control characters (IsControl) made visible for a log line: "\n", "\r",
// "\t", others as "\xNN"; so no value can start a line or drive a terminal.
std::string EscapeControl(std::string_view text);
// The longest outside text a log line shows whole (a value in the SQL log, the
// JSON parser's complaint).
inline constexpr std::size_t kMaxLoggedTextBytes = 256;
// `text` for a log line: whole when at most `bytes` long, else its first
// `bytes` (fewer, so as not to end inside a UTF-8 sequence) and then
// "…(<its length> bytes)".
std::string CutForLog(std::string_view text, std::size_t bytes = kMaxLoggedTextBytes);

}  // namespace common
