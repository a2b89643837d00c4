// The template engine: any text is parsed, and what parses is executed with
// data shaped like the dashboard's and helper functions like its own.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "classic/template/template.h"

namespace {

// Built on the first call and never freed, so each input runs against the same values.
const tmpl::Value& Data() {
  static const tmpl::Value* data = [] {
    using tmpl::Value;
    // The name holds markup characters and the notes hold bytes that are not valid UTF-8, so
    // output escaping meets both. This ID is signed, while the user's is unsigned.
    Value stop = Value::Record("FuelStop", {{"ID", Value(std::int64_t{7})},
                                            {"StationName", Value("<Shell & Co>")},
                                            {"Liters", Value(40.5)},
                                            {"Date", Value(common::FromCivil(2024, 3, 1))},
                                            {"Notes", Value("\xff\xfe bad \"utf-8\"")}});
    Value user =
        Value::Record("User", {{"Username", Value("ann")}, {"ID", Value(std::uint64_t{1})}});
    // Stops lists one record twice so that a loop over it repeats. The empty list, the nil user,
    // the script URL and the negative number give templates the less usual cases.
    return new Value(Value::Record("Data", {{"User", user},
                                            {"Stops", Value::List({stop, stop})},
                                            {"Empty", Value::List({})},
                                            {"Absent", Value::Nil("User")},
                                            {"URL", Value("javascript:alert(1)")},
                                            {"Flag", Value(true)},
                                            {"N", Value(-3)}}));
  }();
  return *data;
}

// echo returns its first argument, or a default Value when called without any; fail returns an
// error each time, so templates can reach the failing-call path.
const tmpl::FuncMap& Funcs() {
  static const tmpl::FuncMap funcs = {
      {"echo",
       [](const std::vector<tmpl::Value>& args) -> common::Result<tmpl::Value> {
         return args.empty() ? tmpl::Value() : args[0];
       }},
      {"fail",
       [](const std::vector<tmpl::Value>&) -> common::Result<tmpl::Value> {
         return common::Fail("fail called");
       }},
  };
  return funcs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = tmpl::Template::Parse("fuzz", text, Funcs());
  if (!parsed) return 0;
  std::string out;
  (void)parsed->Execute(out, Data());
  // The second run starts with empty output and a default Value instead of the record, so the same
  // template also meets data without the expected fields.
  out.clear();
  (void)parsed->Execute(out, tmpl::Value());
  return 0;
}
