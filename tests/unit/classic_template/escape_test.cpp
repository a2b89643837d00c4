// The escaper where values could reach script: the start of URLs, the type of
// script elements, the slash of regular expressions, comments and escaped
// text inside scripts.
#include <gtest/gtest.h>

#include "classic/template/template.h"
#include "tests/unit/classic_template/render.h"

namespace {

using tmpl::Value;
using tmpl_test::Refused;
using tmpl_test::Render;
using Case = tmpl_test::Case;

Value Data() {
  return Value::Record("D", {{"E", Value("")},
                             {"U", Value("javascript:alert(document.domain)")},
                             {"H", Value("HTTPS://example.org/a")},
                             {"X", Value("/;alert(1);//")},
                             {"Q", Value("';alert(1)//")},
                             {"L", Value::List({Value(""), Value("")})}});
}

TEST(TemplateUrlStart, AValueThatPrintsNothingLeavesTheSchemeCheck) {
  const Case cases[] = {
      {"<a href=\"{{.E}}{{.U}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{if .E}}{{.E}}{{end}}{{.U}}\">", "<a href=\"#ZgotmplZ\">"},
      {"{{define \"e\"}}{{.}}{{end}}<a href=\"{{template \"e\" .E}}{{.U}}\">",
       "<a href=\"#ZgotmplZ\">"},
      {"<a href=\"{{.E | urlquery}}{{.U}}\">", "<a href=\"#ZgotmplZ\">"},
      {"<img src=\"{{print \"\"}}{{.U}}\">", "<img src=\"#ZgotmplZ\">"},
      {"<form action=\"{{range .L}}{{.}}{{end}}{{.U}}\">", "<form action=\"#ZgotmplZ\">"},
      {"<a href=\"{{with .E}}{{.}}{{end}}{{.U}}\">", "<a href=\"#ZgotmplZ\">"},
      // A scheme is matched in any case.
      {"<a href=\"{{.H}}\">", "<a href=\"HTTPS://example.org/a\">"},
      // After text the URL has begun: a later value is part of its path.
      {"<a href=\"/{{.E}}{{.U}}\">", "<a href=\"/javascript:alert%28document.domain%29\">"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, Data()), c.want) << c.text;
}

TEST(TemplateScriptType, ReadFromTheTagsAttributes) {
  const Value data = Value::Record("D", {{"X", Value("1;alert(1)")}});
  const Case cases[] = {
      {"<script title=\" type=text/plain\">var x = {{.X}};</script>",
       "<script title=\" type=text/plain\">var x = \"1;alert(1)\";</script>"},
      {"<script data-x='type=text/plain' >var x = {{.X}};</script>",
       "<script data-x='type=text/plain' >var x = \"1;alert(1)\";</script>"},
      {"<script type=text/plain>{{.X}}</script>", "<script type=text/plain>1;alert(1)</script>"},
      {"<script title=\"a\" TYPE = 'text/plain'>{{.X}}</script>",
       "<script title=\"a\" TYPE = 'text/plain'>1;alert(1)</script>"},
      // The first of two type attributes counts.
      {"<script type=module type=text/plain>{{.X}}</script>",
       "<script type=module type=text/plain>\"1;alert(1)\"</script>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

TEST(TemplateScriptSlash, AfterAConditionARegexpBegins) {
  const Case cases[] = {
      {"<script>if (a) /{{.X}}/.test(b)</script>",
       "<script>if (a) /\\/;alert\\(1\\);\\/\\//.test(b)</script>"},
      {"<script>while ((a)) /{{.X}}/</script>",
       "<script>while ((a)) /\\/;alert\\(1\\);\\/\\//</script>"},
      {"<script>for (;;) /{{.X}}/</script>", "<script>for (;;) /\\/;alert\\(1\\);\\/\\//</script>"},
      // Any other parenthesis, and a keyword used as a property name, end an expression.
      {"<script>f(a) /{{.X}}/ 2</script>", "<script>f(a) /\"/;alert(1);//\"/ 2</script>"},
      {"<script>x.if (a) /{{.X}}/ 2</script>", "<script>x.if (a) /\"/;alert(1);//\"/ 2</script>"},
      {"<script>z = a.return /{{.X}}/ 2</script>",
       "<script>z = a.return /\"/;alert(1);//\"/ 2</script>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, Data()), c.want) << c.text;
  // Branches that leave different parentheses open lose count: a slash after
  // a closing one is refused.
  EXPECT_TRUE(Refused("<script>{{if .A}}f({{else}}if ({{end}}a) /{{.X}}/</script>", Data()));
}

TEST(TemplateScriptSlash, LongNamesScanInLinearTime) {
  // Each character of a name once looked back over the whole name.
  const std::string name(1 << 20, 'a');
  EXPECT_EQ(Render("<script>var x = " + name + " / 2; {{.E}}</script>", Data()),
            "<script>var x = " + name + " / 2; \"\"</script>");
}

TEST(TemplateCalls, ATemplateCalledInEveryContextIsRefused) {
  // Each open parenthesis is a context of its own, and each context a copy
  // of the called template: copies without bound made the escaping quadratic.
  const std::string define = "{{define \"x\"}}" + std::string(8000, 'a') + "{{end}}";
  std::string calls;
  for (int i = 0; i < 8000; ++i) calls += "({{template \"x\"}}";
  const std::string page = define + "<script>" + calls + "</script>";
  EXPECT_NE(Render(page).find("called in too many contexts"), std::string::npos);
  std::string few;
  for (int i = 0; i < 8; ++i) few += "({{template \"x\"}}";
  few += std::string(8, ')');
  EXPECT_EQ(Render(define + "<script>" + few + "</script>").rfind("PARSE: ", 0), std::string::npos);
}

TEST(TemplateScriptComments, HtmlLikeCommentsEndAtTheLine) {
  const Case cases[] = {
      // The quote inside the comment opens no string.
      {"<script><!-- it's\nvar x = '{{.Q}}';</script>",
       "<script>\nvar x = '\\u0027;alert(1)\\/\\/';</script>"},
      {"<script>\n  --> it's\nvar x = '{{.Q}}';</script>",
       "<script>\n  \nvar x = '\\u0027;alert(1)\\/\\/';</script>"},
      // "-->" after code on its line is a decrement and a comparison.
      {"<script>a-->0 ? '{{.Q}}' : 1</script>",
       "<script>a-->0 ? '\\u0027;alert(1)\\/\\/' : 1</script>"},
      {"<script>a = 1; // it's\rvar x = '{{.Q}}';</script>",
       "<script>a = 1; \rvar x = '\\u0027;alert(1)\\/\\/';</script>"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, Data()), c.want) << c.text;
}

TEST(TemplateScriptComments, ScriptTextThatKeepsTheElementOpenIsRefused) {
  // Inside "<!--", a "<script" makes the next "</script>" no end.
  EXPECT_TRUE(Refused("<script><!--<script></script>{{.X}}</script>", Data()));
  EXPECT_TRUE(Refused("<script>var a = \"<!--\", s = \"<script>\";</script><p>{{.X}}</p>", Data()));
  // A value could finish "<!--" or a script tag.
  EXPECT_TRUE(Refused("<script>var a = \"<{{.X}}\";</script>", Data()));
  EXPECT_TRUE(Refused("<script>var a = \"</{{.X}}>\";</script>", Data()));
  EXPECT_TRUE(Refused("<script>var a = /<!-{{.X}}/;</script>", Data()));
  EXPECT_TRUE(Refused("<script>var a = \"<!{{if .E}}--{{end}}\";</script>", Data()));
  // After "-->", or without "<!--", script tags in strings are text.
  EXPECT_EQ(Render("<script>var a = \"<!-- -->\", s = \"<script>\";</script><p>{{.E}}</p>", Data()),
            "<script>var a = \"<!-- -->\", s = \"<script>\";</script><p></p>");
  EXPECT_EQ(Render("<script>document.write('<script src=x><\\/script>')</script>{{.E}}", Data()),
            "<script>document.write('<script src=x><\\/script>')</script>");
  // A value in code starts with a space or a quote: it completes nothing.
  EXPECT_EQ(Render("<script>if (a <{{.E}}) b()</script>", Data()),
            "<script>if (a <\"\") b()</script>");
}

TEST(TemplateAttributes, HtmlLastTakesThePlaceOfTheAttributesEscaping) {
  const Value data =
      Value::Record("D", {{"E", Value("a&b <'\"> +")}, {"N", Value(5)}, {"U", Value("")}});
  const Case cases[] = {
      {"<a title=\"{{.E | html}}\">", "<a title=\"a&amp;b &lt;&#39;&#34;&gt; +\">"},
      {"<a href=\"/{{.E | html}}\">", "<a href=\"/a&amp;b%20%3c%27%22%3e%20+\">"},
      {"<a onclick=\"f({{.E | html}})\">",
       "<a onclick=\"f(&#34;a\\u0026b \\u003c&#39;\\&#34;\\u003e +&#34;)\">"},
      {"<a onclick=\"f({{.N | html}})\">", "<a onclick=\"f( 5 )\">"},
      {"<a title='{{html .E 1}}'>", "<a title='a&amp;b &lt;&#39;&#34;&gt; +1'>"},
      // Unquoted, html would leave the spaces that end the value.
      {"<a title=x{{html .E}}>", "PARSE"},
      // A urlquery at a URL's start still gets the scheme check.
      {"<a href=\"{{.U | urlquery}}\">", "<a href=\"\">"},
  };
  for (const auto& c : cases) {
    const std::string got = Render(c.text, data);
    if (std::string_view(c.want) == "PARSE") {
      EXPECT_EQ(got.rfind("PARSE: ", 0), 0u) << c.text;
    } else {
      EXPECT_EQ(got, c.want) << c.text;
    }
  }
  const Value url = Value::Record("D", {{"U", Value("javascript:a b")}});
  EXPECT_EQ(Render("<a href=\"{{.U | urlquery}}\">", url), "<a href=\"%23ZgotmplZ\">");
  EXPECT_EQ(Render("<a href=\"/{{.U | urlquery}}\">", url), "<a href=\"/javascript%3Aa&#43;b\">");
}

}  // namespace
