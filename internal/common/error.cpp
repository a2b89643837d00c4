/*
 * Builds chains of errors in which a level holds its cause, and walks them from the outermost
 * inwards to join the texts or reach the root.
 */
#include "internal/common/error.h"

namespace common {

Error Error::Wrap(std::string_view prefix, Error cause) {
  Error e{std::string(prefix)};
  e.cause_ = std::make_shared<const Error>(std::move(cause));
  return e;
}

std::string Error::Message() const {
  std::string out = text_;
  for (const Error* c = cause_.get(); c != nullptr; c = c->cause_.get()) {
    out += ": ";
    out += c->text_;
  }
  return out;
}

const Error& Error::Root() const {
  const Error* e = this;
  while (e->cause_) e = e->cause_.get();
  return *e;
}

}  // namespace common
