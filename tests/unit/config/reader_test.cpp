/*
 * Checks that configuration files and texts turn into a tree of nodes. ReadFile picks a parser by
 * the file name, and the tests then look values up in the tree by dotted path with Find and check
 * their kind and content. ParseYAML and ParseDotenv are also called directly on short texts, where
 * the typing and quoting rules are easier to list. Tests that need files write them to a temporary
 * directory of their own.
 */
#include <gtest/gtest.h>

#include "internal/config/reader.h"
#include "tests/unit/config/test_env.h"

namespace config {
namespace {

// The same settings in every format.
const struct {
  // The extension selects the parser, so each name must fit its text.
  const char* name;
  // Key case varies between the entries (Port, port, PORT), so passing with one set of lookups
  // also shows that key case does not matter.
  const char* text;
} kFormats[] = {
    {"c.yaml",
     "Server:\n  Port: 9090\n  host: \"0.0.0.0\"\n  read_timeout: 30s\n"
     "features:\n  data_export: false\n  ratio: 1.5\nlist: [a, b]\n"},
    {"c.yml",
     "server: {port: 9090, host: 0.0.0.0, read_timeout: 30s}\n"
     "features: {data_export: false, ratio: 1.5}\nlist: [a, b]\n"},
    {"c.json", R"({"server":{"PORT":9090,"host":"0.0.0.0","read_timeout":"30s"},)"
               R"("features":{"data_export":false,"ratio":1.5},"list":["a","b"]})"},
    {"c.toml",
     "list = [\"a\", \"b\"]\n[server]\nport = 9090\nhost = \"0.0.0.0\"\nread_timeout = \"30s\"\n"
     "[features]\ndata_export = false\nratio = 1.5\n"},
};

TEST(ReadFile, EveryFormatGivesTheSameTree) {
  testenv::TempDir dir;
  for (const auto& f : kFormats) {
    SCOPED_TRACE(f.name);
    auto tree = ReadFile(dir.Write(f.name, f.text));
    ASSERT_TRUE(tree) << tree.error().Message();
    const Node* port = tree->Find("server.port");
    // Ends the test before the pointer is used below; Find returns nullptr for a path that is
    // absent.
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->kind(), Node::Kind::Int);
    EXPECT_EQ(port->int_value(), 9090);
    EXPECT_EQ(tree->Find("SERVER.HOST")->text(), "0.0.0.0");
    EXPECT_EQ(tree->Find("server.read_timeout")->text(), "30s");
    EXPECT_EQ(tree->Find("features.data_export")->kind(), Node::Kind::Bool);
    EXPECT_FALSE(tree->Find("features.data_export")->bool_value());
    EXPECT_EQ(tree->Find("features.ratio")->float_value(), 1.5);
    // The size must hold before items()[1] is read.
    ASSERT_EQ(tree->Find("list")->items().size(), 2u);
    EXPECT_EQ(tree->Find("list")->items()[1].text(), "b");
    EXPECT_EQ(tree->Find("server.missing"), nullptr);
    // server.port is an integer with nothing below it, so a longer path finds nothing instead of
    // stopping at the number.
    EXPECT_EQ(tree->Find("server.port.deeper"), nullptr);
  }
}

// Dotenv has no types: 9090 stays a String here, while the other formats give an Int. The dot in
// SERVER.PORT belongs to the key, an export prefix is dropped and blanks around the equals sign
// are trimmed.
TEST(ReadFile, DotenvHoldsTextsUnderDottedKeys) {
  testenv::TempDir dir;
  // For std::filesystem a file called ".env" has no extension, yet it must be read as dotenv as
  // well.
  for (const char* name : {"x.env", ".env", "x.dotenv"}) {
    auto tree = ReadFile(dir.Write(name, "# settings\nSERVER.PORT=9090\nexport app.name = Pump\n"));
    ASSERT_TRUE(tree) << name << ": " << tree.error().Message();
    EXPECT_EQ(tree->Find("server.port")->kind(), Node::Kind::String);
    EXPECT_EQ(tree->Find("server.port")->text(), "9090");
    EXPECT_EQ(tree->Find("app.name")->text(), "Pump");
  }
}

// Extensions match by exact case. The content is valid YAML each time, so the refusal comes from
// the name alone; the message quotes the extension without its dot, which leaves "" for "config".
TEST(ReadFile, RefusesUnknownOrCapitalisedExtensions) {
  testenv::TempDir dir;
  const struct {
    const char* name;
    const char* message;
  } cases[] = {
      {"c.ini", "unsupported config type \"ini\""},
      {"c.YAML", "unsupported config type \"YAML\""},
      {"c.Json", "unsupported config type \"Json\""},
      {"config", "unsupported config type \"\""},
  };
  for (const auto& c : cases) {
    auto tree = ReadFile(dir.Write(c.name, "server:\n  port: 1\n"));
    ASSERT_FALSE(tree) << c.name;
    EXPECT_EQ(tree.error().Message(), c.message);
  }
}

TEST(ReadFile, ReportsMissingAndBrokenFiles) {
  testenv::TempDir dir;
  auto missing = ReadFile(dir.Path("none.yaml"));
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().Message(),
            "open " + dir.Path("none.yaml") + ": no such file or directory");
  // The first four texts are malformed. The last two are well-formed lists, refused because the
  // top level has to be a map.
  for (auto [name, text] :
       {std::pair{"b.yaml", "server: [1,\n"}, std::pair{"b.json", "{\"a\":"},
        std::pair{"b.toml", "[server\nport=1"}, std::pair{"b.env", "NOEQUALS\n"},
        std::pair{"l.yaml", "- a\n- b\n"}, std::pair{"l.json", "[1,2]"}}) {
    auto tree = ReadFile(dir.Write(name, text));
    ASSERT_FALSE(tree) << name;
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    EXPECT_EQ(tree.error().Message().rfind("while parsing config: ", 0), 0u)
        << tree.error().Message();
  }
  // A directory can be opened but not read, hence "read" in this message where the missing file
  // has "open".
  std::filesystem::create_directory(dir.Path("d.yaml"));
  auto directory = ReadFile(dir.Path("d.yaml"));
  ASSERT_FALSE(directory);
  EXPECT_EQ(directory.error().Message(), "read " + dir.Path("d.yaml") + ": is a directory");
  // An empty file is a valid configuration without settings: an empty map, neither an error nor a
  // null node.
  auto empty = ReadFile(dir.Write("e.yaml", ""));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->IsMap());
  EXPECT_TRUE(empty->entries().empty());
}

// Quotes or a !!str tag keep a scalar as text. So does a form that is no number, boolean or null,
// such as 30s or yes, while a key with no value is Null.
TEST(ParseYAML, PlainScalarsTakeTheirTypeQuotedOnesStayText) {
  const struct {
    const char* text;
    Node::Kind kind;
  } cases[] = {
      {"v: 30", Node::Kind::Int},          {"v: \"30\"", Node::Kind::String},
      {"v: '30'", Node::Kind::String},     {"v: -7", Node::Kind::Int},
      {"v: 0x1F", Node::Kind::Int},        {"v: 1.5", Node::Kind::Float},
      {"v: 1e3", Node::Kind::Float},       {"v: true", Node::Kind::Bool},
      {"v: False", Node::Kind::Bool},      {"v: yes", Node::Kind::String},
      {"v: 30s", Node::Kind::String},      {"v: ~", Node::Kind::Null},
      {"v: null", Node::Kind::Null},       {"v:", Node::Kind::Null},
      {"v: !!str 12", Node::Kind::String},
  };
  for (const auto& c : cases) {
    auto tree = ParseYAML(c.text);
    ASSERT_TRUE(tree) << c.text;
    EXPECT_EQ(tree->Find("v")->kind(), c.kind) << c.text;
  }
  EXPECT_EQ(ParseYAML("v: 0x1F")->Find("v")->int_value(), 31);
}

// The flat key server.port wins over port inside server, giving 1 and not 2. No flat key matches
// a.b.c, so the search enters a and finds b.c there.
TEST(Node, DottedKeysWrittenFlatAreFoundLongestFirst) {
  auto tree = ParseYAML("server.port: 1\nserver:\n  port: 2\n  host: h\na:\n  b.c: 3\n");
  ASSERT_TRUE(tree);
  EXPECT_EQ(tree->Find("server.port")->int_value(), 1);
  EXPECT_EQ(tree->Find("server.host")->text(), "h");
  EXPECT_EQ(tree->Find("a.b.c")->int_value(), 3);
}

// A # starts a comment only after a blank, so a#b stays whole. Single quotes keep \n as two
// characters, double quotes turn it into a line break, and only the first equals sign splits key
// from value.
TEST(ParseDotenv, ValueForms) {
  const struct {
    const char* line;
    const char* value;
  } cases[] = {
      {"K=plain", "plain"},
      {"K = spaced  ", "spaced"},
      {"K=with # comment", "with"},
      {"K=a#b", "a#b"},
      {"K='single # kept \\n'", "single # kept \\n"},
      {"K=\"double\\n\\\"q\\\"\" # c", "double\n\"q\""},
      {"K=", ""},
      {"K=a=b", "a=b"},
  };
  for (const auto& c : cases) {
    auto tree = ParseDotenv(c.line);
    ASSERT_TRUE(tree) << c.line << ": " << tree.error().Message();
    EXPECT_EQ(tree->Find("k")->text(), c.value) << c.line;
  }
  // Unclosed quotes, an empty key, a blank inside the key, and text after the closing quote.
  for (const char* bad : {"K=\"open", "K='open", "=v", "K Y=v", "K=\"a\" b"}) {
    EXPECT_FALSE(ParseDotenv(bad)) << bad;
  }
  auto numbered = ParseDotenv("A=1\n\nbad line\n");
  ASSERT_FALSE(numbered);
  EXPECT_EQ(numbered.error().Message(), "dotenv: line 3: expected KEY=value");
}

}  // namespace
}  // namespace config
