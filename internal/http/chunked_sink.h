// A streamed body on its way to the engine: buffered into chunks, at most a
// few of them waiting to be written, so memory stays flat however long the
// body and however slow the client.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <restinio/all.hpp>

#include "internal/http/http.h"

namespace http {

using ChunkedAnswer = restinio::response_builder_t<restinio::chunked_output_t>;

// A body that never fills one chunk is kept whole and sent the usual way,
// with its length; only a longer one starts the chunked answer.
inline constexpr std::size_t kChunkBytes = 64u << 10;

class ChunkedSink final : public BodySink {
 public:
  // `start` makes the answer, headers set, when the first chunk is due.
  explicit ChunkedSink(std::function<ChunkedAnswer()> start);
  bool Write(std::string_view data) override;

  bool Started() const { return answer_.has_value(); }
  // Sends what is buffered and completes a started answer.
  void Finish();
  // The whole body of an answer that never started.
  std::string& Held() { return buffer_; }

  struct Flight;

 private:
  bool Flush();

  std::function<ChunkedAnswer()> start_;
  std::optional<ChunkedAnswer> answer_;
  std::string buffer_;
  std::shared_ptr<Flight> flight_;
  bool broken_ = false;
};

// Runs `stream` into `sink`; an exception becomes its failure.
common::Status RunStream(const BodyStream& stream, BodySink& sink);

}  // namespace http
