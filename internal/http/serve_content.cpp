/*
 * Answers a request for an open file, choosing between 200, 206, 304, 412 and 416 and supplying
 * headers and body. ServeContent works in a fixed order: preconditions, then content type, then
 * ranges, then the body, and an early answer ends the call. The condition checks return a Cond,
 * where None means that the check does not apply and the next one decides. A body is read into
 * memory by ReadAt, or, for one large piece, described by a FileBody. ServeContent returns false
 * only when reading the file fails, and w may already hold headers by then.
 */
#include "internal/http/serve_content.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <random>

#include <fmt/format.h>

#include "internal/http/respond.h"
#include "internal/http/static_files.h"

namespace http {
namespace {

// ServeContent compares error messages with this text to tell an unsatisfiable range from a
// malformed one, so both places must use the constant.
constexpr std::string_view kNoOverlap = "invalid range: failed to overlap";

std::string_view Trim(std::string_view s) {
  auto white = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && white(s.front())) s.remove_prefix(1);
  while (!s.empty() && white(s.back())) s.remove_suffix(1);
  return s;
}

// Empty items are kept: "a,,b" gives three parts and "" gives one, so callers must expect empty
// views.
std::vector<std::string_view> SplitComma(std::string_view s) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t comma = s.find(',');
    parts.push_back(Trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

bool ParseInt(std::string_view s, std::int64_t& out) {
  if (s.empty()) return false;
  // from_chars does not accept a leading '+', so it is removed here.
  if (s.front() == '+') s.remove_prefix(1);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // Overflow and trailing text such as "5x" both fail. `out` may have been written by then, so use
  // it only on true.
  return ec == std::errc() && end == s.data() + s.size();
}

// Files carry no entity tag, so only "*" can match one.
bool ListHasStar(std::string_view header) {
  for (std::string_view part : SplitComma(header)) {
    if (part == "*") return true;
  }
  return false;
}

// The Unix epoch counts as unset too: a file stamped 1970-01-01 00:00:00 gets no Last-Modified and
// skips the date checks.
bool IsZeroTime(const common::Time& t) {
  return t.IsZero() || (t.unix == 0 && t.nanos == 0);
}

// HTTP dates hold whole seconds. Dropping the fraction lets a file changed at 10.7 s equal the
// date the client was given, 10.
std::int64_t Seconds(const common::Time& t) {
  return t.unix;
}

Cond CheckIfMatch(const Request& r) {
  const std::string im = r.headers.Get("If-Match");
  if (im.empty()) return Cond::None;
  // Any list of plain tags fails, which ends in 412.
  return ListHasStar(im) ? Cond::True : Cond::False;
}

Cond CheckIfUnmodifiedSince(const Request& r, const common::Time& modtime) {
  const std::string ius = r.headers.Get("If-Unmodified-Since");
  if (ius.empty() || IsZeroTime(modtime)) return Cond::None;
  auto t = ParseHTTPDate(ius);
  // An unreadable date is ignored, as if the header were not there.
  if (!t) return Cond::None;
  return Seconds(modtime) <= t->unix ? Cond::True : Cond::False;
}

Cond CheckIfNoneMatch(const Request& r) {
  const std::string inm = r.headers.Get("If-None-Match");
  if (inm.empty()) return Cond::None;
  // The sense is turned round: False means the client's condition matched and the content is not
  // to be sent.
  return ListHasStar(inm) ? Cond::False : Cond::True;
}

// False makes ServeContent drop the Range header and send the whole file; None leaves the range in
// force.
Cond CheckIfRange(const Request& r, const common::Time& modtime) {
  if (r.method != "GET" && r.method != "HEAD") return Cond::None;
  const std::string ir = r.headers.Get("If-Range");
  if (ir.empty()) return Cond::None;
  if (ir.front() == '"' || ir.starts_with("W/")) return Cond::False;  // no tag to match
  if (IsZeroTime(modtime)) return Cond::False;
  auto t = ParseHTTPDate(ir);
  // Unlike in the other date checks, an unreadable date gives False, since the whole file is a
  // correct answer in any case.
  if (!t) return Cond::False;
  // Equality, not <=: a part may be joined to the client's copy only if both come from the same
  // version.
  return Seconds(modtime) == t->unix ? Cond::True : Cond::False;
}

std::string ContentRange(const ByteRange& ra, std::int64_t size) {
  // The last position is inclusive: start 0 and length 500 of 1000 give "bytes 0-499/1000".
  return fmt::format("bytes {}-{}/{}", ra.start, ra.start + ra.length - 1, size);
}

// Appends to `out`, which lets the multipart body mix part headers and file data. After a failure
// `out` keeps its enlarged size and must not be used.
bool ReadAt(int fd, std::int64_t offset, std::int64_t length, std::string& out) {
  const std::size_t start = out.size();
  out.resize(start + std::size_t(length));
  std::size_t done = 0;
  while (done < std::size_t(length)) {
    // pread leaves the descriptor's offset alone and may return less than asked, hence the loop.
    const ssize_t n = ::pread(fd, out.data() + start + done, std::size_t(length) - done,
                              off_t(offset + std::int64_t(done)));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file ended before the expected length, for example when it shrank after its size
    // was taken.
    if (n <= 0) return false;
    done += std::size_t(n);
  }
  return true;
}

std::string RandomBoundary() {
  std::random_device rd;
  std::string b;
  // 30 random bytes make 60 hex digits, within the 70 characters a multipart boundary may have.
  for (int i = 0; i < 30; ++i) b += fmt::format("{:02x}", rd() & 0xff);
  return b;
}

}  // namespace

Cond CheckIfModifiedSince(const Request& r, const common::Time& modtime) {
  if (r.method != "GET" && r.method != "HEAD") return Cond::None;
  const std::string ims = r.headers.Get("If-Modified-Since");
  if (ims.empty() || IsZeroTime(modtime)) return Cond::None;
  auto t = ParseHTTPDate(ims);
  if (!t) return Cond::None;
  // False leads to 304: a file last changed at second 100 is not sent again for a date of 100 or
  // later.
  return Seconds(modtime) <= t->unix ? Cond::False : Cond::True;
}

void SetLastModified(Response& w, const common::Time& modtime) {
  if (IsZeroTime(modtime)) return;
  w.SetHeader("Last-Modified", FormatHTTPDate(modtime));
}

void WriteNotModified(Response& w) {
  // A 304 has no body, so the headers describing one go; Last-Modified stays.
  w.headers.Del("Content-Type");
  w.headers.Del("Content-Length");
  w.headers.Del("Content-Encoding");
  w.body.clear();
  w.status = 304;
}

// An empty list means the whole file. With size 1000, "bytes=0-99,-50" gives start 0, length 100
// and start 950, length 50.
common::Result<std::vector<ByteRange>> ParseRange(std::string_view header, std::int64_t size) {
  std::vector<ByteRange> ranges;
  if (header.empty()) return ranges;
  constexpr std::string_view kPrefix = "bytes=";
  if (!header.starts_with(kPrefix)) return common::Fail("invalid range");
  bool noOverlap = false;
  for (std::string_view ra : SplitComma(header.substr(kPrefix.size()))) {
    if (ra.empty()) continue;
    const std::size_t dash = ra.find('-');
    if (dash == std::string_view::npos) return common::Fail("invalid range");
    const std::string_view start = Trim(ra.substr(0, dash));
    const std::string_view end = Trim(ra.substr(dash + 1));
    ByteRange r;
    std::int64_t i = 0;
    if (start.empty()) {
      // "-N": the last N bytes.
      if (end.empty() || end.front() == '-' || !ParseInt(end, i) || i < 0) {
        return common::Fail("invalid range");
      }
      // Asking for the last 500 bytes of a 100-byte file gives all 100.
      if (i > size) i = size;
      r.start = size - i;
      r.length = size - r.start;
    } else {
      if (!ParseInt(start, i) || i < 0) return common::Fail("invalid range");
      if (i >= size) {
        // Not an error yet, because another range in the list may still fit.
        noOverlap = true;
        continue;
      }
      r.start = i;
      if (end.empty()) {
        r.length = size - r.start;
      } else {
        if (!ParseInt(end, i) || r.start > i) return common::Fail("invalid range");
        // An end past the file is cut back: "90-200" of 100 bytes becomes 90-99, length 10.
        if (i >= size) i = size - 1;
        r.length = i - r.start + 1;
      }
    }
    ranges.push_back(r);
  }
  if (noOverlap && ranges.empty()) return common::Fail(std::string(kNoOverlap));
  return ranges;
}

bool ServeContent(Response& w, const Request& r, std::string_view name, const common::Time& modtime,
                  const FileContent& file) {
  SetLastModified(w, modtime);
  // Preconditions, in the order HTTP gives them.
  Cond ch = CheckIfMatch(r);
  // If-Unmodified-Since counts only when If-Match is absent.
  if (ch == Cond::None) ch = CheckIfUnmodifiedSince(r, modtime);
  if (ch == Cond::False) {
    w.status = 412;
    return true;
  }
  const Cond noneMatch = CheckIfNoneMatch(r);
  if (noneMatch == Cond::False) {
    if (r.method == "GET" || r.method == "HEAD") {
      WriteNotModified(w);
    } else {
      w.status = 412;
    }
    return true;
  }
  // The date is looked at only without If-None-Match; a tag list that did not match already calls
  // for the content.
  if (noneMatch == Cond::None && CheckIfModifiedSince(r, modtime) == Cond::False) {
    WriteNotModified(w);
    return true;
  }
  std::string rangeHeader = r.headers.Get("Range");
  if (!rangeHeader.empty() && CheckIfRange(r, modtime) == Cond::False) rangeHeader.clear();

  const std::int64_t size = file.size;
  std::string ctype = w.Header("Content-Type");
  if (ctype.empty()) {
    ctype = TypeByExtension(name);
    if (ctype.empty()) {
      std::string head;
      // Capped at the file size because ReadAt fails when it cannot fill the whole length.
      if (!ReadAt(file.fd, 0, std::min<std::int64_t>(size, 512), head)) return false;
      ctype = DetectContentType(head);
    }
    w.SetHeader("Content-Type", ctype);
  }
  auto ranges = ParseRange(rangeHeader, size);
  if (!ranges) {
    if (ranges.error().Message() == kNoOverlap && size == 0) {
      // An empty file answers a range request with all of itself.
      ranges = std::vector<ByteRange>{};
    } else {
      if (ranges.error().Message() == kNoOverlap) {
        // Tells the client the real size, so it can ask again with a range that fits.
        w.SetHeader("Content-Range", fmt::format("bytes */{}", size));
      }
      // Error also replaces the file's Content-Type set above with plain text.
      Error(w, ranges.error().Message(), 416);
      return true;
    }
  }
  std::int64_t total = 0;
  for (const ByteRange& ra : *ranges) total += ra.length;
  // Overlapping ranges can add up to more than the file: "0-99,0-99" of 100 bytes makes 200.
  if (total > size) ranges->clear();  // asking for more than the file: send it whole

  w.status = 200;
  std::int64_t length = size;
  if (ranges->size() > 1) {
    const std::string boundary = RandomBoundary();
    std::string body;
    bool first = true;
    for (const ByteRange& ra : *ranges) {
      // The line break before a boundary belongs to the boundary, not to the data before it, so
      // the first part has none.
      body += fmt::format("{}--{}\r\nContent-Range: {}\r\nContent-Type: {}\r\n\r\n",
                          first ? "" : "\r\n", boundary, ContentRange(ra, size), ctype);
      if (!ReadAt(file.fd, ra.start, ra.length, body)) return false;
      first = false;
    }
    body += fmt::format("\r\n--{}--\r\n", boundary);
    // Replaces the file's own type, which each part header carries instead.
    w.SetHeader("Content-Type", "multipart/byteranges; boundary=" + boundary);
    w.body = std::move(body);
    w.status = 206;
    length = std::int64_t(w.body.size());
  } else {
    // Without a range the part is the whole file, so both cases share the code below.
    ByteRange part{0, size};
    if (ranges->size() == 1) {
      part = ranges->front();
      w.SetHeader("Content-Range", ContentRange(part, size));
      w.status = 206;
    }
    length = part.length;
    if (part.length >= kSendFileMin) {
      // Nothing is read here; the answer only records path, offset and length. Smaller parts are
      // appended to w.body, which must be empty at this point.
      w.file = FileBody{file.path, part.start, part.length};
    } else if (!ReadAt(file.fd, part.start, part.length, w.body)) {
      return false;
    }
  }
  w.SetHeader("Accept-Ranges", "bytes");
  if (w.Header("Content-Encoding").empty()) w.SetHeader("Content-Length", std::to_string(length));
  return true;
}

}  // namespace http
