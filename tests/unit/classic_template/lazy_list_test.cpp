// A list fetched while the template runs behaves as the same list handed
// over whole, and fetches only the stretches that are used.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "classic/template/template.h"

namespace {

using tmpl::Template;
using tmpl::Value;

// The position is in both fields, so an item taken from the wrong offset shows up in the output.
// The angle brackets make escaping visible too.
Value Item(std::size_t i) {
  return Value::Record("FuelStop", {{"ID", Value(static_cast<std::int64_t>(i))},
                                    {"Name", Value("<s" + std::to_string(i) + ">")}});
}

std::vector<Value> Items(std::size_t n) {
  std::vector<Value> items;
  for (std::size_t i = 0; i < n; ++i) items.push_back(Item(i));
  return items;
}

// Counts its fetches; `failAt` makes the fetch from that position fail.
class CountingSource final : public tmpl::ListSource {
 public:
  CountingSource(std::size_t size, std::size_t failAt = SIZE_MAX) : size_(size), failAt_(failAt) {}
  std::size_t Size() const override { return size_; }
  // The count rises before the failure check, so failed fetches are counted as well. Only the
  // start is compared with failAt_, and the end is cut to size_: asking for 500 from 1000 in a
  // list of 1234 returns 234 items.
  common::Result<std::vector<Value>> Fetch(std::size_t from, std::size_t count) const override {
    ++fetches;
    largest = std::max(largest, count);
    if (from >= failAt_) return common::Fail("the stops could not be read");
    std::vector<Value> items;
    for (std::size_t i = from; i < std::min(size_, from + count); ++i) items.push_back(Item(i));
    return items;
  }
  // Fetch is const in the interface, so its counters have to be mutable.
  mutable int fetches = 0;
  mutable std::size_t largest = 0;

 private:
  std::size_t size_;
  std::size_t failAt_;
};

std::string Render(std::string_view text, const Value& list) {
  auto t = Template::Parse("page.html", text);
  if (!t) return "PARSE: " + t.error().Message();
  std::string out;
  auto s = t->Execute(out, Value::Record("Data", {{"L", list}}));
  if (!s) return "ERROR: " + s.error().Message();
  return out;
}

TEST(LazyList, WritesWhatTheWholeListWrites) {
  constexpr std::size_t kSize = 1234;
  struct Case {
    const char* text;
    int fetches;  // of the lazy list
  };
  // Length and truth need only Size, hence 0 fetches. With at most 500 items a fetch, ranging over
  // 1234 takes three, and a break at item 4 leaves it at one. Continue saves nothing, because .ID
  // is read from every item.
  const Case cases[] = {
      {"{{if .L}}{{len .L}} stops{{else}}none{{end}}", 0},
      {"{{index .L 700}}|{{(index .L 0).Name}}", 2},
      {"{{range (slice .L 3 6)}}{{.ID}},{{end}}", 1},
      {"<ul>{{range .L}}<li data-id=\"{{.ID}}\">{{.Name}}</li>{{end}}</ul>", 3},
      {"{{range $i, $s := .L}}{{if eq $i 4}}{{break}}{{end}}{{$i}}={{$s.ID}} {{end}}", 1},
      {"{{range .L}}{{if lt .ID 1200}}{{continue}}{{end}}{{.ID}} {{else}}none{{end}}", 3},
      {"<script>var n = {{len .L}};</script>", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // A new source for each row starts the counters at zero, and the shared pointer lets the test
    // read them after rendering.
    auto source = std::make_shared<CountingSource>(kSize);
    const std::string lazy = Render(c.text, Value::LazyList(source));
    EXPECT_EQ(lazy, Render(c.text, Value::List(Items(kSize))));
    // Without this, the same error from both lists would pass as equal output.
    EXPECT_EQ(lazy.find("ERROR"), std::string::npos) << lazy;
    EXPECT_EQ(source->fetches, c.fetches);
    EXPECT_LE(source->largest, 500u);
  }
}

TEST(LazyList, EmptyAndPrintedWhole) {
  auto empty = std::make_shared<CountingSource>(0);
  EXPECT_EQ(Render("{{range .L}}x{{else}}none{{end}}{{if not .L}}!{{end}}{{len .L}}",
                   Value::LazyList(empty)),
            "none!0");
  EXPECT_EQ(empty->fetches, 0);
  // Printed as one value, the list is fetched once, whole.
  auto three = std::make_shared<CountingSource>(3);
  EXPECT_EQ(Render("{{.L}}{{.L}}", Value::LazyList(three)),
            Render("{{.L}}{{.L}}", Value::List(Items(3))));
  // The second print must reuse the items of the first.
  EXPECT_EQ(three->fetches, 1);
}

TEST(LazyList, AFailedFetchEndsTheExecution) {
  // The stretch from 0 succeeds and the next one starts at or after 500, so it fails in mid-range.
  // Render then returns only the message, without the items already written.
  auto failing = std::make_shared<CountingSource>(1200, 500);
  const std::string out = Render("{{range .L}}{{.ID}} {{end}}after", Value::LazyList(failing));
  EXPECT_EQ(out,
            "ERROR: template: page.html:1: executing \"page.html\" at <.L>: the stops could "
            "not be read");
  // Reading a single item reports the failure too, not just a range.
  EXPECT_EQ(Render("{{index .L 700}}", Value::LazyList(failing)).substr(0, 6), "ERROR:");
}

}  // namespace
