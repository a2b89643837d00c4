/*
 * Opens a database from an environment variable and from a configuration file, then exercises the
 * statement cache directly and with caching turned off. The opening tests look for a migrated
 * table at the exact path they configured, so a database opened elsewhere would fail them. The
 * cache tests use an in-memory database for the cache itself and a file for the run without it.
 */
#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "internal/database/stmt_cache.h"
#include "tests/unit/database/db_test_support.h"

namespace database::testing {
namespace {

// Sets a variable for the length of one test.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }

 private:
  // Borrowed, not copied, so the name must outlive this object; the string literal used below
  // does.
  const char* name_;
};

TEST(OpenFromSettings, EnvironmentNamesTheFile) {
  TempDir dir;
  const std::string path = dir.File("env.db");
  ScopedEnv env("DB_PATH", path);
  auto db = NewDBFromEnv();
  ASSERT_TRUE(db) << db.error().Message();
  EXPECT_EQ(Count(path, "SELECT count(*) FROM sqlite_master WHERE name = 'fuel_stops'"), 1);
}

TEST(OpenFromSettings, ConfigurationFileNamesTheFile) {
  TempDir dir;
  const std::string path = dir.File("from-file.db");
  const std::string config = dir.File("config.yaml");
  std::ofstream(config) << "database:\n  path: " << path << "\n";
  auto db = NewDBFromConfig(config);
  ASSERT_TRUE(db) << db.error().Message();
  EXPECT_EQ(Count(path, "SELECT count(*) FROM sqlite_master WHERE name = 'users'"), 1);

  // The temporary stream truncates the earlier settings and closes at the end of the statement, so
  // the new text is in the file before it is read. SQLite creates a missing file but not a missing
  // directory.
  std::ofstream(config) << "database:\n  path: " << dir.File("missing/x.db") << "\n";
  auto failed = NewDBFromConfig(config);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().Message(), "failed to open database: unable to open database file");
}

TEST(StatementCache, ReusesPreparedStatementsWithFreshBindings) {
  SQLite::Database db(":memory:", SQLite::OPEN_READWRITE);
  StatementCache cache;
  SQLite::Statement& first = cache.Get(db, "SELECT ?");
  first.bind(1, 7);
  ASSERT_TRUE(first.executeStep());
  EXPECT_EQ(first.getColumn(0).getInt(), 7);
  // Asking again with the same text resets the one shared statement, so the row read through
  // `first` is gone after this call.
  SQLite::Statement& again = cache.Get(db, "SELECT ?");
  EXPECT_EQ(&again, &first);
  ASSERT_TRUE(again.executeStep());  // reset, and the old value cleared
  EXPECT_TRUE(again.getColumn(0).isNull());
  cache.Get(db, "SELECT 1");
  EXPECT_EQ(cache.size(), 2u);
  EXPECT_THROW(cache.Get(db, "SELEC nonsense"), SQLite::Exception);
}

TEST(StatementCache, OffByConfigurationStillWorks) {
  TempDir dir;
  Config c = TestConfig(dir.File("nocache.db"));
  c.PrepareStmt = false;
  auto db = MustOpen(c);
  models::Vehicle v;
  v.UserID = 1;
  v.Name = "Golf";
  ASSERT_TRUE(db->CreateVehicle(v));
  auto read = db->GetVehicleByID(v.ID, 1);
  ASSERT_TRUE(read && *read);
  EXPECT_EQ((*read)->Name, "Golf");
}

}  // namespace
}  // namespace database::testing
