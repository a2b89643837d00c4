// The CSV import: the record reader alone, then a whole file through the
// header check, the row reader and the row rules that the import uses.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/csv.h"
#include "internal/handlers/stop_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  common::CsvReader csv(text);
  std::vector<std::string> fields;
  while (true) {
    auto more = csv.Next(fields);
    if (!more || !*more) break;
    // What was read writes back and reads again as the same record (behind a
    // first line, so a field that begins with a byte-order mark stays).
    std::string again = "x\r\n";
    common::AppendCsvRecord(again, fields);
    common::CsvReader reread(again);
    std::vector<std::string> back;
    if (!reread.Next(back) || !reread.Next(back) || back != fields) __builtin_trap();
  }

  handlers::StopCsvReader reader(text);
  if (!reader.Start()) return 0;
  while (true) {
    auto row = reader.Next();
    if (!row || !*row) break;
    (void)handlers::CheckImportedRow(**row);
  }
  return 0;
}
