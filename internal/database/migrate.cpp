#include "internal/database/migrate.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <fmt/format.h>

#include <algorithm>
#include <string>

#include "internal/common/text.h"

namespace database {
namespace {

struct StoredColumn {
  ColumnDef def;
  bool primaryKey = false;
};

common::Error SqlError(const SQLite::Exception& e) {
  return common::Error(e.what(), e.getExtendedErrorCode());
}

std::int64_t CountOf(SQLite::Database& db, const std::string& sql, const std::string& arg = "") {
  SQLite::Statement q(db, sql);
  if (!arg.empty()) q.bind(1, arg);
  q.executeStep();
  return q.getColumn(0).getInt64();
}

bool Exists(SQLite::Database& db, const char* type, const std::string& name) {
  return CountOf(
             db,
             fmt::format("SELECT count(*) FROM sqlite_master WHERE type = '{}' AND name = ?", type),
             name) > 0;
}

std::vector<StoredColumn> StoredColumns(SQLite::Database& db, const std::string& table) {
  std::vector<StoredColumn> out;
  SQLite::Statement q(db, fmt::format("PRAGMA table_info(`{}`)", table));
  while (q.executeStep()) {
    StoredColumn c;
    c.def.name = q.getColumn(1).getString();
    c.def.type = q.getColumn(2).getString();
    c.def.notNull = q.getColumn(3).getInt() != 0;
    c.def.defaultValue = q.getColumn(4).isNull() ? "" : q.getColumn(4).getString();
    c.primaryKey = q.getColumn(5).getInt() != 0;
    out.push_back(std::move(c));
  }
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
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    return v.substr(1, v.size() - 2);
  }
  return v;
}

bool SameDefinition(const ColumnDef& want, const StoredColumn& have) {
  if (want.primaryKey()) return have.primaryKey;
  return !have.primaryKey && common::ToLower(want.type) == common::ToLower(have.def.type) &&
         want.notNull == have.def.notNull &&
         Unquoted(want.defaultValue) == Unquoted(have.def.defaultValue);
}

bool HasForeignKeys(SQLite::Database& db, const TableDef& table) {
  SQLite::Statement q(db, fmt::format("PRAGMA foreign_key_list(`{}`)", table.name));
  std::vector<std::pair<std::string, std::string>> present;  // (column, referenced table)
  while (q.executeStep())
    present.emplace_back(q.getColumn(3).getString(), q.getColumn(2).getString());
  for (const ForeignKeyDef& fk : table.foreignKeys) {
    if (std::find(present.begin(), present.end(), std::make_pair(fk.column, fk.refTable)) ==
        present.end()) {
      return false;
    }
  }
  return true;
}

void CreateMissingIndexes(SQLite::Database& db, const TableDef& table) {
  for (const IndexDef& index : table.indexes) {
    if (!Exists(db, "index", index.name)) db.exec(CreateIndexSQL(table, index));
  }
}

void CreateTable(SQLite::Database& db, const TableDef& table, bool withForeignKeys) {
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec(CreateTableSQL(table, withForeignKeys));
  CreateMissingIndexes(db, table);
  tx.commit();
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
common::Status CheckRowsKept(SQLite::Database& db, const TableDef& table,
                             const std::vector<StoredColumn>& stored) {
  const std::int64_t rows = CountOf(db, fmt::format("SELECT count(*) FROM `{}`", table.name));
  if (rows == 0) return {};
  for (const ColumnDef& c : table.columns) {
    if (!c.notNull || c.primaryKey()) continue;
    if (!Find(stored, c.name)) {
      if (c.defaultValue.empty()) {
        return common::Fail(fmt::format(
            "cannot rebuild table {}: new column {} is NOT NULL without a default and the table "
            "holds {} rows",
            table.name, c.name, rows));
      }
      continue;
    }
    const std::int64_t nulls = CountOf(
        db, fmt::format("SELECT count(*) FROM `{}` WHERE `{}` IS NULL", table.name, c.name));
    if (nulls > 0) {
      return common::Fail(fmt::format(
          "cannot rebuild table {}: column {} becomes NOT NULL and {} rows hold NULL in it",
          table.name, c.name, nulls));
    }
  }
  return {};
}

std::vector<std::string> ExtraIndexes(SQLite::Database& db, const TableDef& table) {
  std::vector<std::string> out;
  SQLite::Statement q(db,
                      "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = ? "
                      "AND sql IS NOT NULL");
  q.bind(1, table.name);
  while (q.executeStep()) {
    const std::string name = q.getColumn(0).getString();
    const bool known = std::any_of(table.indexes.begin(), table.indexes.end(),
                                   [&](const IndexDef& i) { return i.name == name; });
    if (!known) out.push_back(q.getColumn(1).getString());
  }
  return out;
}

std::int64_t Sequence(SQLite::Database& db, const std::string& table) {
  if (!Exists(db, "table", "sqlite_sequence")) return 0;
  SQLite::Statement q(db, "SELECT seq FROM sqlite_sequence WHERE name = ?");
  q.bind(1, table);
  return q.executeStep() ? q.getColumn(0).getInt64() : 0;
}

void RestoreSequence(SQLite::Database& db, const std::string& table, std::int64_t seq) {
  if (seq <= 0 || Sequence(db, table) >= seq) return;
  SQLite::Statement del(db, "DELETE FROM sqlite_sequence WHERE name = ?");
  del.bind(1, table);
  del.exec();
  SQLite::Statement ins(db, "INSERT INTO sqlite_sequence (name, seq) VALUES (?, ?)");
  ins.bind(1, table);
  ins.bind(2, seq);
  ins.exec();
}

// Renames the old table away (references from other tables stay on the
// name), creates the new one, copies the rows and drops the renamed old one.
void CopyInto(SQLite::Database& db, const TableDef& target, const std::vector<StoredColumn>& stored,
              bool withForeignKeys) {
  const std::string old = target.name + "__rebuild";
  std::string columns;
  for (const ColumnDef& c : target.columns) {
    if (!Find(stored, c.name)) continue;
    if (!columns.empty()) columns += ',';
    columns += fmt::format("`{}`", c.name);
  }
  const std::vector<std::string> extraIndexes = ExtraIndexes(db, target);
  const std::int64_t seq = Sequence(db, target.name);
  SQLite::Transaction tx(db, SQLite::TransactionBehavior::IMMEDIATE);
  db.exec(fmt::format("ALTER TABLE `{}` RENAME TO `{}`", target.name, old));
  db.exec(CreateTableSQL(target, withForeignKeys));
  db.exec(
      fmt::format("INSERT INTO `{}` ({}) SELECT {} FROM `{}`", target.name, columns, columns, old));
  db.exec(fmt::format("DROP TABLE `{}`", old));
  CreateMissingIndexes(db, target);
  for (const std::string& sql : extraIndexes) db.exec(sql);
  RestoreSequence(db, target.name, seq);
  tx.commit();
}

common::Status Rebuild(SQLite::Database& db, const TableDef& table,
                       const std::vector<StoredColumn>& stored, bool withForeignKeys) {
  if (auto kept = CheckRowsKept(db, table, stored); !kept) return kept;
  db.exec("PRAGMA legacy_alter_table = ON");
  try {
    CopyInto(db, RebuildTarget(table, stored), stored, withForeignKeys);
  } catch (...) {
    db.exec("PRAGMA legacy_alter_table = OFF");
    throw;
  }
  db.exec("PRAGMA legacy_alter_table = OFF");
  return {};
}

common::Status MigrateTable(SQLite::Database& db, const TableDef& table, bool withForeignKeys) {
  if (!Exists(db, "table", table.name)) {
    CreateTable(db, table, withForeignKeys);
    return {};
  }
  const std::vector<StoredColumn> stored = StoredColumns(db, table.name);
  bool rebuild = withForeignKeys && !HasForeignKeys(db, table);
  std::vector<const ColumnDef*> missing;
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
    if (auto s = Rebuild(db, table, stored, withForeignKeys); !s) return s;
  } else {
    for (const ColumnDef* c : missing) {
      db.exec(fmt::format("ALTER TABLE `{}` ADD {}", table.name, ColumnSQL(*c)));
    }
  }
  CreateMissingIndexes(db, table);
  return {};
}

}  // namespace

common::Status Migrate(SQLite::Database& db, const std::vector<TableDef>& tables,
                       bool withForeignKeys) {
  try {
    for (const TableDef& table : tables) {
      if (auto s = MigrateTable(db, table, withForeignKeys); !s) return s;
    }
  } catch (const SQLite::Exception& e) {
    return common::Fail(SqlError(e));
  }
  return {};
}

}  // namespace database
