// The SQL log on standard output: failed statements, slow ones and, at the
// info level, every statement, with where it was issued, the elapsed time,
// the rows and the statement with its values.
#pragma once

#include <cstdint>
#include <mutex>
#include <ostream>
#include <source_location>
#include <string>
#include <string_view>

#include "internal/common/error.h"
#include "internal/common/time.h"
#include "internal/database/config.h"

namespace database {

struct SqlLogOptions {
  LogLevel level = LogLevel::Silent;
  common::Duration slowThreshold{0};  // 0: no statement counts as slow
  bool colorful = false;
  bool ignoreNotFound = false;  // a lookup without a row is no failure
};

// The custom log when SlowQueryLog is set (colours by `env`, the value of
// "ENV"), else the stock one (200 ms, always coloured, no row is a failure).
SqlLogOptions ChooseSqlLog(const Config& config, std::string_view env);

class SqlLog {
 public:
  explicit SqlLog(SqlLogOptions options, std::ostream* out = nullptr);  // nullptr: stdout

  const SqlLogOptions& options() const { return options_; }
  // True when a statement with this outcome would be written.
  bool Wants(common::Duration elapsed, bool failed, bool notFound) const;
  // One finished statement; rows -1 for unknown. `error` is empty on success.
  void Trace(const std::source_location& where, common::Duration elapsed,
             std::string_view statement, std::int64_t rows, std::string_view error, bool notFound);

 private:
  std::string Entry(const std::source_location& where, common::Duration elapsed,
                    std::string_view statement, std::int64_t rows, std::string_view error,
                    bool notFound) const;

  SqlLogOptions options_;
  std::ostream* out_;
  std::mutex mu_;
};

}  // namespace database
