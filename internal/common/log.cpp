#include "internal/common/log.h"

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "internal/common/time.h"

namespace common {

void Log(std::string_view line) {
  std::string out = FormatLogTime(Now());
  out += ' ';
  out += line;
  if (out.back() != '\n') out += '\n';
  // One write per line keeps concurrent lines whole.
  for (size_t done = 0; done < out.size();) {
    const ssize_t n = ::write(STDERR_FILENO, out.data() + done, out.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
}

void Fatal(std::string_view line) {
  Log(line);
  std::exit(1);
}

}  // namespace common
