/*
 * Writes and reads CSV records. The writer quotes a field only when its content calls for it; the
 * reader moves one position through the text, and a call to Next takes one record from there,
 * field by field, until a line end or the end of the text.
 */
#include "internal/common/csv.h"

namespace common {
namespace {

bool NeedsQuotes(std::string_view field) {
  return field.find_first_of(",\"\r\n") != std::string_view::npos;
}

}  // namespace

void AppendCsvRecord(std::string& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) out += ',';
    const std::string& field = fields[i];
    if (!NeedsQuotes(field)) {
      out += field;
      continue;
    }
    out += '"';
    for (char c : field) {
      // Doubles an inner quote: a"b is written as "a""b".
      if (c == '"') out += '"';
      out += c;
    }
    out += '"';
  }
  out += "\r\n";
}

// Only a view is kept, so the text must outlive the reader.
CsvReader::CsvReader(std::string_view text) : text_(text) {
  if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;
}

Result<bool> CsvReader::Next(std::vector<std::string>& fields) {
  fields.clear();
  if (pos_ >= text_.size()) return false;
  ++record_;
  std::string field;
  while (true) {
    if (pos_ < text_.size() && text_[pos_] == '"') {
      ++pos_;
      while (true) {
        const std::size_t quote = text_.find('"', pos_);
        if (quote == std::string_view::npos) return Fail("quoted field without its closing quote");
        field.append(text_.substr(pos_, quote - pos_));
        pos_ = quote + 1;
        // Two quotes in a row stand for one and the field goes on; a single one closes it.
        if (pos_ < text_.size() && text_[pos_] == '"') {
          field += '"';
          ++pos_;
          continue;
        }
        break;
      }
    } else {
      // After a trailing comma nothing is left, which gives one more empty field: "a," holds two.
      const std::size_t end = text_.find_first_of(",\"\r\n", pos_);
      const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
      field.append(text_.substr(pos_, stop - pos_));
      pos_ = stop;
      if (pos_ < text_.size() && text_[pos_] == '"') return Fail("quote inside an unquoted field");
    }
    fields.push_back(std::move(field));
    field.clear();
    if (pos_ >= text_.size()) return true;
    // An unquoted field stops only at a comma or a line break, so any other character here follows
    // a closing quote.
    const char c = text_[pos_];
    if (c == ',') {
      ++pos_;
      continue;
    }
    if (c == '\n') {
      ++pos_;
      return true;
    }
    if (c == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') {
      pos_ += 2;
      return true;
    }
    return Fail(c == '\r' ? "carriage return outside quotes" : "text after a closing quote");
  }
}

}  // namespace common
