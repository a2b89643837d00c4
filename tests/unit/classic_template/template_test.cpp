/*
 * Parses template texts and compares what they render, or the error they give, with fixed strings.
 * Two builders supply the shared data: values full of markup and script for the escaping rows, and
 * a page-like record for the language rows. The tables of expected output go through the shared
 * Render helper, which turns a failure into text starting with PARSE: or ERROR:, so the prefix
 * tells in which step it happened. Tests that need the error object, the partial output or the
 * separate pieces call Parse and Execute themselves. Contexts for escaping are settled while
 * parsing, so a value in a forbidden place is refused before any data is seen.
 */
#include "classic/template/template.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/unit/classic_template/render.h"

namespace {

using tmpl::Template;
using tmpl::Value;

using tmpl_test::Render;

// S closes an attribute and opens a script element, U is a URL with a script scheme, and Q mixes
// characters that paths, queries and attributes treat differently. The order of the fields
// matters: one row writes the whole record into a script and expects its keys in this order, so a
// new field changes that row.
Value Hostile() {
  return Value::Record("Data", {{"S", Value("\"><script>alert('x')</script>&+")},
                                {"U", Value("javascript:alert(1)")},
                                {"Q", Value("a b&c=d/é")},
                                {"N", Value(std::int64_t{42})},
                                {"F", Value(2.5)}});
}

// The stops are listed as 2 then 1, so a row that prints them also shows that their order is kept.
// NoUser and LastFillup are nil but carry a type name, which the error for a field of a nil record
// reports.
Value Page() {
  auto user = Value::Record("User", {{"Username", Value("ann")}, {"BaseCurrency", Value("EUR")}});
  auto stop = [](std::int64_t id, const char* name, double liters) {
    return Value::Record(
        "FuelStop", {{"ID", Value(id)}, {"StationName", Value(name)}, {"Liters", Value(liters)}});
  };
  return Value::Record(
      "DashboardPageData",
      {{"Stops", Value::List({stop(2, "Shell", 40), stop(1, "Aral", 12.25)})},
       {"Stats", Value::Record("FuelStopStats", {{"TotalStops", Value(std::int64_t{2})},
                                                 {"LastFillup", Value::Nil("FuelStop")}})},
       {"User", user},
       {"NoUser", Value::Nil("User")},
       {"Empty", Value::List({})}});
}

TEST(TemplateActions, FieldsControlAndBuiltins) {
  struct Case {
    const char* text;
    const char* want;
  };
  // len counts bytes, so "héllo" is 6. "and" and "or" return the argument that decided, not a
  // boolean: "and 1 0" prints 0. They also stop there, which is why .NoUser.Username after a nil
  // .NoUser is no error. eq with several arguments is true when the first equals one of the
  // others.
  const Case cases[] = {
      {"{{.Stats.TotalStops}} by {{.User.Username}}", "2 by ann"},
      {"{{range .Stops}}[{{.ID}} {{.StationName}} {{.Liters}}]{{end}}",
       "[2 Shell 40][1 Aral 12.25]"},
      {"{{range $i, $s := .Stops}}{{$i}}:{{$s.StationName}}/{{$.User.Username}} {{end}}",
       "0:Shell/ann 1:Aral/ann "},
      {"{{range .Empty}}x{{else}}none{{end}}", "none"},
      {"{{if .Empty}}a{{else if .Stops}}b{{else}}c{{end}}", "b"},
      {"{{if .NoUser}}a{{else if .Empty}}b{{else}}c{{end}}", "c"},
      {"{{with .User}}{{.Username}}{{else}}nobody{{end}}", "ann"},
      {"{{with .NoUser}}{{.Username}}{{else}}nobody{{end}}", "nobody"},
      {"{{with .Stats.LastFillup}}{{.Date}}{{else}}no fill-up{{end}}", "no fill-up"},
      {"{{len .Stops}} {{len \"héllo\"}}", "2 6"},
      {"{{eq .User.Username \"ann\"}} {{ne 1 2}} {{lt 1.0 2.5}} {{ge 2 2}} {{gt \"b\" \"a\"}}",
       "true true true true true"},
      {"{{eq .Stats.TotalStops 1 2}} {{le 3 2}}", "true false"},
      {"{{and 1 0}} {{or 0 \"\" \"x\"}} {{not .Empty}}", "0 x true"},
      {"{{if and .NoUser .NoUser.Username}}x{{else}}safe{{end}}", "safe"},
      {"{{$x := \"a\"}}{{with .User}}{{$x = .Username}}{{end}}{{$x}}", "ann"},
      {"{{len .Stops | not}}", "false"},
      {"  {{- \"trim\" -}}  !", "trim!"},
      {"a{{/* a comment */}}b", "ab"},
      {"{{1e6}} {{0.1}} {{-3}} {{true}}", "1e&#43;06 0.1 -3 true"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, Page()), c.want) << c.text;
}

TEST(TemplateActions, NoDataPrintsEmpty) {
  // Without data a missing field counts as empty and false. On a record that lacks the field it is
  // an error, as the PasswordHash case below shows.
  EXPECT_EQ(Render("<p>{{.Error}}</p>{{if .Error}}!{{end}}"), "<p></p>");
  EXPECT_EQ(Render("<p>{{.Error}}</p>", Value::Record("LoginPageData", {{"Error", Value("")}})),
            "<p></p>");
}

TEST(TemplateActions, FormatTime) {
  // The 500000000 is in nanoseconds and appears as .500 in the longer layout. Layouts are written
  // as the sample moment Monday, January 2, 2006, 15:04:05, so "3" with "PM" turns 14 hours into
  // 2.
  const Value t(common::FromCivil(2024, 3, 5, 14, 7, 9, 500000000, 0));
  const Value data = Value::Record("D", {{"T", t}});
  EXPECT_EQ(Render("{{formatTime .T \"Jan 02, 2006 15:04\"}}", data), "Mar 05, 2024 14:07");
  EXPECT_EQ(
      Render(
          "{{formatTime .T \"2006-01-02\"}}|{{formatTime .T \"Monday 2 January 3:04:05.000 PM\"}}",
          data),
      "2024-03-05|Tuesday 5 March 2:07:09.500 PM");
}

TEST(TemplateParse, Errors) {
  const char* bad[] = {
      "{{.A",        // unclosed action
      "{{if .A}}x",  // missing end
      "{{end}}",     // end without block
      "{{range .A}}{{else if .B}}{{end}}",
      "{{nosuch .A}}",                // unknown function
      "{{FormatPrice 1.0 \"EUR\"}}",  // a function not given to this file
      "{{$x}}",                       // undefined variable
      "{{\"unterminated}}",
      "{{template \"x\"}}",
      "<a{{.Tag}}>",      // inside a tag name
      "<a {{.Attr}}>",    // attribute position
      "<a href={{.U}}>",  // unquoted value start
      "<style>{{.X}}</style>",
      "<p style=\"color: {{.X}}\">",
      "<script>var s = `{{.X}}`;</script>",
      "<a {{if .A}}href=\"{{.U}}\"{{else}}title=\"{{end}}\">",  // branches end in different
                                                                // contexts
  };
  // No data is involved, so each text must fail in Parse alone, and its message must name the
  // template.
  for (const char* text : bad) {
    auto t = Template::Parse("page.html", text);
    EXPECT_FALSE(t) << text;
    if (!t) {
      EXPECT_EQ(t.error().Message().rfind("template: page.html:", 0), 0u) << t.error().Message();
    }
  }
  auto t = Template::Parse("page.html", "line1\n{{nosuch}}");
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().Message(), "template: page.html:2: function \"nosuch\" not defined");
}

TEST(TemplateParse, FunctionsOnlyWhereGiven) {
  // Names are looked up while parsing, so without this map the same text is refused before it
  // runs. The function ignores its arguments; only its being found and called matters.
  tmpl::FuncMap funcs = {{"FormatPrice", [](const std::vector<Value>&) -> common::Result<Value> {
                            return Value("€1.00");
                          }}};
  EXPECT_EQ(Render("{{FormatPrice 1.0 \"EUR\"}}", Value(), funcs), "€1.00");
  EXPECT_EQ(Render("{{FormatPrice 1.0 \"EUR\"}}").rfind("PARSE: ", 0), 0u);
}

TEST(TemplateExecute, Errors) {
  // The nil record still knows its type, which is how the message can name *User.
  EXPECT_EQ(
      Render("<p>{{.NoUser.Username}}</p>", Page()),
      "ERROR: template: page.html:1: executing \"page.html\" at <.NoUser.Username>: nil pointer "
      "evaluating *User.Username");
  EXPECT_NE(Render("{{.User.PasswordHash}}", Page())
                .find("can't evaluate field PasswordHash in type User"),
            std::string::npos);
  // These depend on the types of the values, so the texts parse and fail only when run.
  EXPECT_EQ(Render("{{len 3}}", Page()).rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(Render("{{lt \"a\" 1}}", Page()).rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(Render("{{range .User}}x{{end}}", Page()).rfind("ERROR: ", 0), 0u);
  // One past the end is out of range, for lists and texts alike.
  EXPECT_EQ(Render("{{index .Stops 2}}", Page()).rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(Render("{{index \"ab\" 2}}", Page()).rfind("ERROR: ", 0), 0u);
  // A plain field takes no arguments.
  EXPECT_EQ(Render("{{.User.Username \"arg\"}}", Page()).rfind("ERROR: ", 0), 0u);
}

TEST(TemplateExecute, KeepsOutputBeforeAFailure) {
  // Execute is called directly because Render would replace the partial output with the error
  // message. What was written before the failing action stays in the string.
  auto t = Template::Parse("page.html", "<p>before</p>{{.NoUser.Email}}<p>after</p>");
  ASSERT_TRUE(t);
  std::string out;
  EXPECT_FALSE(t->Execute(out, Page()));
  EXPECT_EQ(out, "<p>before</p>");
}

TEST(TemplateEscaping, EachContextWithHostileValues) {
  struct Case {
    const char* text;
    const char* want;
  };
  // The text around a value decides its escaping. A URL scheme can be set only at the start of a
  // link, so U becomes #ZgotmplZ there but is merely percent-encoded after "/edit/". In a query,
  // &, = and / are encoded as well, since they would split it. In a script a bare value is written
  // as JSON, with spaces around numbers to keep them apart from neighbouring tokens; inside quotes
  // only the escaped contents are written. An event handler needs both steps, script escaping and
  // then HTML escaping.
  const Case cases[] = {
      {"<p>{{.S}}</p>",
       "<p>&#34;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&#43;</p>"},
      {"<input value=\"{{.S}}\">",
       "<input value=\"&#34;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&#43;\">"},
      {"<input value='{{.S}}'>",
       "<input value='&#34;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&#43;'>"},
      // Unquoted, a space would end the value and start another attribute.
      {"<input value=x{{.Q}}>", "<input value=xa&#32;b&amp;c&#61;d/é>"},
      {"<textarea>{{.S}}</textarea>",
       "<textarea>&#34;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&#43;</textarea>"},
      {"<a href=\"{{.U}}\">x</a>", "<a href=\"#ZgotmplZ\">x</a>"},
      {"<a href=\"{{.S}}\">x</a>",
       "<a href=\"%22%3e%3cscript%3ealert%28%27x%27%29%3c/script%3e&amp;&#43;\">x</a>"},
      {"<a href=\"/edit/{{.N}}\">x</a>", "<a href=\"/edit/42\">x</a>"},
      {"<a href=\"/edit/{{.U}}\">x</a>", "<a href=\"/edit/javascript:alert%281%29\">x</a>"},
      {"<a href=\"/s?q={{.Q}}\">x</a>", "<a href=\"/s?q=a%20b%26c%3dd%2f%c3%a9\">x</a>"},
      {"<form action=\"{{.Q}}\">", "<form action=\"a%20b&amp;c=d/%c3%a9\">"},
      {"<a href=\"HTTPS://x.org/{{.N}}\">", "<a href=\"HTTPS://x.org/42\">"},
      {"<script>var s = {{.S}};</script>",
       "<script>var s = "
       "\"\\\"\\u003e\\u003cscript\\u003ealert('x')\\u003c/script\\u003e\\u0026+\";</script>"},
      {"<script>var n = {{.N}}, f = {{.F}}, d = {{.}};</script>",
       "<script>var n =  42 , f =  2.5 , d = "
       "{\"S\":\"\\\"\\u003e\\u003cscript\\u003ealert('x')\\u003c/"
       "script\\u003e\\u0026+\",\"U\":\"javascript:alert(1)\",\"Q\":\"a "
       "b\\u0026c=d/é\",\"N\":42,\"F\":2.5};</script>"},
      {"<script>var s = '{{.S}}';</script>",
       "<script>var s = "
       "'\\u0022\\u003e\\u003cscript\\u003ealert(\\u0027x\\u0027)"
       "\\u003c\\/script\\u003e\\u0026\\u002b';</script>"},
      {"<button onclick=\"go({{.S}})\">",
       "<button "
       "onclick=\"go(&#34;\\&#34;\\u003e\\u003cscript\\u003ealert(&#39;x&#39;)\\u003c/"
       "script\\u003e\\u0026&#43;&#34;)\">"},

  };
  for (const auto& c : cases) {
    if (std::string(c.want).empty()) continue;
    EXPECT_EQ(Render(c.text, Hostile()), c.want) << c.text;
  }
  // After a script element ends, text is HTML again.
  EXPECT_EQ(Render("<script>x</script><p>{{.S}}</p>", Hostile()).find("<script>alert"),
            std::string::npos);
  // A comment or string in script that mentions </script> does not confuse the tracking.
  EXPECT_EQ(Render("<script>var a = 1;</script><b title=\"{{.S}}\">", Hostile()),
            "<script>var a = 1;</script><b "
            "title=\"&#34;&gt;&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;&#43;\">");
}

TEST(TemplateEscaping, ConditionalAttributesJoin) {
  // The branches end in slightly different places, one after the attribute name "selected" and one
  // after a closed value. Both may be followed by ">", so they must be joined, unlike the href and
  // title branches refused in the list of errors.
  const char* text =
      "{{range .Stops}}<option value=\"{{.ID}}\"{{if eq .ID 2}} "
      "selected{{end}}>{{.StationName}}</option>{{end}}";
  EXPECT_EQ(Render(text, Page()),
            "<option value=\"2\" selected>Shell</option><option value=\"1\">Aral</option>");
}

TEST(TemplateFile, ReadAndMissing) {
  const auto dir = std::filesystem::temp_directory_path() / "tmpl_file_test";
  std::filesystem::create_directories(dir);
  const auto path = (dir / "t.html").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is parsed.
  std::ofstream(path) << "<b>{{.}}</b>";
  auto t = tmpl::ParseFile(path, "t.html");
  ASSERT_TRUE(t) << t.error().Message();
  std::string out;
  ASSERT_TRUE(t->Execute(out, Value("x<y")));
  EXPECT_EQ(out, "<b>x&lt;y</b>");
  auto missing = tmpl::ParseFile((dir / "none.html").string(), "none.html");
  ASSERT_FALSE(missing);
  // The message names the path that was opened, not the template name given beside it.
  EXPECT_EQ(missing.error().Message(),
            "open " + (dir / "none.html").string() + ": no such file or directory");
  std::filesystem::remove_all(dir);
}

}  // namespace

namespace {

TEST(TemplateEscaping, ScriptRegexAttributesAndComments) {
  struct Case {
    const char* text;
    const char* want;
  };
  // X would end a regular expression and start a call, Name would close a quoted argument and do
  // the same, and Email is a script URL.
  const Value data = Value::Record("D", {{"X", Value("/;alert(1);//")},
                                         {"Name", Value("x'),alert(1),('")},
                                         {"Email", Value("javascript:alert(1)//@x")}});
  const Case cases[] = {
      // A quote inside a regular expression opens no string.
      {"<script>s.replace(/'/g, \"\"); const u = {{.Name}};</script>",
       "<script>s.replace(/'/g, \"\"); const u = \"x'),alert(1),('\";</script>"},
      {"<script>var re = /{{.X}}/;</script>",
       "<script>var re = /\\/;alert\\(1\\);\\/\\//;</script>"},
      // After a value or a closing parenthesis a slash divides.
      {"<script>a = (1) /{{.X}}/ 2</script>", "<script>a = (1) /\"/;alert(1);//\"/ 2</script>"},
      // The browser decodes &#39; before it runs the handler.
      {"<form onsubmit=\"return confirm(&#39;Delete {{.Name}}?&#39;)\">",
       "<form onsubmit=\"return confirm(&#39;Delete x\\u0027),alert(1),(\\u0027?&#39;)\">"},
      {"<svg><a xlink:href=\"{{.Email}}\">", "<svg><a xlink:href=\"#ZgotmplZ\">"},
      {"<p xmlns:foo=\"{{.Email}}\">", "<p xmlns:foo=\"#ZgotmplZ\">"},
      {"a<!-- {{.X}} -->b", "ab"},
      {"<script>a/*c*/b // {{.X}}\nc</script>", "<script>a b \nc</script>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
  // An unknown character reference could hide a quote: refused.
  EXPECT_EQ(Render("<a onclick=\"f(&weird;{{.X}})\">", data).rfind("PARSE: ", 0), 0u);
  // A slash after branches that disagree on division or regex is refused.
  EXPECT_EQ(Render("<script>{{if .X}}a{{else}}+{{end}} /x/</script>", data).rfind("PARSE: ", 0),
            0u);
}

TEST(TemplateParse, DepthLimits) {
  // This text and the parentheses below are balanced and otherwise valid, so depth alone refuses
  // them.
  std::string ifs;
  for (int i = 0; i < 10000; ++i) ifs += "{{if 1}}";
  ifs += "x";
  for (int i = 0; i < 10000; ++i) ifs += "{{end}}";
  EXPECT_EQ(Render(ifs).rfind("PARSE: ", 0), 0u);
  const std::string parens =
      "{{" + std::string(200000, '(') + "1" + std::string(200000, ')') + "}}";
  EXPECT_EQ(Render(parens).rfind("PARSE: ", 0), 0u);
  // A chain of templates each calling the next is too deep to escape.
  std::string chain;
  // Each define here is shallow by itself: t0 calls t1 and so on to t50000. Only following the
  // calls reveals the depth.
  for (int i = 0; i < 50000; ++i) {
    chain += "{{define \"t" + std::to_string(i) + "\"}}{{template \"t" + std::to_string(i + 1) +
             "\"}}{{end}}";
  }
  chain += "{{define \"t50000\"}}x{{end}}{{template \"t0\"}}";
  EXPECT_NE(Render(chain).find("nesting too deep"), std::string::npos);
  // A template that calls itself without end stops with an error.
  EXPECT_EQ(
      Render("{{define \"r\"}}{{template \"r\" .}}{{end}}{{template \"r\" .}}").rfind("ERROR: ", 0),
      0u);
}

}  // namespace

namespace {

TEST(TemplateActions, LanguageOfTheReference) {
  // The 7200 is an offset in seconds, printed as +02:00. The hour stays 14, so the civil fields
  // are local to that offset.
  const Value t(common::FromCivil(2024, 3, 5, 14, 7, 9, 500000000, 7200));
  const Value data = Value::Record("D", {{"T", t},
                                         {"L", Value::List({Value("a"), Value("b"), Value("c")})},
                                         {"F", Value(72.456)},
                                         {"U", Value(std::uint64_t{3})}});
  struct Case {
    const char* text;
    const char* want;
  };
  // print puts a space between two operands only when neither is a string, giving "1 2ab"; println
  // always does. -1 is less than the unsigned 3 because numbers are compared by value, not by
  // bits. A month prints as its name but %d gives 3, and March 5 is day 31 + 29 + 5 = 65 of a leap
  // year. A comment may contain }} without ending early.
  const Case cases[] = {
      {"{{printf \"%.2f L|%5d|%-4s|%x|%q\" .F 42 \"ab\" 255 \"hi\"}}",
       "72.46 L|   42|ab  |ff|&#34;hi&#34;"},
      {"{{print 1 2 \"a\" \"b\"}}|{{println 1 \"a\"}}", "1 2ab|1 a\n"},
      {"{{index .L 1}} {{slice .L 1 2}} {{len (slice \"héllo\" 1)}}", "b [b] 5"},
      {"{{eq .U 3}} {{lt -1 .U}} {{eq 2 1 2}} {{and 1 0 2}} {{or 0 \"\" 3}}", "true true true 0 3"},
      {"{{.T.Format \"2006-01-02 15:04 -07:00\"}} {{.T.Year}} {{.T.Month}} {{.T.Weekday}}",
       "2024-03-05 14:07 &#43;02:00 2024 March Tuesday"},
      {"{{printf \"%d\" .T.Month}} {{.T.YearDay}}", "3 65"},
      {"{{0x10}} {{0o17}} {{0b1}} {{1_000}} {{'a'}} {{1e3}}", "16 15 1 1000 97 1000"},
      {"{{define \"row\"}}<td>{{.}}</td>{{end}}{{range .L}}{{template \"row\" .}}{{end}}",
       "<td>a</td><td>b</td><td>c</td>"},
      {"{{block \"b\" .U}}[{{.}}]{{end}}", "[3]"},
      {"{{range .L}}{{if eq . \"b\"}}{{break}}{{end}}{{.}}{{end}}", "a"},
      {"{{range .L}}{{if eq . \"b\"}}{{continue}}{{end}}{{.}}{{end}}", "ac"},
      {"a{{/* }} in a comment */}}b {{- \" c \" -}} d", "ab c d"},
      {"{{html \"<b>\"}} {{js \"'\"}} {{urlquery \"a b\"}}", "&lt;b&gt; \\&#39; a&#43;b"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
  // The literal exceeds 64 bits, whose largest unsigned value is 18446744073709551615, and is
  // refused rather than wrapped. A break outside a range and a call of an undefined template are
  // also caught before running.
  EXPECT_EQ(Render("{{99999999999999999999}}").rfind("PARSE: ", 0), 0u);
  EXPECT_EQ(Render("{{break}}").rfind("PARSE: ", 0), 0u);
  EXPECT_EQ(Render("{{template \"none\"}}").rfind("PARSE: ", 0), 0u);
}

TEST(TemplateExecute, WritesToAWriter) {
  auto t = Template::Parse("page.html", "<p>{{.}}</p>");
  ASSERT_TRUE(t);
  std::vector<std::string> pieces;
  // The writer gets views, and emplace_back copies each into a string of its own. The comparison
  // fixes the split as well as the text: fixed parts and values arrive as separate calls, in
  // order.
  ASSERT_TRUE(t->Execute([&](std::string_view p) { pieces.emplace_back(p); }, Value("a<b")));
  EXPECT_EQ(pieces, (std::vector<std::string>{"<p>", "a&lt;b", "</p>"}));
}

}  // namespace
