/*
 * Brings the stored SQLite schema in line with the table descriptions, one table at a time.
 * MigrateTable compares what SQLite reports about a table with its description, then creates it,
 * adds columns in place, or hands it to Rebuild, which checks the rows before CopyInto moves them
 * inside a transaction. A failed statement travels up as a thrown Failed, while a refused rebuild
 * comes back as a Status; Migrate turns both into its result. Work stops at the first failure, and
 * tables finished before it stay migrated.
 */
#include "internal/database/migrate.h"

#include <fmt/format.h>

#include <algorithm>
#include <source_location>
#include <string>

#include "internal/common/text.h"

namespace database {
namespace {

struct StoredColumn {
  ColumnDef def;
  bool primaryKey = false;
};

// A failed statement; it ends the migration (caught in Migrate). The steps
// read far better without a check after each statement.
struct Failed {
  common::Error error;
};

// Every statement goes through the session, so the SQL log shows it with the
// line of the step that issued it.
void Exec(Session& s, const std::string& sql, const std::vector<Arg>& args = {},
          std::source_location where = std::source_location::current()) {
  if (auto done = s.Exec(sql, args, where); !done) throw Failed{done.error()};
}

// Calls onRow for each row read; with no rows it is not called, so callers set their fallback
// value beforehand.
void Query(Session& s, const std::string& sql, const std::vector<Arg>& args,
           const Session::RowFn& onRow,
           std::source_location where = std::source_location::current()) {
  if (auto read = s.Query(sql, args, onRow, false, where); !read) throw Failed{read.error()};
}

// The write lock until Commit; rolled back when a step fails before.
class Transaction {
 public:
  // If Begin fails, the constructor throws and the destructor does not run, so a transaction that
  // never started is not rolled back.
  explicit Transaction(Session& s) : s_(s) {
    if (auto begun = s_.Begin(); !begun) throw Failed{begun.error()};
  }
  ~Transaction() {
    if (!done_) s_.Rollback();
  }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  void Commit() {
    done_ = true;
    if (auto committed = s_.Commit(); !committed) throw Failed{committed.error()};
  }

 private:
  Session& s_;
  bool done_ = false;
};

// The SQL must name its result n. A default `where` is the place of the call, so it is handed on
// to Query; otherwise the log would show this helper instead of the step.
std::int64_t CountOf(Session& s, const std::string& sql, const std::vector<Arg>& args = {},
                     std::source_location where = std::source_location::current()) {
  std::int64_t n = 0;
  Query(
      s, sql, args, [&](const Row& r) { n = r.Int("n"); }, where);
  return n;
}

bool Exists(Session& s, const char* type, const std::string& name) {
  return CountOf(s, "SELECT count(*) AS n FROM sqlite_master WHERE type = ? AND name = ?",
                 {type, name}) > 0;
}

// Reads the columns in table order. SQLite reports pk as the position within the key, starting at
// 1, and 0 for other columns.
std::vector<StoredColumn> StoredColumns(Session& s, const std::string& table) {
  std::vector<StoredColumn> out;
  Query(s, fmt::format("PRAGMA table_info(`{}`)", table), {}, [&](const Row& r) {
    StoredColumn c;
    c.def.name = r.Text("name");
    c.def.type = r.Text("type");
    c.def.notNull = r.Int("notnull") != 0;
    c.def.defaultValue = r.Text("dflt_value");  // NULL reads as empty
    c.primaryKey = r.Int("pk") != 0;
    out.push_back(std::move(c));
  });
  return out;
}

const StoredColumn* Find(const std::vector<StoredColumn>& cols, const std::string& name) {
  for (const StoredColumn& c : cols) {
    if (c.def.name == name) return &c;
  }
  return nullptr;
}

// A default compared without its quoting: "EUR" and 'EUR' are the same text.
std::string Unquoted(std::string v) {
  // The length check keeps a lone quote character from counting as both the opening and the
  // closing one.
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

// A described key carries its whole clause in the type, such as "integer PRIMARY KEY
// AUTOINCREMENT", while SQLite reports only "integer". Keys are therefore compared just by being
// keys, the other columns by type, NOT NULL and default.
bool SameDefinition(const ColumnDef& want, const StoredColumn& have) {
  if (want.primaryKey()) return have.primaryKey;
  return !have.primaryKey && common::ToLower(want.type) == common::ToLower(have.def.type) &&
         want.notNull == have.def.notNull &&
         Unquoted(want.defaultValue) == Unquoted(have.def.defaultValue);
}

// Matches on column and referenced table alone; constraint names play no part, and extra stored
// keys do not count as a difference.
bool HasForeignKeys(Session& s, const TableDef& table) {
  std::vector<std::pair<std::string, std::string>> present;  // (column, referenced table)
  Query(s, fmt::format("PRAGMA foreign_key_list(`{}`)", table.name), {},
        [&](const Row& r) { present.emplace_back(r.Text("from"), r.Text("table")); });
  for (const ForeignKeyDef& fk : table.foreignKeys) {
    if (std::find(present.begin(), present.end(), std::make_pair(fk.column, fk.refTable)) ==
        present.end()) {
      return false;
    }
  }
  return true;
}

// Looks indexes up by name only, so one that exists under its name is left as it is.
void CreateMissingIndexes(Session& s, const TableDef& table) {
  for (const IndexDef& index : table.indexes) {
    if (!Exists(s, "index", index.name)) Exec(s, CreateIndexSQL(table, index));
  }
}

void CreateTable(Session& s, const TableDef& table, bool withForeignKeys) {
  // One transaction covers the table and its indexes, so a failing index leaves no table behind
  // that later runs would take for complete.
  Transaction tx(s);
  Exec(s, CreateTableSQL(table, withForeignKeys));
  CreateMissingIndexes(s, table);
  tx.Commit();
}

// The target of a rebuild: the described columns, then the stored columns
// the description does not know, kept as they are.
TableDef RebuildTarget(const TableDef& table, const std::vector<StoredColumn>& stored) {
  TableDef target = table;
  for (const StoredColumn& c : stored) {
    if (!table.column(c.def.name)) target.columns.push_back(c.def);
  }
  return target;
}

// Refuses a rebuild that would lose or reject rows.
common::Status CheckRowsKept(Session& s, const TableDef& table,
                             const std::vector<StoredColumn>& stored) {
  const std::int64_t rows = CountOf(s, fmt::format("SELECT count(*) AS n FROM `{}`", table.name));
  // An empty table can take any definition, so the checks below matter only when there are rows to
  // copy.
  if (rows == 0) return {};
  for (const ColumnDef& c : table.columns) {
    // Nullable columns accept whatever is copied, and SQLite numbers an integer primary key
    // itself.
    if (!c.notNull || c.primaryKey()) continue;
    if (!Find(stored, c.name)) {
      if (c.defaultValue.empty()) {
        return common::Fail(fmt::format(
            "cannot rebuild table {}: new column {} is NOT NULL without a default and the table "
            "holds {} rows",
            table.name, c.name, rows));
      }
      // The copy leaves a new column out of its INSERT, so the existing rows receive the default.
      continue;
    }
    // A default does not help here: the copy passes the stored NULL explicitly, and SQLite applies
    // a default only to columns left out.
    const std::int64_t nulls = CountOf(
        s, fmt::format("SELECT count(*) AS n FROM `{}` WHERE `{}` IS NULL", table.name, c.name));
    if (nulls > 0) {
      return common::Fail(fmt::format(
          "cannot rebuild table {}: column {} becomes NOT NULL and {} rows hold NULL in it",
          table.name, c.name, nulls));
    }
  }
  return {};
}

// Collects the CREATE INDEX texts of indexes the description does not list, to be run again after
// a rebuild. Indexes SQLite makes itself for constraints have no SQL text and come back with the
// new table.
std::vector<std::string> ExtraIndexes(Session& s, const TableDef& table) {
  std::vector<std::string> out;
  Query(s,
        "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
        "AND sql IS NOT NULL",
        {table.name}, [&](const Row& r) {
          const std::string name = r.Text("name");
          const bool known = std::any_of(table.indexes.begin(), table.indexes.end(),
                                         [&](const IndexDef& i) { return i.name == name; });
          if (!known) out.push_back(r.Text("sql"));
        });
  return out;
}

// SQLite creates sqlite_sequence with the first AUTOINCREMENT table, so selecting from it
// unchecked could fail. 0 stands for no stored number.
std::int64_t Sequence(Session& s, const std::string& table) {
  if (!Exists(s, "table", "sqlite_sequence")) return 0;
  std::int64_t seq = 0;
  Query(s, "SELECT seq FROM sqlite_sequence WHERE name = ?", {table},
        [&](const Row& r) { seq = r.Int("seq"); });
  return seq;
}

// Keeps ids of deleted rows from being given out again. If the highest remaining id is 7 but the
// counter stood at 12, the copy leaves it at 7; putting 12 back makes the next id 13.
void RestoreSequence(Session& s, const std::string& table, std::int64_t seq) {
  if (seq <= 0 || Sequence(s, table) >= seq) return;
  Exec(s, "DELETE FROM sqlite_sequence WHERE name = ?", {table});
  Exec(s, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)", {table, seq});
}

// Renames the old table away (references from other tables stay on the
// name), creates the new one, copies the rows and drops the renamed old one.
void CopyInto(Session& s, const TableDef& target, const std::vector<StoredColumn>& stored,
              bool withForeignKeys) {
  const std::string old = target.name + "__rebuild";
  // The same list serves both sides of INSERT ... SELECT, so values pair up by name whatever the
  // column order. With id, name, colour stored and id, name, year described, it holds id, name,
  // colour, and year gets its default or NULL.
  std::string columns;
  for (const ColumnDef& c : target.columns) {
    if (!Find(stored, c.name)) continue;
    if (!columns.empty()) columns += ',';
    columns += fmt::format("`{}`", c.name);
  }
  // Both are read before the rename, while the indexes and the counter still belong to the
  // original name.
  const std::vector<std::string> extraIndexes = ExtraIndexes(s, target);
  const std::int64_t seq = Sequence(s, target.name);
  Transaction tx(s);
  Exec(s, fmt::format("ALTER TABLE `{}` RENAME TO `{}`", target.name, old));
  Exec(s, CreateTableSQL(target, withForeignKeys));
  Exec(s, fmt::format("INSERT INTO `{}` ({}) SELECT {} FROM `{}`", target.name, columns, columns,
                      old));
  Exec(s, fmt::format("DROP TABLE `{}`", old));
  // Index names are unique across the database and the renamed table keeps its indexes, so they
  // can be created again only after the drop.
  CreateMissingIndexes(s, target);
  for (const std::string& sql : extraIndexes) Exec(s, sql);
  RestoreSequence(s, target.name, seq);
  tx.Commit();
}

common::Status Rebuild(Session& s, const TableDef& table, const std::vector<StoredColumn>& stored,
                       bool withForeignKeys) {
  if (auto kept = CheckRowsKept(s, table, stored); !kept) return kept;
  // With foreign key enforcement off, legacy mode leaves REFERENCES clauses in other tables on the
  // original name. Otherwise they would follow the rename and point at a table that is then
  // dropped.
  Exec(s, "PRAGMA legacy_alter_table = ON");
  try {
    CopyInto(s, RebuildTarget(table, stored), stored, withForeignKeys);
  } catch (const Failed&) {
    (void)s.Exec("PRAGMA legacy_alter_table = OFF", {});
    // The transaction has already been rolled back here. The setting belongs to the connection,
    // which outlives this rebuild, so it is switched off first, ignoring that result so that the
    // original failure is the one reported.
    throw;
  }
  Exec(s, "PRAGMA legacy_alter_table = OFF");
  return {};
}

common::Status MigrateTable(Session& s, const TableDef& table, bool withForeignKeys) {
  if (!Exists(s, "table", table.name)) {
    CreateTable(s, table, withForeignKeys);
    return {};
  }
  const std::vector<StoredColumn> stored = StoredColumns(s, table.name);
  bool rebuild = withForeignKeys && !HasForeignKeys(s, table);
  std::vector<const ColumnDef*> missing;
  // Decides between the cheap and the full way. A missing `year` with default 0 can be added in
  // place; a missing NOT NULL `liters` without a default forces a rebuild, which succeeds only if
  // the table is empty. One such column is enough, and the rebuild then brings in all missing
  // columns at once.
  for (const ColumnDef& c : table.columns) {
    const StoredColumn* have = Find(stored, c.name);
    if (!have) {
      missing.push_back(&c);
      // SQLite adds no key column and no NOT NULL column without a default.
      rebuild = rebuild || c.primaryKey() || (c.notNull && c.defaultValue.empty());
    } else if (!SameDefinition(c, *have)) {
      rebuild = true;
    }
  }
  if (rebuild) {
    if (auto rebuilt = Rebuild(s, table, stored, withForeignKeys); !rebuilt) return rebuilt;
  } else {
    for (const ColumnDef* c : missing) {
      Exec(s, fmt::format("ALTER TABLE `{}` ADD {}", table.name, ColumnSQL(*c)));
    }
  }
  // Comes after the columns, since a new index may cover one just added. After a rebuild the
  // indexes are already there.
  CreateMissingIndexes(s, table);
  return {};
}

}  // namespace

common::Status Migrate(Session& s, const std::vector<TableDef>& tables, bool withForeignKeys) {
  try {
    for (const TableDef& table : tables) {
      if (auto migrated = MigrateTable(s, table, withForeignKeys); !migrated) return migrated;
    }
  } catch (const Failed& failed) {
    return common::Fail(failed.error);
  }
  return {};
}

}  // namespace database
