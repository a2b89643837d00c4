// The checks of a new fuel stop, the paging figures of the list and the
// summary of the statistics.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string_view>

#include "internal/handlers/api.h"
#include "internal/models/bounds.h"

namespace handlers {
namespace {

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 1000;

// A decimal integer with an optional sign that fits 64 bits.
bool ParseDecimal(std::string_view text, std::int64_t& out) {
  // std::from_chars reads a minus but no plus, so the plus is removed here. Without the second
  // check "+-5" would be read as -5.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return false;
  }
  if (text.empty()) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // The whole text must be used up: "12x" stops early and is refused, and a number too large for
  // 64 bits comes back as an error.
  return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

common::Status validateAPIFuelStopRequest(const APIFuelStopRequest& req) {
  if (req.VehicleID == 0) return common::Fail("vehicle_id is required");
  if (req.Date.empty()) return common::Fail("date is required");
  if (req.StationName.empty() && req.Location.empty()) {
    return common::Fail("station_name or location is required");
  }
  if (req.FuelType.empty()) return common::Fail("fuel_type is required");
  // Written as a negated comparison so that NaN is refused too; `Liters <= 0` would be false for
  // it and let it through.
  if (!(req.Liters > 0)) return common::Fail("liters must be greater than 0");
  if (!(req.PricePerL > 0)) return common::Fail("price_per_l must be greater than 0");
  if (!(req.TotalPrice > 0)) return common::Fail("total_price must be greater than 0");
  if (req.Odometer < 0) return common::Fail("odometer cannot be negative");
  if (req.TripLength < 0) return common::Fail("trip_length cannot be negative");
  if (auto s = models::CheckStopTexts(req, models::kStopJsonTextNames, models::kMaxApiNotesBytes);
      !s) {
    return s;
  }
  return models::CheckStopBounds(models::StopNumbers::Of(req), models::kStopJsonNames);
}

std::int64_t ParseLimit(std::string_view text) {
  std::int64_t limit = 0;
  // A value out of range is not clamped: "1001" gives 50, not 1000.
  if (!ParseDecimal(text, limit) || limit < 1 || limit > kMaxLimit) return kDefaultLimit;
  return limit;
}

std::int64_t ParseOffset(std::string_view text) {
  std::int64_t offset = 0;
  if (!ParseDecimal(text, offset) || offset < 0) return 0;
  return offset;
}

PageWindow ComputePage(std::size_t total, std::int64_t limit, std::int64_t offset) {
  // The limit divides below, so it must be at least 1 whatever the caller passes.
  limit = std::max<std::int64_t>(limit, 1);
  offset = std::max<std::int64_t>(offset, 0);
  const auto ulimit = static_cast<std::uint64_t>(limit);
  const auto uoffset = static_cast<std::uint64_t>(offset);
  PageWindow page;
  // Capping begin at total keeps `total - page.begin` from wrapping around. For 120 items, limit
  // 50 and offset 100, the page is 100 to 120, the third of three, with nothing more to come.
  page.begin = static_cast<std::size_t>(std::min<std::uint64_t>(uoffset, total));
  page.end =
      page.begin + static_cast<std::size_t>(std::min<std::uint64_t>(ulimit, total - page.begin));
  // offset + page length < total, without forming a sum that could overflow.
  page.hasMore = uoffset < total && page.end < total;
  const std::int64_t before = offset / limit;
  // Only the largest offset with a limit of 1 reaches this maximum, where adding one would
  // overflow.
  page.currentPage = before == std::numeric_limits<std::int64_t>::max() ? before : before + 1;
  // Rounds up through the remainder, as `total + limit - 1` could overflow: 120 items at 50 make 2
  // full pages and a third. No items make 0 pages, although currentPage is still 1.
  page.totalPages = static_cast<std::int64_t>(total / ulimit + (total % ulimit != 0 ? 1 : 0));
  return page;
}

StatsSummary calculateStatsSummary(const models::FuelStopStats& stats) {
  StatsSummary summary;
  // Without stops the two texts stay empty and the figures zero; "N/A" appears only once there is
  // a stop.
  if (stats.TotalStops <= 0) return summary;
  summary.CostPerKm = 0;
  summary.FuelEfficiency = stats.AverageConsumption;
  summary.MonthlyAverage = stats.TotalSpent / 12;
  // Derived from the monthly figure: 1200 spent gives 100 a month and about 23.1 a week.
  summary.WeeklyAverage = summary.MonthlyAverage / 4.33;
  summary.MostUsedStation = "N/A";
  summary.PreferredFuel = "N/A";
  return summary;
}

}  // namespace handlers
