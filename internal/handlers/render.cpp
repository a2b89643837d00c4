#include "internal/handlers/render.h"

#include "internal/common/log.h"
#include "internal/handlers/respond.h"

namespace handlers {
namespace {

void Render(Response& w, const components::RenderContext& ctx,
            const components::ViewComponent& page) {
  w.SetHeader("Content-Type", "text/html");
  components::StringWriter out(w.body);
  if (common::Status s = page.RenderHTML(ctx, out); !s) {
    common::Logf("Error rendering template: {}", s.error().Message());
    Error(w, "Internal server error", 500);
  }
}

}  // namespace

void RenderPage(Response& w, const Request& r, const components::ViewComponent& page) {
  Render(w, components::RenderContext(r.cancelled.get()), page);
}

void RenderPage(Response& w, const components::ViewComponent& page) {
  Render(w, components::RenderContext(), page);
}

}  // namespace handlers
