// One gzip member written piece by piece, for answers too long to compress
// whole: each piece comes out flushed to a byte boundary, so what the client
// has received so far always decompresses.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace http {

class GzipStream {
 public:
  GzipStream();  // throws std::bad_alloc when zlib cannot start
  ~GzipStream();
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  // Appends the compressed form of `data` to `out`; with `last`, also the
  // member's end, after which nothing more may be given.
  void Compress(std::string_view data, bool last, std::string& out);

 private:
  // One zlib call: `flush` is zlib's Z_NO_FLUSH, Z_SYNC_FLUSH or Z_FINISH.
  void Deflate(std::string_view data, int flush, std::string& out);

  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace http
