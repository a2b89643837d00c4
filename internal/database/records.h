// Row <-> record mapping: values bound in the tables' column order (key
// left out), records read back by column name.
#pragma once

#include <string>
#include <vector>

#include "internal/database/engine.h"
#include "internal/database/schema.h"
#include "internal/models/models.h"

namespace database {

std::vector<Arg> UserArgs(const models::User& user);  // password_hash as a secret
std::vector<Arg> VehicleArgs(const models::Vehicle& vehicle);
std::vector<Arg> FuelStopArgs(const models::FuelStop& stop);

models::User ReadUser(const Row& row);
models::Vehicle ReadVehicle(const Row& row);
models::FuelStop ReadFuelStop(const Row& row);  // without its vehicle

// "SELECT <columns or *> FROM `table` ".
std::string SelectFrom(const TableDef& table, const EngineOptions& options);
// "INSERT INTO `table` (<columns>) VALUES (<placeholders>)".
std::string InsertInto(const TableDef& table);
// "UPDATE `table` SET <columns>=? WHERE id = ? AND user_id = ?", writing the
// columns of UpdateAssignments: the owner and the creation time stay as stored.
std::string UpdateOwnRow(const TableDef& table);
// Of `row` (values in InsertInto's order) those of UpdateOwnRow's columns,
// then the row's id and owner for its condition.
std::vector<Arg> UpdateOwnRowArgs(const TableDef& table, const std::vector<Arg>& row, models::Id id,
                                  models::Id userID);

// The WHERE clause of a user's last fill-up (bound: the user id): the newest
// date, of equal dates the smaller id. The id is picked first, as sorting ids
// and dates costs half of sorting whole rows; the row is then read by its key.
inline constexpr const char* kLastFillupWhere =
    "WHERE `fuel_stops`.`id` = (SELECT id FROM `fuel_stops` WHERE user_id = ? "
    "ORDER BY date DESC,id LIMIT 1)";

}  // namespace database
