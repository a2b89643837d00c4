/*
 * Packs stops into fixed-size rows plus one text buffer, and unpacks them on request. Adding a
 * stop appends its texts and notes where each ends; a text's start is the end of the one before
 * it, across rows too. Rows and buffer must therefore grow together and keep their order.
 */
#include "internal/database/import_batch.h"

namespace database {

void ImportBatch::Add(const models::FuelStop& stop) {
  Row row{stop.Date,     stop.Liters, stop.PricePerL, stop.TotalPrice, stop.TripLength,
          stop.Odometer, {}};
  // Must be in the order of the Text enum, whose values index textEnd.
  const std::string* texts[kTexts] = {&stop.StationName,     &stop.Location, &stop.FuelType,
                                      &stop.Currency,        &stop.Notes,    &stop.Vehicle.Name,
                                      &stop.Vehicle.FuelType};
  for (int t = 0; t < kTexts; ++t) {
    texts_ += *texts[t];
    row.textEnd[t] = static_cast<std::uint32_t>(texts_.size());
  }
  rows_.push_back(row);
}

// Texts "AB", "" and "XYZ" in the first row end at 2, 2 and 5, so the third is the 3 characters
// from 2. The view is valid until the next Add.
std::string_view ImportBatch::TextOf(std::size_t row, Text text) const {
  const std::uint32_t end = rows_[row].textEnd[text];
  std::uint32_t begin = 0;
  if (text > 0) {
    begin = rows_[row].textEnd[text - 1];
  } else if (row > 0) {
    begin = rows_[row - 1].textEnd[kTexts - 1];
  }
  return std::string_view(texts_).substr(begin, end - begin);
}

models::FuelStop ImportBatch::At(std::size_t i) const {
  const Row& row = rows_[i];
  models::FuelStop stop;
  stop.Date = row.date;
  stop.Liters = row.liters;
  stop.PricePerL = row.pricePerL;
  stop.TotalPrice = row.totalPrice;
  stop.TripLength = row.tripLength;
  stop.Odometer = row.odometer;
  stop.StationName = TextOf(i, kStation);
  stop.Location = TextOf(i, kLocation);
  stop.FuelType = TextOf(i, kFuelType);
  stop.Currency = TextOf(i, kCurrency);
  stop.Notes = TextOf(i, kNotes);
  stop.Vehicle.Name = TextOf(i, kVehicle);
  stop.Vehicle.FuelType = TextOf(i, kVehicleFuel);
  return stop;
}

}  // namespace database
