// Time layouts written with the reference time Mon Jan 2 15:04:05 MST 2006.
#include <cstdlib>

#include <fmt/format.h>

#include "classic/template/node.h"

namespace tmpl {
namespace {

// Writes a time by a layout in which parts of the reference time stand for fields. FormatTime goes
// through the layout from left to right, replaces a token it knows by the matching text and copies
// other characters as they are. The name tables, the offset writer and the day-of-year count
// supply the texts. A longer token has to be tried before a shorter one that it begins with, so
// the order of the tests is part of the behavior.
constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                   "May",       "June",     "July",     "August",
                                   "September", "October",  "November", "December"};
constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

bool At(std::string_view s, size_t i, std::string_view token) {
  // compare() cuts the length at the end of `s`, so a token that is cut off there does not match.
  // `i` must not exceed s.size().
  return s.compare(i, token.size(), token) == 0;
}

std::string Offset(std::int32_t offset, bool colon, bool seconds = false) {
  const char sign = offset < 0 ? '-' : '+';
  // The sign is split off first, so that it is not repeated in the minutes: -12600 seconds gives 3
  // and 30, written "-03:30".
  const int a = std::abs(offset);
  const char* sep = colon ? ":" : "";
  std::string out = fmt::format("{}{:02}{}{:02}", sign, a / 3600, sep, a / 60 % 60);
  if (seconds) out += fmt::format("{}{:02}", sep, a % 60);
  return out;
}

}  // namespace

const char* MonthName(int month) {
  // Months count from 1, the table from 0; `month` must be 1 to 12.
  return kMonths[month - 1];
}

const char* DayName(int weekday) {
  return kDays[weekday];
}

int YearDay(const common::Civil& c) {
  const auto day = common::FromCivil(c.year, c.month, c.day).unix;
  // Both values are midnights in seconds. For 1 March 2024 they lie 60 days apart, which gives day
  // 61.
  return static_cast<int>((day - common::FromCivil(c.year, 1, 1).unix) / 86400 + 1);
}

namespace {}  // namespace

std::string FormatTime(const common::Time& t, std::string_view layout) {
  const common::Civil c = common::ToCivil(t);
  // Hours 0 and 12 both show as 12, and 13 shows as 1.
  const int hour12 = c.hour % 12 == 0 ? 12 : c.hour % 12;
  std::string out;
  for (size_t i = 0; i < layout.size();) {
    // A match also moves `i`, so the chain below must stop at its first success, as || does.
    auto take = [&](std::string_view token, const std::string& text) {
      if (!At(layout, i, token)) return false;
      out += text;
      i += token.size();
      return true;
    };
    // "Jan" and "Mon" followed by a lower-case letter are words, not tokens.
    const bool word =
        i + 3 < layout.size() && std::islower(static_cast<unsigned char>(layout[i + 3]));
    const int yday = YearDay(c);
    // "2006" comes before "2", "15" before "1" and "-07:00" before "-07". For "_2006" just the "_"
    // is taken, or else "_2" would swallow the first digit of the year.
    if (take("January", kMonths[c.month - 1]) ||
        (!word && take("Jan", std::string(kMonths[c.month - 1], 3))) ||
        take("Monday", kDays[c.weekday]) ||
        (!word && take("Mon", std::string(kDays[c.weekday], 3))) ||
        take("MST", t.offset == 0 ? "UTC" : Offset(t.offset, false)) ||
        take("2006", fmt::format("{:04}", c.year)) || take("002", fmt::format("{:03}", yday)) ||
        take("01", fmt::format("{:02}", c.month)) || take("02", fmt::format("{:02}", c.day)) ||
        take("__2", fmt::format("{:>3}", yday)) || (At(layout, i, "_2006") && take("_", "_")) ||
        take("_2", fmt::format("{:>2}", c.day)) || take("06", fmt::format("{:02}", c.year % 100)) ||
        take("15", fmt::format("{:02}", c.hour)) || take("03", fmt::format("{:02}", hour12)) ||
        take("04", fmt::format("{:02}", c.minute)) || take("05", fmt::format("{:02}", c.second)) ||
        take("PM", c.hour < 12 ? "AM" : "PM") || take("pm", c.hour < 12 ? "am" : "pm") ||
        take("Z07:00:00", t.offset == 0 ? "Z" : Offset(t.offset, true, true)) ||
        take("Z070000", t.offset == 0 ? "Z" : Offset(t.offset, false, true)) ||
        take("Z07:00", t.offset == 0 ? "Z" : Offset(t.offset, true)) ||
        take("Z0700", t.offset == 0 ? "Z" : Offset(t.offset, false)) ||
        take("Z07", t.offset == 0 ? "Z" : Offset(t.offset, false).substr(0, 3)) ||
        take("-07:00:00", Offset(t.offset, true, true)) ||
        take("-070000", Offset(t.offset, false, true)) || take("-07:00", Offset(t.offset, true)) ||
        take("-0700", Offset(t.offset, false)) ||
        take("-07", Offset(t.offset, false).substr(0, 3)) || take("1", std::to_string(c.month)) ||
        take("2", std::to_string(c.day)) || take("3", std::to_string(hour12)) ||
        take("4", std::to_string(c.minute)) || take("5", std::to_string(c.second))) {
      continue;
    }
    // Fractional seconds: ".000" keeps the digits, ".999" trims trailing zeros.
    if ((layout[i] == '.' || layout[i] == ',') && i + 1 < layout.size() &&
        (layout[i + 1] == '0' || layout[i + 1] == '9')) {
      const char digit = layout[i + 1];
      size_t j = i + 1;
      while (j < layout.size() && layout[j] == digit) ++j;
      // A run followed by another digit is no fraction: in "04.05" the '.' is copied and "05" then
      // gives the seconds.
      if (j == layout.size() || !std::isdigit(static_cast<unsigned char>(layout[j]))) {
        // With 120000000 nanoseconds ".000" gives ".120" and ".999" gives ".12"; with zero, ".999"
        // drops the separator too.
        std::string frac = fmt::format("{:09}", c.nanos).substr(0, j - i - 1);
        if (digit == '9') {
          while (!frac.empty() && frac.back() == '0') frac.pop_back();
          if (!frac.empty()) out += layout[i] + frac;
        } else {
          out += layout[i] + frac;
        }
        i = j;
        continue;
      }
    }
    out += layout[i++];
  }
  return out;
}

}  // namespace tmpl
