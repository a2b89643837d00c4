/*
 * Implements the header list, the URL-encoded parser and the lookups a handler makes on a request.
 * Headers and form values are flat lists searched from the front, so order is preserved and the
 * first match counts. ParseForm puts body pairs and then query pairs into one list and stores it
 * with its status in the request; FormValue reads that list, while QueryValue parses the query
 * anew and leaves the stored form alone.
 */
#include "internal/http/http.h"

#include <algorithm>

#include "internal/common/text.h"

namespace http {
namespace {

bool SameName(std::string_view a, std::string_view b) {
  // Only ASCII letters are folded, whatever the locale. The size test must come first, since
  // std::equal takes its length from `a` alone and would read past a shorter `b`.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsTokenChar(unsigned char c) {
  if (c <= 0x20 || c >= 0x7f) return false;
  return std::string_view("()<>@,;:\\\"/[]?={}").find(char(c)) == std::string_view::npos;
}

bool ValidCookieValueByte(unsigned char c) {
  return c >= 0x20 && c < 0x7f && c != '"' && c != ';' && c != '\\';
}

// The value of a cookie as browsers send it; none when it holds bytes a
// cookie may not carry. Surrounding double quotes are dropped.
std::optional<std::string> ParseCookieValue(std::string_view raw) {
  // A lone quote must not enter this branch, as size() - 2 would wrap; it stays in place and is
  // refused by the byte check.
  if (raw.size() > 1 && raw.front() == '"' && raw.back() == '"') {
    raw = raw.substr(1, raw.size() - 2);
  }
  for (unsigned char c : raw) {
    if (!ValidCookieValueByte(c)) return std::nullopt;
  }
  return std::string(raw);
}

std::string First(const Values& values, std::string_view key) {
  for (const auto& [k, v] : values) {
    if (k == key) return v;
  }
  return "";
}

}  // namespace

std::string Headers::Get(std::string_view name) const {
  for (const auto& f : fields_) {
    if (SameName(f.name, name)) return f.value;
  }
  return "";
}

std::vector<std::string> Headers::Values(std::string_view name) const {
  std::vector<std::string> out;
  for (const auto& f : fields_) {
    if (SameName(f.name, name)) out.push_back(f.value);
  }
  return out;
}

bool Headers::Has(std::string_view name) const {
  return std::any_of(fields_.begin(), fields_.end(),
                     [&](const Field& f) { return SameName(f.name, name); });
}

void Headers::Set(std::string_view name, std::string value) {
  auto it = std::find_if(fields_.begin(), fields_.end(),
                         [&](const Field& f) { return SameName(f.name, name); });
  if (it == fields_.end()) {
    fields_.push_back({std::string(name), std::move(value)});
    return;
  }
  // The new value takes the place of the first old one, so the field keeps its position in the
  // list.
  it->value = std::move(value);
  // Drop every later value under the same name.
  fields_.erase(std::remove_if(std::next(it), fields_.end(),
                               [&](const Field& f) { return SameName(f.name, name); }),
                fields_.end());
}

void Headers::Add(std::string_view name, std::string value) {
  fields_.push_back({std::string(name), std::move(value)});
}

void Headers::Del(std::string_view name) {
  std::erase_if(fields_, [&](const Field& f) { return SameName(f.name, name); });
}

common::Status ParseQuery(std::string_view text, Values& out) {
  common::Status result;
  while (!text.empty()) {
    const std::size_t amp = text.find('&');
    std::string_view pair = text.substr(0, amp);
    text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
    // A pair with a raw ';' is dropped whole and parsing goes on with the next: "a=1;b=2&c=3"
    // yields only c.
    if (pair.find(';') != std::string_view::npos) {
      result = common::Fail("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    // Splitting comes before unescaping, so an encoded '=' or '&' stays part of its key or value:
    // "a=1%3D2" gives "1=2". Text without '=' is a key with an empty value.
    const std::size_t eq = pair.find('=');
    auto key = common::QueryUnescape(pair.substr(0, eq));
    auto value = common::QueryUnescape(eq == std::string_view::npos ? std::string_view()
                                                                    : pair.substr(eq + 1));
    if (!key || !value) {
      if (result) result = tl::unexpected(!key ? key.error() : value.error());
      continue;
    }
    out.emplace_back(std::move(*key), std::move(*value));
  }
  return result;
}

common::Status Request::ParseForm() {
  if (form) return form_status;
  // Set before parsing, so a failed parse also counts as done and is not run again; the pairs that
  // did parse stay readable.
  form.emplace();
  common::Status status;
  if (method == "POST" || method == "PUT" || method == "PATCH") {
    std::string type = headers.Get("Content-Type");
    type = common::ToLower(TrimBlanks(std::string_view(type).substr(0, type.find(';'))));
    if (type == "application/x-www-form-urlencoded") {
      if (body.size() > kMaxFormBytes) {
        status = common::Fail("http: POST too large");
      } else {
        status = ParseQuery(body, *form);
      }
    }
  }
  // The query is read even when the body was refused, and a body failure outranks a query failure
  // in the stored status.
  common::Status query = ParseQuery(raw_query, *form);
  if (status && !query) status = query;
  form_status = status;
  return status;
}

std::string Request::FormValue(std::string_view key) {
  if (!form) (void)ParseForm();
  return First(*form, key);
}

std::string Request::QueryValue(std::string_view key) const {
  Values values;
  (void)ParseQuery(raw_query, values);
  return First(values, key);
}

std::optional<std::string> Request::Cookie(std::string_view name) const {
  for (const auto& field : headers) {
    if (!SameName(field.name, "Cookie")) continue;
    std::string_view line = field.value;
    while (!line.empty()) {
      const std::size_t semi = line.find(';');
      std::string_view part = TrimBlanks(line.substr(0, semi));
      line = semi == std::string_view::npos ? std::string_view() : line.substr(semi + 1);
      if (part.empty()) continue;
      const std::size_t eq = part.find('=');
      std::string_view key = TrimBlanks(part.substr(0, eq));
      // Cookie names are compared with case, unlike the header name above.
      if (key != name || key.empty()) continue;
      if (!std::all_of(key.begin(), key.end(), [](char c) { return IsTokenChar(c); })) continue;
      auto value = ParseCookieValue(eq == std::string_view::npos ? "" : part.substr(eq + 1));
      // A value with forbidden bytes does not end the search: a later cookie of the same name, in
      // this or another Cookie field, can still answer.
      if (value) return value;
    }
  }
  return std::nullopt;
}

std::string Request::Var(std::string_view name) const {
  auto it = vars.find(name);
  return it == vars.end() ? "" : it->second;
}

}  // namespace http
