/*
 * Runs a view's RenderHTML against a Writer that feeds either the response body or a streamed
 * sink. RenderPage finishes the rendering before it returns, so a failure can still become a 500.
 * StreamPage only stores a closure in the response; the rendering happens when that closure is
 * run, and its status goes back to whoever ran it.
 */
#include "internal/handlers/render.h"

#include "internal/common/log.h"
#include "internal/http/body_pool.h"
#include "internal/http/respond.h"

namespace handlers {
namespace {

// Appends to the body; a page that grows large moves into a pooled buffer.
class BodyWriter final : public components::Writer {
 public:
  explicit BodyWriter(Response& w) : w_(w) {}
  common::Status Write(std::string_view data) override {
    // The incoming bytes count towards the limit, so the switch comes before the append that would
    // pass kLargeBody. Once a lease is held the test is skipped, and later writes just append.
    if (!w_.body_lease && w_.body.size() + data.size() > http::kLargeBody) {
      w_.body_lease = http::BodyPool::Shared().Take(w_.body);
    }
    w_.body.append(data);
    return {};
  }

 private:
  Response& w_;
};

// Hands rendered bytes to a streamed body; fails once the client is gone.
class SinkWriter final : public components::Writer {
 public:
  explicit SinkWriter(BodySink& sink) : sink_(sink) {}
  common::Status Write(std::string_view data) override {
    if (sink_.Write(data)) return {};
    return common::Fail("the client stopped reading");
  }

 private:
  BodySink& sink_;
};

void Render(Response& w, const components::RenderContext& ctx,
            const components::ViewComponent& page) {
  w.SetHeader("Content-Type", "text/html");
  BodyWriter out(w);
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

void StreamPage(Response& w, const Request& r, components::ViewComponent page) {
  w.SetHeader("Content-Type", "text/html");
  // StreamPage returns before the closure runs, so the closure owns the page and its own copy of
  // the cancellation handle; a reference to the parameter `page` would dangle.
  w.stream = [page = std::move(page), cancelled = r.cancelled](BodySink& sink) {
    SinkWriter out(sink);
    common::Status s = page.RenderHTML(components::RenderContext(cancelled.get()), out);
    if (!s) common::Logf("Error rendering template: {}", s.error().Message());
    return s;
  };
}

components::OutcomeAlerts OutcomeOf(const Request& r) {
  return {r.QueryValue("success"), r.QueryValue("error")};
}

}  // namespace handlers
