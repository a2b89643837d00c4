// Configuration texts built to exhaust the reader: self-referencing aliases,
// exponential alias expansion and deep nesting end in an error, not a crash.
#include <gtest/gtest.h>

#include <string>

#include "internal/config/reader.h"

namespace config {
namespace {

std::string Nested(int depth, const std::string& open, const std::string& inner,
                   const std::string& close) {
  std::string text;
  for (int i = 0; i < depth; ++i) text += open;
  text += inner;
  for (int i = 0; i < depth; ++i) text += close;
  return text;
}

TEST(HostileYAML, SelfReferencingAliasIsAnError) {
  auto tree = ParseYAML("a: &x {b: *x}\n");
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().Message(), "yaml: the document is nested too deeply");
}

TEST(HostileYAML, ExponentialAliasesAreAnError) {
  std::string text = "l0: &l0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 9; ++i) {
    std::string prev = "*l" + std::to_string(i - 1);
    text += "l" + std::to_string(i) + ": &l" + std::to_string(i) + " [" + prev;
    for (int j = 0; j < 9; ++j) text += ", " + prev;
    text += "]\n";
  }
  auto tree = ParseYAML(text);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().Message(), "yaml: the document has too many nodes");
}

TEST(HostileYAML, ModestNestingStillReads) {
  auto tree = ParseYAML("a: " + Nested(50, "[", "1", "]") + "\n");
  ASSERT_TRUE(tree) << tree.error().Message();
}

TEST(HostileJSON, DeepNestingIsAnError) {
  auto tree = ParseJSON("{\"a\": " + Nested(20000, "[", "1", "]") + "}");
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().Message(), "json: the document is nested too deeply");
  EXPECT_TRUE(ParseJSON("{\"a\": " + Nested(50, "[", "1", "]") + "}"));
}

TEST(HostileInput, DeepNestingInEveryFormatEndsWithoutACrash) {
  // Only the absence of a crash counts here: each parser may accept or refuse.
  (void)ParseYAML("a: " + Nested(20000, "[", "1", "]"));
  (void)ParseJSON("{\"a\": " + Nested(20000, "[", "1", "]") + "}");
  (void)ParseTOML("a = " + Nested(20000, "[", "1", "]"));
  (void)ParseTOML("a = " + Nested(20000, "{b = ", "1", "}"));
  SUCCEED();
}

}  // namespace
}  // namespace config
