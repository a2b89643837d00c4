// The frame every view component shares: output streams, the pooled render
// buffer, the per-render state carried by the render context, escaping, the URL
// check of form actions, page scripts, and the helpers that write markup.
//
// A component is a small value with
//     common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;
// built by a constructor of the component's name (Icon("car", 24)). Its
// RenderHTML goes through Frame(), which checks cancellation, takes a buffer
// from the pool at the top of a render, makes sure a RenderState exists and
// empties the child slot before the component writes anything.
//
// Wrappers (FormGroup, Select, Form, ButtonGroup, Card, BaseLayout, AuthLayout)
// render the content that the caller put in the child slot just before calling
// them; RenderWrapped() and Html::Wrap() do that. Content is any component or a
// callable `common::Status(const RenderContext&, Writer&)` (a content block).
#pragma once

#include <atomic>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "internal/common/error.h"
#include "internal/common/html.h"

namespace components {

class RenderBuffer;
class RenderContext;

// ---------------------------------------------------------------------------
// Output streams

// Where rendered HTML goes. Write either takes all bytes or fails.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual common::Status Write(std::string_view data) = 0;
  // Pushes written bytes on; a stream that cannot flush does nothing.
  virtual common::Status Flush() { return {}; }
  // This stream as a RenderBuffer, or nullptr (saves a dynamic_cast per component).
  virtual RenderBuffer* AsRenderBuffer() { return nullptr; }
};

// Appends to a caller-owned string (a response body, a test's output).
class StringWriter final : public Writer {
 public:
  explicit StringWriter(std::string& target) : target_(&target) {}
  common::Status Write(std::string_view data) override {
    target_->append(data);
    return {};
  }

 private:
  std::string* target_;
};

// A fixed-capacity buffer in front of a stream. The first failed write to the
// stream sticks: every later Write and Flush returns it.
class RenderBuffer final : public Writer {
 public:
  static constexpr std::size_t kCapacity = 32 * 1024;

  RenderBuffer();
  common::Status Write(std::string_view data) override;
  // Writes the buffered bytes to the stream, then flushes the stream.
  common::Status Flush() override;
  RenderBuffer* AsRenderBuffer() override { return this; }

  // Empties the buffer and points it at `target`.
  void Reset(Writer* target);
  std::size_t Buffered() const { return used_; }

 private:
  common::Status Drain();
  std::unique_ptr<char[]> data_;
  std::size_t used_ = 0;
  Writer* target_ = nullptr;
  common::Status failed_;
};

// The process-wide pool of render buffers; safe for concurrent use.
class RenderBufferPool {
 public:
  static RenderBufferPool& Global();
  std::unique_ptr<RenderBuffer> Get();
  void Put(std::unique_ptr<RenderBuffer> buffer);
  // Buffers taken and not yet returned.
  std::int64_t Outstanding() const { return outstanding_.load(); }

 private:
  struct Impl;
  RenderBufferPool();
  Impl* impl_;
  std::atomic<std::int64_t> outstanding_{0};
};

// ---------------------------------------------------------------------------
// Render state and context

// A non-owning reference to something renderable: a component or a content
// block. Valid only while the referenced object lives.
class ContentRef {
 public:
  ContentRef() = default;
  template <class C>
  static ContentRef To(const C& content);

  explicit operator bool() const { return fn_ != nullptr; }
  // Renders the referenced content; an empty reference writes nothing.
  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const {
    return fn_ ? fn_(obj_, ctx, out) : common::Status{};
  }
  common::Status Render(const RenderContext& ctx, Writer& out) const {
    return RenderHTML(ctx, out);
  }

 private:
  using Fn = common::Status (*)(const void*, const RenderContext&, Writer&);
  const void* obj_ = nullptr;
  Fn fn_ = nullptr;
};

// The state of one top-level render, shared by everything rendered inside it.
class RenderState {
 public:
  void SetChild(ContentRef child) { child_ = child; }
  // The content waiting for the wrapper about to render; the slot is left empty.
  ContentRef TakeChild() { return std::exchange(child_, ContentRef{}); }
  // True the first time a script name is met in this render.
  bool MarkScriptWritten(std::string_view name);

 private:
  ContentRef child_;
  std::vector<std::string> written_scripts_;
};

// The request's side of a render: its cancellation flag (owned by the HTTP
// layer, may be null) and the RenderState of the render under way.
class RenderContext {
 public:
  RenderContext() = default;  // never cancelled
  explicit RenderContext(const std::atomic<bool>* cancelled) : cancelled_(cancelled) {}

  bool Cancelled() const { return cancelled_ && cancelled_->load(std::memory_order_relaxed); }
  // "context canceled" once the flag is set, else success.
  common::Status Err() const;

  RenderState* State() const { return state_; }
  RenderContext WithState(RenderState* state) const {
    RenderContext c = *this;
    c.state_ = state;
    return c;
  }

 private:
  const std::atomic<bool>* cancelled_ = nullptr;
  RenderState* state_ = nullptr;
};

// The error of a cancelled render.
common::Error CanceledError();

// ---------------------------------------------------------------------------
// Rendering helpers

template <class C>
concept Component = requires(const C& c, const RenderContext& ctx, Writer& out) {
  { c.RenderHTML(ctx, out) } -> std::same_as<common::Status>;
};

template <class C>
concept ContentBlock =
    !Component<C> && std::is_invocable_r_v<common::Status, const C&, const RenderContext&, Writer&>;

template <class C>
concept Renderable = Component<C> || ContentBlock<C>;

template <Renderable C>
common::Status RenderOne(const C& c, const RenderContext& ctx, Writer& out) {
  if constexpr (Component<C>) {
    return c.RenderHTML(ctx, out);
  } else {
    return c(ctx, out);
  }
}

template <class C>
ContentRef ContentRef::To(const C& content) {
  ContentRef r;
  r.obj_ = &content;
  r.fn_ = [](const void* obj, const RenderContext& ctx, Writer& out) {
    return RenderOne(*static_cast<const C*>(obj), ctx, out);
  };
  return r;
}

namespace detail {
// Returns the buffer to the pool on every way out.
class BufferLease {
 public:
  explicit BufferLease(Writer& target);
  ~BufferLease();
  RenderBuffer& buffer() { return *buffer_; }
  // Flushes into the stream and gives the buffer back; safe to call once.
  common::Status Finish();

 private:
  std::unique_ptr<RenderBuffer> buffer_;
};
}  // namespace detail

// The render steps of every component. `body(ctx, buf, child)` writes the
// component's markup into `buf`; `child` is what the child slot held (only
// wrappers use it). Cancellation is checked before anything is written.
template <class Body>
common::Status Frame(const RenderContext& ctx, Writer& out, Body&& body) {
  if (ctx.Cancelled()) return ctx.Err();
  RenderState local_state;
  const RenderContext c = ctx.State() ? ctx : ctx.WithState(&local_state);
  const ContentRef child = c.State()->TakeChild();
  if (RenderBuffer* buf = out.AsRenderBuffer()) return body(c, *buf, child);
  detail::BufferLease lease(out);
  common::Status result = body(c, static_cast<Writer&>(lease.buffer()), child);
  common::Status flushed = lease.Finish();
  if (result && !flushed) return flushed;
  return result;
}

// Renders `wrapper` with `content` at its content place.
template <Component W, Renderable C>
common::Status RenderWrapped(const RenderContext& ctx, Writer& out, const W& wrapper,
                             const C& content) {
  RenderState local_state;
  const RenderContext c = ctx.State() ? ctx : ctx.WithState(&local_state);
  c.State()->SetChild(ContentRef::To(content));
  common::Status s = wrapper.RenderHTML(c, out);
  c.State()->SetChild(ContentRef{});  // never leave a reference behind
  return s;
}

// Writes `text` with the five HTML replacements, without building a string.
common::Status WriteEscaped(Writer& out, std::string_view text);

// Chains markup writes; after the first failure nothing further is written and
// Done() returns that failure.
//     return Html(ctx, out).Raw("<div class=\"x\">").Text(name).Add(Icon("car", 24))
//         .Raw("</div>").Done();
// Used at the top of a render (no RenderState yet), it gives everything it
// renders one shared state, so page scripts still come out once.
class Html {
 public:
  Html(const RenderContext& ctx, Writer& out)
      : ctx_(ctx.State() ? ctx : ctx.WithState(&local_state_)), out_(out) {}
  Html(const Html&) = delete;
  Html& operator=(const Html&) = delete;

  Html& Raw(std::string_view markup);  // literal markup, unescaped
  Html& Text(std::string_view text);   // escaped text
  // ` name="value"` with the value escaped.
  Html& Attr(std::string_view name, std::string_view value);
  // ` name` only when `on`.
  Html& Flag(std::string_view name, bool on);

  // A nested component or content block.
  template <Renderable C>
  Html& Add(const C& c) {
    if (ok()) status_ = RenderOne(c, ctx_, out_);
    return *this;
  }
  // A wrapper with its content.
  template <Component W, Renderable C>
  Html& Wrap(const W& wrapper, const C& content) {
    if (ok()) status_ = RenderWrapped(ctx_, out_, wrapper, content);
    return *this;
  }

  bool ok() const { return status_.has_value(); }
  common::Status Done() const { return status_; }
  const RenderContext& ctx() const { return ctx_; }
  Writer& out() const { return out_; }

 private:
  RenderState local_state_;
  RenderContext ctx_;
  Writer& out_;
  common::Status status_;
};

// ---------------------------------------------------------------------------
// ViewComponent: an owning, type-erased component

class ViewComponent {
 public:
  ViewComponent() = default;  // renders nothing

  template <class C>
  requires(Component<C> && !std::same_as<std::remove_cvref_t<C>, ViewComponent>)
      ViewComponent(C c)  // NOLINT(google-explicit-constructor)
      : fn_([c = std::move(c)](const RenderContext& ctx, Writer& out) {
          return c.RenderHTML(ctx, out);
        }) {}

  // A content block. At the top of a render it gets the full frame (cancel
  // check, buffer, state); nested, it writes straight into the buffer.
  template <class F>
  requires ContentBlock<F> ViewComponent(F f)  // NOLINT(google-explicit-constructor)
      : fn_(std::move(f)), block_(true) {}

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;
  explicit operator bool() const { return static_cast<bool>(fn_); }

 private:
  std::function<common::Status(const RenderContext&, Writer&)> fn_;
  bool block_ = false;
};

// A wrapper bound to its content, as one component.
template <Component W>
ViewComponent Wrap(W wrapper, ViewComponent content) {
  return ViewComponent(
      [w = std::move(wrapper), c = std::move(content)](const RenderContext& ctx, Writer& out) {
        return RenderWrapped(ctx, out, w, c);
      });
}

// ---------------------------------------------------------------------------
// Escaping and URL check

// Replaces & < > " ' by "&amp;" "&lt;" "&gt;" "&#34;" "&#39;".
using common::EscapeHTML;

// Relative URLs and the schemes http, https, mailto, tel, ftp, ftps pass
// unchanged; anything else becomes "about:invalid#PumpWiseUnsafeURL".
std::string CheckURL(std::string_view url);
inline constexpr std::string_view kInertURL = "about:invalid#PumpWiseUnsafeURL";

// ---------------------------------------------------------------------------
// Page scripts

// A browser function written once per response, called inline at every render.
// Function text: "function name(p1,p2){body}". Call: "name(a1,a2)" with each
// argument already encoded by common::JsonWriter (which keeps "<", ">", "&",
// U+2028 and U+2029 escaped, so no argument can end the script element).
struct PageScript {
  std::string Name;
  std::string FunctionText;
  std::string Call;

  common::Status RenderHTML(const RenderContext& ctx, Writer& out) const;
};

PageScript NewPageScript(std::string_view name, const std::vector<std::string>& params,
                         std::string_view body, const std::vector<std::string>& json_args = {});

}  // namespace components
