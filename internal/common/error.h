// Errors that keep their cause, and the Result type every module returns.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace common {

// An error text with an optional wrapped cause. The full text reads
// "prefix: cause", as Go's fmt.Errorf("prefix: %w") would write it.
class Error {
 public:
  Error() = default;
  explicit Error(std::string text, int code = 0) : text_(std::move(text)), code_(code) {}

  // Wraps `cause` under a lower-case context prefix.
  static Error Wrap(std::string_view prefix, Error cause);

  // The whole text, prefix and causes included.
  std::string Message() const;
  // This level's own text (the prefix when wrapped).
  const std::string& Text() const { return text_; }
  // The wrapped error, or nullptr.
  const Error* Cause() const { return cause_.get(); }
  // The innermost error of the chain.
  const Error& Root() const;
  // A numeric tag of the root error (an SQLite extended result code, say); 0 when none.
  int Code() const { return Root().code_; }

 private:
  std::string text_;
  int code_ = 0;
  std::shared_ptr<const Error> cause_;
};

template <typename T>
using Result = tl::expected<T, Error>;
using Status = tl::expected<void, Error>;

inline tl::unexpected<Error> Fail(std::string text, int code = 0) {
  return tl::unexpected<Error>(Error(std::move(text), code));
}
inline tl::unexpected<Error> Fail(Error err) { return tl::unexpected<Error>(std::move(err)); }
inline tl::unexpected<Error> Wrap(std::string_view prefix, Error cause) {
  return tl::unexpected<Error>(Error::Wrap(prefix, std::move(cause)));
}

}  // namespace common
