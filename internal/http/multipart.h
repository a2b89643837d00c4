// Reading a multipart/form-data body (a file upload) with the engine's
// multipart helpers, on our own Request.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/http/http.h"

namespace http {

// A multipart body may carry kMaxFormBytes of content plus this much framing
// (boundaries and part headers).
inline constexpr std::size_t kMaxMultipartBytes = kMaxFormBytes + (64u << 10);

struct FormPart {
  std::string name;       // the field name of the part's Content-Disposition
  std::string filename;   // "" for a plain field
  std::string_view body;  // a view into the request body
};

// The parts of a multipart/form-data request body; an error when the content
// type is another, the body is larger than kMaxMultipartBytes or not well
// formed.
common::Result<std::vector<FormPart>> ParseMultipartForm(const Request& r);

// The body of the first part named `name`; none when there is no such part.
std::optional<std::string_view> FindFormPart(const std::vector<FormPart>& parts,
                                             std::string_view name);

}  // namespace http
