#include "accounts/patch_file_edits.h"

#include <algorithm>
#include <map>

#include "accounts/patch_file_check.h"
#include "accounts/yaml_document.h"
#include "accounts/yaml_scalar.h"
#include "core/text.h"

namespace accounts {
namespace {

using Kind = YamlDocument::Kind;
using Style = YamlDocument::Style;
using Node = YamlDocument::Node;
using Span = YamlDocument::Span;

// A change of the text: the bytes [begin, end) replaced by `text`.
struct Splice {
  std::size_t begin = 0, end = 0;
  std::string text;
};

// The text (its line ends line feeds already) with the splices made, a line feed after its last
// line. An
// insertion goes before a replacement at the same place; a splice that would overlap one before
// it is not made (the check then finds the setting missing).
std::string spliced(std::string_view text, std::vector<Splice> splices) {
  std::stable_sort(splices.begin(), splices.end(),
                   [](const Splice& a, const Splice& b) { return a.begin != b.begin ? a.begin < b.begin : a.end < b.end; });
  std::string changed;
  std::size_t at = 0;
  for (const auto& splice : splices) {
    if (splice.begin < at) continue;
    changed.append(text.substr(at, splice.begin - at));
    changed += splice.text;
    at = splice.end;
  }
  changed.append(text.substr(at));
  if (!changed.empty() && changed.back() != '\n') changed += '\n';
  return changed;
}

std::size_t line_start(std::string_view text, std::size_t at) {
  const std::size_t feed = at == 0 ? std::string_view::npos : text.rfind('\n', at - 1);
  return feed == std::string_view::npos ? 0 : feed + 1;
}

// The start of the line after the one that holds `at` (the text's end on its last line); a
// position that starts a line is its own.
std::size_t next_line(std::string_view text, std::size_t at) {
  if (at > 0 && at <= text.size() && text[at - 1] == '\n') return at;
  const std::size_t feed = text.find('\n', at);
  return feed == std::string_view::npos ? text.size() : feed + 1;
}

// The column of `at` on its line (a byte order mark before the first line is no column).
std::size_t column(std::string_view text, std::size_t at) {
  std::size_t start = line_start(text, at);
  if (start == 0 && core::starts_with(text, "\xEF\xBB\xBF") && at >= 3) start = 3;
  return at - start;
}

std::string line_number(std::string_view text, std::size_t at) {
  return std::to_string(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n') + 1);
}

// Lines inserted at `at`: after a last line without its line feed, one is added first.
Splice insertion(std::string_view text, std::size_t at, std::string lines) {
  if (at == text.size() && !text.empty() && text.back() != '\n') lines.insert(0, "\n");
  return {at, at, std::move(lines)};
}

// The lines of a block text (each ended by a line feed) with `indent` blanks before every
// non-empty one.
std::string indented(std::string_view block, std::size_t indent) {
  std::string text;
  const std::string prefix(indent, ' ');
  for (const auto& line : core::output_lines(block)) {
    if (!line.empty()) text += prefix + line;
    text += '\n';
  }
  return text;
}

// A value that an edit writes: its text and the type YAML reads it as.
struct NewValue {
  std::string text;
  ScalarType type = ScalarType::String;
};
NewValue string_value(std::string_view text) { return {yaml_string(text), ScalarType::String}; }
NewValue integer_value(std::int64_t value) { return {std::to_string(value), ScalarType::Int}; }

// True when a value of `type` may keep the tag that the old value had: a string one of the
// string tags, an integer the integer tag. Any other tag goes with the old value.
bool fits_tag(std::string_view tag, ScalarType type) {
  if (tag == "!" || tag == std::string(kCoreTagPrefix) + "str") return type == ScalarType::String;
  if (tag == std::string(kCoreTagPrefix) + "int") return type == ScalarType::Int;
  return false;
}

// A child of a collection where it stands.
struct Placed {
  Node node = 0;
  Span span;
};

class Profile {
 public:
  Profile(std::string_view text, YamlDocument document)
      : text_(text), document_(std::move(document)), looking_(document_.node_count(), false) {}

  std::string_view text() const { return text_; }
  const YamlDocument& document() const { return document_; }

  /// Fails when a lookup could not follow the merge keys to their end.
  core::Status status() const {
    if (merge_cycle_) return core::fail("合并键（<<）套用了所在的映射本身");
    if (too_deep_) return core::fail("合并键（<<）套用超过 256 层");
    return core::ok_status();
  }

  Placed child(Node collection, std::size_t at) const {
    return {document_.children(collection)[at], document_.child_spans(collection)[at]};
  }

  bool is_key(Node key, std::string_view name) const {
    return !document_.is_merge_key(key) && document_.kind(key) == Kind::Scalar && document_.scalar(key) == name;
  }

  // The index of the key `name` among the mapping's children, its value after it; none when the
  // mapping does not hold it itself.
  std::optional<std::size_t> own_key(Node mapping, std::string_view name) const {
    const auto children = document_.children(mapping);
    if (document_.kind(mapping) != Kind::Mapping) return std::nullopt;
    for (std::size_t at = 0; at + 1 < children.size(); at += 2) {
      if (is_key(children[at], name)) return at;
    }
    return std::nullopt;
  }

  // The value of `name` as the agent server reads the mapping: its own, else one that a merge
  // key ("<<": a mapping or a list of them) gives it, an earlier merged mapping's first. A
  // mapping looked into for a name once is not walked again (aliases can name one mapping from
  // many places), and merges are followed no deeper than the reader's nesting bound.
  std::optional<Node> value_of(Node mapping, std::string_view name) const { return value_of(mapping, name, 0); }

  // A scalar value (a null is none).
  std::optional<std::string_view> scalar_of(Node mapping, std::string_view name) const {
    const auto value = value_of(mapping, name);
    if (!value || document_.kind(*value) != Kind::Scalar) return std::nullopt;
    return document_.scalar(*value);
  }

  // An integer value as YAML reads it ("0x1F4", "1_000", "30000.0" too); none for any other.
  std::optional<std::int64_t> integer_of(Node mapping, std::string_view name) const {
    const auto value = value_of(mapping, name);
    if (!value || document_.kind(*value) != Kind::Scalar) return std::nullopt;
    return whole_number(document_.typed(*value));
  }

  bool is_speaker_entry(Node item) const { return scalar_of(item, "id") == kSpeakerEntryId; }

  // The speaker's config mapping as read, merges followed; none when it has none.
  std::optional<Node> config_of(Node entry) const {
    const auto config = value_of(entry, "config");
    if (!config || document_.kind(*config) != Kind::Mapping) return std::nullopt;
    return config;
  }

  // The plugin list: the document itself when it is a list, else its top-level "plugins".
  std::optional<Placed> plugin_list() const {
    const Node root = document_.root();
    if (document_.kind(root) == Kind::Sequence) return Placed{root, document_.root_span()};
    if (auto at = own_key(root, "plugins")) return child(root, *at + 1);
    return std::nullopt;
  }

  // The speaker entries: the items of the plugin list whose id is "xiaoai-notify".
  std::vector<Placed> speaker_entries() const {
    std::vector<Placed> entries;
    const auto list = plugin_list();
    if (!list || document_.kind(list->node) != Kind::Sequence) return entries;
    for (std::size_t at = 0; at < document_.children(list->node).size(); ++at) {
      const Placed item = child(list->node, at);
      if (is_speaker_entry(item.node)) entries.push_back(item);
    }
    return entries;
  }

  // Every value of a key `name`, in the order of the text; each node is looked into once (an
  // alias names a node that stands earlier).
  void values_of_key(Node node, std::string_view name, std::vector<Placed>& found, std::vector<bool>& seen) const {
    if (seen[node]) return;
    seen[node] = true;
    const auto children = document_.children(node);
    const bool mapping = document_.kind(node) == Kind::Mapping;
    for (std::size_t at = 0; at < children.size(); ++at) {
      if (mapping && at % 2 == 0 && is_key(children[at], name)) found.push_back(child(node, at + 1));
      values_of_key(children[at], name, found, seen);
    }
  }
  std::vector<Placed> values_of_key(std::string_view name) const {
    std::vector<Placed> found;
    std::vector<bool> seen(document_.node_count(), false);
    values_of_key(document_.root(), name, found, seen);
    return found;
  }

  // Where the list item that stands at `item` begins: its dash, on the item's line or on a
  // line above it with nothing but a comment after the dash (blank and comment lines between).
  std::size_t dash_of(Span item) const {
    std::size_t end = item.begin;
    while (true) {
      const std::size_t start = line_start(text_, end);
      std::string_view before = text_.substr(start, end - start);
      // The text before a comment: a "#" at the start or after white space.
      for (std::size_t at = 0; at < before.size(); ++at) {
        if (before[at] == '#' && (at == 0 || before[at - 1] == ' ' || before[at - 1] == '\t')) {
          before = before.substr(0, at);
          break;
        }
      }
      const std::size_t last = before.find_last_not_of(" \t\r");
      if (last != std::string_view::npos) return before[last] == '-' ? start + last : item.begin;
      if (start == 0) return item.begin;
      end = start - 1;
    }
  }

  // The new value of a scalar (or an alias, or an empty value) where it stands. An anchor
  // before it stays, and so does a tag that the new value fits; any other tag goes.
  Splice replaced(const Placed& value, const NewValue& new_value) const {
    Span span = value.span;
    std::string written = new_value.text;
    if (span.begin == span.end) return {span.begin, span.end, " " + written};
    if (text_[span.begin] == '&' || text_[span.begin] == '!') {
      std::string kept;
      std::size_t at = span.begin;
      while (at < span.end && (text_[at] == '&' || text_[at] == '!')) {
        const std::size_t start = at;
        while (at < span.end && text_[at] != ' ' && text_[at] != '\t' && text_[at] != '\n') ++at;
        const std::string_view property = text_.substr(start, at - start);
        if (property.front() == '&' || fits_tag(document_.tag(value.node), new_value.type)) kept += std::string(property) + " ";
        while (at < span.end && (text_[at] == ' ' || text_[at] == '\t' || text_[at] == '\n')) ++at;
      }
      // Properties with nothing after them ("!tag"): the value goes after a blank.
      if (at == span.end) return {span.begin, span.end, kept + written};
      return {span.begin, span.end, kept + written + (document_.style(value.node) == Style::BlockText && text_[span.end - 1] == '\n' ? "\n" : "")};
    }
    if (document_.style(value.node) == Style::BlockText && text_[span.end - 1] == '\n') written += '\n';
    return {span.begin, span.end, written};
  }

 private:
  std::optional<Node> value_of(Node mapping, std::string_view name, std::size_t depth) const {
    if (document_.kind(mapping) != Kind::Mapping) return std::nullopt;
    if (auto at = own_key(mapping, name)) return document_.children(mapping)[*at + 1];
    const auto children = document_.children(mapping);
    bool merges = false;
    for (std::size_t at = 0; at < children.size() && !merges; at += 2) merges = document_.is_merge_key(children[at]);
    if (!merges) return std::nullopt;
    const auto key = std::make_pair(mapping, std::string(name));
    if (const auto found = looked_up_.find(key); found != looked_up_.end()) return found->second;
    if (looking_[mapping]) {
      merge_cycle_ = true;
      return std::nullopt;
    }
    if (depth >= YamlDocument::kMaxDepth) {
      too_deep_ = true;
      return std::nullopt;
    }
    looking_[mapping] = true;
    std::optional<Node> found;
    for (std::size_t at = 0; at + 1 < children.size() && !found; at += 2) {
      if (!document_.is_merge_key(children[at])) continue;
      const Node merged = children[at + 1];
      if (document_.kind(merged) == Kind::Mapping) {
        found = value_of(merged, name, depth + 1);
      } else if (document_.kind(merged) == Kind::Sequence) {
        for (const Node source : document_.children(merged)) {
          if ((found = value_of(source, name, depth + 1))) break;
        }
      }
    }
    looking_[mapping] = false;
    looked_up_.emplace(key, found);
    return found;
  }

  std::string_view text_;
  YamlDocument document_;
  mutable std::map<std::pair<Node, std::string>, std::optional<Node>> looked_up_;
  mutable std::vector<bool> looking_;
  mutable bool too_deep_ = false, merge_cycle_ = false;
};

using Settings = std::vector<std::pair<std::string, NewValue>>;

std::string pairs_text(const Settings& settings, std::string_view separator, std::string_view indent = "") {
  std::string text;
  for (const auto& [key, value] : settings) {
    if (!text.empty() || !indent.empty()) text += indent;
    text += key + ": " + value.text;
    text += separator;
  }
  return text;
}

// True when the text between `from` and `to` holds, outside comments, nothing but white space
// and a comma: the comma that may end a flow collection's last item.
bool ends_with_comma(std::string_view text, std::size_t from, std::size_t to) {
  bool comma = false;
  for (std::size_t at = from; at < to; ++at) {
    const char c = text[at];
    if (c == '#' && (at == from || text[at - 1] == ' ' || text[at - 1] == '\t' || text[at - 1] == '\n')) {
      while (at < to && text[at] != '\n') ++at;
    } else if (c == ',') {
      comma = true;
    }
  }
  return comma;
}

// True when the key stands as an explicit key ("? key"): values can be replaced after it, but
// no line can be added in its layout.
bool is_explicit_key(std::string_view text, Span key) {
  const std::string_view before = core::trim(text.substr(line_start(text, key.begin), key.begin - line_start(text, key.begin)));
  return !before.empty() && before.back() == '?';
}

// Adds keys to a mapping where it stands: inside the braces of a flow mapping, after the last
// line of a block one at its keys' column.
core::Result<Splice> added_keys(const Profile& profile, const Placed& mapping, const Settings& settings) {
  const std::string_view text = profile.text();
  const YamlDocument& document = profile.document();
  if (document.style(mapping.node) == Style::Flow) {
    const std::size_t close = mapping.span.end - 1;
    if (mapping.span.end == 0 || text[close] != '}') return core::fail("第 " + line_number(text, mapping.span.begin) + " 行的映射无法添加键");
    // After the last item, or after the comma that ends it.
    const auto spans = document.child_spans(mapping.node);
    bool first = spans.empty() || ends_with_comma(text, spans.back().end, close);
    std::string inside = first && !spans.empty() ? " " : "";
    for (const auto& [key, value] : settings) {
      inside += (first ? "" : ", ") + key + ": " + value.text;
      first = false;
    }
    return Splice{close, close, inside};
  }
  if (is_explicit_key(text, document.child_spans(mapping.node)[0])) {
    return core::fail("xiaoai-notify 条目的 config 的键写成了显式键（? 键），无法添加键");
  }
  const std::size_t indent = column(text, document.child_spans(mapping.node)[0].begin);
  std::string lines;
  for (const auto& [key, value] : settings) lines += std::string(indent, ' ') + key + ": " + value.text + "\n";
  return insertion(text, next_line(text, mapping.span.end), lines);
}

// Sets the keys in the speaker entry's config: a value it holds is replaced where it stands,
// the others are added; an entry without a config gets one.
core::Status set_in_entry(const Profile& profile, const Placed& entry, const Settings& settings, std::vector<Splice>& splices) {
  if (settings.empty()) return core::ok_status();
  const std::string_view text = profile.text();
  const YamlDocument& document = profile.document();
  const auto config_key = profile.own_key(entry.node, "config");
  if (!config_key) {
    if (document.style(entry.node) == Style::Flow) {
      const std::size_t close = entry.span.end - 1;
      if (text[close] != '}') return core::fail("xiaoai-notify 条目无法添加 config（第 " + line_number(text, entry.span.begin) + " 行）");
      splices.push_back({close, close, ", config: {" + pairs_text(settings, ", ").substr(0, pairs_text(settings, ", ").size() - 2) + "}"});
      return core::ok_status();
    }
    const std::size_t indent = column(text, document.child_spans(entry.node)[0].begin);
    const std::string keys = std::string(indent, ' ') + "config:\n" + pairs_text(settings, "\n", std::string(indent + 2, ' '));
    splices.push_back(insertion(text, next_line(text, entry.span.end), keys));
    return core::ok_status();
  }
  const Placed key = profile.child(entry.node, *config_key);
  const Placed config = profile.child(entry.node, *config_key + 1);
  const std::string line = line_number(text, config.span.begin);
  if (is_explicit_key(text, key.span)) return core::fail("xiaoai-notify 条目的 config 写成了显式键（? config），无法照此修改");
  if (config.span.begin < config.span.end && text[config.span.begin] == '*') {
    return core::fail("xiaoai-notify 条目的 config 是别名（第 " + line + " 行），无法照此修改：请把它的每个键写成 config: 下的一行");
  }
  if (document.kind(config.node) == Kind::Null) {
    // "config:" or "config: ~": the keys go below it.
    std::size_t begin = config.span.begin;
    while (begin > key.span.end && (text[begin - 1] == ' ' || text[begin - 1] == '\t')) --begin;
    if (config.span.begin < config.span.end) splices.push_back({begin, config.span.end, ""});
    splices.push_back(insertion(text, next_line(text, config.span.end),
                                pairs_text(settings, "\n", std::string(column(text, key.span.begin) + 2, ' '))));
    return core::ok_status();
  }
  if (document.kind(config.node) != Kind::Mapping) return core::fail("xiaoai-notify 条目的 config 不是映射（第 " + line + " 行）");
  Settings missing;
  for (const auto& [name, value] : settings) {
    const auto at = profile.own_key(config.node, name);
    if (!at) {
      missing.emplace_back(name, value);
      continue;
    }
    const Placed old = profile.child(config.node, *at + 1);
    const auto kind = document.kind(old.node);
    if (kind == Kind::Mapping || kind == Kind::Sequence) {
      return core::fail("xiaoai-notify 条目的 config." + name + " 不是单个值（第 " + line_number(text, old.span.begin) + " 行）");
    }
    splices.push_back(profile.replaced(old, value));
  }
  if (missing.empty()) return core::ok_status();
  auto added = added_keys(profile, config, missing);
  if (!added.ok()) return added.failure();
  splices.push_back(std::move(*added));
  return core::ok_status();
}

// The lines that stand for one of the program's own comment lines.
bool only_blanks(std::string_view text) { return core::trim(text).empty(); }

// Where a line's comment begins (a "#" at its start or after white space, outside quotes);
// none when it has none.
std::optional<std::size_t> comment_in(std::string_view line) {
  char quote = 0;
  for (std::size_t at = 0; at < line.size(); ++at) {
    const char c = line[at];
    if (quote != 0) {
      if (c == '\\' && quote == '"') ++at;
      else if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '#' && (at == 0 || line[at - 1] == ' ' || line[at - 1] == '\t')) {
      return at;
    }
  }
  return std::nullopt;
}

// Removes a speaker entry that another takes the place of: its lines go but its comments (a
// comment line stays, a trailing comment stays on a line of its own at its line's indentation),
// and the program's own comment lines directly above it go along.
core::Result<Splice> removed_entry(const Profile& profile, const Placed& entry) {
  const std::string_view text = profile.text();
  const auto list = profile.plugin_list();
  if (list && profile.document().style(list->node) == Style::Flow) return core::fail("插件列表写在方括号里，无法合并其中的 xiaoai-notify 条目");
  const std::size_t dash = profile.dash_of(entry.span);
  std::size_t first = line_start(text, dash);
  const std::size_t end = next_line(text, entry.span.end);
  const std::size_t after = entry.span.end;
  std::string_view rest = core::trim(text.substr(after, end - after));
  // An entry whose last key has an empty value ends before that key's colon.
  if (!rest.empty() && rest.front() == ':') rest = core::trim(rest.substr(1));
  if (!only_blanks(text.substr(first, dash - first)) || !(rest.empty() || rest.front() == '#')) {
    return core::fail("xiaoai-notify 条目与别的内容写在同一行（第 " + line_number(text, dash) + " 行），无法合并");
  }
  while (first > 0) {
    const std::size_t above = line_start(text, first - 1);
    if (!is_own_comment_line(core::trim(text.substr(above, first - above)))) break;
    first = above;
  }
  std::string kept;
  for (const auto& line : core::output_lines(text.substr(first, end - first))) {
    const std::string_view trimmed = core::trim(line);
    if (trimmed.empty() || is_own_comment_line(trimmed)) continue;
    const auto comment = comment_in(line);
    if (!comment) continue;
    const std::size_t indent = line.size() - core::trim_start(line).size();
    kept += line.substr(0, indent) + line.substr(*comment) + "\n";
  }
  return Splice{first, end, kept};
}

// Adds the program's entry (`block`: lines each ended by a line feed, the first one empty) to
// the plugin list: after its last item at its items' column; into an empty top-level
// "plugins" key; else a new "plugins" key at the end of the document; a text of comments alone
// becomes the list itself.
core::Result<Splice> added_entry(const Profile& profile, const std::string& block) {
  const std::string_view text = profile.text();
  const YamlDocument& document = profile.document();
  const Node root = document.root();
  const auto list = profile.plugin_list();
  if (list && document.kind(list->node) == Kind::Sequence && !document.children(list->node).empty()) {
    if (document.style(list->node) == Style::Flow) {
      return core::fail("插件列表写在一行里（第 " + line_number(text, list->span.begin) + " 行），无法添加 xiaoai-notify 条目");
    }
    const auto items = document.child_spans(list->node);
    const std::size_t dash = profile.dash_of(items[0]);
    return insertion(text, next_line(text, list->span.end), indented(block, column(text, dash)));
  }
  if (list && list->node == root) {
    // The document is an empty list written on one line: "[]".
    return core::fail("插件列表写在一行里（第 " + line_number(text, list->span.begin) + " 行），无法添加 xiaoai-notify 条目");
  }
  if (list) {
    const bool empty_flow = document.kind(list->node) == Kind::Sequence && document.style(list->node) == Style::Flow;
    if (document.kind(list->node) != Kind::Null && !empty_flow) {
      return core::fail("plugins 不是列表（第 " + line_number(text, list->span.begin) + " 行）");
    }
    // "plugins:", "plugins: ~" or "plugins: []": the entry goes below the key, the value goes.
    const auto at = profile.own_key(root, "plugins");
    const Placed key = profile.child(root, *at);
    std::size_t begin = list->span.begin;
    while (begin > key.span.end && (text[begin - 1] == ' ' || text[begin - 1] == '\t')) --begin;
    Splice splice = insertion(text, next_line(text, list->span.end), indented(block, column(text, key.span.begin)));
    if (list->span.begin == list->span.end) return splice;
    // One splice over the value and the line end after it: the removal and the insertion.
    const std::string line_rest(text.substr(list->span.end, splice.begin - list->span.end));
    return Splice{begin, splice.begin, line_rest + splice.text};
  }
  if (document.kind(root) == Kind::Scalar) return core::fail("文件的顶层不是映射（键: 值）或列表");
  const auto lines = core::output_lines(text);
  const bool comments_only = std::all_of(lines.begin(), lines.end(), [](const std::string& line) {
    const std::string_view trimmed = core::trim(line);
    return trimmed.empty() || trimmed.front() == '#' || trimmed == "\xEF\xBB\xBF";
  });
  if (document.kind(root) == Kind::Null && comments_only) return insertion(text, text.size(), block);
  if (document.kind(root) == Kind::Mapping && document.style(root) == Style::Flow) {
    return core::fail("文件的顶层映射写在一行里，无法添加 plugins 列表");
  }
  const std::size_t at = document.end_marker() ? line_start(text, *document.end_marker()) : text.size();
  std::string before(text.substr(0, at));
  const std::string feed = !before.empty() && before.back() != '\n' ? "\n" : "";
  before += feed;
  // At the column of the document's keys, which need not be the first.
  const auto keys = document.child_spans(root);
  const std::size_t indent = keys.empty() ? 0 : column(text, keys[0].begin);
  return Splice{at, at, feed + (core::ends_with(before, "\n\n") ? "" : "\n") + indented("plugins:\n" + block, indent)};
}

// The text with every line end a line feed: YAML also ends a line at a carriage return alone, and
// the edits find their lines by line feeds.
std::string with_line_feeds(std::string_view text) {
  std::string lines;
  lines.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != '\r') {
      lines += text[at];
    } else if (at + 1 == text.size() || text[at + 1] != '\n') {
      lines += '\n';
    }
  }
  return lines;
}

// The text read strictly, as the check reads it; `what` names the text in a failure. `bounded`
// tells a failure of a bound (the size, the parse's own bounds), where the text was not read
// whole, from one of the text's form.
core::Result<Profile> read_profile(std::string_view text, std::string_view what = "修改前的内容", bool* bounded = nullptr) {
  if (bounded != nullptr) *bounded = true;
  if (text.size() > kPatchFileLimit) return core::fail("文件超过 1 MiB");
  auto document = YamlDocument::parse(text);
  if (!document.ok()) {
    if (bounded != nullptr) *bounded = YamlDocument::stopped_by_bound(document.error());
    return core::fail(std::string(what) + "不是有效的 YAML（" + document.error() + "）");
  }
  if (bounded != nullptr) *bounded = false;
  return Profile(text, std::move(*document));
}

// A value that counts as set: not a null, not an empty string.
bool is_set(const YamlDocument& document, Node value) {
  return document.kind(value) != Kind::Null && !(document.kind(value) == Kind::Scalar && document.scalar(value).empty());
}

// The value that a speaker entry's config holds for `key` and counts as set.
std::optional<Placed> set_value(const Profile& profile, const Placed& entry, std::string_view key) {
  const auto config = profile.config_of(entry.node);
  if (!config) return std::nullopt;
  const auto value = profile.value_of(*config, key);
  if (!value || !is_set(profile.document(), *value)) return std::nullopt;
  // Where it stands, when the config holds it itself; a merged one has no place of its own here.
  if (auto at = profile.own_key(*config, key); at && profile.own_key(entry.node, "config")) {
    const Placed own = profile.child(*config, *at + 1);
    if (own.node == *value) return own;
  }
  return Placed{*value, {}};
}

// The text that writes `value` again elsewhere: its own text when it is written on one line
// without an anchor or an alias, else its value written anew; none for a value that cannot be.
std::optional<NewValue> written_again(const Profile& profile, const Placed& value) {
  const YamlDocument& document = profile.document();
  const std::string_view text = profile.text();
  const TypedScalar typed = document.typed(value.node);
  const std::string_view own = text.substr(value.span.begin, value.span.end - value.span.begin);
  if (!own.empty() && own.find('\n') == std::string_view::npos && own.front() != '&' && own.front() != '*' &&
      document.style(value.node) != Style::BlockText && document.kind(value.node) == Kind::Scalar) {
    return NewValue{std::string(own), typed.type};
  }
  if (document.kind(value.node) != Kind::Scalar) return std::nullopt;
  if (typed.type == ScalarType::String) return string_value(typed.value);
  if (typed.type == ScalarType::Bool) return NewValue{typed.value, typed.type};
  if (const auto number = whole_number(typed); number && typed.type == ScalarType::Int) return integer_value(*number);
  return std::nullopt;
}

std::string turn_end_block(std::string_view text, std::string_view mode) {
  const std::string mode_text(mode);
  return text.find("xiaoai-notify") != std::string_view::npos
             ? "\n# 补充：回合结束行为（由随口说/账号窗口写入）\n"
               "- id: xiaoai-notify\n"
               "  config:\n"
               "    turnEndMode: " + mode_text + "\n"
               "    excerptLimit: 120\n"
             : "\n# 6) 小爱播报（xiaoai-notify）回合结束行为：\n"
               "#    off=不处理 / notice=完成通知 / excerpt=摘要 / full=全文；改后重启应用生效\n"
               "- id: xiaoai-notify\n"
               "  config:\n"
               "    turnEndMode: " + mode_text + "\n"
               "    excerptLimit: 120\n";
}

std::string pacing_block(const XiaoaiPacing& pacing) {
  return "\n# 6) 小爱播报（xiaoai-notify）运行参数：\n"
         "#    turnEndMode: off/notice/excerpt/full；chunkLimit=分段字数；\n"
         "#    msPerChar=单字毫秒；chunkIntervalMs=段间固定毫秒；chunkPauseCapMs=单段等待上限\n"
         "- id: xiaoai-notify\n"
         "  config:\n"
         "    turnEndMode: off\n"
         "    excerptLimit: 120\n"
         "    chunkLimit: " + std::to_string(pacing.chunk_limit) + "\n"
         "    msPerChar: " + std::to_string(pacing.ms_per_char) + "\n"
         "    chunkIntervalMs: " + std::to_string(pacing.chunk_interval_ms) + "\n"
         "    chunkPauseCapMs: " + std::to_string(pacing.chunk_pause_cap_ms) + "\n";
}

// A setter's edit of the speaker entries: the asked values set in the first entry, which takes
// the program's other keys that later entries hold (a later one's over an earlier one's, where
// the first does not hold the same value), and the later entries removed, their comments kept
// (the program's own comment lines above one go with it); or `block` added where there is no
// entry. With `defaults`, a turnEndMode "off" and an excerptLimit 120 go where no entry holds one.
core::Result<std::string> edited_speaker_entries(std::string_view original, const Settings& asked, const std::string& block,
                                                 bool defaults) {
  const std::string text = with_line_feeds(original);
  const auto profile = read_profile(text);
  if (!profile.ok()) return profile.failure();
  const auto entries = profile->speaker_entries();
  if (auto status = profile->status(); !status.ok()) return status.failure();
  if (entries.empty()) {
    auto added = added_entry(*profile, block);
    if (!added.ok()) return added.failure();
    return spliced(text, {std::move(*added)});
  }
  const Placed& target = entries.front();
  const YamlDocument& document = profile->document();
  Settings settings;
  for (const auto key : kSpeakerConfigKeys) {
    if (std::any_of(asked.begin(), asked.end(), [&](const auto& setting) { return setting.first == key; })) continue;
    std::optional<Placed> winner;
    std::size_t from = 0;
    for (std::size_t at = 0; at < entries.size(); ++at) {
      if (auto value = set_value(*profile, entries[at], key)) {
        winner = value;
        from = at;
      }
    }
    const std::string name(key);
    if (!winner) {
      if (defaults && key == "turnEndMode") settings.emplace_back(name, string_value("off"));
      if (defaults && key == "excerptLimit") settings.emplace_back(name, integer_value(120));
      continue;
    }
    const auto held = set_value(*profile, target, key);
    if (from == 0 || (held && document.typed(held->node) == document.typed(winner->node))) continue;
    auto again = written_again(*profile, *winner);
    if (!again) {
      return core::fail("有多个 xiaoai-notify 条目，第 " + line_number(text, entries[from].span.begin) + " 行的条目的 config." + name +
                        " 写法无法移进第一个 xiaoai-notify 条目");
    }
    settings.emplace_back(name, std::move(*again));
  }
  settings.insert(settings.end(), asked.begin(), asked.end());

  std::vector<Splice> splices;
  const auto target_config = profile->config_of(target.node);
  for (std::size_t at = 1; at < entries.size(); ++at) {
    // What the entry holds besides the program's keys must be in the first one already.
    const auto children = document.children(entries[at].node);
    for (std::size_t key = 0; key + 1 < children.size(); key += 2) {
      const std::string name(document.scalar(children[key]));
      const Node value = children[key + 1];
      if (name == "id" || !is_set(document, value)) continue;
      if (name == "config" && document.kind(value) == Kind::Mapping) {
        const auto config_children = document.children(value);
        for (std::size_t inner = 0; inner + 1 < config_children.size(); inner += 2) {
          const std::string config_name(document.scalar(config_children[inner]));
          if (is_speaker_config_key(config_name) || !is_set(document, config_children[inner + 1]) ||
              (target_config && profile->value_of(*target_config, config_name))) {
            continue;
          }
          return core::fail("有多个 xiaoai-notify 条目，第 " + line_number(text, entries[at].span.begin) + " 行的条目含 config." +
                            config_name + "，无法合并：请把它写进第一个 xiaoai-notify 条目");
        }
      } else if (!profile->value_of(target.node, name)) {
        return core::fail("有多个 xiaoai-notify 条目，第 " + line_number(text, entries[at].span.begin) + " 行的条目含 " + name +
                          "，无法合并：请把它写进第一个 xiaoai-notify 条目");
      }
    }
    auto removed = removed_entry(*profile, entries[at]);
    if (!removed.ok()) return removed.failure();
    splices.push_back(std::move(*removed));
  }
  if (auto set = set_in_entry(*profile, target, settings, splices); !set.ok()) return set.failure();
  if (auto status = profile->status(); !status.ok()) return status.failure();
  return spliced(text, std::move(splices));
}

}  // namespace

bool is_own_comment_line(std::string_view line) {
  return std::find(kOwnCommentLines.begin(), kOwnCommentLines.end(), line) != kOwnCommentLines.end();
}

bool is_speaker_config_key(std::string_view key) {
  return std::find(kSpeakerConfigKeys.begin(), kSpeakerConfigKeys.end(), key) != kSpeakerConfigKeys.end();
}

std::optional<std::int64_t> parse_patch_integer(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range includes the smallest signed value.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (negative) return value;
  if (value == kMin) return std::nullopt;
  return -value;
}

core::Result<std::string> read_turn_end_mode(std::string_view text) {
  const auto profile = read_profile(text, "内容");
  if (!profile.ok()) return profile.failure();
  std::string mode = "off";
  // The first entry whose mode counts as set (a null or an empty text does not).
  for (const auto& entry : profile->speaker_entries()) {
    const auto value = set_value(*profile, entry, "turnEndMode");
    if (!value) continue;
    if (profile->document().kind(value->node) == Kind::Scalar) mode = profile->document().scalar(value->node);
    break;
  }
  if (auto status = profile->status(); !status.ok()) return status.failure();
  return mode;
}

core::Result<std::string> write_turn_end_mode(std::string_view original, std::string_view mode) {
  return edited_speaker_entries(original, {{"turnEndMode", string_value(mode)}}, turn_end_block(original, mode), false);
}

core::Result<XiaoaiPacing> read_pacing(std::string_view text) {
  XiaoaiPacing pacing;
  const std::pair<std::string_view, std::int64_t XiaoaiPacing::*> keys[] = {
      {"chunkLimit", &XiaoaiPacing::chunk_limit},
      {"msPerChar", &XiaoaiPacing::ms_per_char},
      {"chunkIntervalMs", &XiaoaiPacing::chunk_interval_ms},
      {"chunkPauseCapMs", &XiaoaiPacing::chunk_pause_cap_ms},
  };
  bool bounded = false;
  const auto profile = read_profile(text, "内容", &bounded);
  if (!profile.ok()) {
    if (bounded) return profile.failure();
    return pacing;
  }
  // A later entry's value over an earlier one's; a value that is no whole number is passed over.
  for (const auto& entry : profile->speaker_entries()) {
    const auto config = profile->config_of(entry.node);
    if (!config) continue;
    for (const auto& [key, member] : keys) {
      if (auto value = profile->integer_of(*config, key)) pacing.*member = *value;
    }
  }
  if (auto status = profile->status(); !status.ok()) return status.failure();
  return pacing;
}

core::Result<std::string> write_pacing(std::string_view original, const XiaoaiPacing& pacing) {
  const Settings asked = {{"chunkLimit", integer_value(pacing.chunk_limit)},
                          {"msPerChar", integer_value(pacing.ms_per_char)},
                          {"chunkIntervalMs", integer_value(pacing.chunk_interval_ms)},
                          {"chunkPauseCapMs", integer_value(pacing.chunk_pause_cap_ms)}};
  return edited_speaker_entries(original, asked, pacing_block(pacing), true);
}

core::Result<std::string> read_search_provider(std::string_view text) {
  bool bounded = false;
  const auto profile = read_profile(text, "内容", &bounded);
  if (!profile.ok()) {
    if (bounded) return profile.failure();
    return std::string();
  }
  const auto values = profile->values_of_key("searchProvider");
  if (values.empty() || profile->document().kind(values.front().node) != Kind::Scalar) return std::string();
  return std::string(profile->document().scalar(values.front().node));
}

std::optional<std::string> write_search_provider(std::string_view original, std::string_view provider) {
  const std::string text = with_line_feeds(original);
  const auto profile = read_profile(text);
  if (!profile.ok()) return std::nullopt;
  std::vector<Splice> splices;
  for (const auto& value : profile->values_of_key("searchProvider")) {
    const auto kind = profile->document().kind(value.node);
    if (kind == Kind::Scalar || kind == Kind::Null) splices.push_back(profile->replaced(value, string_value(provider)));
  }
  if (splices.empty()) return std::nullopt;
  return spliced(text, std::move(splices));
}

}  // namespace accounts
