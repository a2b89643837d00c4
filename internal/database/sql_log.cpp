/*
 * Turns one finished statement into a log entry and writes it to a stream, standard output unless
 * another is given. Trace asks Wants whether the outcome matters at the configured level, has
 * Entry build the text, and takes the mutex only for the write. Wants and Entry apply the same
 * level and threshold tests, so a change to one has to be made in the other. Levels compare as
 * numbers: from 2 failures are written, from 3 slow statements too, from 4 everything.
 */
#include "internal/database/sql_log.h"

#include <fmt/format.h>

#include <iostream>

#include "internal/common/text.h"

namespace database {
namespace {

constexpr const char* kReset = "\033[0m";
constexpr const char* kGreen = "\033[32m";
constexpr const char* kYellow = "\033[33m";
constexpr const char* kMagenta = "\033[35m";
constexpr const char* kBlueBold = "\033[34;1m";
constexpr const char* kMagentaBold = "\033[35;1m";
constexpr const char* kRedBold = "\033[31;1m";

constexpr std::string_view kNotFound = "record not found";

}  // namespace

SqlLogOptions ChooseSqlLog(const Config& config, std::string_view env) {
  // A negative duration counts as unset, just like zero, and leads to the stock options below.
  if (config.SlowQueryLog.count() > 0) {
    const bool colorful = env == "development" || env == "dev" || env.empty();
    return SqlLogOptions{config.LogLevel, config.SlowQueryLog, colorful, true};
  }
  return SqlLogOptions{config.LogLevel, std::chrono::milliseconds(200), true, false};
}

SqlLog::SqlLog(SqlLogOptions options, std::ostream* out)
    : options_(options), out_(out ? out : &std::cout) {}

bool SqlLog::Wants(common::Duration elapsed, bool failed, bool notFound) const {
  const int level = static_cast<int>(options_.level);
  // With ignoreNotFound set, a lookup without a row is judged like a success: at level 2 it is
  // dropped, at level 4 it still appears.
  if ((failed || (notFound && !options_.ignoreNotFound)) && level >= 2) return true;
  // The comparison is strict: with a threshold of 200 ms, a statement of exactly 200 ms is not
  // slow.
  if (options_.slowThreshold.count() > 0 && elapsed > options_.slowThreshold && level >= 3) {
    return true;
  }
  return level >= 4;
}

std::string SqlLog::Entry(const std::source_location& where, common::Duration elapsed,
                          std::string_view statement, std::int64_t rows, std::string_view error,
                          bool notFound) const {
  const std::string place = fmt::format("{}:{}", where.file_name(), where.line());
  // The count is in nanoseconds, so 1234567 becomes "[1.235ms] ".
  const std::string ms = fmt::format("[{:.3f}ms] ", static_cast<double>(elapsed.count()) / 1e6);
  const std::string rowText = rows < 0 ? "[rows:-]" : fmt::format("[rows:{}]", rows);
  const bool c = options_.colorful;
  const int level = static_cast<int>(options_.level);
  // The values in the statement and the error text come from outside.
  const std::string shown = common::EscapeControl(statement);
  // A real error text wins; the fixed text stands in only for an empty one, and only when a
  // missing row counts as a failure.
  const std::string failure = common::EscapeControl(
      error.empty() && notFound && !options_.ignoreNotFound ? kNotFound : error);

  // Failure is tested before slowness, so a statement that is both slow and failed shows its
  // error.
  if (!failure.empty() && level >= 2) {
    if (!c) return fmt::format("{} {}\n{}{} {}", place, failure, ms, rowText, shown);
    return fmt::format("{}{} {}{}\n{}{}{}{}{}{} {}", kRedBold, place, kMagentaBold, failure, kReset,
                       kYellow, ms, kBlueBold, rowText, kReset, shown);
  }
  if (options_.slowThreshold.count() > 0 && elapsed > options_.slowThreshold && level >= 3) {
    const std::string slow = "SLOW SQL >= " + common::FormatDuration(options_.slowThreshold);
    if (!c) return fmt::format("{} {}\n{}{} {}", place, slow, ms, rowText, shown);
    return fmt::format("{}{} {}{}\n{}{}{}{}{}{} {}{}", kGreen, place, kYellow, slow, kReset,
                       kRedBold, ms, kYellow, rowText, kMagenta, shown, kReset);
  }
  if (!c) return fmt::format("{}\n{}{} {}", place, ms, rowText, shown);
  return fmt::format("{}{}\n{}{}{}{}{}{} {}", kGreen, place, kReset, kYellow, ms, kBlueBold,
                     rowText, kReset, shown);
}

void SqlLog::Trace(const std::source_location& where, common::Duration elapsed,
                   std::string_view statement, std::int64_t rows, std::string_view error,
                   bool notFound) {
  if (!Wants(elapsed, !error.empty(), notFound)) return;
  const std::string line = "\r\n" + common::FormatLogTime(common::Now()) + " " +
                           Entry(where, elapsed, statement, rows, error, notFound) + "\n";
  // The finished line goes out under the lock in one piece, so entries of concurrent threads do
  // not mix.
  std::lock_guard lock(mu_);
  *out_ << line << std::flush;
}

}  // namespace database
