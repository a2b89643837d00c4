#include "internal/database/schema.h"

#include <fmt/format.h>

namespace database {
namespace {

// Stands in the type field, so ColumnSQL writes the full key clause right after the name.
// AUTOINCREMENT keeps SQLite from reusing the ids of deleted rows.
constexpr const char* kKey = "integer PRIMARY KEY AUTOINCREMENT";

// The default is SQL text and goes into the statement unchanged, so a text default carries its own
// quotes, as "\"EUR\"" does. Empty means no DEFAULT clause.
ColumnDef Col(std::string name, std::string type, bool notNull = false, std::string def = "") {
  return ColumnDef{std::move(name), std::move(type), notNull, std::move(def)};
}

// The last value of an index entry makes it unique, so two users cannot share a username or an
// email.
TableDef MakeUsers() {
  return TableDef{
      "users",
      {Col("id", kKey), Col("username", "text", true), Col("email", "text", true),
       Col("password_hash", "text", true), Col("base_currency", "text", true, "\"EUR\""),
       Col("created_at", "datetime"), Col("updated_at", "datetime")},
      {},
      {{"idx_users_username", "username", true}, {"idx_users_email", "email", true}}};
}

TableDef MakeVehicles() {
  return TableDef{"vehicles",
                  {Col("id", kKey), Col("user_id", "integer", true), Col("name", "text", true),
                   Col("make", "text"), Col("model", "text"), Col("year", "integer", false, "0"),
                   Col("license_plate", "text"), Col("fuel_type", "text"), Col("notes", "text"),
                   Col("is_active", "numeric", false, "true"), Col("created_at", "datetime"),
                   Col("updated_at", "datetime")},
                  {{"fk_users_vehicles", "user_id", "users", "id"}},
                  {{"idx_vehicles_user_id", "user_id", false}}};
}

// SQLite does not enforce the digits in decimal(10,3); they neither round nor limit the stored
// values.
TableDef MakeFuelStops() {
  return TableDef{
      "fuel_stops",
      {Col("id", kKey), Col("user_id", "integer", true), Col("vehicle_id", "integer", true),
       Col("date", "date", true), Col("station_name", "text", true), Col("location", "text", true),
       Col("fuel_type", "text", true), Col("liters", "decimal(10,3)", true),
       Col("price_per_l", "decimal(10,4)", true), Col("total_price", "decimal(10,2)", true),
       Col("currency", "text", true, "\"EUR\""), Col("odometer", "integer", false, "0"),
       Col("trip_length", "decimal(8,2)", false, "0"), Col("notes", "text"),
       Col("created_at", "datetime"), Col("updated_at", "datetime")},
      {{"fk_users_fuel_stops", "user_id", "users", "id"},
       {"fk_vehicles_fuel_stops", "vehicle_id", "vehicles", "id"}},
      {{"idx_fuel_stops_user_id", "user_id", false},
       {"idx_fuel_stops_vehicle_id", "vehicle_id", false}}};
}

template <typename F>
std::string JoinColumns(const TableDef& table, F&& piece,
                        bool (*admit)(const ColumnDef&) = nullptr) {
  std::string out;
  for (const ColumnDef& c : table.columns) {
    if (c.primaryKey() || (admit && !admit(c))) continue;
    if (!out.empty()) out += ',';
    out += piece(c);
  }
  return out;
}

}  // namespace

// The pointer leads into `columns` and is valid only while that list is unchanged; null means no
// such column.
const ColumnDef* TableDef::column(const std::string& column_name) const {
  for (const ColumnDef& c : columns) {
    if (c.name == column_name) return &c;
  }
  return nullptr;
}

const TableDef& UsersTable() {
  static const TableDef table = MakeUsers();
  return table;
}
const TableDef& VehiclesTable() {
  static const TableDef table = MakeVehicles();
  return table;
}
const TableDef& FuelStopsTable() {
  static const TableDef table = MakeFuelStops();
  return table;
}
// Referenced tables come first: vehicles points to users, and fuel_stops to both.
const std::vector<TableDef>& MainTables() {
  static const std::vector<TableDef> tables{UsersTable(), VehiclesTable(), FuelStopsTable()};
  return tables;
}

// Serves both CREATE TABLE and ALTER TABLE ADD, so a column is defined alike either way. The year
// column becomes `year` integer DEFAULT 0.
std::string ColumnSQL(const ColumnDef& c) {
  std::string sql = fmt::format("`{}` {}", c.name, c.type);
  if (c.notNull) sql += " NOT NULL";
  if (!c.defaultValue.empty()) sql += " DEFAULT " + c.defaultValue;
  return sql;
}

std::string CreateTableSQL(const TableDef& table, bool withForeignKeys,
                           const std::string& as_name) {
  std::string sql = fmt::format("CREATE TABLE `{}` (", as_name.empty() ? table.name : as_name);
  for (size_t i = 0; i < table.columns.size(); ++i) {
    if (i) sql += ',';
    sql += ColumnSQL(table.columns[i]);
  }
  // SQLite expects table constraints after all columns. The cascade takes effect only on
  // connections that enforce foreign keys.
  if (withForeignKeys) {
    for (const ForeignKeyDef& fk : table.foreignKeys) {
      sql +=
          fmt::format(",CONSTRAINT `{}` FOREIGN KEY (`{}`) REFERENCES `{}`(`{}`) ON DELETE CASCADE",
                      fk.name, fk.column, fk.refTable, fk.refColumn);
    }
  }
  return sql + ")";
}

std::string CreateIndexSQL(const TableDef& table, const IndexDef& index) {
  return fmt::format("CREATE {}INDEX `{}` ON `{}`(`{}`)", index.unique ? "UNIQUE " : "", index.name,
                     table.name, index.column);
}

// Unlike the insert and update lists, this one includes the key, which the record readers need.
std::string SelectList(const TableDef& table, bool queryFields) {
  if (!queryFields) return "*";
  std::string out;
  for (const ColumnDef& c : table.columns) {
    if (!out.empty()) out += ',';
    out += fmt::format("`{}`.`{}`", table.name, c.name);
  }
  return out;
}

std::string InsertColumns(const TableDef& table) {
  return JoinColumns(table, [](const ColumnDef& c) { return fmt::format("`{}`", c.name); });
}

std::string InsertPlaceholders(const TableDef& table) {
  return JoinColumns(table, [](const ColumnDef&) { return std::string("?"); });
}

bool WrittenByUpdates(const ColumnDef& c) {
  return !c.primaryKey() && c.name != "user_id" && c.name != "created_at";
}

std::string UpdateAssignments(const TableDef& table) {
  return JoinColumns(
      table, [](const ColumnDef& c) { return fmt::format("`{}`=?", c.name); }, WrittenByUpdates);
}

}  // namespace database
