// Table descriptions as data: the DDL, the migration and the column lists of
// the queries all come from them. Another program can pass its own table set.
#pragma once

#include <string>
#include <vector>

namespace database {

struct ColumnDef {
  std::string name;
  std::string type;  // declared type, "integer PRIMARY KEY AUTOINCREMENT" for the key
  bool notNull = false;
  std::string defaultValue;  // as written after DEFAULT; empty for none

  bool primaryKey() const { return type.find("PRIMARY KEY") != std::string::npos; }
};

struct IndexDef {
  std::string name;
  std::string column;
  bool unique = false;
};

struct ForeignKeyDef {
  std::string name;
  std::string column;
  std::string refTable;
  std::string refColumn;
};

struct TableDef {
  std::string name;
  std::vector<ColumnDef> columns;
  std::vector<ForeignKeyDef> foreignKeys;
  std::vector<IndexDef> indexes;

  const ColumnDef* column(const std::string& column_name) const;
};

// users, vehicles, fuel_stops, in creation order.
const std::vector<TableDef>& MainTables();
const TableDef& UsersTable();
const TableDef& VehiclesTable();
const TableDef& FuelStopsTable();

// "`name` type NOT NULL DEFAULT x".
std::string ColumnSQL(const ColumnDef& column);
// CREATE TABLE with its columns, then the named foreign keys unless left out.
std::string CreateTableSQL(const TableDef& table, bool withForeignKeys,
                           const std::string& as_name = "");
std::string CreateIndexSQL(const TableDef& table, const IndexDef& index);

// "`t`.`a`,`t`.`b`,..." with QueryFields, else "*".
std::string SelectList(const TableDef& table, bool queryFields);
// Every column but the key: "`a`,`b`" and the matching "?,?".
std::string InsertColumns(const TableDef& table);
std::string InsertPlaceholders(const TableDef& table);
// Whether an update of a row writes this column: not the key, not user_id
// (the owner, which the update's condition matches) and not created_at.
bool WrittenByUpdates(const ColumnDef& column);
// "`a`=?,`b`=?" for every column that WrittenByUpdates admits.
std::string UpdateAssignments(const TableDef& table);

}  // namespace database
