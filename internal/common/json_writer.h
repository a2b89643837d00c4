// The program's one JSON writer: compact, keys in the order written, HTML-safe
// texts (<, >, & as \u003c \u003e \u0026; U+2028 and U+2029 escaped), invalid
// UTF-8 replaced by U+FFFD. A non-finite float is an encoding error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/time.h"

namespace common {

class JsonWriter {
 public:
  JsonWriter& BeginObject();
  JsonWriter& EndObject();
  JsonWriter& BeginArray();
  JsonWriter& EndArray();
  JsonWriter& Key(std::string_view key);
  JsonWriter& String(std::string_view value);
  JsonWriter& Int(std::int64_t value);
  JsonWriter& Uint(std::uint64_t value);
  JsonWriter& Float(double value);  // NaN or Inf marks the writer failed
  JsonWriter& Bool(bool value);
  JsonWriter& Null();
  JsonWriter& Time(const common::Time& value);  // RFC 3339 text
  JsonWriter& Raw(std::string_view json);       // an already encoded value

  bool Ok() const { return error_.empty(); }
  // The encoded text, or the first encoding error ("json: unsupported value: NaN").
  Result<std::string> Finish() &&;

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_;  // one entry per open container: nothing written yet
  bool after_key_ = false;
  std::string error_;
};

// Length of the valid UTF-8 sequence at s[i], or 0 when it is not valid.
size_t Utf8Length(std::string_view s, size_t i);

// Appends `value` as a quoted, escaped JSON string.
void AppendJsonString(std::string& out, std::string_view value);

}  // namespace common
