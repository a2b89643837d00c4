// Parses and runs a template for the tests of the engine.
#pragma once

#include <string>
#include <string_view>

#include "classic/template/template.h"

namespace tmpl_test {

// A row of a table: a template and what it renders as.
struct Case {
  const char* text;
  const char* want;
};

// The output, or "PARSE: " or "ERROR: " and the message.
inline std::string Render(std::string_view text, const tmpl::Value& data = tmpl::Value(),
                          const tmpl::FuncMap& funcs = {}) {
  auto t = tmpl::Template::Parse("page.html", text, funcs);
  if (!t) return "PARSE: " + t.error().Message();
  std::string out;
  auto s = t->Execute(out, data);
  if (!s) return "ERROR: " + s.error().Message();
  return out;
}

inline bool Refused(std::string_view text, const tmpl::Value& data = tmpl::Value()) {
  return Render(text, data).rfind("PARSE: ", 0) == 0;
}

}  // namespace tmpl_test
