#include "internal/http/gzip_stream.h"

#include <zlib.h>

#include <new>
#include <stdexcept>

namespace http {
namespace {

// The fastest level, as for whole bodies; the window and memory are zlib's defaults.
constexpr int kLevel = 1;
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemLevel = 8;
constexpr std::size_t kMaxPiece = 64u << 20;
constexpr std::size_t kOutputStep = 64u << 10;

}  // namespace

struct GzipStream::State {
  z_stream z{};
};

GzipStream::GzipStream() : state_(std::make_unique<State>()) {
  if (deflateInit2(&state_->z, kLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::bad_alloc();
  }
}

GzipStream::~GzipStream() {
  deflateEnd(&state_->z);
}

void GzipStream::Compress(std::string_view data, bool last, std::string& out) {
  // zlib counts in 32 bits: a longer piece goes in parts.
  while (data.size() > kMaxPiece) {
    Deflate(data.substr(0, kMaxPiece), Z_NO_FLUSH, out);
    data.remove_prefix(kMaxPiece);
  }
  Deflate(data, last ? Z_FINISH : Z_SYNC_FLUSH, out);
}

void GzipStream::Deflate(std::string_view data, int flush, std::string& out) {
  z_stream& z = state_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  // Output room grows a step at a time until deflate has taken all input and
  // flushed, so it stays near the compressed size, not the input's.
  while (true) {
    const std::size_t room = kOutputStep;
    const std::size_t at = out.size();
    out.resize(at + room);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + at);
    z.avail_out = static_cast<uInt>(room);
    const int rc = deflate(&z, flush);
    out.resize(at + room - z.avail_out);
    if (rc == Z_STREAM_ERROR) throw std::logic_error("gzip stream used after its end");
    if (flush == Z_FINISH ? rc == Z_STREAM_END : (z.avail_in == 0 && z.avail_out > 0)) return;
  }
}

}  // namespace http
