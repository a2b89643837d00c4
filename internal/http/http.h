// The web layer (module http): the server on the HTTP engine, our own Request
// and Response, the router, forms, cookies, standard answers and static
// files. It knows no users, stops or vehicles; both programs compose it.
//
// This header: the two values every handler sees. They know nothing of the
// HTTP engine, so the router and the handlers can be tested without sockets.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "internal/common/error.h"

namespace http {

class BodyLease;

// Header fields in arrival order; names compare without regard to case.
class Headers {
 public:
  struct Field {
    std::string name;
    std::string value;
  };

  // The first value under `name`, or "" when there is none.
  std::string Get(std::string_view name) const;
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Replaces every value under `name` by this one.
  void Set(std::string_view name, std::string value);
  void Add(std::string_view name, std::string value);
  void Del(std::string_view name);

  const std::vector<Field>& Fields() const { return fields_; }
  std::vector<Field>::const_iterator begin() const { return fields_.begin(); }
  std::vector<Field>::const_iterator end() const { return fields_.end(); }

 private:
  std::vector<Field> fields_;
};

// URL-encoded form bodies and uploaded files above this size are refused
// (the server's body limits, usually lower, come first).
inline constexpr std::size_t kMaxFormBytes = 10u << 20;

// Form or query values in order; a key may repeat, the first value counts.
using Values = std::vector<std::pair<std::string, std::string>>;

// Parses "a=1&b=2" as URL-encoded key/value pairs into `out` (appending).
// Every pair that parses is kept; the first failure is returned.
common::Status ParseQuery(std::string_view text, Values& out);

struct Request {
  std::string method;     // "GET", "POST", ...
  std::string path;       // percent-decoded, e.g. "/edit/7"
  std::string raw_query;  // the text after '?', still encoded
  Headers headers;
  std::string body;
  std::string remote_addr;  // "127.0.0.1:53422"
  // Path variables of the matched route ("id" -> "7").
  std::map<std::string, std::string, std::less<>> vars;
  // Set when the client has gone away; long work may stop early.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);

  // Parses the URL-encoded body (POST, PUT, PATCH with content type
  // application/x-www-form-urlencoded, at most 10 MiB) and the query string.
  // Body values come before query values. Runs once; later calls return the
  // first result.
  common::Status ParseForm();
  // The first value of `key` from the body, else from the query; "" when
  // absent. Parses the form first if nobody did.
  std::string FormValue(std::string_view key);
  // The first value of `key` in the query string alone; "" when absent.
  std::string QueryValue(std::string_view key) const;
  // The value of the first well-formed cookie called `name`.
  std::optional<std::string> Cookie(std::string_view name) const;
  // A path variable of the matched route; "" when the route has none.
  std::string Var(std::string_view name) const;
  bool Cancelled() const { return cancelled && cancelled->load(); }

  // Filled by ParseForm.
  std::optional<Values> form;
  common::Status form_status;
};

// A part of a file sent as the body straight from the file (large static files).
struct FileBody {
  std::string path;
  std::int64_t offset = 0;
  std::int64_t length = 0;
};

// Takes a streamed body piece by piece.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // False once the client is gone or stopped reading: the producer stops.
  virtual bool Write(std::string_view data) = 0;
};

// Writes a body while it is being sent, so a large answer is never held
// whole. A failure before the first chunk went out becomes a 500; after it,
// the connection closes before the body's end, so the client sees it cut
// short, and the failure is logged.
using BodyStream = std::function<common::Status(BodySink&)>;

struct Response {
  int status = 200;
  Headers headers;
  std::string body;
  std::optional<FileBody> file;  // when set, the body comes from here instead
  BodyStream stream;             // when set, the body is written by it instead
  // A streamed body known to be long (a download): it goes out in chunks from
  // the first one rather than being held to be sent whole.
  bool stream_is_long = false;
  // Held while a large body lives in a pooled buffer (see body_pool.h).
  std::shared_ptr<BodyLease> body_lease;

  void SetHeader(std::string_view name, std::string value) { headers.Set(name, std::move(value)); }
  void AddHeader(std::string_view name, std::string value) { headers.Add(name, std::move(value)); }
  std::string Header(std::string_view name) const { return headers.Get(name); }
  void WriteHeader(int code) { status = code; }
  void Write(std::string_view text) { body.append(text); }
};

// Handlers get the response first, as in "handler(w, r)".
using HandlerFunc = std::function<void(Response&, Request&)>;

}  // namespace http
