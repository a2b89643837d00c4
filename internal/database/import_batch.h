// The fuel stops of an import, checked and held until they are stored in one
// transaction. A file at the size limit holds a quarter of a million stops,
// so each is kept compactly: its numbers and date, and its texts packed into
// one buffer shared by all.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "internal/common/time.h"
#include "internal/models/models.h"

namespace database {

class ImportBatch {
 public:
  // Keeps the stop's date, numbers and texts, and its vehicle's name and fuel
  // type (the vehicle it names); nothing else.
  void Add(const models::FuelStop& stop);
  std::size_t Size() const { return rows_.size(); }
  // The stop as it was added, with no ids and no times.
  models::FuelStop At(std::size_t i) const;

 private:
  enum Text { kStation, kLocation, kFuelType, kCurrency, kNotes, kVehicle, kVehicleFuel, kTexts };
  struct Row {
    common::Time date;
    double liters, pricePerL, totalPrice, tripLength;
    std::int64_t odometer;
    std::array<std::uint32_t, kTexts> textEnd;  // where each text ends in texts_
  };
  std::string_view TextOf(std::size_t row, Text text) const;

  std::vector<Row> rows_;
  std::string texts_;
};

}  // namespace database
