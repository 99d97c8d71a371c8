#include "accounts/yaml_document.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using accounts::YamlDocument;
using Kind = YamlDocument::Kind;

TEST(YamlDocument, RefusesWhatAStrictReaderRefuses) {
  struct Case {
    std::string text;
    std::string failure;
  } cases[] = {
      // Nothing after the top node is passed over.
      {"- id: memory\nplugins:\n- id: xiaoai-notify\n", "第 2 行第 1 列：did not find expected '-' indicator"},
      {"a: 1\n---\nb: 2\n", "第 2 行：第二个 YAML 文档（只能有一个）"},
      {"a: 1\n...\n---\nb: 2\n", "第 3 行：第二个 YAML 文档（只能有一个）"},
      {"a: 1\n...\nb: 2\n", "第 3 行第 1 列：did not find expected <document start>"},
      // A key twice in one mapping, at any depth; plain integers and booleans by value, a
      // quoted key by its text, an alias by what it names, a collection key by its content.
      {"a: 1\nb: 2\na: 3\n", "第 3 行：键 a 重复"},
      {"x:\n  y:\n  - {k: 1, j: 2, k: 3}\n", "第 3 行：键 k 重复"},
      {"1: a\n+01: b\n", "第 2 行：键 +01 重复"},
      {"true: a\nTrue: b\n", "第 2 行：键 True 重复"},
      // Keys as the agent server's reader names them: a number in any notation, a null.
      {"1: a\n0x1: b\n", "第 2 行：键 0x1 重复"},
      {"1.0: a\n1: b\n", "第 2 行：键 1 重复"},
      {"\"null\": a\n~: b\n", "第 2 行：键 ~ 重复"},
      {"a: !!int notice\n", "第 1 行：值 notice 不符合标签 !!int"},
      {"a: !!bool yes\n", "第 1 行：值 yes 不符合标签 !!bool"},
      {"'k': a\nk: b\n", "第 2 行：键 k 重复"},
      {"a: &name k\n*name : 1\nk: 2\n", "第 3 行：键 k 重复"},
      {"? [a, b]\n: 1\n? [a, b]\n: 2\n", "第 3 行：键 （复合键） 重复"},
      {"a: *nowhere\n", "第 1 行：别名 *nowhere 未定义"},
      {std::string(300, '[') + std::string(300, ']'), "第 1 行：嵌套超过 256 层"},
      {"a: [1, 2\n", "第 2 行第 1 列：did not find expected ',' or ']'"},
      {"a:\n\tb: 1\n", "第 2 行第 1 列：found character that cannot start any token"},
  };
  for (const auto& c : cases) {
    const auto document = YamlDocument::parse(c.text);
    ASSERT_FALSE(document.ok()) << c.text;
    EXPECT_EQ(document.error(), c.failure) << c.text;
  }
  // Keys that differ as YAML reads them; merge keys, which are no keys of the mapping.
  for (const std::string text : {"1: a\n2: b\n", "a: 1\nA: 2\n", "'01': a\n'1': b\n", "k: 1\nx: {k: 2}\n", "[a]: 1\n[b]: 2\n",
                                 "<<: {a: 1}\n<<: {b: 2}\n'<<': c\n"}) {
    EXPECT_TRUE(YamlDocument::parse(text).ok()) << text;
  }
}

TEST(YamlDocument, ReadsTheTreeWithItsNullsAndMergeKeys) {
  const auto document = YamlDocument::parse(
      "\xEF\xBB\xBF# profile\n"
      "base: &base {size: 2}\n"
      "plugins:\n"
      "- <<: *base\n"
      "  '<<': quoted\n"
      "  a:\n"
      "  b: ~\n"
      "  c: null\n"
      "  d: ''\n"
      "  e: \"null\"\n");
  ASSERT_TRUE(document.ok()) << document.error();
  const auto top = document->children(document->root());
  ASSERT_EQ(document->kind(document->root()), Kind::Mapping);
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(document->scalar(top[0]), "base");
  EXPECT_EQ(document->scalar(top[2]), "plugins");
  ASSERT_EQ(document->kind(top[3]), Kind::Sequence);
  const auto entry = document->children(document->children(top[3])[0]);
  ASSERT_EQ(entry.size(), 14u);
  EXPECT_TRUE(document->is_merge_key(entry[0]));
  EXPECT_EQ(entry[1], top[1]) << "an alias is the node it names";
  EXPECT_FALSE(document->is_merge_key(entry[2])) << "a quoted \"<<\" is an ordinary key";
  const std::vector<Kind> values = {Kind::Null, Kind::Null, Kind::Null, Kind::Scalar, Kind::Scalar};
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(document->kind(entry[5 + 2 * i]), values[i]) << document->scalar(entry[4 + 2 * i]);
  }
  EXPECT_EQ(document->scalar(entry[13]), "null");

  // No document: a null top node; an alias of its own ancestor is a cycle, not a failure.
  for (const std::string text : {"", "# only a comment\n", "---\n"}) {
    const auto empty = YamlDocument::parse(text);
    ASSERT_TRUE(empty.ok()) << text;
    EXPECT_EQ(empty->kind(empty->root()), Kind::Null) << text;
  }
  const auto cycle = YamlDocument::parse("a: &loop [1, *loop]\n");
  ASSERT_TRUE(cycle.ok()) << cycle.error();
  const auto list = cycle->children(cycle->root())[1];
  ASSERT_EQ(cycle->kind(list), Kind::Sequence);
  EXPECT_EQ(cycle->children(list)[1], list);
}

// Where each child stands, in bytes of the text: after a byte order mark, across CRLF line
// ends and characters of several bytes; an alias where it stands, not where its node does; a
// block collection up to its last child's end, a flow one to its bracket.
TEST(YamlDocument, SpansAreByteOffsetsOfTheText) {
  const std::string text = "\xEF\xBB\xBF名字: &n 客厅\r\nlist:\r\n- {a: 1}\r\n- *n\r\ntext: |\r\n  行\r\nend: ~\r\n";
  const auto document = YamlDocument::parse(text);
  ASSERT_TRUE(document.ok()) << document.error();
  const auto root = document->root();
  const auto spans = document->child_spans(root);
  const auto source = [&](YamlDocument::Span span) { return text.substr(span.begin, span.end - span.begin); };
  ASSERT_EQ(spans.size(), 8u);
  EXPECT_EQ(source(spans[0]), "名字");
  EXPECT_EQ(source(spans[1]), "&n 客厅");
  EXPECT_TRUE(document->anchored(document->children(root)[1]));
  const auto list = document->children(root)[3];
  EXPECT_EQ(document->style(list), YamlDocument::Style::Block);
  EXPECT_EQ(source(document->child_spans(list)[0]), "{a: 1}");
  EXPECT_EQ(document->style(document->children(list)[0]), YamlDocument::Style::Flow);
  EXPECT_EQ(source(document->child_spans(list)[1]), "*n");
  EXPECT_TRUE(source(spans[3]).ends_with("{a: 1}\r\n- *n")) << source(spans[3]);
  EXPECT_EQ(source(spans[5]), "|\r\n  行\r\n");
  EXPECT_EQ(document->style(document->children(root)[5]), YamlDocument::Style::BlockText);
  EXPECT_EQ(source(spans[7]), "~");
  EXPECT_EQ(document->end_marker(), std::nullopt);
  EXPECT_EQ(YamlDocument::parse("a: 1\n...\n")->end_marker(), 5u);
}

}  // namespace
