// Writing a page view into the response.
#pragma once

#include "internal/handlers/web.h"
#include "internal/views/components/frame.h"
#include "internal/views/components/furniture.h"

namespace handlers {

// Sets Content-Type "text/html" and renders `page` into the body for the
// request's context. A failure is logged as "Error rendering template: %v"
// and answered 500 "Internal server error".
void RenderPage(Response& w, const Request& r, const components::ViewComponent& page);
// The same while the body is sent, in bounded chunks: `page` must own what it
// reads. A failure is logged the same way; before anything went out it is
// answered 500, after that the body ends early.
void StreamPage(Response& w, const Request& r, components::ViewComponent page);
// The same for a context that is never cancelled.
void RenderPage(Response& w, const components::ViewComponent& page);

// The "success" and "error" texts of the query string, as a page shows them.
components::OutcomeAlerts OutcomeOf(const Request& r);

}  // namespace handlers
