// Number and date texts of the dashboard, formatted into stack buffers so a
// long table costs no allocation per row.
#pragma once

#include <cstdio>
#include <string_view>

#include "internal/common/time.h"

namespace pages::format {

// printf's "%.Nf": rounded from the exact binary value, ties to even.
class Fixed {
 public:
  Fixed(double value, int decimals) {
    set(std::snprintf(buf_, sizeof buf_, "%.*f", decimals, value));
  }
  std::string_view view() const { return {buf_, len_}; }

 protected:
  Fixed() = default;
  void set(int n) {
    len_ = n < 0 ? 0 : (static_cast<std::size_t>(n) < sizeof buf_ ? n : sizeof buf_ - 1);
  }
  char buf_[352];  // the longest "%.3f" of a double fits
  std::size_t len_ = 0;
};

// "%d"
class Integer : public Fixed {
 public:
  explicit Integer(long long value) { set(std::snprintf(buf_, sizeof buf_, "%lld", value)); }
};

// "Mar 7, 2024": month abbreviation, day without leading zero, four-digit year.
class ShortDate : public Fixed {
 public:
  explicit ShortDate(const common::Time& t) {
    const common::Civil c = common::ToCivil(t);
    const std::string_view month = common::MonthAbbrev(c.month);
    set(std::snprintf(buf_, sizeof buf_, "%.*s %d, %04d", static_cast<int>(month.size()),
                      month.data(), c.day, c.year));
  }
};

// "07:05": 24-hour clock time.
class ClockTime : public Fixed {
 public:
  explicit ClockTime(const common::Time& t) {
    const common::Civil c = common::ToCivil(t);
    set(std::snprintf(buf_, sizeof buf_, "%02d:%02d", c.hour, c.minute));
  }
};

}  // namespace pages::format
