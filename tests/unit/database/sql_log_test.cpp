/*
 * Checks what the SQL log writes, for which outcomes, and how statement values appear in it. The
 * first tests feed single made-up outcomes to a log that writes into a string, so level, threshold
 * and layout can be tested without a database. The next ones cover ExpandStatement, which puts the
 * bound values into the statement text, hides secrets, and cuts and escapes long or odd values.
 * The last two capture standard output while a real database runs queries and migrations.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "internal/database/engine.h"
#include "internal/database/sql_log.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

using std::chrono::milliseconds;

// What a statement came to, as Trace receives it. A missing row has a flag of its own because it
// is not an SQL error and `error` stays empty for it.
struct Outcome {
  common::Duration elapsed;
  std::string error;
  bool notFound;
};

const Outcome kFast{std::chrono::microseconds(1500), "", false};
const Outcome kSlow{milliseconds(300), "", false};
const Outcome kFailed{std::chrono::microseconds(1500), "no such table: x", false};
const Outcome kNotFound{std::chrono::microseconds(1500), "", true};

// Runs one outcome through a new log and returns the text; an empty string means nothing was
// written. A row count of -1 stands for unknown and is shown as a dash.
std::string LogOnce(SqlLogOptions options, const Outcome& o, std::int64_t rows = 1) {
  std::ostringstream out;
  SqlLog log(options, &out);
  // The source location is taken here, so entries made through this helper name this test file,
  // which the layout test looks for.
  log.Trace(std::source_location::current(), o.elapsed, "SELECT 1", rows, o.error, o.notFound);
  return out.str();
}

// Sets the slow threshold at 200 ms, between the 1.5 ms and 300 ms outcomes above, and leaves
// colours off so that the text can be compared directly.
SqlLogOptions Plain(LogLevel level, bool ignoreNotFound = true) {
  return SqlLogOptions{level, milliseconds(200), false, ignoreNotFound};
}

TEST(SqlLog, LevelsDecideWhatIsWritten) {
  struct Case {
    LogLevel level;
    bool fast, slow, failed;
  } cases[] = {
      {LogLevel::Silent, false, false, false},
      {LogLevel::Error, false, false, true},
      {LogLevel::Warn, false, true, true},
      {LogLevel::Info, true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(!LogOnce(Plain(c.level), kFast).empty(), c.fast) << static_cast<int>(c.level);
    EXPECT_EQ(!LogOnce(Plain(c.level), kSlow).empty(), c.slow) << static_cast<int>(c.level);
    EXPECT_EQ(!LogOnce(Plain(c.level), kFailed).empty(), c.failed) << static_cast<int>(c.level);
  }
}

TEST(SqlLog, EntryLayout) {
  // regex_match has to cover the whole entry, so stray text before or after it fails too. 1500
  // microseconds become 1.500ms.
  const std::regex info(
      "\r\n\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d .*sql_log_test\\.cpp:\\d+\n"
      "\\[1\\.500ms\\] \\[rows:1\\] SELECT 1\n");
  EXPECT_TRUE(std::regex_match(LogOnce(Plain(LogLevel::Info), kFast), info))
      << LogOnce(Plain(LogLevel::Info), kFast);
  const std::string slow = LogOnce(Plain(LogLevel::Warn), kSlow, -1);
  EXPECT_NE(slow.find("sql_log_test.cpp:"), std::string::npos);
  EXPECT_NE(slow.find(" SLOW SQL >= 200ms\n[300.000ms] [rows:-] SELECT 1"), std::string::npos)
      << slow;
  const std::string failed = LogOnce(Plain(LogLevel::Error), kFailed, -1);
  EXPECT_NE(failed.find(" no such table: x\n[1.500ms] [rows:-] SELECT 1"), std::string::npos)
      << failed;
}

TEST(SqlLog, NoRowIsAFailureOnlyForTheStockLog) {
  // Same outcome and level both times; only the ignoreNotFound flag decides whether a missing row
  // is written.
  EXPECT_EQ(LogOnce(Plain(LogLevel::Error, true), kNotFound, 0), "");
  EXPECT_NE(LogOnce(Plain(LogLevel::Error, false), kNotFound, 0).find(" record not found\n"),
            std::string::npos);
}

TEST(SqlLog, ChoiceOfLogAndColours) {
  Config c = TestConfig("x.db");
  c.LogLevel = LogLevel::Warn;
  for (const char* env : {"development", "dev", ""}) EXPECT_TRUE(ChooseSqlLog(c, env).colorful);
  // Names are compared with case: "Dev" is not "dev" and gets no colours.
  for (const char* env : {"production", "test", "Dev"}) EXPECT_FALSE(ChooseSqlLog(c, env).colorful);
  const SqlLogOptions custom = ChooseSqlLog(c, "production");
  EXPECT_EQ(custom.level, LogLevel::Warn);
  EXPECT_EQ(custom.slowThreshold, milliseconds(200));
  EXPECT_TRUE(custom.ignoreNotFound);

  // A slow threshold of zero selects the stock log instead of turning slow entries off: its
  // threshold is 200 ms again, it has colours even in production, and it reports missing rows.
  c.SlowQueryLog = common::Duration(0);
  const SqlLogOptions stock = ChooseSqlLog(c, "production");
  EXPECT_TRUE(stock.colorful);
  EXPECT_FALSE(stock.ignoreNotFound);
  EXPECT_EQ(stock.slowThreshold, milliseconds(200));

  SqlLogOptions coloured = Plain(LogLevel::Info);
  coloured.colorful = true;
  EXPECT_NE(LogOnce(coloured, kFast).find("\033["), std::string::npos);
  EXPECT_EQ(LogOnce(Plain(LogLevel::Info), kFast).find("\033["), std::string::npos);
}

TEST(SqlLog, StatementShowsValuesButNeverAPasswordHash) {
  // Numbers stand bare, text goes in double quotes, and quotes inside the text get a backslash.
  EXPECT_EQ(ExpandStatement("SELECT * FROM `t` WHERE a = ? AND b = ? AND c = ?",
                            {Arg(7), Arg("it's \"x\""), Arg(2.5)}),
            "SELECT * FROM `t` WHERE a = 7 AND b = \"it's \\\"x\\\"\" AND c = 2.5");
  EXPECT_EQ(ExpandStatement("VALUES (?,?)", {Arg("a"), Secret("$2b$10$secret")}),
            "VALUES (\"a\",\"[REDACTED]\")");
}

TEST(SqlLog, LongValuesAreCutSayingSo) {
  // A value over 256 bytes is cut and followed by its full size, while one of exactly 256 is shown
  // whole. A secret is replaced entirely, so not even its length shows.
  const std::string big(9437184, 'x');
  const std::string shown = ExpandStatement("INSERT INTO `t` VALUES (?,?,?)",
                                            {Arg(big), Secret(big), Arg(std::string(256, 'y'))});
  EXPECT_EQ(shown, "INSERT INTO `t` VALUES (\"" + std::string(256, 'x') +
                       "\u2026(9437184 bytes)\",\"[REDACTED]\",\"" + std::string(256, 'y') + "\")");
  // A cut never splits a letter: 255 ASCII bytes and a two-byte letter keep 255.
  const std::string wide = std::string(255, 'a') + "\xC3\xA9" + std::string(10, 'b');
  // The two-byte letter takes bytes 256 and 257, so a cut at 256 would split it. The full size is
  // 255 + 2 + 10 = 267 bytes.
  EXPECT_EQ(ExpandStatement("SELECT ?", {Arg(wide)}),
            "SELECT \"" + std::string(255, 'a') + "\u2026(267 bytes)\"");
  // What is kept is escaped in the log line as before.
  std::ostringstream out;
  SqlLog log(Plain(LogLevel::Info), &out);
  // The cut comes before the escaping: the 256 bytes kept are the line break and 255 letters, and
  // the line break then becomes two characters.
  log.Trace(std::source_location::current(), kFast.elapsed,
            ExpandStatement("SELECT ?", {Arg("\n" + big)}), 1, "", false);
  EXPECT_LT(out.str().size(), 1024u);
  EXPECT_NE(out.str().find("SELECT \"\\n" + std::string(255, 'x') + "\u2026(9437185 bytes)\""),
            std::string::npos)
      << out.str().substr(0, 400);
}

TEST(SqlLog, ControlCharactersOfValuesAndErrorsAreEscaped) {
  std::ostringstream out;
  SqlLog log(Plain(LogLevel::Info), &out);
  // Shaped like the heading of an entry. Written raw, the line break would make part of a value
  // look like a separate entry, and the escape sequence would act on a terminal.
  const std::string forged = "\n2026/12/26 11:11:11 FORGED\r\t\x1b[2J\x7f";
  log.Trace(std::source_location::current(), kFast.elapsed,
            ExpandStatement("SELECT ?", {Arg("a@b" + forged)}), 1, "failed" + forged, false);
  const std::string entry = out.str();
  EXPECT_NE(entry.find("SELECT \"a@b\\n2026/12/26 11:11:11 FORGED\\r\\t\\x1b[2J\\x7f\""),
            std::string::npos)
      << entry;
  EXPECT_NE(entry.find(" failed\\n2026/12/26"), std::string::npos) << entry;
  EXPECT_EQ(entry.find("\n2026/12/26 11:11:11 FORGED"), std::string::npos) << entry;
  EXPECT_EQ(entry.find('\x1b'), std::string::npos) << "uncoloured: no escape at all";
}

TEST(SqlLog, DatabaseStatementsAreLoggedWithCallerAndRedaction) {
  TempDir dir;
  Config c = TestConfig(dir.File("log.db"));
  c.LogLevel = LogLevel::Info;
  // Opened before the capture starts, so the migration's own statements stay out of the text
  // checked below.
  auto db = MustOpen(c);
  models::User u;
  u.Username = "ann";
  u.Email = "a@x";
  u.Password = "correct horse";
  u.BaseCurrency = "EUR";
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(db->CreateUser(u));
  auto found = db->GetUserByUsername("ann");
  // Copied now because the next line overwrites the field. The update needs the old hash as well,
  // since its WHERE clause compares the stored one with it.
  const std::string verified = u.PasswordHash;
  u.PasswordHash = "$2b$10$anotherhashanotherhashanotherhashanotherhashanother";
  auto changed = db->UpdateUserPassword(u, verified);
  // The capture ends before the assertions, so a failure message reaches the real output. Both
  // hashes are then searched for in full, and by the prefix they share.
  const std::string out = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(found && *found);
  ASSERT_TRUE(changed && *changed);
  EXPECT_NE(out.find("SET `password_hash`=\"[REDACTED]\""), std::string::npos) << out;
  EXPECT_NE(out.find("AND password_hash = \"[REDACTED]\""), std::string::npos) << out;
  EXPECT_EQ(out.find(verified), std::string::npos);
  EXPECT_NE(out.find("user_queries.cpp:"), std::string::npos) << out;
  EXPECT_NE(out.find("INSERT INTO `users`"), std::string::npos) << out;
  EXPECT_NE(out.find("\"ann\",\"a@x\",\"[REDACTED]\",\"EUR\""), std::string::npos) << out;
  EXPECT_NE(out.find("WHERE username = \"ann\""), std::string::npos) << out;
  EXPECT_EQ(out.find(u.PasswordHash), std::string::npos);
  EXPECT_EQ(out.find("$2b$"), std::string::npos);
  EXPECT_EQ(out.find("correct horse"), std::string::npos);
}

// The migration runs on the traced path too: at info its reads and CREATE
// statements show, at error a failing one does.
TEST(SqlLog, MigrationStatementsAreLogged) {
  TempDir dir;
  Config c = TestConfig(dir.File("fresh.db"));
  c.LogLevel = LogLevel::Info;
  ::testing::internal::CaptureStdout();
  // Here the open happens inside the capture, since the migration's statements are what is being
  // checked.
  auto fresh = MustOpen(c);
  const std::string info = ::testing::internal::GetCapturedStdout();
  ASSERT_TRUE(fresh);
  EXPECT_NE(info.find("migrate.cpp:"), std::string::npos) << info;
  EXPECT_NE(info.find("FROM sqlite_master WHERE type = \"table\" AND name = \"users\""),
            std::string::npos)
      << info;
  for (const char* table : {"users", "vehicles", "fuel_stops"}) {
    EXPECT_NE(info.find(std::string("CREATE TABLE `") + table + "`"), std::string::npos) << table;
  }
  EXPECT_NE(info.find("CREATE UNIQUE INDEX `idx_users_username`"), std::string::npos) << info;

  // An existing table takes the index's name: its CREATE fails.
  Config broken = TestConfig(dir.File("taken.db"));
  {
    // Tables and indexes share one set of names in SQLite. The temporary connection closes at the
    // end of the statement, before the migration opens the file.
    SQLite::Database(broken.DatabasePath, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)
        .exec("CREATE TABLE idx_users_username (x)");
  }
  broken.LogLevel = LogLevel::Error;
  ::testing::internal::CaptureStdout();
  auto failed = NewDB(broken);
  const std::string error = ::testing::internal::GetCapturedStdout();
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().Message().find("failed to migrate database: "), std::string::npos);
  EXPECT_NE(error.find("CREATE UNIQUE INDEX `idx_users_username`"), std::string::npos) << error;
  EXPECT_NE(error.find("already"), std::string::npos) << error;
  EXPECT_EQ(error.find("CREATE TABLE `users`"), std::string::npos) << error;  // only failures
}

}  // namespace
}  // namespace database::testing
