// A SAX reader fills the fields as the tokens arrive, so only the first JSON
// value is ever read and every type check happens at the token that breaks it.
#include "internal/common/json_fields.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "internal/common/text.h"

namespace common {
namespace {

using json = nlohmann::json;

class FieldReader : public nlohmann::json_sax<json> {
 public:
  explicit FieldReader(const JsonFieldFor& fieldFor) : fieldFor_(fieldFor) {}

  const std::string& Problem() const { return problem_; }

  // null leaves the field as it is, at the top as for a field.
  bool null() override { return true; }
  bool boolean(bool) override {
    return Scalar("a boolean", [] { return false; });
  }

  bool number_integer(number_integer_t v) override {
    // Only a leading minus gives a signed integer token, "-0" included.
    return Scalar("a number", [&] {
      if (auto* i = std::get_if<std::int64_t*>(&field_)) {
        **i = v;
        return true;
      }
      if (auto* d = std::get_if<double*>(&field_)) {
        **d = v == 0 ? -0.0 : static_cast<double>(v);
        return true;
      }
      return false;
    });
  }

  bool number_unsigned(number_unsigned_t v) override {
    return Scalar("a number", [&] {
      if (auto* id = std::get_if<std::uint64_t*>(&field_)) {
        **id = v;
        return true;
      }
      if (auto* i = std::get_if<std::int64_t*>(&field_)) {
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
        **i = static_cast<std::int64_t>(v);
        return true;
      }
      if (auto* d = std::get_if<double*>(&field_)) {
        **d = static_cast<double>(v);
        return true;
      }
      return false;
    });
  }

  bool number_float(number_float_t v, const string_t&) override {
    // Fractions, exponents and integers too large for 64 bits arrive here.
    return Scalar("a fraction or a number out of range", [&] {
      auto* d = std::get_if<double*>(&field_);
      if (d == nullptr || !std::isfinite(v)) return false;
      **d = v;
      return true;
    });
  }

  bool string(string_t& v) override {
    return Scalar("a string", [&] {
      auto* s = std::get_if<std::string*>(&field_);
      if (s == nullptr) return false;
      **s = std::move(v);
      return true;
    });
  }

  bool binary(binary_t&) override { return Refuse("binary data"); }

  bool start_object(std::size_t) override {
    if (depth_ == 0) {
      depth_ = 1;
      return true;
    }
    return Open("an object");
  }
  bool key(string_t& k) override {
    if (depth_ == 1) {
      key_ = k;
      field_ = fieldFor_(FoldJsonKey(k));
    }
    return true;
  }
  bool end_object() override {
    --depth_;
    return true;
  }
  bool start_array(std::size_t) override {
    if (depth_ == 0) return Refuse("an array instead of an object");
    return Open("an array");
  }
  bool end_array() override {
    --depth_;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    // The parser's text quotes what it read last, which may be a whole value.
    return Refuse(CutForLog(e.what()));
  }

 private:
  bool Skipped() const { return std::holds_alternative<std::monostate>(field_); }

  // A value other than null: refused at the top; inside the object it goes to
  // its field, or is skipped under an unknown key.
  template <typename Assign>
  bool Scalar(std::string_view what, Assign assign) {
    if (depth_ == 0) return Refuse(std::string(what) + " instead of an object");
    if (depth_ > 1 || Skipped()) return true;
    if (!assign()) return Refuse(std::string(what) + " for \"" + key_ + "\"");
    return true;
  }

  // A nested container: skipped under an unknown key, refused for a field.
  bool Open(std::string_view what) {
    if (depth_ == 1 && !Skipped()) return Refuse(std::string(what) + " for \"" + key_ + "\"");
    if (depth_ >= kMaxJsonDepth)
      return Refuse("nesting deeper than " + std::to_string(kMaxJsonDepth));
    ++depth_;
    return true;
  }

  bool Refuse(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
    return false;
  }

  const JsonFieldFor& fieldFor_;
  int depth_ = 0;  // 1 inside the top-level object
  std::string key_;
  JsonField field_;
  std::string problem_;
};

}  // namespace

std::string FoldJsonKey(std::string_view key) {
  std::string out;
  out.reserve(key.size());
  for (std::size_t i = 0; i < key.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(key[i]);
    if (key.substr(i, 2) == "\xC5\xBF") {
      out += 's';
      i += 1;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      out += 'k';
      i += 2;
    } else if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

Status DecodeJsonObject(std::string_view body, const JsonFieldFor& fieldFor) {
  // A byte-order mark is not JSON text.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return Fail("unexpected byte-order mark");
  FieldReader reader(fieldFor);
  const bool ok = json::sax_parse(body.begin(), body.end(), &reader, json::input_format_t::json,
                                  /*strict=*/false);
  if (!ok) return Fail(reader.Problem().empty() ? "unreadable JSON" : reader.Problem());
  return {};
}

}  // namespace common
