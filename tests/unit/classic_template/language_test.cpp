// The template language beyond escaping: printf's bounds and verbs, equality,
// the js function, pipelines, defines and else-if chains.
#include <gtest/gtest.h>

#include "classic/template/template.h"
#include "tests/unit/classic_template/render.h"

namespace {

using tmpl::Value;
using tmpl_test::Refused;
using tmpl_test::Render;
using Case = tmpl_test::Case;

// A star takes its width or precision from the arguments. A value that is out of bounds or no
// integer prints BADWIDTH or BADPREC but is still used up, so the 1 after it is formatted as
// usual. A negative width such as -3 pads on the right, giving "1  ", while a negative precision
// such as -2 is refused.
TEST(TemplatePrintf, WidthAndPrecisionFromArgumentsAreBounded) {
  const Case cases[] = {
      {"{{printf \"%*d|\" -2147483648 1}}", "%!(BADWIDTH)1|"},
      {"{{printf \"%*d|\" 2147483648 1}}", "%!(BADWIDTH)1|"},
      {"{{printf \"%*d|\" 1000001 1}}", "%!(BADWIDTH)1|"},
      {"{{printf \"%*d|%-*d|\" -3 1 3 2}}", "1  |2  |"},
      {"{{printf \"%.*d|%.*d|\" -2 1 1000001 2}}", "%!(BADPREC)1|%!(BADPREC)2|"},
      {"{{printf \"%.*d|\" 3 4}}", "004|"},
      {"{{printf \"%*d\"}}", "%!(BADWIDTH)%!d(MISSING)"},
      {"{{printf \"%*d|\" \"x\" 1}}", "%!(BADWIDTH)1|"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text), c.want) << c.text;
  // 1000000 is the largest size accepted, one less than the refused 1000001 above. Piping into len
  // compares a count instead of a megabyte of text.
  EXPECT_EQ(Render("{{printf \"%*d\" 1000000 1 | len}}"), "1000000");
  EXPECT_EQ(Render("{{printf \"%.1000000d\" 7 | len}}"), "1000000");
}

TEST(TemplatePrintf, LongPrecisionsKeepEveryDigit) {
  // 5e-324 parses to the smallest double, 2^-1074, whose exact decimal form has 1074 places. With
  // "0." and 1100 places the text is 1102 long, and its last 60 characters are 34 real digits and
  // 26 zeros of padding.
  const std::string f = Render("{{printf \"%.1100f\" 5e-324}}");
  ASSERT_EQ(f.size(), 1102u);
  EXPECT_EQ(f.substr(0, 330), "0." + std::string(323, '0') + "49406");
  EXPECT_EQ(f.substr(1042), "908753868250641971826553344726562500000000000000000000000000");
  const std::string tenth = Render("{{printf \"%.800f\" 0.1}}");
  ASSERT_EQ(tenth.size(), 802u);
  // The double nearest 0.1 ends after 55 places, so 57 characters carry the value and the other
  // 745 must be zeros.
  EXPECT_EQ(tenth.substr(0, 57), "0.1000000000000000055511151231257827021181583404541015625");
  EXPECT_EQ(tenth.substr(57), std::string(745, '0'));
}

TEST(TemplatePrintf, VerbsOfTheReference) {
  const Value data = Value::Record(
      "D", {{"L", Value::List({Value(1), Value(2), Value(17)})},
            {"S", Value::List({Value("a"), Value("b")})},
            {"N", Value::List({Value(1), Value(), Value("x")})},
            {"R", Value::Record("R", {{"A", Value(1)}, {"B", Value("x")}, {"C", Value()}})},
            {"U", Value(std::uint64_t{255})}});
  // Results pass through HTML escaping, hence &#43; for a plus and &#34; for a quote. Verbs and
  // widths apply to each element of a list, so one that does not fit, like "x" under %d, is marked
  // alone. %.0x of 1.5 is a tie and rounds to the even 2, written 0x1p+01.
  const Case cases[] = {
      {"{{printf \"%x %X %.3x %#x %+x %.0x\" 1.5 -2.25 3.0 0.1 10.0 1.5}}",
       "0x1.8p&#43;00 -0X1.2P&#43;01 0x1.800p&#43;01 0x1.999999999999ap-04 &#43;0x1.4p&#43;03 "
       "0x1p&#43;01"},
      {"{{printf \"%x %x %x\" 0.0 5e-324 1e300}}",
       "0x0p&#43;00 0x1p-1074 0x1.7e43c8800759cp&#43;996"},
      {"{{printf \"%#g|%#e|%#.3g|%#x\" 1.0 2.0 4.0 1.0}}",
       "1.00000|2.000000e&#43;00|4.00|0x1.0000p&#43;00"},
      {"{{printf \"%d|%x|%q|%3d\" .L .L .S .L}}",
       "[1 2 17]|[1 2 11]|[&#34;a&#34; &#34;b&#34;]|[  1   2  17]"},
      {"{{printf \"%d|%v|%s\" .N .N .S}}", "[1 &lt;nil&gt; %!d(string=x)]|[1 &lt;nil&gt; x]|[a b]"},
      {"{{printf \"%+v|%v|%d\" .R .R .R}}",
       "{A:1 B:x C:&lt;nil&gt;}|{1 x &lt;nil&gt;}|{1 %!d(string=x) &lt;nil&gt;}"},
      {"{{printf \"%#v %#v %#v %#v %#v\" .U \"a\\\"b\" .N -3 true}}",
       "0xff &#34;a\\&#34;b&#34; []interface {}{1, interface {}(nil), &#34;x&#34;} -3 true"},
      {"{{.N}} {{print .N}}", "[1 &lt;nil&gt; x] [1 &lt;nil&gt; x]"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
}

TEST(TemplateCompare, RecordsReferencesAndTimes) {
  const Value stop = Value::Record("FuelStop", {{"ID", Value(1)}, {"Name", Value("Aral")}});
  const common::Time t = common::FromCivil(2024, 1, 1, 0, 0, 0, 0, 0);
  common::Time shifted = t;
  shifted.offset = 7200;  // the same instant, another offset
  // B repeats A's contents in a separate record, C differs in one field, and V has the same fields
  // under another type name. Only B may equal A.
  const Value data = Value::Record(
      "D", {{"A", stop},
            {"B", Value::Record("FuelStop", {{"ID", Value(1)}, {"Name", Value("Aral")}})},
            {"C", Value::Record("FuelStop", {{"ID", Value(2)}, {"Name", Value("Aral")}})},
            {"V", Value::Record("Vehicle", {{"ID", Value(1)}, {"Name", Value("Aral")}})},
            {"N", Value::Nil("FuelStop")},
            {"T", Value(t)},
            {"T2", Value(t)},
            {"T3", Value(shifted)},
            {"M", Value()},
            {"L", Value::Record("L", {{"Items", Value::List({})}})}});
  const Case cases[] = {
      {"{{eq .A .A}} {{eq .A .B}} {{eq .A .C}} {{ne .A .C}} {{eq .A .V}}",
       "true true false true false"},
      {"{{eq .A .N}} {{eq .N .N}} {{ne .A .N}} {{eq .N .M}} {{eq .M \"a\"}}",
       "false true true true false"},
      {"{{eq .T .T2}} {{eq .T .T3}} {{ne .T .T3}} {{eq .A .T}}", "true false true false"},
  };
  for (const auto& c : cases) EXPECT_EQ(Render(c.text, data), c.want) << c.text;
  // Searching backwards from position 0 finds the prefix only at the very start. A list inside a
  // record makes it incomparable, even with itself.
  EXPECT_EQ(Render("{{eq .A 1}}", data).rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(Render("{{eq .L .L}}", data).rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(Render("{{eq .N .T}}", data).rfind("ERROR: ", 0), 0u);
  EXPECT_EQ(Render("{{lt .A .B}}", data).rfind("ERROR: ", 0), 0u);
}

TEST(TemplateBuiltins, JsEscapesInvisibleCharacters) {
  // Doubled backslashes are read by the template's string, single ones by C++. The printable é and
  // the byte 7f pass through unchanged.
  EXPECT_EQ(Render("{{js \"a\\u0085b\\u00a0c\\u200bd\\ufeffe\\u2028f\\u00e9\\U000F0000\\x7f\"}}"),
            "a\\u0085b\\u00A0c\\u200Bd\\uFEFFe\\u2028fé\\uF0000\x7f");
}

TEST(TemplateParse, PipelinesDefinesAndChains) {
  // One bar with nothing after it is allowed at the end of a pipeline; an empty stage before or
  // between commands is not.
  EXPECT_EQ(Render("{{1 |}} {{print 1 | printf \"%v\" |}} {{(2 |)}}"), "1 1 2");
  EXPECT_TRUE(Refused("{{1 | | print}}"));
  EXPECT_TRUE(Refused("{{| print}}"));
  // A define of the text's own name is the text, when nothing else is there.
  EXPECT_EQ(Render("{{define \"page.html\"}}own{{end}}\n"), "own");
  EXPECT_TRUE(Refused("x{{define \"page.html\"}}own{{end}}"));
  // A chain of else-ifs is no nesting, however long.
  std::string chain = "{{if eq . 0}}0";
  for (int i = 1; i < 20000; ++i) {
    chain += "{{else if eq . " + std::to_string(i) + "}}" + std::to_string(i);
  }
  chain += "{{else}}none{{end}}";
  // 19999 matches the last condition, so all the earlier ones are evaluated first.
  EXPECT_EQ(Render(chain, Value(19999)), "19999");
  EXPECT_EQ(Render(chain, Value(300)), "300");
  EXPECT_EQ(Render(chain, Value(-1)), "none");
  EXPECT_EQ(Render("{{define \"d\"}}" + chain + "{{end}}{{template \"d\" 7}}"), "7");
  // A variable declared in an else-if condition stays visible in later branches. Here 2 is true
  // and its empty body is chosen; below, 0 is false and the next branch prints it.
  EXPECT_EQ(Render("{{if false}}{{else if $x := 2}}{{else if 1}}{{$x}}{{end}}"), "");
  EXPECT_EQ(Render("{{if false}}{{else if $x := 0}}{{else if 1}}{{$x}}{{end}}"), "0");
}

}  // namespace
