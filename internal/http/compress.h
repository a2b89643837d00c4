// gzip answers for the clients that ask for them: text bodies of a few
// types, past a size where compressing pays.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/http/http.h"

namespace http {

// Bodies below this size go out as they are.
inline constexpr std::size_t kMinCompressedBody = 1024;

// Whether an Accept-Encoding value (fields joined by ",") allows gzip: gzip
// or x-gzip listed with a weight above 0, or else "*" with one. A weight of
// 0 refuses; an element whose weight does not parse counts as absent.
bool AcceptsGzip(std::string_view acceptEncoding);

// HTML, JSON and CSS, whatever the parameters.
bool CompressibleType(std::string_view contentType);

// One gzip member holding `data`.
std::string Gzip(std::string_view data);

// Whether an answer may go out compressed: of a compressible type, not a
// range, not encoded already.
bool MayCompress(const Response& w);
// Whether the request's Accept-Encoding fields allow gzip.
bool RequestAcceptsGzip(const Request& r);

// Compresses the in-memory body of a whole answer (not a range, not already
// encoded) of a compressible type and size when the request accepts gzip;
// such answers name Accept-Encoding in Vary either way. A pooled body's
// buffer goes back as soon as it is compressed.
void CompressIfAsked(const Request& r, Response& w);

}  // namespace http
