/*
 * Parses and runs one small template and checks that markup in a field comes out escaped.
 */
#include <gtest/gtest.h>
#include "classic/template/template.h"
TEST(Smoke, Parses) {
  auto t = tmpl::Template::Parse("x", "<p>{{.A}}</p>");
  ASSERT_TRUE(t) << t.error().Message();
  std::string out;
  ASSERT_TRUE(t->Execute(out, tmpl::Value::Record("R", {{"A", "<b>"}})));
  EXPECT_EQ(out, "<p>&lt;b&gt;</p>");
}
