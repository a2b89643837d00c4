// Decoding the body of a new fuel stop. A SAX reader fills the request as the
// tokens arrive, so only the first JSON value is ever read and every type
// check happens at the token that breaks it.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "internal/handlers/api.h"

namespace handlers {
namespace {

using json = nlohmann::json;

// Key comparison without regard to case. Besides ASCII, the long s (U+017F)
// and the Kelvin sign (U+212A) fold into letters of our keys.
std::string FoldKey(std::string_view key) {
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

// Where the value of the current key goes.
struct Target {
  enum class Kind { None, Id, Int, Float, Text };
  Kind kind = Kind::None;
  void* field = nullptr;
};

Target TargetFor(APIFuelStopRequest& req, std::string_view key) {
  using K = Target::Kind;
  const std::string folded = FoldKey(key);
  if (folded == "vehicle_id") return {K::Id, &req.VehicleID};
  if (folded == "date") return {K::Text, &req.Date};
  if (folded == "station_name") return {K::Text, &req.StationName};
  if (folded == "location") return {K::Text, &req.Location};
  if (folded == "fuel_type") return {K::Text, &req.FuelType};
  if (folded == "liters") return {K::Float, &req.Liters};
  if (folded == "price_per_l") return {K::Float, &req.PricePerL};
  if (folded == "total_price") return {K::Float, &req.TotalPrice};
  if (folded == "currency") return {K::Text, &req.Currency};
  if (folded == "odometer") return {K::Int, &req.Odometer};
  if (folded == "trip_length") return {K::Float, &req.TripLength};
  if (folded == "notes") return {K::Text, &req.Notes};
  return {};
}

class RequestReader : public nlohmann::json_sax<json> {
 public:
  explicit RequestReader(APIFuelStopRequest& req) : req_(req) {}

  const std::string& Problem() const { return problem_; }

  // null leaves the zero value, at the top as for a field.
  bool null() override { return true; }
  bool boolean(bool) override {
    return Scalar("a boolean", [] { return false; });
  }

  bool number_integer(number_integer_t v) override {
    // Only a leading minus gives a signed integer token, "-0" included.
    return Scalar("a number", [&] {
      switch (target_.kind) {
        case Target::Kind::Int:
          *static_cast<std::int64_t*>(target_.field) = v;
          return true;
        case Target::Kind::Float:
          *static_cast<double*>(target_.field) = v == 0 ? -0.0 : static_cast<double>(v);
          return true;
        default:
          return false;
      }
    });
  }

  bool number_unsigned(number_unsigned_t v) override {
    return Scalar("a number", [&] {
      switch (target_.kind) {
        case Target::Kind::Id:
          *static_cast<std::uint64_t*>(target_.field) = v;
          return true;
        case Target::Kind::Int:
          if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return false;
          }
          *static_cast<std::int64_t*>(target_.field) = static_cast<std::int64_t>(v);
          return true;
        case Target::Kind::Float:
          *static_cast<double*>(target_.field) = static_cast<double>(v);
          return true;
        default:
          return false;
      }
    });
  }

  bool number_float(number_float_t v, const string_t&) override {
    // Fractions, exponents and integers too large for 64 bits arrive here.
    return Scalar("a fraction or a number out of range", [&] {
      if (target_.kind != Target::Kind::Float || !std::isfinite(v)) return false;
      *static_cast<double*>(target_.field) = v;
      return true;
    });
  }

  bool string(string_t& v) override {
    return Scalar("a string", [&] {
      if (target_.kind != Target::Kind::Text) return false;
      *static_cast<std::string*>(target_.field) = std::move(v);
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
      target_ = TargetFor(req_, k);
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
    return Refuse(e.what());
  }

 private:
  // A value other than null: refused at the top; inside the object it goes to
  // its field, or is skipped under an unknown key.
  template <typename Assign>
  bool Scalar(std::string_view what, Assign assign) {
    if (depth_ == 0) return Refuse(std::string(what) + " instead of an object");
    if (depth_ > 1 || target_.kind == Target::Kind::None) return true;
    if (!assign()) return Refuse(std::string(what) + " for \"" + key_ + "\"");
    return true;
  }

  // A nested container: skipped under an unknown key, refused for a field.
  bool Open(std::string_view what) {
    if (depth_ == 1 && target_.kind != Target::Kind::None) {
      return Refuse(std::string(what) + " for \"" + key_ + "\"");
    }
    ++depth_;
    return true;
  }

  bool Refuse(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
    return false;
  }

  APIFuelStopRequest& req_;
  int depth_ = 0;  // 1 inside the top-level object
  std::string key_;
  Target target_;
  std::string problem_;
};

}  // namespace

common::Result<APIFuelStopRequest> DecodeAPIFuelStopRequest(std::string_view body) {
  // A byte-order mark is not JSON text.
  if (body.substr(0, 3) == "\xEF\xBB\xBF") return common::Fail("unexpected byte-order mark");
  APIFuelStopRequest req;
  RequestReader reader(req);
  const bool ok =
      json::sax_parse(body.begin(), body.end(), &reader, nlohmann::json::input_format_t::json,
                      /*strict=*/false);
  if (!ok) {
    return common::Fail(reader.Problem().empty() ? "unreadable JSON" : reader.Problem());
  }
  return req;
}

}  // namespace handlers
