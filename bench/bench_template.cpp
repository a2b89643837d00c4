// The classic template engine, in process: parse time of a script holding one
// long name (the scan must stay linear in it), and parse plus render time of
// a page of many escaped rows (about 2.9 MB of output). Best of a few runs.
//   cmake --build build-bench --target bench_template && build-bench/bench/bench_template
// ("bench_template render" measures the page alone.)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "classic/template/template.h"

namespace {

using Clock = std::chrono::steady_clock;

template <typename F>
double BestMs(int runs, F f) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    f();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return best;
}

tmpl::Value Rows(int n) {
  using tmpl::Value;
  std::vector<Value> rows;
  for (int i = 0; i < n; ++i) {
    rows.push_back(Value::Record(
        "FuelStop", {{"ID", Value(i)},
                     {"StationName", Value("Shell \"Nord\" & Co <" + std::to_string(i) + ">")},
                     {"Location", Value("Berlin Mitte, Unter den Linden 1")},
                     {"Liters", Value(40.5 + i)},
                     {"Notes", Value("full tank; 'ok'")}}));
  }
  return Value::Record("Page", {{"Stops", Value::List(std::move(rows))}});
}

}  // namespace

int main(int argc, char** argv) {
  const bool parse = argc < 2 || std::string(argv[1]) != "render";
  std::printf("%-34s %10s\n", "parse, one name in <script>", "best ms");
  for (size_t length : {20000u, 40000u, 80000u, 1000000u}) {
    if (!parse) break;
    const std::string text = "<script>var x = " + std::string(length, 'a') + " / 2; {{.}}</script>";
    const double ms = BestMs(3, [&] {
      if (!tmpl::Template::Parse("page.html", text)) std::abort();
    });
    std::printf("%-34s %10.2f\n", (std::to_string(length) + " characters").c_str(), ms);
  }
  const char* page =
      "<table>{{range .Stops}}<tr><td>{{.StationName}}</td><td title=\"{{.Location}}\">"
      "{{.Liters}}</td><td><a href=\"/edit/{{.ID}}?n={{.StationName}}\">edit</a></td>"
      "<td><button onclick=\"del({{.ID}}, '{{.Notes}}')\">x</button></td></tr>{{end}}</table>";
  const tmpl::Value data = Rows(12000);
  size_t bytes = 0;
  const double ms = BestMs(5, [&] {
    auto t = tmpl::Template::Parse("page.html", page);
    std::string out;
    if (!t || !t->Execute(out, data)) std::abort();
    bytes = out.size();
  });
  std::printf("%-34s %10.2f  (%zu bytes)\n", "parse + render, 12000 rows", ms, bytes);
}
