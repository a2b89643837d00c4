// Answering with the content of one file: conditional requests
// (If-Match, If-Unmodified-Since, If-None-Match, If-Modified-Since,
// If-Range) and byte ranges, single or multipart.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/http/http.h"

namespace http {

enum class Cond { None, True, False };

Cond CheckIfModifiedSince(const Request& r, const common::Time& modtime);
void SetLastModified(Response& w, const common::Time& modtime);
void WriteNotModified(Response& w);

// An open regular file.
struct FileContent {
  std::string path;
  int fd = -1;
  std::int64_t size = 0;
};

// Parts at least this long go out from the file itself (Response::file).
inline constexpr std::int64_t kSendFileMin = 64 * 1024;

// Answers with the file (its name's extension picks the content type unless
// the answer already has one), honouring conditions and ranges. False when
// reading failed; the answer is then a 500.
bool ServeContent(Response& w, const Request& r, std::string_view name, const common::Time& modtime,
                  const FileContent& file);

struct ByteRange {
  std::int64_t start = 0;
  std::int64_t length = 0;
};
// Reads a Range header for a body of `size` bytes. Errors: "invalid range",
// and "invalid range: failed to overlap" when no range starts inside the body.
common::Result<std::vector<ByteRange>> ParseRange(std::string_view header, std::int64_t size);

}  // namespace http
