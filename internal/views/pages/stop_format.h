// Number and date texts of the dashboard, formatted into stack buffers so a
// long table costs no allocation per row.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string_view>

#include "internal/common/time.h"

namespace pages::format {

// A short text formatted with printf rules into a buffer of its own.
class StackText {
 public:
  std::string_view view() const { return {buf_, len_}; }

 protected:
  template <class... Args>
  void print(const char* pattern, Args... args) {
    const int n = std::snprintf(buf_, sizeof buf_, pattern, args...);
    len_ = n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof buf_ - 1);
  }

 private:
  char buf_[352];  // the longest "%.3f" of a double fits
  std::size_t len_ = 0;
};

// "%.Nf": rounded from the exact binary value, ties to even.
class Fixed : public StackText {
 public:
  Fixed(double value, int decimals) { print("%.*f", decimals, value); }
};

// "%d"
class Integer : public StackText {
 public:
  explicit Integer(long long value) { print("%lld", value); }
};

// "Mar 7, 2024": month abbreviation, day without leading zero, four-digit year.
class ShortDate : public StackText {
 public:
  explicit ShortDate(const common::Time& t) {
    const common::Civil c = common::ToCivil(t);
    const std::string_view month = common::MonthAbbrev(c.month);
    print("%.*s %d, %04d", static_cast<int>(month.size()), month.data(), c.day, c.year);
  }
};

// "07:05": 24-hour clock time.
class ClockTime : public StackText {
 public:
  explicit ClockTime(const common::Time& t) {
    const common::Civil c = common::ToCivil(t);
    print("%02d:%02d", c.hour, c.minute);
  }
};

}  // namespace pages::format
