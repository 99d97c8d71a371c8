#pragma once
// A YAML text read strictly, as the agent server reads its profile or more strictly: one
// document, nothing after its top node, no key twice in a mapping (the merge key "<<" is no key
// of its own and may stand more than once; resolving merges is the reader's business). Read by
// the reference parser (libyaml)
// into a compact tree that is read only: a node is a dozen bytes, the scalars' texts share one
// buffer. An alias is the node it names, so nodes are shared and a tree can hold a cycle: a walk
// over it must be bounded.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "accounts/yaml_scalar.h"
#include "core/result.h"

namespace accounts {

class YamlDocument {
 public:
  using Node = std::uint32_t;
  enum class Kind : std::uint8_t { Null, Scalar, Sequence, Mapping };
  /// How a node is written: a plain, quoted or block ("|", ">") scalar, a block or a flow
  /// ("{}", "[]") collection.
  enum class Style : std::uint8_t { Plain, Quoted, BlockText, Block, Flow };
  /// Where a node stands in the text, as byte offsets: from its anchor or tag (if any) to the end
  /// of its last character (an empty scalar: empty, where it would stand); a block collection
  /// ends with its last item's or value's text, a block text after its line ends.
  struct Span {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
  };

  /// The most levels of collections inside each other that a text may hold.
  static constexpr std::size_t kMaxDepth = 256;

  /// The text's one document; a text without any (empty, or comments alone) holds a null node.
  /// Scalars are typed as yaml_scalar.h has it; a null is a null node. U+0085, U+2028 and
  /// U+2029 are characters as in YAML 1.2, not the line ends of YAML 1.1 (of the parser). Fails
  /// with "第 {line} 行第 {column} 列：{problem}" for a text that is no YAML (the parser's problem),
  /// "第 {line} 行：键 {key} 重复" for a mapping that holds a key twice (keys compared as the agent
  /// server's reader compares them: "1" and "0x1" are one key, "~" and "null" too, "\"~\"" and
  /// "~" two), "第 {line} 行：值 {text} 不符合标签 {tag}" for a scalar that its tag does not fit,
  /// "第 {line} 行：第二个 YAML 文档（只能有一个）" for a text of more than one document,
  /// kTooDeep after "第 {line} 行：" past kMaxDepth.
  static core::Result<YamlDocument> parse(std::string_view text);

  /// The end of the failure past kMaxDepth.
  static constexpr std::string_view kTooDeep = "嵌套超过 256 层";
  /// The end of the failure for a collection key too large or deep to compare with the others.
  static constexpr std::string_view kKeyTooComplex = "键过于复杂";
  /// The failure for YAML 1.2 line breaks (U+0085, U+2028, U+2029) that no stand-in could carry.
  static constexpr std::string_view kLineBreaksTooComplex = "内容含 U+0085、U+2028 或 U+2029 的方式过于复杂，无法读取";
  /// Whether a failure of parse is one of its bounds (the text was not read whole) rather than a
  /// fault of the text's form.
  static bool stopped_by_bound(std::string_view failure) {
    return failure.ends_with(kTooDeep) || failure.ends_with(kKeyTooComplex) || failure == kLineBreaksTooComplex;
  }

  Node root() const { return root_; }
  /// How many nodes the tree holds (a node is below this number).
  std::size_t node_count() const { return nodes_.size(); }
  Kind kind(Node node) const { return nodes_[node].kind; }
  /// A scalar's text; empty for any other node.
  std::string_view scalar(Node node) const;
  /// True for the merge key: the plain scalar "<<" without a tag.
  bool is_merge_key(Node node) const { return nodes_[node].merge_key; }
  /// A sequence's items, or a mapping's keys and values one after the other; empty for a scalar.
  std::span<const Node> children(Node node) const;
  /// Where each of children(node) stands: an alias's own text, not the node it names.
  std::span<const Span> child_spans(Node node) const;
  /// Where the top node stands; empty at offset 0 for a text without one.
  Span root_span() const { return root_span_; }
  Style style(Node node) const { return nodes_[node].style; }
  /// A scalar's tag as the parser resolved it ("tag:yaml.org,2002:int", "!" for the
  /// non-specific one); empty for none and for any other node.
  std::string_view tag(Node node) const { return tags_[nodes_[node].tag]; }
  /// A scalar's (or a null's) type and value; a string "" for any other node.
  TypedScalar typed(Node node) const;
  /// True for a node with an anchor ("&name") of its own.
  bool anchored(Node node) const { return nodes_[node].anchored; }
  /// The offset of an explicit document end marker "...", if the text has one.
  std::optional<std::size_t> end_marker() const { return end_marker_; }

 private:
  friend class YamlTreeBuilder;
  struct Entry {
    Kind kind = Kind::Null;
    bool plain = false;
    bool merge_key = false;
    Style style = Style::Plain;
    bool anchored = false;
    std::uint32_t tag = 0;  ///< in tags_; 0: none
    std::uint32_t begin = 0;  ///< of the text (a scalar) or of the children (a collection)
    std::uint32_t size = 0;
  };
  std::vector<Entry> nodes_;
  std::vector<Node> children_;
  std::vector<Span> child_spans_;  ///< parallel to children_
  std::string text_;
  std::vector<std::string> tags_ = {""};
  Node root_ = 0;
  Span root_span_;
  std::optional<std::size_t> end_marker_;
};

}  // namespace accounts
