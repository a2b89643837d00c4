// Temporary answers for the handlers not written yet. Whoever writes one
// moves it out of this file into the handler's own file.
#include "internal/handlers/handler.h"

namespace handlers {
namespace {
[[maybe_unused]] void NotImplemented(Response& w) { Error(w, "Not implemented", 501); }
}  // namespace

}  // namespace handlers
