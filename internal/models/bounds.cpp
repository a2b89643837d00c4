/*
 * Compares a stop's numbers and a record's texts with their limits, returning a failure that names
 * the first one out of range, or success.
 */
#include "internal/models/bounds.h"

#include <fmt/format.h>

namespace models {
namespace {

// The range includes both ends: with bound 10000, both 10000 and -10000 pass, while 10000.5 fails.
common::Status Within(double value, double bound, std::string_view name) {
  if (value > bound) return common::Fail(fmt::format("{} cannot exceed {:.0f}", name, bound));
  if (value < -bound) return common::Fail(fmt::format("{} cannot be below -{:.0f}", name, bound));
  return {};
}

}  // namespace

common::Status CheckStopBounds(const StopNumbers& n, const StopNumberNames& names) {
  if (auto s = Within(n.liters, kMaxLiters, names.liters); !s) return s;
  if (auto s = Within(n.pricePerL, kMaxPricePerL, names.pricePerL); !s) return s;
  if (auto s = Within(n.totalPrice, kMaxTotalPrice, names.totalPrice); !s) return s;
  // Both bounds are exact in a double, and so is every odometer within them.
  if (auto s = Within(static_cast<double>(n.odometer), static_cast<double>(kMaxOdometer),
                      names.odometer);
      !s)
    return s;
  return Within(n.tripLength, kMaxTripLength, names.tripLength);
}

common::Status CheckTextBounds(std::initializer_list<BoundedText> texts) {
  for (const BoundedText& t : texts) {
    // size() counts bytes, so 128 two-byte UTF-8 letters make 256 and fail a bound of 255.
    if (t.value.size() > t.bound) {
      return common::Fail(fmt::format("{} cannot be longer than {} characters", t.name, t.bound));
    }
  }
  // Also reached for an empty list.
  return {};
}

}  // namespace models
