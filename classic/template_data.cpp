// Template data: records as template values, the dashboard's functions
// (FormatPrice, div, ...), and rendering a template file into the answer.
#include <cmath>
#include <optional>

#include "classic/handler.h"
#include "internal/common/log.h"
#include "internal/currency/currency.h"
#include "internal/currency/price_format.h"
#include "internal/http/respond.h"

namespace classic {

using tmpl::Value;

namespace {

// The owner of a stop is never loaded: an empty user.
Value EmptyUser() {
  // A record and not Nil, so a page that reads .User.Username finds a field; reaching into Nil
  // would stop the execution.
  return ToValue(User{});
}

// Takes signed, unsigned and floating values; a text such as "12" is refused and not parsed. `fn`
// is the name the template calls, so the message points at the call in the page.
common::Result<double> Number(const Value& v, const char* fn) {
  double d = 0;
  if (!v.ToNumber(d)) return common::Fail(fmt::format("{}: argument is not a number", fn));
  return d;
}

common::Result<std::string> Text(const Value& v, const char* fn) {
  // Numbers are not turned into text here, so a currency code has to arrive as a string value.
  if (v.kind() != Value::Kind::String)
    return common::Fail(fmt::format("{}: argument is not a text", fn));
  return v.AsString();
}

// Has to run before a function indexes `args`, which holds whatever the page passed. A call of div
// with only 10 fails with "div: wrong number of args: want 2 got 1".
common::Status Arity(const std::vector<Value>& args, size_t n, const char* fn) {
  if (args.size() != n) {
    return common::Fail(
        fmt::format("{}: wrong number of args: want {} got {}", fn, n, args.size()));
  }
  return {};
}

// Turns a formatter of an amount and a currency code into a template function with the arguments
// in that order. The lambda keeps `name` as a bare pointer, so it must outlive the function map;
// the string literals passed in DashboardFuncs do.
template <typename F>
tmpl::Func Price(F format, const char* name) {
  return [format, name](const std::vector<Value>& args) -> common::Result<Value> {
    // The checks run from count to amount to code, and the first failure is the one reported.
    if (auto s = Arity(args, 2, name); !s) return common::Fail(s.error());
    auto amount = Number(args[0], name);
    if (!amount) return common::Fail(amount.error());
    auto code = Text(args[1], name);
    if (!code) return common::Fail(code.error());
    return Value(format(*amount, *code));
  };
}

// Both operands become doubles and the result is a Float value even for two integers: div of 10
// and 4 gives 2.5, not 2. `name` must outlive the returned function, as in Price.
template <typename F>
tmpl::Func Arith(F op, const char* name) {
  return [op, name](const std::vector<Value>& args) -> common::Result<Value> {
    if (auto s = Arity(args, 2, name); !s) return common::Fail(s.error());
    auto a = Number(args[0], name);
    if (!a) return common::Fail(a.error());
    auto b = Number(args[1], name);
    if (!b) return common::Fail(b.error());
    return Value(op(*a, *b));
  };
}

}  // namespace

// The names in these records are the keys that Value::Field compares exactly, so renaming one here
// breaks the pages that use it.
Value ToValue(const FuelStop& s) {
  return Value::Record("FuelStop", {
                                       {"ID", Value(s.ID)},
                                       {"UserID", Value(s.UserID)},
                                       {"User", EmptyUser()},
                                       {"Date", Value(s.Date)},
                                       {"StationName", Value(s.StationName)},
                                       {"Location", Value(s.Location)},
                                       {"FuelType", Value(s.FuelType)},
                                       {"Liters", Value(s.Liters)},
                                       {"PricePerL", Value(s.PricePerL)},
                                       {"TotalPrice", Value(s.TotalPrice)},
                                       {"Currency", Value(s.Currency)},
                                       {"Odometer", Value(s.Odometer)},
                                       {"TripLength", Value(s.TripLength)},
                                       {"Notes", Value(s.Notes)},
                                       {"CreatedAt", Value(s.CreatedAt)},
                                       {"UpdatedAt", Value(s.UpdatedAt)},
                                   });
}

// A copy without Password and PasswordHash: no page may show them.
Value ToValue(const User& u) {
  // FuelStops is an empty list whatever the user has, so its length in a page is 0 and a range
  // over it takes the else branch.
  return Value::Record("User", {
                                   {"ID", Value(u.ID)},
                                   {"Username", Value(u.Username)},
                                   {"Email", Value(u.Email)},
                                   {"BaseCurrency", Value(u.BaseCurrency)},
                                   {"FuelStops", Value::List({})},
                                   {"CreatedAt", Value(u.CreatedAt)},
                                   {"UpdatedAt", Value(u.UpdatedAt)},
                               });
}

Value ToValue(const FuelStopStats& st) {
  // LastFillup is dereferenced only when set. Otherwise it is Nil, which is false in an if or
  // with; a page needs such a guard, because reading a field of Nil is an execution error.
  return Value::Record("FuelStopStats", {
                                            {"TotalStops", Value(st.TotalStops)},
                                            {"TotalLiters", Value(st.TotalLiters)},
                                            {"TotalSpent", Value(st.TotalSpent)},
                                            {"AveragePrice", Value(st.AveragePrice)},
                                            {"AverageConsumption", Value(st.AverageConsumption)},
                                            {"LastFillup", st.LastFillup ? ToValue(*st.LastFillup)
                                                                         : Value::Nil("FuelStop")},
                                        });
}

Value CurrenciesValue() {
  std::vector<Value> list;
  for (const auto& c : currency::SupportedCurrencies()) {
    list.push_back(Value::Record(
        "Currency",
        {{"Code", Value(c.Code)}, {"Name", Value(c.Name)}, {"Symbol", Value(c.Symbol)}}));
  }
  return Value::List(std::move(list));
}

// Parsing takes this map as the functions a page may call besides the built-ins, so a function
// used in a page needs its entry here under the same name.
tmpl::FuncMap DashboardFuncs() {
  return {
      {"FormatPrice", Price(currency::FormatPrice, "FormatPrice")},
      {"FormatPricePerL", Price(currency::FormatPricePerLiter, "FormatPricePerL")},
      {"GetCurrencySymbol",
       [](const std::vector<Value>& args) -> common::Result<Value> {
         if (auto s = Arity(args, 1, "GetCurrencySymbol"); !s) return common::Fail(s.error());
         auto code = Text(args[0], "GetCurrencySymbol");
         if (!code) return common::Fail(code.error());
         return Value(currency::GetCurrencySymbol(*code));
       }},
      {"mul", Arith([](double a, double b) { return a * b; }, "mul")},
      // Zero of either sign gives 0; every other divisor, NaN included, divides.
      {"div", Arith([](double a, double b) { return b == 0 ? 0.0 : a / b; }, "div")},
      {"add", Arith([](double a, double b) { return a + b; }, "add")},
      {"sub", Arith([](double a, double b) { return a - b; }, "sub")},
  };
}

namespace {

// The template file parsed; none (answered 500) when it cannot be read or parsed.
std::optional<tmpl::Template> parseTemplate(Response& w, const std::string& file,
                                            const tmpl::FuncMap& funcs) {
  // The path is relative to the working directory of the process, while the bare file name becomes
  // the template name that error messages show.
  auto t = tmpl::ParseFile("templates/" + file, file, funcs);
  if (!t) {
    common::Logf("Error parsing template: {}", t.error().Message());
    // The answer is complete at this point, so callers just return when they get nothing back.
    http::Error(w, "Internal server error", 500);
    return std::nullopt;
  }
  return std::move(*t);
}

}  // namespace

// Answers 200 first and renders later, when the stream function runs. An execution error can then
// no longer change the status; it is logged and returned to whoever runs the stream. `gone` must
// not be null, as it is read for each piece.
void streamTemplate(Response& w, const std::string& file, Value data, const tmpl::FuncMap& funcs,
                    std::shared_ptr<ClientGone> gone) {
  auto t = parseTemplate(w, file, funcs);
  // Parsing comes before WriteHeader so that a broken template can still be answered with 500.
  if (!t) return;
  // No Content-Type: the server derives it from the first bytes, if any.
  w.WriteHeader(200);
  // The function outlives this call, so it owns the template, the data and a share of the flag
  // instead of referring to locals.
  w.stream = [t = std::move(*t), data = std::move(data),
              gone = std::move(gone)](http::BodySink& sink) -> common::Status {
    auto done = t.Execute(
        [&](std::string_view piece) {
          // The first refused write sets the flag, and from then on pieces are dropped without
          // touching the sink. The flag is tested first, so setting it elsewhere stops the output
          // too.
          if (!gone->load() && !sink.Write(piece)) gone->store(true);
        },
        data);
    if (!done) common::Logf("Error executing template: {}", done.error().Message());
    return done;
  };
}

// Holds the whole page in memory, in contrast to streamTemplate, and needs `data` only during the
// call.
void renderTemplate(Response& w, const std::string& file, const Value& data,
                    const tmpl::FuncMap& funcs) {
  auto t = parseTemplate(w, file, funcs);
  if (!t) return;
  std::string out;
  auto done = t->Execute(out, data);
  if (!done) {
    // The page is rendered whole before anything is sent, so a failure part
    // way through is still a clean 500, never a cut-off page under 200.
    common::Logf("Error executing template: {}", done.error().Message());
    http::Error(w, "Internal server error", 500);
    return;
  }
  // No Content-Type: the server derives it from the first bytes, if any.
  w.WriteHeader(200);
  w.Write(out);
}

}  // namespace classic
