/*
 * Converts between models and database rows, and builds the SQL text from table descriptions. The
 * argument lists carry no column names, so they must follow the column order of their table,
 * without the primary key. Reading goes by column name instead and doesn't depend on order.
 */
#include "internal/database/records.h"

#include <fmt/format.h>

namespace database {

std::vector<Arg> UserArgs(const models::User& u) {
  return {u.Username, u.Email, Secret(u.PasswordHash), u.BaseCurrency, u.CreatedAt, u.UpdatedAt};
}

// A new column needs its value at the same place here as in the table description; otherwise later
// values land in the wrong columns.
std::vector<Arg> VehicleArgs(const models::Vehicle& v) {
  return {v.UserID,   v.Name,  v.Make,     v.Model,     v.Year,     v.LicensePlate,
          v.FuelType, v.Notes, v.IsActive, v.CreatedAt, v.UpdatedAt};
}

std::vector<Arg> FuelStopArgs(const models::FuelStop& s) {
  return {s.UserID,   s.VehicleID,  s.Date,      s.StationName, s.Location,
          s.FuelType, s.Liters,     s.PricePerL, s.TotalPrice,  s.Currency,
          s.Odometer, s.TripLength, s.Notes,     s.CreatedAt,   s.UpdatedAt};
}

models::User ReadUser(const Row& r) {
  models::User u;
  u.ID = r.Id("id");
  u.Username = r.Text("username");
  u.Email = r.Text("email");
  u.PasswordHash = r.Text("password_hash");
  u.BaseCurrency = r.Text("base_currency");
  u.CreatedAt = r.Time("created_at");
  u.UpdatedAt = r.Time("updated_at");
  return u;
}

models::Vehicle ReadVehicle(const Row& r) {
  models::Vehicle v;
  v.ID = r.Id("id");
  v.UserID = r.Id("user_id");
  v.Name = r.Text("name");
  v.Make = r.Text("make");
  v.Model = r.Text("model");
  v.Year = r.Int("year");
  v.LicensePlate = r.Text("license_plate");
  v.FuelType = r.Text("fuel_type");
  v.Notes = r.Text("notes");
  v.IsActive = r.Bool("is_active");
  v.CreatedAt = r.Time("created_at");
  v.UpdatedAt = r.Time("updated_at");
  return v;
}

// Fills in VehicleID but leaves Vehicle at its defaults; loading that is up to the caller.
models::FuelStop ReadFuelStop(const Row& r) {
  models::FuelStop s;
  s.ID = r.Id("id");
  s.UserID = r.Id("user_id");
  s.VehicleID = r.Id("vehicle_id");
  s.Date = r.Time("date");
  s.StationName = r.Text("station_name");
  s.Location = r.Text("location");
  s.FuelType = r.Text("fuel_type");
  s.Liters = r.Float("liters");
  s.PricePerL = r.Float("price_per_l");
  s.TotalPrice = r.Float("total_price");
  s.Currency = r.Text("currency");
  s.Odometer = r.Int("odometer");
  s.TripLength = r.Float("trip_length");
  s.Notes = r.Text("notes");
  s.CreatedAt = r.Time("created_at");
  s.UpdatedAt = r.Time("updated_at");
  return s;
}

// Ends in a space, so callers can append their WHERE directly.
std::string SelectFrom(const TableDef& table, const EngineOptions& options) {
  return fmt::format("SELECT {} FROM `{}` ", SelectList(table, options.queryFields), table.name);
}

std::string InsertInto(const TableDef& table) {
  return fmt::format("INSERT INTO `{}` ({}) VALUES ({})", table.name, InsertColumns(table),
                     InsertPlaceholders(table));
}

// The last two marks are the id and the owner, which UpdateOwnRowArgs appends in that order.
std::string UpdateOwnRow(const TableDef& table) {
  return fmt::format("UPDATE `{}` SET {} WHERE id = ? AND user_id = ?", table.name,
                     UpdateAssignments(table));
}

// Takes the full insert list and picks the values an update writes. With columns id, a, b, c,
// where updates leave b alone, the row {a, b, c} becomes a, c, id, userID.
std::vector<Arg> UpdateOwnRowArgs(const TableDef& table, const std::vector<Arg>& row, models::Id id,
                                  models::Id userID) {
  std::vector<Arg> args;
  std::size_t next = 0;
  for (const ColumnDef& c : table.columns) {
    if (c.primaryKey()) continue;
    if (WrittenByUpdates(c)) args.push_back(row.at(next));
    // Also advances past a value that isn't written, since `row` holds one for each column but the
    // primary key.
    ++next;
  }
  args.emplace_back(id);
  args.emplace_back(userID);
  return args;
}

}  // namespace database
