#include "accounts/yaml_document.h"

#include <yaml.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <unordered_map>

namespace accounts {
namespace {

using Node = YamlDocument::Node;

// The parser's events over a text, one at a time, each freed when the next is taken.
class EventReader {
 public:
  explicit EventReader(std::string_view text) {
    yaml_parser_initialize(&parser_);
    yaml_parser_set_input_string(&parser_, reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  ~EventReader() {
    release();
    yaml_parser_delete(&parser_);
  }
  EventReader(const EventReader&) = delete;
  EventReader& operator=(const EventReader&) = delete;

  // The next event; none when the text is no YAML there.
  const yaml_event_t* next() {
    release();
    if (!yaml_parser_parse(&parser_, &event_)) return nullptr;
    held_ = true;
    return &event_;
  }

  // Why the text is no YAML, where the parser found it.
  std::string failure() const {
    const yaml_mark_t& at = parser_.problem_mark;
    const std::string problem = parser_.problem != nullptr ? parser_.problem : "unreadable YAML";
    return "第 " + std::to_string(at.line + 1) + " 行第 " + std::to_string(at.column + 1) + " 列：" + problem;
  }

 private:
  void release() {
    if (held_) yaml_event_delete(&event_);
    held_ = false;
  }
  yaml_parser_t parser_{};
  yaml_event_t event_{};
  bool held_ = false;
};

std::string_view text_of(const unsigned char* text, std::size_t length) {
  return {reinterpret_cast<const char*>(text), length};
}

std::string line_text(std::size_t line) { return "第 " + std::to_string(line + 1) + " 行："; }

// YAML 1.1's line ends besides the line feed and the carriage return, U+0085, U+2028 and
// U+2029, are characters in YAML 1.2, as the agent server reads its profile. The parser (of
// YAML 1.1) is given, in their place, characters of the private use area that the text holds
// nowhere and no escape of it names, one each; the scalars' texts get theirs back. Each stands
// for one character, so the parser's marks (which count characters) stay those of the text.
class LineBreakStandIns {
 public:
  static constexpr std::string_view kBreaks[3] = {"\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"};

  explicit LineBreakStandIns(std::string_view text) {
    if (std::none_of(std::begin(kBreaks), std::end(kBreaks), [&](std::string_view b) { return text.find(b) != std::string_view::npos; })) {
      return;
    }
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    std::size_t found = 0;
    for (unsigned code = 0xE000; code < 0xE000 + kMostTries && found < 3; ++code) {
      const std::string bytes = {static_cast<char>(0xE0 | (code >> 12)), static_cast<char>(0x80 | ((code >> 6) & 0x3F)),
                                 static_cast<char>(0x80 | (code & 0x3F))};
      char hex[8];
      std::snprintf(hex, sizeof hex, "%04x", code);
      if (text.find(bytes) != std::string_view::npos || lower.find(hex) != std::string::npos) continue;
      stand_ins_[found++] = bytes;
    }
    if (found < 3) {
      unavailable_ = true;
      return;
    }
    parsed_.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
      bool replaced = false;
      for (std::size_t which = 0; which < 3 && !replaced; ++which) {
        if (text.substr(at, kBreaks[which].size()) != kBreaks[which]) continue;
        parsed_ += stand_ins_[which];
        at += kBreaks[which].size();
        replaced = true;
      }
      if (!replaced) parsed_ += text[at++];
    }
    used_ = true;
  }

  /// True when no stand-ins could be found (a text that holds nearly every one of them).
  bool unavailable() const { return unavailable_; }
  std::string_view parsed(std::string_view text) const { return used_ ? std::string_view(parsed_) : text; }

  /// A scalar's text with the line ends back in place of their stand-ins.
  std::string restored(std::string_view value) const {
    std::string text(value);
    if (!used_) return text;
    for (std::size_t which = 0; which < 3; ++which) {
      for (std::size_t at = text.find(stand_ins_[which]); at != std::string::npos; at = text.find(stand_ins_[which], at)) {
        text.replace(at, stand_ins_[which].size(), kBreaks[which]);
        at += kBreaks[which].size();
      }
    }
    return text;
  }

 private:
  static constexpr unsigned kMostTries = 256;
  bool used_ = false, unavailable_ = false;
  std::string stand_ins_[3];
  std::string parsed_;
};

// The parser's marks count characters (a line end of two as two) from after a byte order mark;
// the spans are byte offsets into the text.
class ByteOffsets {
 public:
  explicit ByteOffsets(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") skipped_ = 3;
    text.remove_prefix(skipped_);
    if (std::all_of(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0x80) == 0; })) return;
    for (std::size_t at = 0; at < text.size(); ++at) {
      if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80) starts_.push_back(static_cast<std::uint32_t>(at));
    }
    starts_.push_back(static_cast<std::uint32_t>(text.size()));
  }
  std::uint32_t operator()(std::size_t index) const {
    if (starts_.empty()) return static_cast<std::uint32_t>(skipped_ + index);
    return static_cast<std::uint32_t>(skipped_ + starts_[std::min(index, starts_.size() - 1)]);
  }

 private:
  std::size_t skipped_ = 0;
  std::vector<std::uint32_t> starts_;  ///< of each character, then the text's end; empty for ASCII
};

}  // namespace

// Builds the tree from the events: a collection's children wait on one stack until it ends.
class YamlTreeBuilder {
 public:
  core::Result<YamlDocument> build(std::string_view text) {
    document_.nodes_.push_back({});  // the null root of a text without a document
    const ByteOffsets offsets(text);
    const LineBreakStandIns stand_ins(text);
    if (stand_ins.unavailable()) return core::fail(std::string(YamlDocument::kLineBreaksTooComplex));
    EventReader reader(stand_ins.parsed(text));
    std::size_t documents = 0;
    while (true) {
      const yaml_event_t* event = reader.next();
      if (event == nullptr) return core::fail(reader.failure());
      const std::size_t line = event->start_mark.line;
      const YamlDocument::Span span{offsets(event->start_mark.index), offsets(event->end_mark.index)};
      switch (event->type) {
        case YAML_DOCUMENT_START_EVENT:
          if (++documents > 1) return core::fail(line_text(line) + "第二个 YAML 文档（只能有一个）");
          break;
        case YAML_DOCUMENT_END_EVENT:
          if (!event->data.document_end.implicit) document_.end_marker_ = span.begin;
          break;
        case YAML_SCALAR_EVENT: {
          const auto& scalar = event->data.scalar;
          const std::string value = stand_ins.restored(text_of(scalar.value, scalar.length));
          const std::string_view tag = scalar.tag != nullptr ? reinterpret_cast<const char*>(scalar.tag) : "";
          const bool plain_style = scalar.style == YAML_PLAIN_SCALAR_STYLE;
          const auto typed = typed_scalar(tag, plain_style, value);
          if (!typed) return core::fail(line_text(line) + "值 " + value + " 不符合标签 " + shown_tag(tag));
          const bool plain = plain_style && tag.empty();
          const auto style = plain_style                                                                               ? YamlDocument::Style::Plain
                             : scalar.style == YAML_LITERAL_SCALAR_STYLE || scalar.style == YAML_FOLDED_SCALAR_STYLE ? YamlDocument::Style::BlockText
                                                                                                                     : YamlDocument::Style::Quoted;
          const Node node = add({typed->type == ScalarType::Null ? YamlDocument::Kind::Null : YamlDocument::Kind::Scalar, plain,
                                 plain && value == "<<", style, scalar.anchor != nullptr, tag_index(tag),
                                 static_cast<std::uint32_t>(document_.text_.size()), static_cast<std::uint32_t>(value.size())});
          document_.text_.append(value);
          name(node, scalar.anchor);
          place(node, line, span);
          break;
        }
        case YAML_ALIAS_EVENT: {
          const auto found = anchors_.find(std::string(reinterpret_cast<const char*>(event->data.alias.anchor)));
          if (found == anchors_.end()) {
            return core::fail(line_text(line) + "别名 *" + reinterpret_cast<const char*>(event->data.alias.anchor) + " 未定义");
          }
          place(found->second, line, span);
          break;
        }
        case YAML_SEQUENCE_START_EVENT:
        case YAML_MAPPING_START_EVENT: {
          if (open_.size() >= YamlDocument::kMaxDepth) return core::fail(line_text(line) + std::string(YamlDocument::kTooDeep));
          const bool mapping = event->type == YAML_MAPPING_START_EVENT;
          const yaml_char_t* anchor = mapping ? event->data.mapping_start.anchor : event->data.sequence_start.anchor;
          const bool flow = mapping ? event->data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                                    : event->data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
          const Node node = add({mapping ? YamlDocument::Kind::Mapping : YamlDocument::Kind::Sequence, false, false,
                                 flow ? YamlDocument::Style::Flow : YamlDocument::Style::Block, anchor != nullptr, 0, 0, 0});
          name(node, anchor);
          place(node, line, span);
          open_.push_back({node, pending_.size()});
          break;
        }
        case YAML_SEQUENCE_END_EVENT:
        case YAML_MAPPING_END_EVENT:
          if (auto closed = close(span.end); !closed.ok()) return closed.failure();
          break;
        case YAML_STREAM_END_EVENT:
          return std::move(document_);
        default:
          break;
      }
    }
  }

 private:
  struct Open {
    Node node;
    std::size_t first_child;  ///< in pending_
  };
  struct Pending {
    Node node;
    std::size_t line;
    YamlDocument::Span span;
  };

  std::uint32_t tag_index(std::string_view tag) {
    if (tag.empty()) return 0;
    const auto found = std::find(document_.tags_.begin(), document_.tags_.end(), tag);
    if (found != document_.tags_.end()) return static_cast<std::uint32_t>(found - document_.tags_.begin());
    document_.tags_.emplace_back(tag);
    return static_cast<std::uint32_t>(document_.tags_.size() - 1);
  }

  Node add(YamlDocument::Entry entry) {
    document_.nodes_.push_back(entry);
    return static_cast<Node>(document_.nodes_.size() - 1);
  }

  // A later anchor of the same name takes its place, as YAML has it.
  void name(Node node, const yaml_char_t* anchor) {
    if (anchor != nullptr) anchors_[reinterpret_cast<const char*>(anchor)] = node;
  }

  // The node as the next child of the open collection, or as the document's top node.
  void place(Node node, std::size_t line, YamlDocument::Span span) {
    if (open_.empty()) {
      document_.root_ = node;
      document_.root_span_ = span;
    } else {
      pending_.push_back({node, line, span});
    }
  }

  // The innermost collection ends: its children move from the stack into the tree.
  // The innermost collection ends at `end` (after its closing bracket when it is a flow one;
  // a block one ends with its last child's text, as its end event stands at what follows).
  core::Status close(std::uint32_t end) {
    const Open open = open_.back();
    open_.pop_back();
    auto& entry = document_.nodes_[open.node];
    if (entry.kind == YamlDocument::Kind::Mapping) {
      if (auto unique = unique_keys(open.first_child); !unique.ok()) return unique;
    }
    YamlDocument::Span& own = open_.empty() ? document_.root_span_ : pending_[open.first_child - 1].span;
    if (entry.style == YamlDocument::Style::Flow) {
      own.end = end;
    } else {
      // An empty value stands where the parser found nothing, which may be lines further on.
      for (std::size_t at = pending_.size(); at > open.first_child; --at) {
        const auto& span = pending_[at - 1].span;
        if (span.begin == span.end) continue;
        own.end = std::max(own.begin, span.end);
        break;
      }
    }
    entry.begin = static_cast<std::uint32_t>(document_.children_.size());
    entry.size = static_cast<std::uint32_t>(pending_.size() - open.first_child);
    for (std::size_t at = open.first_child; at < pending_.size(); ++at) {
      document_.children_.push_back(pending_[at].node);
      document_.child_spans_.push_back(pending_[at].span);
    }
    pending_.resize(open.first_child);
    return core::ok_status();
  }

  // Fails at the first line where a key of the closing mapping stands a second time.
  core::Status unique_keys(std::size_t first_child) {
    struct Key {
      std::string text;
      std::size_t line;
      Node node;
    };
    std::vector<Key> keys;
    for (std::size_t at = first_child; at < pending_.size(); at += 2) {
      // A merge key names no key of the mapping; a mapping may hold several.
      if (document_.nodes_[pending_[at].node].merge_key) continue;
      auto key = key_text(pending_[at].node);
      if (!key) return core::fail(line_text(pending_[at].line) + std::string(YamlDocument::kKeyTooComplex));
      keys.push_back({std::move(*key), pending_[at].line, pending_[at].node});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.text < b.text; });
    std::optional<std::size_t> repeated;
    for (std::size_t at = 1; at < keys.size(); ++at) {
      if (keys[at].text == keys[at - 1].text && (!repeated || keys[at].line < keys[*repeated].line)) repeated = at;
    }
    if (!repeated) return core::ok_status();
    const Key& key = keys[*repeated];
    const std::string shown = key.text.front() == 's' ? std::string(document_.scalar(key.node)) : "（复合键）";
    return core::fail(line_text(key.line) + "键 " + shown + " 重复");
  }

  // A key as compared: "s" and the text the agent server's reader makes of a scalar, or "c"
  // and the collection written out; none for a collection too large or deep to write.
  std::optional<std::string> key_text(Node key) const {
    const auto& entry = document_.nodes_[key];
    if (entry.kind == YamlDocument::Kind::Null || entry.kind == YamlDocument::Kind::Scalar) {
      return "s" + accounts::key_text(document_.typed(key));
    }
    std::string written = "c";
    if (!write_key(key, written, 0)) return std::nullopt;
    return written;
  }

  bool write_key(Node node, std::string& out, std::size_t depth) const {
    constexpr std::size_t kMostKeyText = 4096;
    if (depth > YamlDocument::kMaxDepth || out.size() > kMostKeyText) return false;
    const auto& entry = document_.nodes_[node];
    switch (entry.kind) {
      case YamlDocument::Kind::Null:
        out += "~;";
        return true;
      case YamlDocument::Kind::Scalar:
        out += std::to_string(entry.size) + ":" + std::string(document_.scalar(node)) + ";";
        return true;
      default:
        // A collection that is still open here is an alias of one of its ancestors.
        if (std::any_of(open_.begin(), open_.end(), [node](const Open& o) { return o.node == node; })) return false;
        out += entry.kind == YamlDocument::Kind::Mapping ? "{" : "[";
        for (const Node child : document_.children(node)) {
          if (!write_key(child, out, depth + 1)) return false;
        }
        out += entry.kind == YamlDocument::Kind::Mapping ? "}" : "]";
        return true;
    }
  }

  YamlDocument document_;
  std::vector<Open> open_;
  std::vector<Pending> pending_;
  std::unordered_map<std::string, Node> anchors_;
};

core::Result<YamlDocument> YamlDocument::parse(std::string_view text) { return YamlTreeBuilder().build(text); }

std::string_view YamlDocument::scalar(Node node) const {
  const Entry& entry = nodes_[node];
  if (entry.kind != Kind::Scalar && entry.kind != Kind::Null) return {};
  return std::string_view(text_).substr(entry.begin, entry.size);
}

TypedScalar YamlDocument::typed(Node node) const {
  const Entry& entry = nodes_[node];
  if (entry.kind != Kind::Scalar && entry.kind != Kind::Null) return {};
  return typed_scalar(tag(node), entry.style == Style::Plain, scalar(node)).value_or(TypedScalar{});
}

std::span<const YamlDocument::Node> YamlDocument::children(Node node) const {
  const Entry& entry = nodes_[node];
  if (entry.kind != Kind::Sequence && entry.kind != Kind::Mapping) return {};
  return std::span<const Node>(children_).subspan(entry.begin, entry.size);
}

std::span<const YamlDocument::Span> YamlDocument::child_spans(Node node) const {
  const Entry& entry = nodes_[node];
  if (entry.kind != Kind::Sequence && entry.kind != Kind::Mapping) return {};
  return std::span<const Span>(child_spans_).subspan(entry.begin, entry.size);
}

}  // namespace accounts
