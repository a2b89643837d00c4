// Upper bounds of a fuel stop's numbers, for the forms and JSON bodies of
// both programs. They lie far beyond any real refuelling and keep the sums
// over many stops far from the largest double.
#pragma once

#include <cstdint>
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

}  // namespace models
