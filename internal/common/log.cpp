#include "internal/common/log.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "internal/common/text.h"
#include "internal/common/time.h"

namespace common {

namespace {

// One write per entry keeps concurrent entries whole.
void Write(std::string_view escaped) {
  std::string out = FormatLogTime(Now());
  out += ' ';
  out += escaped;
  out += '\n';
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

std::string_view WithoutFinalNewline(std::string_view text) {
  if (text.ends_with('\n')) text.remove_suffix(1);
  return text;
}

}  // namespace

void Log(std::string_view line) {
  // The fixed texts hold no control characters, so escaping the whole line
  // covers every value put into it.
  Write(EscapeControl(WithoutFinalNewline(line)));
}

void LogLines(std::string_view text) {
  std::string escaped;
  for (std::string_view rest = WithoutFinalNewline(text);;) {
    const size_t end = rest.find('\n');
    escaped += EscapeControl(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    escaped += '\n';
    rest.remove_prefix(end + 1);
  }
  Write(escaped);
}

void Fatal(std::string_view line) {
  Log(line);
  std::exit(1);
}

}  // namespace common
