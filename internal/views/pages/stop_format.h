// Number and date texts of the dashboard, formatted into stack buffers so a
// long table costs no allocation per row.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <string_view>
#include <system_error>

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
  // std::to_chars gives printf's text without its parsing and locking, which
  // cost more than the digits in a long table; false when it does not fit.
  template <class... Args>
  bool convert(Args... args) {
    const auto [end, ec] = std::to_chars(buf_, buf_ + sizeof buf_ - 1, args...);
    if (ec != std::errc()) return false;
    len_ = static_cast<std::size_t>(end - buf_);
    return true;
  }
  // printf's "%0<width>d" of 0..9999, appended; false for other values.
  bool digits(int value, int width) {
    if (value < 0 || value > 9999 || len_ + 4 >= sizeof buf_) return false;
    char tmp[4];
    int n = 0;
    do {
      tmp[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    for (int i = n; i < width; ++i) buf_[len_++] = '0';
    while (n > 0) buf_[len_++] = tmp[--n];
    return true;
  }
  void append(std::string_view text) {
    const std::size_t n = std::min(text.size(), sizeof buf_ - 1 - len_);
    std::copy_n(text.data(), n, buf_ + len_);
    len_ += n;
  }

 private:
  char buf_[352];  // the longest "%.3f" of a double fits
  std::size_t len_ = 0;
};

// "%.Nf": rounded from the exact binary value, ties to even.
class Fixed : public StackText {
 public:
  Fixed(double value, int decimals) {
    if (!convert(value, std::chars_format::fixed, decimals)) print("%.*f", decimals, value);
  }
};

// "%d"
class Integer : public StackText {
 public:
  explicit Integer(long long value) {
    if (!convert(value)) print("%lld", value);
  }
};

// "Mar 7, 2024": month abbreviation, day without leading zero, four-digit year.
class ShortDate : public StackText {
 public:
  explicit ShortDate(const common::Time& t) {
    const common::Civil c = common::ToCivil(t);
    const std::string_view month = common::MonthAbbrev(c.month);
    append(month);
    append(" ");
    if (digits(c.day, 1) && (append(", "), digits(c.year, 4))) return;
    print("%.*s %d, %04d", static_cast<int>(month.size()), month.data(), c.day, c.year);
  }
};

// "07:05": 24-hour clock time.
class ClockTime : public StackText {
 public:
  explicit ClockTime(const common::Time& t) {
    const common::Civil c = common::ToCivil(t);
    if (digits(c.hour, 2) && (append(":"), digits(c.minute, 2))) return;
    print("%02d:%02d", c.hour, c.minute);
  }
};

}  // namespace pages::format
