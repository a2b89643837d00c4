/*
 * Carries rendered HTML from components to the final writer. A lease takes a buffer from the
 * process-wide pool, points it at the target, and on finishing flushes it and gives it back.
 * Components write into that buffer through Html, which escapes text and stops at the first error.
 * Errors also stick in the buffer, so a failed target is not written to again until Reset.
 * RenderState remembers which script functions a render has already written.
 */
#include "internal/views/components/frame.h"

#include <algorithm>
#include <cstring>
#include <mutex>

namespace components {

// ---------------------------------------------------------------------------
// RenderBuffer

RenderBuffer::RenderBuffer() : data_(new char[kCapacity]) {}

// Drops unsent bytes and clears a stuck error but keeps the memory, so one buffer can serve many
// renders.
void RenderBuffer::Reset(Writer* target) {
  used_ = 0;
  target_ = target;
  failed_ = {};
}

common::Status RenderBuffer::Drain() {
  // A status is false when it holds an error, so this returns the stored failure and leaves the
  // target alone.
  if (!failed_) return failed_;
  if (used_ == 0) return {};
  if (target_ == nullptr) {
    failed_ = common::Fail("render buffer has no stream");
    return failed_;
  }
  common::Status s = target_->Write(std::string_view(data_.get(), used_));
  // Cleared even if the write failed, so the same bytes are never sent twice.
  used_ = 0;
  if (!s) failed_ = s;
  return s;
}

common::Status RenderBuffer::Write(std::string_view data) {
  if (!failed_) return failed_;
  // Comparing with the free space avoids a sum that could overflow; used_ never exceeds kCapacity,
  // so the subtraction cannot wrap.
  if (data.size() > kCapacity - used_) {
    // Older bytes must leave first, or a large piece sent straight through would overtake them.
    // Afterwards the buffer is empty, so a piece smaller than kCapacity fits.
    if (auto s = Drain(); !s) return s;
    if (data.size() >= kCapacity) {  // too big to buffer: straight through
      common::Status s =
          target_ ? target_->Write(data) : common::Fail("render buffer has no stream");
      if (!s) failed_ = s;
      return s;
    }
  }
  std::memcpy(data_.get() + used_, data.data(), data.size());
  used_ += data.size();
  return {};
}

common::Status RenderBuffer::Flush() {
  if (auto s = Drain(); !s) return s;
  // Reached without a target only when nothing was buffered, which counts as success.
  if (target_ == nullptr) return {};
  common::Status s = target_->Flush();
  if (!s) failed_ = s;
  return s;
}

// ---------------------------------------------------------------------------
// Pool

struct RenderBufferPool::Impl {
  // Guards idle; the count of outstanding buffers is updated outside the lock.
  std::mutex mu;
  std::vector<std::unique_ptr<RenderBuffer>> idle;
};

RenderBufferPool::RenderBufferPool() : impl_(new Impl) {}

RenderBufferPool& RenderBufferPool::Global() {
  // Never deleted, so code that runs during static destruction can still use the pool.
  static RenderBufferPool* pool = new RenderBufferPool;  // lives for the process
  return *pool;
}

// Reuses the buffer returned last and allocates only when none is idle, after the lock is
// released. Each buffer taken must come back through Put, or the outstanding count stays too high.
std::unique_ptr<RenderBuffer> RenderBufferPool::Get() {
  outstanding_.fetch_add(1);
  {
    std::lock_guard<std::mutex> lock(impl_->mu);
    if (!impl_->idle.empty()) {
      std::unique_ptr<RenderBuffer> b = std::move(impl_->idle.back());
      impl_->idle.pop_back();
      return b;
    }
  }
  return std::make_unique<RenderBuffer>();
}

void RenderBufferPool::Put(std::unique_ptr<RenderBuffer> buffer) {
  if (!buffer) return;
  outstanding_.fetch_sub(1);
  // Removes the pointer to the last target, which may not outlive the lease, before another thread
  // can take the buffer.
  buffer->Reset(nullptr);
  std::lock_guard<std::mutex> lock(impl_->mu);
  impl_->idle.push_back(std::move(buffer));
}

namespace detail {

BufferLease::BufferLease(Writer& target) : buffer_(RenderBufferPool::Global().Get()) {
  buffer_->Reset(&target);
}

BufferLease::~BufferLease() {
  // Covers early returns. The flush status is lost here, so a caller that needs it must call
  // Finish itself.
  if (buffer_) (void)Finish();
}

common::Status BufferLease::Finish() {
  if (!buffer_) return {};
  common::Status s = buffer_->Flush();
  // The buffer goes back even when the flush failed. The move leaves buffer_ null, so a second
  // Finish, or the destructor, does nothing.
  RenderBufferPool::Global().Put(std::move(buffer_));
  return s;
}

}  // namespace detail

// ---------------------------------------------------------------------------
// State and context

bool RenderState::MarkScriptWritten(std::string_view name) {
  // A linear search over the names written so far; true means the caller is the first and must
  // write the function.
  if (std::find(written_scripts_.begin(), written_scripts_.end(), name) != written_scripts_.end()) {
    return false;
  }
  written_scripts_.emplace_back(name);
  return true;
}

common::Error CanceledError() {
  return common::Error("context canceled");
}

common::Status RenderContext::Err() const {
  if (Cancelled()) return tl::unexpected(CanceledError());
  return {};
}

// ---------------------------------------------------------------------------
// ViewComponent

common::Status ViewComponent::RenderHTML(const RenderContext& ctx, Writer& out) const {
  if (!fn_) return {};
  // A function that is not a content block gets the caller's context and writer unchanged.
  if (!block_) return fn_(ctx, out);
  // A content block nested in a render writes straight through; at the top it
  // needs the frame like any component.
  if (ctx.State() != nullptr && out.AsRenderBuffer() != nullptr) return fn_(ctx, out);
  return Frame(ctx, out,
               [&](const RenderContext& c, Writer& buf, ContentRef) { return fn_(c, buf); });
}

// ---------------------------------------------------------------------------
// Escaping

common::Status WriteEscaped(Writer& out, std::string_view text) {
  // Plain stretches are written in one piece, and start marks where the current one begins. For
  // "a<b" the writes are "a", the replacement for "<", and then "b".
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view rep = common::HTMLReplacement(text[i]);
    if (rep.empty()) continue;
    if (i > start) {
      if (auto s = out.Write(text.substr(start, i - start)); !s) return s;
    }
    if (auto s = out.Write(rep); !s) return s;
    start = i + 1;
  }
  if (start < text.size()) return out.Write(text.substr(start));
  return {};
}


std::string CheckURL(std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return std::string(url);
  const std::size_t slash = url.find('/');
  if (slash != std::string_view::npos && slash < colon) return std::string(url);
  std::string scheme;
  for (char c : url.substr(0, colon)) {
    scheme.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  for (std::string_view ok : {"http", "https", "mailto", "tel", "ftp", "ftps"}) {
    if (scheme == ok) return std::string(url);
  }
  return std::string(kInertURL);
}

// ---------------------------------------------------------------------------
// Html

Html& Html::Raw(std::string_view markup) {
  // After a failed write the later calls of a chain write nothing, and status_ keeps the first
  // error.
  if (ok()) status_ = out_.Write(markup);
  return *this;
}

Html& Html::Text(std::string_view text) {
  if (ok()) status_ = WriteEscaped(out_, text);
  return *this;
}

Html& Html::Attr(std::string_view name, std::string_view value) {
  Raw(" ");
  Raw(name);
  Raw("=\"");
  // The value is escaped because a quote in it would end the attribute; the name is written as it
  // stands.
  Text(value);
  return Raw("\"");
}

Html& Html::Flag(std::string_view name, bool on) {
  // In HTML the mere presence of a boolean attribute turns it on, so off must write nothing at
  // all.
  if (!on) return *this;
  Raw(" ");
  return Raw(name);
}

// ---------------------------------------------------------------------------
// Page scripts

common::Status PageScript::RenderHTML(const RenderContext& ctx, Writer& out) const {
  return Frame(ctx, out, [&](const RenderContext& c, Writer& buf, ContentRef) {
    Html h(c, buf);
    // The function is defined once per render state, but every use writes its own call after it.
    if (c.State()->MarkScriptWritten(Name)) h.Raw("<script>").Raw(FunctionText).Raw("</script>");
    return h.Raw("<script>").Raw(Call).Raw("</script>").Done();
  });
}

// Name "f", parameters a and b, body "g(a,b)" and arguments 1 and "x" in quotes give the text
// "function f(a,b){g(a,b)}" and the call f(1,"x"). Everything is joined verbatim, so each argument
// must already be encoded as JSON.
PageScript NewPageScript(std::string_view name, const std::vector<std::string>& params,
                         std::string_view body, const std::vector<std::string>& json_args) {
  PageScript s;
  s.Name = std::string(name);
  s.FunctionText = "function ";
  s.FunctionText.append(name);
  s.FunctionText.push_back('(');
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i > 0) s.FunctionText.push_back(',');
    s.FunctionText.append(params[i]);
  }
  s.FunctionText.append("){");
  s.FunctionText.append(body);
  s.FunctionText.push_back('}');
  s.Call = std::string(name);
  s.Call.push_back('(');
  for (std::size_t i = 0; i < json_args.size(); ++i) {
    if (i > 0) s.Call.push_back(',');
    s.Call.append(json_args[i]);
  }
  s.Call.push_back(')');
  return s;
}

}  // namespace components
