// Upper bounds of what a user may store, for every way in of both programs
// (forms, JSON bodies, the CSV import). The numbers' bounds lie far beyond any
// real refuelling and keep the sums over many stops far from the largest
// double; the texts' bounds lie far beyond any real entry and keep one
// user's rows from making pages of hundreds of megabytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "internal/common/error.h"

namespace models {

inline constexpr double kMaxLiters = 10'000;
inline constexpr double kMaxPricePerL = 10'000;
inline constexpr double kMaxTotalPrice = 10'000'000;
inline constexpr std::int64_t kMaxOdometer = 100'000'000;
inline constexpr double kMaxTripLength = 100'000;

// The five numbers of a stop, from any record that holds them under the
// names of FuelStop.
struct StopNumbers {
  double liters = 0;
  double pricePerL = 0;
  double totalPrice = 0;
  std::int64_t odometer = 0;
  double tripLength = 0;

  template <typename Record>
  static StopNumbers Of(const Record& r) {
    return {r.Liters, r.PricePerL, r.TotalPrice, r.Odometer, r.TripLength};
  }
};

// The names of the five numbers in the words of the caller's messages.
struct StopNumberNames {
  std::string_view liters, pricePerL, totalPrice, odometer, tripLength;
};

// The numbers under their JSON keys (which classic's form keys share).
inline constexpr StopNumberNames kStopJsonNames{"liters", "price_per_l", "total_price", "odometer",
                                                "trip_length"};

// "<name> cannot exceed <bound>", or "<name> cannot be below -<bound>", for
// the first number out of its bounds, in the order above.
common::Status CheckStopBounds(const StopNumbers& numbers, const StopNumberNames& names);

// Longest texts, in bytes of UTF-8 (after trimming where the field is trimmed).
inline constexpr std::size_t kMaxLineBytes = 255;  // any one-line text without a bound below
inline constexpr std::size_t kMaxStopNotesBytes = 10'000;  // a stop's notes from a form or a file
inline constexpr std::size_t kMaxApiNotesBytes = 500;      // a stop's notes from the JSON API
inline constexpr std::size_t kMaxVehicleNotesBytes = 500;
inline constexpr std::size_t kMaxPlateBytes = 20;
inline constexpr std::size_t kMaxUsernameBytes = 50;
inline constexpr std::size_t kMaxEmailBytes = 255;
inline constexpr std::size_t kMaxPasswordBytes = 128;

// One text with its bound, under the name the caller's messages give it.
struct BoundedText {
  std::string_view name;
  std::string_view value;
  std::size_t bound = kMaxLineBytes;
};

// "<name> cannot be longer than <bound> characters" for the first text
// longer than its bound, in the order given.
common::Status CheckTextBounds(std::initializer_list<BoundedText> texts);

// The names of a stop's texts in the words of the caller's messages.
struct StopTextNames {
  std::string_view stationName, location, fuelType, currency, notes;
};

// The texts under their JSON keys (which classic's form keys share).
inline constexpr StopTextNames kStopJsonTextNames{"station_name", "location", "fuel_type",
                                                  "currency", "notes"};

// CheckTextBounds over the texts of any record that holds them under the
// names of FuelStop: one-line texts to kMaxLineBytes, the notes to `notesBound`.
template <typename Record>
common::Status CheckStopTexts(const Record& r, const StopTextNames& names, std::size_t notesBound) {
  return CheckTextBounds({{names.stationName, r.StationName},
                          {names.location, r.Location},
                          {names.fuelType, r.FuelType},
                          {names.currency, r.Currency},
                          {names.notes, r.Notes, notesBound}});
}

}  // namespace models
