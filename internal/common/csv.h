// CSV as RFC 4180 has it: fields separated by commas, records by CRLF (a bare
// LF is read too), a field quoted when it holds a comma, a quote or a line
// break, quotes inside doubled.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/error.h"

namespace common {

// Appends one record, CRLF included.
void AppendCsvRecord(std::string& out, const std::vector<std::string>& fields);

class CsvReader {
 public:
  // A UTF-8 byte-order mark at the start is skipped.
  explicit CsvReader(std::string_view text);
  // The next record into `fields`; false at the end of the text. An error
  // names the record's number (1 for the first) and what is wrong.
  Result<bool> Next(std::vector<std::string>& fields);
  // The number of the record last read.
  std::size_t Record() const { return record_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t record_ = 0;
};

}  // namespace common
