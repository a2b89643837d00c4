// Row <-> record mapping: values bound in the tables' column order (key
// left out), records read back by column name.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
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

// "WHERE `table`.`id` IN (?,..) AND user_id = ? " with the values of `ids`
// and `userID` appended to `args`. The list is padded with the id 0, which no
// row has, to a power of two, so that few statement texts come out.
std::string IdsOfUserWhere(std::string_view table, std::span<const models::Id> ids,
                           models::Id userID, std::vector<Arg>& args);

// The records of `found` in the order of `ids`; ids not found are left out.
template <typename Record>
std::vector<Record> InOrderOf(std::span<const models::Id> ids, std::vector<Record> found) {
  std::unordered_map<models::Id, std::size_t> at;
  for (std::size_t i = 0; i < found.size(); ++i) at.emplace(found[i].ID, i);
  std::vector<Record> ordered;
  ordered.reserve(found.size());
  for (const models::Id id : ids) {
    if (auto it = at.find(id); it != at.end()) {
      ordered.push_back(std::move(found[it->second]));
      at.erase(it);  // an id given twice comes once
    }
  }
  return ordered;
}

}  // namespace database
