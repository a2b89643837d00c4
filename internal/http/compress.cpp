/*
 * Decides whether an in-memory answer goes out as gzip, and packs it in one pass. CompressIfAsked
 * tests the response first, by size, type and existing encoding, and only then the request, since
 * the Vary header depends on the response alone. Accept-Encoding is read by cutting views off the
 * front of the joined field text; an unreadable weight travels up as -1 until AcceptsGzip drops
 * its element.
 */
#include "internal/http/compress.h"

#include <libdeflate.h>

#include <memory>
#include <new>

#include "internal/common/text.h"
#include "internal/http/body_pool.h"

namespace http {
namespace {

// The fastest level: a 289 KB dashboard shrinks to a twentieth for about half
// a millisecond; level 4 took twice that for a few KB less.
constexpr int kLevel = 1;

// ASCII letters compared without regard to case.
bool EqualFold(std::string_view a, std::string_view b) {
  return common::ToLower(std::string(a)) == common::ToLower(std::string(b));
}

// A qvalue ("0" or "1", then optionally "." and up to three digits) in
// thousandths; -1 when it does not parse.
int Weight(std::string_view q) {
  if (q.empty() || (q[0] != '0' && q[0] != '1')) return -1;
  int value = (q[0] - '0') * 1000;
  if (q.size() == 1) return value;
  if (q[1] != '.' || q.size() > 5) return -1;
  // The first decimal is worth 100 and each later one a tenth of that: "0.25" gives 0 + 200 + 50 =
  // 250. The length check above stops at three decimals, before the scale would reach 0.
  int scale = 100;
  for (char c : q.substr(2)) {
    if (c < '0' || c > '9') return -1;
    value += (c - '0') * scale;
    scale /= 10;
  }
  // After a leading 1 only zeros pass: "1.000" is 1000, while "1.5" adds up to 1500 and is
  // refused.
  return value <= 1000 ? value : -1;
}

// The weight of one element "coding;q=0.5": 1000 without one, -1 when it
// does not parse.
int ElementWeight(std::string_view params) {
  int weight = 1000;
  while (!params.empty()) {
    const std::size_t semi = params.find(';');
    std::string_view param = common::TrimSpace(params.substr(0, semi));
    params = semi == std::string_view::npos ? std::string_view() : params.substr(semi + 1);
    const std::size_t eq = param.find('=');
    if (eq == std::string_view::npos) continue;
    if (!EqualFold(common::TrimSpace(param.substr(0, eq)), "q")) continue;
    // The last q counts if there are several; other parameters leave the weight as it was.
    weight = Weight(common::TrimSpace(param.substr(eq + 1)));
  }
  return weight;
}

struct CompressorDeleter {
  void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

}  // namespace

bool AcceptsGzip(std::string_view acceptEncoding) {
  int gzip = -1;
  int any = -1;
  while (!acceptEncoding.empty()) {
    const std::size_t comma = acceptEncoding.find(',');
    std::string_view element = acceptEncoding.substr(0, comma);
    acceptEncoding =
        comma == std::string_view::npos ? std::string_view() : acceptEncoding.substr(comma + 1);
    const std::size_t semi = element.find(';');
    const std::string_view coding = common::TrimSpace(element.substr(0, semi));
    const int weight = ElementWeight(semi == std::string_view::npos ? std::string_view()
                                                                    : element.substr(semi + 1));
    if (weight < 0) continue;
    // Since -1 means not seen yet, the first readable entry wins: in "gzip;q=0, x-gzip" the
    // refusal stands.
    if (gzip < 0 && (EqualFold(coding, "gzip") || EqualFold(coding, "x-gzip"))) gzip = weight;
    if (any < 0 && coding == "*") any = weight;
  }
  // A gzip entry outranks the wildcard: "gzip;q=0, *" refuses, while "*;q=0.5" alone accepts. An
  // empty header leaves both at -1 and refuses.
  return gzip >= 0 ? gzip > 0 : any > 0;
}

bool CompressibleType(std::string_view contentType) {
  const std::string type =
      common::ToLower(std::string(common::TrimSpace(contentType.substr(0, contentType.find(';')))));
  return type == "text/html" || type == "application/json" || type == "text/css";
}

std::string Gzip(std::string_view data) {
  // A compressor per thread: making one costs more than a small page.
  thread_local std::unique_ptr<libdeflate_compressor, CompressorDeleter> compressor(
      libdeflate_alloc_compressor(kLevel));
  if (!compressor) throw std::bad_alloc();
  // The bound covers the worst case for this input size, so the output always fits; the string is
  // cut to the real length afterwards.
  std::string out(libdeflate_gzip_compress_bound(compressor.get(), data.size()), '\0');
  const std::size_t n =
      libdeflate_gzip_compress(compressor.get(), data.data(), data.size(), out.data(), out.size());
  out.resize(n);
  return out;
}

bool MayCompress(const Response& w) {
  return w.status != 206 && CompressibleType(w.Header("Content-Type")) &&
         !w.headers.Has("Content-Encoding");
}

bool RequestAcceptsGzip(const Request& r) {
  std::string accepted;
  for (const std::string& v : r.headers.Values("Accept-Encoding")) {
    accepted += accepted.empty() ? v : "," + v;
  }
  return AcceptsGzip(accepted);
}

void CompressIfAsked(const Request& r, Response& w) {
  if (w.file || w.body.size() < kMinCompressedBody || !MayCompress(w)) return;
  // Added before the request is looked at, so that caches keep the plain and the packed variant
  // apart whichever is sent.
  w.AddHeader("Vary", "Accept-Encoding");
  if (!RequestAcceptsGzip(r)) return;
  std::string packed = Gzip(w.body);
  // The buffer may go back only now, because Gzip has finished reading it.
  if (w.body_lease) {
    w.body_lease->GiveBack(std::move(w.body));
    w.body_lease.reset();
  }
  w.body = std::move(packed);
  // Any length set earlier counted the uncompressed bytes.
  w.headers.Del("Content-Length");
  w.SetHeader("Content-Encoding", "gzip");
}

}  // namespace http
