/*
 * Splits a multipart/form-data body into its named parts. ParseMultipartForm checks the size,
 * takes the boundary from the Content-Type, lets the engine's helpers cut the body at it and reads
 * the headers of each piece. The first failure ends the parse, so a caller gets the full list or
 * an error. Part bodies are views into the Request's body, so the Request must outlive the parts
 * and its body must not change meanwhile.
 */
#include "internal/http/multipart.h"

#include <restinio/helpers/http_field_parsers/content-disposition.hpp>
#include <restinio/helpers/http_field_parsers/content-type.hpp>
#include <restinio/helpers/multipart_body.hpp>

#include "internal/common/text.h"

namespace http {
namespace {

namespace hfp = restinio::http_field_parsers;
namespace mp = restinio::multipart_body;

// "--" and the boundary of a multipart/form-data content type.
common::Result<std::string> BoundaryMark(std::string_view contentType) {
  const auto type = hfp::content_type_value_t::try_parse(contentType);
  if (!type || common::ToLower(type->media_type.type) != "multipart" ||
      common::ToLower(type->media_type.subtype) != "form-data") {
    return common::Fail("multipart: not a multipart/form-data body");
  }
  const auto boundary = hfp::find_first(type->media_type.parameters, "boundary");
  // check_boundary_value returns an error description, so a result that is set means the boundary
  // breaks the rules.
  if (!boundary || mp::check_boundary_value(*boundary)) {
    return common::Fail("multipart: missing or invalid boundary");
  }
  // The splitter wants the delimiter as it stands in the body: boundary=abc gives "--abc".
  return "--" + std::string(*boundary);
}

common::Result<FormPart> ReadPart(std::string_view raw) {
  auto part = mp::try_parse_part(raw);
  if (!part) return common::Fail("multipart: malformed part");
  const auto disposition = part->fields.opt_value_of(restinio::http_field::content_disposition);
  if (!disposition) return common::Fail("multipart: part without Content-Disposition");
  const auto parsed = hfp::content_disposition_value_t::try_parse(*disposition);
  if (!parsed || parsed->value != "form-data") {
    return common::Fail("multipart: part that is not form data");
  }
  const auto name = hfp::find_first(parsed->parameters, "name");
  if (!name) return common::Fail("multipart: part without a name");
  const auto filename = hfp::find_first(parsed->parameters, "filename");
  // The names are copied while the body stays a view. A missing filename and an empty one both
  // come out as "".
  return FormPart{std::string(*name), filename ? std::string(*filename) : std::string(),
                  part->body};
}

}  // namespace

common::Result<std::vector<FormPart>> ParseMultipartForm(const Request& r) {
  if (r.body.size() > kMaxMultipartBytes) return common::Fail("multipart: body too large");
  auto mark = BoundaryMark(r.headers.Get("Content-Type"));
  if (!mark) return common::Fail(mark.error());
  const std::vector<std::string_view> raw = mp::split_multipart_body(r.body, *mark);
  if (raw.empty()) return common::Fail("multipart: no parts or no closing boundary");
  std::vector<FormPart> parts;
  for (std::string_view one : raw) {
    auto part = ReadPart(one);
    if (!part) return common::Fail(part.error());
    parts.push_back(std::move(*part));
  }
  return parts;
}

std::optional<std::string_view> FindFormPart(const std::vector<FormPart>& parts,
                                             std::string_view name) {
  for (const FormPart& part : parts) {
    // The match is case-sensitive. A part with an empty body gives an empty view, which is not the
    // same as none.
    if (part.name == name) return part.body;
  }
  return std::nullopt;
}

}  // namespace http
